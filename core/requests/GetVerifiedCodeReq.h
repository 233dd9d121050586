#pragma once
// Texts a verification code ("reg", "forget" or "bind"): "%@/get_verified_code" on the main server.

#include "core/request/RequestBase.h"

class GetVerifiedCodeReq : public RequestBase {
public:
    QV_REQUEST_TYPE("GetVerifiedCode")
    std::string getRelativeURLPath() const override;
    // Puts "phone_number" and "type", each when given. Never answered from the response cache, never
    // stored there.
    void getVerifiedCodeWithPhoneNumber(const Arg& phoneNumber, const Arg& type);
    std::string className() const override { return "GetVerifiedCodeReq"; }
};
