/*
 * Holds one comment of the video page together with the user replied to, as optional texts listed
 * in a field table.
 */
#pragma once
// VideoComment: a comment of the video page ("comment_list").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BeanMapper.h"

// Unlike the other beans here it does not derive from BaseObject, so it cannot be passed where a
// BaseObject is expected.
struct VideoComment {
    // Spelled replay_id while its neighbours begin with reply_; the table entry uses the same
    // spelling.
    std::optional<std::string> replay_id;
    std::optional<std::string> reply_nickname;
    // The reply_ members and the user_ members describe two separate users, and the underscore
    // differs too: reply_userid against user_id. Mixing them up still compiles, since both are
    // optional texts.
    std::optional<std::string> reply_userid;
    std::optional<std::string> is_vip;
    std::optional<std::string> reply_user_avatar;
    std::optional<std::string> reply_content;
    std::optional<std::string> comment_content;
    std::optional<std::string> comment_from_device;
    std::optional<std::string> comment_id;
    std::optional<std::string> comment_time;
    std::optional<std::string> user_avatar;
    std::optional<std::string> user_id;
    std::optional<std::string> user_nickname;

    static const BeanFields<VideoComment>& fields();
};

inline const BeanFields<VideoComment>& VideoComment::fields() {
    static const BeanFields<VideoComment> table{
        BEAN_FIELD(VideoComment, replay_id),
        BEAN_FIELD(VideoComment, reply_nickname),
        BEAN_FIELD(VideoComment, reply_userid),
        BEAN_FIELD(VideoComment, is_vip),
        BEAN_FIELD(VideoComment, reply_user_avatar),
        BEAN_FIELD(VideoComment, reply_content),
        BEAN_FIELD(VideoComment, comment_content),
        BEAN_FIELD(VideoComment, comment_from_device),
        BEAN_FIELD(VideoComment, comment_id),
        BEAN_FIELD(VideoComment, comment_time),
        BEAN_FIELD(VideoComment, user_avatar),
        BEAN_FIELD(VideoComment, user_id),
        BEAN_FIELD(VideoComment, user_nickname),
    };
    return table;
}
