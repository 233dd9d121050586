/*
 * Represents a video in a user's lists, either filled from data or made locally for an upload
 * still under way. The descriptive members are optional texts listed in the field table. The
 * upload task is kept beside them and stays outside that table.
 */
#pragma once
// UserVideoBean: a video of a user's lists and collections ("user_video_list", "videos");
// the own-video list also makes one per unfinished upload, with `uploadTask` set.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

// A forward declaration is enough because shared_ptr can hold an incomplete type; code that calls
// into the task needs its full definition.
class QVPUploadTask;

struct UserVideoBean : public BaseObject {
    std::optional<std::string> blog_id;
    std::optional<std::string> video_screenshot;
    std::optional<std::string> video_url;
    // Null for an ordinary video. The pointer shares ownership, so the task lives at least as long
    // as a bean refers to it.
    std::shared_ptr<QVPUploadTask> uploadTask;
    std::optional<std::string> color;
    std::optional<std::string> is_in_review;
    std::optional<std::string> deleted;
    std::optional<std::string> video_screenshots;
    std::optional<std::string> user_id;
    std::optional<std::string> nickname;
    std::optional<std::string> video_play_num;
    std::optional<std::string> video_desc;
    std::optional<std::string> user_avatar;
    std::optional<std::string> is_vip;

    static const BeanFields<UserVideoBean>& fields();
};

inline const BeanFields<UserVideoBean>& UserVideoBean::fields() {
    // Lists the members except uploadTask, so code that walks the table does not see the task.
    static const BeanFields<UserVideoBean> table{
        BEAN_FIELD(UserVideoBean, blog_id),
        BEAN_FIELD(UserVideoBean, video_screenshot),
        BEAN_FIELD(UserVideoBean, video_url),
        BEAN_FIELD(UserVideoBean, color),
        BEAN_FIELD(UserVideoBean, is_in_review),
        BEAN_FIELD(UserVideoBean, deleted),
        BEAN_FIELD(UserVideoBean, video_screenshots),
        BEAN_FIELD(UserVideoBean, user_id),
        BEAN_FIELD(UserVideoBean, nickname),
        BEAN_FIELD(UserVideoBean, video_play_num),
        BEAN_FIELD(UserVideoBean, video_desc),
        BEAN_FIELD(UserVideoBean, user_avatar),
        BEAN_FIELD(UserVideoBean, is_vip),
    };
    return table;
}
