/*
 * Asks the main server for one video by its blog id, leaving the cache setting as it stands.
 */
#include "core/requests/VideoDetailReq.h"

#include "core/config/QvConfigService.h"

std::string VideoDetailReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/user_video_list"; }

void VideoDetailReq::getVideoDetail(const Arg& blogId) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "blog_id", blogId);
    send(std::move(p));
}
