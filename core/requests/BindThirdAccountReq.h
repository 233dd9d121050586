#pragma once
// Binds a phone number or an outside account: "%@/bind_account" on the account server.

#include "core/request/RequestBase.h"

class BindThirdAccountReq : public RequestBase {
public:
    QV_REQUEST_TYPE("bindThirdAccount")
    std::string getRelativeURLPath() const override;
    // Puts "third_type", "third_id", "third_token", "user_id" and "verification_code", each when given.
    // Never answered from the response cache, never stored there.
    void bindThirdAccount(const Arg& thirdType, const Arg& third_id, const Arg& third_token, const Arg& user_id,
                          const Arg& verification_code);
    std::string className() const override { return "BindThirdAccountReq"; }
};
