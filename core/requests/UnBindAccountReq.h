#pragma once
// Unbinds an outside account: "%@/unbind_account" on the account server.

#include "core/request/RequestBase.h"

class UnBindAccountReq : public RequestBase {
public:
    QV_REQUEST_TYPE("unBindAccount")
    std::string getRelativeURLPath() const override;
    // Puts "third_type" and "user_id", each when given. Never answered from the response cache, never
    // stored there.
    void unBindAccount(const Arg& thirdType, const Arg& user_id);
    std::string className() const override { return "UnBindAccountReq"; }
};
