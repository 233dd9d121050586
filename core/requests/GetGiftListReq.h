#pragma once
// The gift catalogue: "%@/gift_list" on the main server.

#include "core/request/RequestBase.h"

class GetGiftListReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getGiftList")
    std::string getRelativeURLPath() const override;
    // Puts "platform" and "version", each when given.
    void getGiftList(const Arg& platform, const Arg& version);
    std::string className() const override { return "GetGiftListReq"; }
};
