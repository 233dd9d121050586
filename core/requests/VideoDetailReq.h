#pragma once
// One video with its details: "%@/user_video_list" on the main server.

#include "core/request/RequestBase.h"

class VideoDetailReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getVideoDetail")
    std::string getRelativeURLPath() const override;
    // Puts "blog_id", each when given.
    void getVideoDetail(const Arg& blogId);
    std::string className() const override { return "VideoDetailReq"; }
};
