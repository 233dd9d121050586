#pragma once
// Sets a new password with a texted code: "%@/reset_password" on the main server.

#include "core/request/RequestBase.h"

class ResetPasswordReq : public RequestBase {
public:
    QV_REQUEST_TYPE("ResetPassword")
    std::string getRelativeURLPath() const override;
    // Puts "account", "validate_code" and "password", each when given. Never answered from the response
    // cache, never stored there. Always a POST form.
    void resetPasswordWithAccount(const Arg& account, const Arg& validateCode, const Arg& password);
    std::string className() const override { return "ResetPasswordReq"; }
};
