/*
 * Fetches a stretch of one user's videos in the order named by sort.
 */
#include "core/requests/CompresseduserVideosReq.h"

#include "core/config/QvConfigService.h"

std::string CompresseduserVideosReq::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/user/compresseduservideos";
}

void CompresseduserVideosReq::getVideoWithSort(const Arg& sort, const Arg& userId, const Arg& cursor, const Arg& count,
                                               const Arg& relative) {
    nlohmann::json p = nlohmann::json::object();
    // The keys are independent: an argument that is not given leaves its key out and does not
    // shift the others.
    putParam(p, "sort", sort);
    putParam(p, "user_id", userId);
    putParam(p, "cursor", cursor);
    putParam(p, "count", count);
    putParam(p, "relative", relative);
    send(std::move(p));
}
