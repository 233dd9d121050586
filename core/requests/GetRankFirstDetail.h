#pragma once
// The leaders of the rank lists: "%@/getFirstDetail" on the main server.

#include "core/request/RequestBase.h"

class GetRankFirstDetail : public RequestBase {
public:
    QV_REQUEST_TYPE("getRankFirstDetail")
    std::string getRelativeURLPath() const override;
    // No parameters: hands the request on and leaves params as they were.
    void getRankFirstDetail();
    std::string className() const override { return "GetRankFirstDetail"; }
};
