#pragma once
// Ends the author agreement: "%@/terminateAnAgreement" on the main server.

#include "core/request/RequestBase.h"

class TerminateAnAgreementReq : public RequestBase {
public:
    QV_REQUEST_TYPE("terminateAnAgreement")
    std::string getRelativeURLPath() const override;
    // No parameters: hands the request on and leaves params as they were. Never answered from the
    // response cache, never stored there.
    void terminateAnAgreement();
    std::string className() const override { return "TerminateAnAgreementReq"; }
};
