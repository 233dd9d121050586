#pragma once
// Adds, answers ("reply") or deletes a comment: "%@/blog_comment" on the main server.

#include "core/request/RequestBase.h"

class BlogCommentReq : public RequestBase {
public:
    QV_REQUEST_TYPE("addComment")
    std::string getRelativeURLPath() const override;
    // Puts "blog_id", "content", "comment_id", "reply_id", "type" and "user_id", each when given. Never
    // answered from the response cache, never stored there.
    void blogComment(const Arg& blogId, const Arg& commentId, const Arg& content, const Arg& replyId, const Arg& type,
                     const Arg& userId);
    std::string className() const override { return "BlogCommentReq"; }
};
