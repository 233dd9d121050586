/*
 * Fetches a stretch of a video's comments, placed by cursor and relative and sized by count.
 */
#include "core/requests/CommentListReq.h"

#include "core/config/QvConfigService.h"

std::string CommentListReq::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/blog_comment_list";
}

void CommentListReq::getCommentList(const Arg& blogId, const Arg& count, const Arg& relative, const Arg& cursor) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "blog_id", blogId);
    putParam(p, "count", count);
    putParam(p, "relative", relative);
    putParam(p, "cursor", cursor);
    // cacheType stays as it was, unlike in the requests that change state.
    send(std::move(p));
}
