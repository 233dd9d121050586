#pragma once
// Videos made in the same city: "%@/same_city_videos" on the main server.

#include "core/request/RequestBase.h"

class NearbyListReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getNearbyVideoList")
    std::string getRelativeURLPath() const override;
    // Puts "count", "cursor" and "relative", each when given.
    void getNearbyVideoList(const Arg& relative, const Arg& cursor, const Arg& count);
    std::string className() const override { return "NearbyListReq"; }
};
