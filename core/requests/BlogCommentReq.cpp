/*
 * Sends a comment or reply on a blog to the main server.
 */
#include "core/requests/BlogCommentReq.h"

#include "core/config/QvConfigService.h"

std::string BlogCommentReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/blog_comment"; }

// The six arguments share one type, so a swapped pair still compiles; note that commentId comes
// before content.
void BlogCommentReq::blogComment(const Arg& blogId, const Arg& commentId, const Arg& content, const Arg& replyId,
                                 const Arg& type, const Arg& userId) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "blog_id", blogId);
    putParam(p, "content", content);
    putParam(p, "comment_id", commentId);
    putParam(p, "reply_id", replyId);
    putParam(p, "type", type);
    putParam(p, "user_id", userId);
    // Set before send, so an offline comment fails and gets no stored reply.
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
