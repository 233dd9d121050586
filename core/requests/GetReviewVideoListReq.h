#pragma once
// A page of videos waiting for moderation: "%@/review/more" on the moderation server.

#include "core/request/RequestBase.h"

class GetReviewVideoListReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getReviewList")
    std::string getRelativeURLPath() const override;
    // Puts, each when given unless marked: "uid" (the signed-in user), "page" (page as a number,
    // always), "os" = "ios".
    void getReviewList(int64_t page);
    std::string className() const override { return "GetReviewVideoListReq"; }
};
