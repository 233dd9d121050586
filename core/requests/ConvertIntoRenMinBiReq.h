#pragma once
// Exchanges gold beans for money: "%@/convertIntoRenMinBi" on the main server.

#include "core/request/RequestBase.h"

class ConvertIntoRenMinBiReq : public RequestBase {
public:
    QV_REQUEST_TYPE("convertIntoRenMinBi")
    std::string getRelativeURLPath() const override;
    // Puts "goldBeanNum", each when given. Never answered from the response cache, never stored there.
    void convertIntoRenMinBiWithCount(const Arg& goldBeanNum);
    std::string className() const override { return "ConvertIntoRenMinBiReq"; }
};
