#include "core/requests/RegistReq.h"

#include "core/config/QvConfigService.h"

std::string RegistReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/reg"; }

void RegistReq::registTid(const Arg& tid, const Arg& pwd, const Arg& verify_code) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "tid", tid);
    putParam(p, "pwd", pwd);
    p["type"] = "phone";
    putParam(p, "verify_code", verify_code);
    cacheType = RequestCacheTypeNone;  // changes state on the server
    requestMethod = "post";            // kept out of the address: credentials go in the body
    send(std::move(p));
}
