/*
 * Fetches one page of videos awaiting moderation, on behalf of the signed-in user.
 */
#include "core/requests/GetReviewVideoListReq.h"

#include "core/config/QvConfigService.h"
#include "core/user/QvCurrentUserInfo.h"

std::string GetReviewVideoListReq::getRelativeURLPath() const { return QvConfigService::flipServer() + "/review/more"; }

void GetReviewVideoListReq::getReviewList(int64_t page) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "uid", QvCurrentUserInfo::getQvUserId());
    // Written directly as a JSON number, so page 0 is sent as well.
    p["page"] = page;
    p["os"] = "ios";
    send(std::move(p));
}
