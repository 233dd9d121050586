#pragma once
// Binds a phone number: "%@/bind_phone" on the account server.

#include "core/request/RequestBase.h"

class BindPhoneReq : public RequestBase {
public:
    QV_REQUEST_TYPE("BindPhoneReq")
    std::string getRelativeURLPath() const override;
    // Puts "phoneNumber" and "verificationCode", each when given. Never answered from the response
    // cache, never stored there.
    void bindPhone(const Arg& phoneNumber, const Arg& verificationCode);
    std::string className() const override { return "BindPhoneReq"; }
};
