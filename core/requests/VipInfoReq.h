#pragma once
// The VIP state of a user: "%@/vip_info" on the main server.

#include "core/request/RequestBase.h"

class VipInfoReq : public RequestBase {
public:
    QV_REQUEST_TYPE("VipInfo")
    std::string getRelativeURLPath() const override;
    // Puts "uid", each when given.
    void getVipInfoForUserId(const Arg& uid);
    std::string className() const override { return "VipInfoReq"; }
};
