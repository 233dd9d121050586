/*
 * Asks for one user's page. It shares the address "/get_profile" with UserInfoReq and differs from
 * it by the parameters it sends.
 */
#include "core/requests/UserHomeReq.h"

#include "core/config/QvConfigService.h"

std::string UserHomeReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/get_profile"; }

void UserHomeReq::getUserHomeUserId(const Arg& userId, const Arg& count, const Arg& dayCount, const Arg& relative,
                                    const Arg& compressd) {
    nlohmann::json p = nlohmann::json::object();
    // The user's id goes under "quvela_userid" here, not under "uid" as in UserFollowsReq.
    putParam(p, "quvela_userid", userId);
    putParam(p, "count", count);
    putParam(p, "day_count", dayCount);
    putParam(p, "relative", relative);
    putParam(p, "compressd", compressd);
    send(std::move(p));
}
