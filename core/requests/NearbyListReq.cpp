/*
 * Asks for a page of same-city videos from three optional paging values.
 */
#include "core/requests/NearbyListReq.h"

#include "core/config/QvConfigService.h"

std::string NearbyListReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/same_city_videos"; }

// The arguments run relative, cursor, count, the reverse of the puts below, so check the order
// when calling.
void NearbyListReq::getNearbyVideoList(const Arg& relative, const Arg& cursor, const Arg& count) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "count", count);
    putParam(p, "cursor", cursor);
    putParam(p, "relative", relative);
    send(std::move(p));
}
