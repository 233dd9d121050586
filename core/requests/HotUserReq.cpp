/*
 * Asks for a page of popular users, gathering the choices in a new JSON object that send takes
 * over.
 */
#include "core/requests/HotUserReq.h"

#include "core/config/QvConfigService.h"

std::string HotUserReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/top_user"; }

// Count comes before cursor here, the reverse of getHotVideoList in HotListReq, and the compiler
// can't notice a swap.
void HotUserReq::getHotUserList(const Arg& type, const Arg& count, const Arg& cursor, const Arg& isRandom,
                                const Arg& relative) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "relative", relative);
    putParam(p, "type", type);
    putParam(p, "count", count);
    putParam(p, "cursor", cursor);
    putParam(p, "isRandom", isRandom);
    send(std::move(p));
}
