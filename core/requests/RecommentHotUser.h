#pragma once
// A few recommended users: "%@/recomment_hot_user" on the main server.

#include "core/request/RequestBase.h"

class RecommentHotUser : public RequestBase {
public:
    QV_REQUEST_TYPE("recommentHotUser")
    std::string getRelativeURLPath() const override;
    // Puts "count" whenever given, the empty text included.
    void recommentHotUserWithCount(const Arg& count);
    std::string className() const override { return "RecommentHotUser"; }
};
