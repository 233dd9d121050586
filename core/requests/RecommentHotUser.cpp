/*
 * Asks for recommended users, with the wanted count as the one parameter.
 */
#include "core/requests/RecommentHotUser.h"

#include "core/config/QvConfigService.h"
#include "core/requests/QvRequestHelper.h"

std::string RecommentHotUser::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/recomment_hot_user";
}

void RecommentHotUser::recommentHotUserWithCount(const Arg& count) {
    nlohmann::json p = nlohmann::json::object();
    // putGiven, not putParam, so that an empty count is put as well.
    QvRequestHelper::putGiven(p, "count", count);
    send(std::move(p));
}
