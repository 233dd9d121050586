#pragma once
// Takes a like back (tid: the video's author): "%@/cancel_like_video" on the main server.

#include "core/request/RequestBase.h"

class CancelVideoLikeReq : public RequestBase {
public:
    QV_REQUEST_TYPE("CancleLikeVideo")
    std::string getRelativeURLPath() const override;
    // Puts "blog_id" and "tid", each when given. Never answered from the response cache, never stored
    // there.
    void cancelVideoLikeWithblogId(const Arg& blogId, const Arg& withUserId);
    std::string className() const override { return "CancelVideoLikeReq"; }
};
