/*
 * Sends the avatar's "file" text to the main server as a change that bypasses the response cache.
 */
#include "core/requests/UploadAvatarReq.h"

#include "core/config/QvConfigService.h"
#include "core/requests/QvRequestHelper.h"

std::string UploadAvatarReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/upload_avatar"; }

void UploadAvatarReq::uploadAvatarForFile(const Arg& file) {
    nlohmann::json p = nlohmann::json::object();
    // putGiven keeps an empty text, which putParam would leave out.
    QvRequestHelper::putGiven(p, "file", file);
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
