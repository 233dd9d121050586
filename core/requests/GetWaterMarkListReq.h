#pragma once
// The watermarks of the cover page: "%@/water_mark_list" on the main server.

#include "core/request/RequestBase.h"

class GetWaterMarkListReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getWaterMaskList")
    std::string getRelativeURLPath() const override;
    // No parameters: hands the request on and leaves params as they were.
    void getWaterMaskList();
    std::string className() const override { return "GetWaterMarkListReq"; }
};
