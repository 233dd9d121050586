#pragma once
// The comments of a video: "%@/blog_comment_list" on the main server.

#include "core/request/RequestBase.h"

class CommentListReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getCommentList")
    std::string getRelativeURLPath() const override;
    // Puts "blog_id", "count", "relative" and "cursor", each when given.
    void getCommentList(const Arg& blogId, const Arg& count, const Arg& relative, const Arg& cursor);
    std::string className() const override { return "CommentListReq"; }
};
