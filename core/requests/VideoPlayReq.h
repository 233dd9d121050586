#pragma once
// Counts one play of a video: "%@/play_video" on the main server.

#include "core/request/RequestBase.h"

class VideoPlayReq : public RequestBase {
public:
    QV_REQUEST_TYPE("recordPlayCount")
    std::string getRelativeURLPath() const override;
    // Puts "blog_id" and "user_id", each when given. Never answered from the response cache, never
    // stored there.
    void recordPlayCount(const Arg& blogId, const Arg& userId);
    std::string className() const override { return "VideoPlayReq"; }
};
