#pragma once
// What the user still needs for the author agreement: "%@/getCurrentSignCondition" on the main
// server.

#include "core/request/RequestBase.h"

class GetCurrentSignConditionReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getCurrentSignCondition")
    std::string getRelativeURLPath() const override;
    // No parameters: hands the request on and leaves params as they were.
    void getCurrentSignCondition();
    std::string className() const override { return "GetCurrentSignConditionReq"; }
};
