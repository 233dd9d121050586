#pragma once
// Recommended users to follow, fifteen a page: "%@/recomment_hot_user" on the main server.

#include "core/request/RequestBase.h"

class GetReFocusListReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getReFocusList")
    std::string getRelativeURLPath() const override;
    // Puts, each when given unless marked: "relative" = "after", "type" = "top", "count" = "15",
    // "cursor".
    void getReFocusList(const Arg& cursor);
    std::string className() const override { return "GetReFocusListReq"; }
};
