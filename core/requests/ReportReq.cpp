/*
 * Sends a user's report, made of a type, a target and a reason, with the cache switched off first.
 */
#include "core/requests/ReportReq.h"

#include "core/config/QvConfigService.h"

std::string ReportReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/report"; }

void ReportReq::report(const Arg& type, const Arg& reported, const Arg& content) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "type", type);
    putParam(p, "reported", reported);
    putParam(p, "content", content);
    // Must stay ahead of send to apply to this request.
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
