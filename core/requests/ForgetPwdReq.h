#pragma once
// Starts the password recovery of an account: "%@/forget_pwd" on the main server.

#include "core/request/RequestBase.h"

class ForgetPwdReq : public RequestBase {
public:
    QV_REQUEST_TYPE("ForgetPwd")
    std::string getRelativeURLPath() const override;
    // Puts "account", each when given. Never answered from the response cache, never stored there.
    void forgetPwdWithAccount(const Arg& account);
    std::string className() const override { return "ForgetPwdReq"; }
};
