#pragma once
// A moderation verdict through the share server: "%@/review/process" on the share server.

#include "core/request/RequestBase.h"

class ProcessReviewVideoReq : public RequestBase {
public:
    QV_REQUEST_TYPE("processReview")
    std::string getRelativeURLPath() const override;
    // Puts, each when given unless marked: "uid" (the signed-in user; whenever there is one, the empty
    // text included), "videoId", "action", "op", "author". Never answered from the response cache,
    // never stored there.
    void processReview(const Arg& videoId, const Arg& action, const Arg& op, const Arg& author);
    std::string className() const override { return "ProcessReviewVideoReq"; }
};
