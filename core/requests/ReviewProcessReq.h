#pragma once
// A moderation verdict on a video: "%@/review/process" on the moderation server.

#include "core/request/RequestBase.h"

class ReviewProcessReq : public RequestBase {
public:
    QV_REQUEST_TYPE("review_process")
    std::string getRelativeURLPath() const override;
    // Puts "vid", "action", "op" and "uid" whenever given, the empty text included. Never answered
    // from the response cache, never stored there.
    void reviewProcessWithVid(const Arg& vid, const Arg& action, const Arg& op, const Arg& uid);
    std::string className() const override { return "ReviewProcessReq"; }
};
