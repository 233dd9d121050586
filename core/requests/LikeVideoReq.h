#pragma once
// Likes a video (tid: the video's author): "%@/like_video" on the main server.

#include "core/request/RequestBase.h"

class LikeVideoReq : public RequestBase {
public:
    QV_REQUEST_TYPE("LikeVideo")
    std::string getRelativeURLPath() const override;
    // Puts "type", "blog_id", "user_id" and "tid", each when given. Never answered from the response
    // cache, never stored there.
    void likeVideoWithType(const Arg& type, const Arg& blogId, const Arg& userId, const Arg& tId);
    std::string className() const override { return "LikeVideoReq"; }
};
