/*
 * Fetches a stretch of videos by the people a user follows.
 */
#include "core/requests/FocusListReq.h"

#include "core/config/QvConfigService.h"

std::string FocusListReq::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/my_follow_user_video_list";
}

void FocusListReq::getFocusUserVideoList(const Arg& relative, const Arg& userId, const Arg& cursor, const Arg& count) {
    // Starts as an empty object, so with no argument given the body is {} and not null.
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "relative", relative);
    putParam(p, "user_id", userId);
    putParam(p, "cursor", cursor);
    putParam(p, "count", count);
    send(std::move(p));
}
