/*
 * Gathers the message, the user and the video it concerns in one flat record of optional texts,
 * which BeanMapper fills by key through the table.
 */
#pragma once
// MsgVideo: a video message ("messages_list").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct MsgVideo : public BaseObject {
    std::optional<std::string> follow_state;
    std::optional<std::string> message_content;
    std::optional<std::string> message_id;
    std::optional<std::string> message_time;
    // Text here, while Message keeps its pm_type as an integer: a JSON 2 has to be compared as
    // "2".
    std::optional<std::string> message_type;
    std::optional<std::string> user_avatar;
    std::optional<std::string> user_id;
    std::optional<std::string> blog_id;
    std::optional<std::string> user_nickname;
    std::optional<std::string> message_vid;
    std::optional<std::string> message_video;

    static const BeanFields<MsgVideo>& fields();
};

inline const BeanFields<MsgVideo>& MsgVideo::fields() {
    // A new member needs its entry here as well; without one BeanMapper::setValue returns false
    // for its key and keyValues leaves it out.
    static const BeanFields<MsgVideo> table{
        BEAN_FIELD(MsgVideo, follow_state),
        BEAN_FIELD(MsgVideo, message_content),
        BEAN_FIELD(MsgVideo, message_id),
        BEAN_FIELD(MsgVideo, message_time),
        BEAN_FIELD(MsgVideo, message_type),
        BEAN_FIELD(MsgVideo, user_avatar),
        BEAN_FIELD(MsgVideo, user_id),
        BEAN_FIELD(MsgVideo, blog_id),
        BEAN_FIELD(MsgVideo, user_nickname),
        BEAN_FIELD(MsgVideo, message_vid),
        BEAN_FIELD(MsgVideo, message_video),
    };
    return table;
}
