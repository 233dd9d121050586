#pragma once
// The advert banners of one place ("1" over the hot list, "2" in the side menu):
// "%@/get_advertisement" on the main server.

#include "core/request/RequestBase.h"

class HotHeadAdvReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getHeadAdvList")
    std::string getRelativeURLPath() const override;
    // Puts "type", each when given.
    void getHeadAdvList(const Arg& type);
    std::string className() const override { return "HotHeadAdvReq"; }
};
