/*
 * Asks the account server to delete one video.
 */
#include "core/requests/DeleteVideoReq.h"

#include "core/config/QvConfigService.h"

std::string DeleteVideoReq::getRelativeURLPath() const { return QvConfigService::httpServer() + "/delete_blog"; }

void DeleteVideoReq::deleteVideoById(const Arg& blogId) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "blog_id", blogId);
    // Without this, a cached reply could stand in for the deletion itself.
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
