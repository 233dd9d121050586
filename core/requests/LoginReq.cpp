/*
 * Signs a user in, by password or by outside account, through one method. Both ways share the same
 * parameter object, and the caller picks one by which arguments it gives.
 */
#include "core/requests/LoginReq.h"

#include "core/config/QvConfigService.h"

std::string LoginReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/login"; }

void LoginReq::loginToServer(const Arg& thirdType, const Arg& thirdId, const Arg& thirdToken, const Arg& email,
                             const Arg& phone, const Arg& pwd, const Arg& thirdNickname,
                             const std::optional<nlohmann::json>& thirdSex, const Arg& thirdHeadImage,
                             const Arg& thirdUserDesc) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "third_token", thirdToken);
    putParam(p, "third_id", thirdId);
    putParam(p, "third_type", thirdType);
    putParam(p, "email", email);
    putParam(p, "pwd", pwd);
    putParam(p, "phone", phone);
    putParam(p, "third_nickname", thirdNickname);
    // Tests only that a value is there, so a JSON null or the number 0 is still put.
    if (thirdSex) p["third_sex"] = *thirdSex;
    putParam(p, "third_headimage", thirdHeadImage);
    putParam(p, "third_userdesc", thirdUserDesc);
    cacheType = RequestCacheTypeNone;  // changes state on the server
    // Like the cache setting above, this has to be in place before send hands the request on.
    requestMethod = "post";            // kept out of the address: credentials go in the body
    send(std::move(p));
}
