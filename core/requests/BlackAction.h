#pragma once
// Puts a user on the black list ("1") or takes them off ("0"): "%@/blacklist/black" on the main
// server.

#include "core/request/RequestBase.h"

class BlackAction : public RequestBase {
public:
    QV_REQUEST_TYPE("BlackAction")
    std::string getRelativeURLPath() const override;
    // Puts "quvela_userid", "action" and "target_userid", each when given. Never answered from the
    // response cache, never stored there.
    void blackActionType(const Arg& action, const Arg& userId, const Arg& toUserId);
    std::string className() const override { return "BlackAction"; }
};
