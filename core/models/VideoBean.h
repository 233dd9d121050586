/*
 * Gathers what the feeds, grids, search and video page show of one video into a single wide
 * record. Its members are optional because they are filled independently, and a reader has to test
 * each before use. The field table repeats the whole member list, so a new member needs an entry
 * there as well to be reached through the table.
 */
#pragma once
// VideoBean: the video of feeds, grids, search results and the video page ("video_list").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct VideoBean : public BaseObject {
    std::optional<std::string> blog_id;
    // Separate from blog_id, and either may be absent, so code that looks a video up must choose
    // one identifier and keep to it.
    std::optional<std::string> video_id;
    std::optional<std::string> user_id;
    // Named follow_status here but follow_state in MyFollowBean and RecommendGirl; generic code
    // cannot use one name for the three.
    std::optional<std::string> follow_status;
    std::optional<std::string> nickname;
    std::optional<std::string> user_avatar;
    std::optional<std::string> is_vip;
    std::optional<std::string> like_state;
    std::optional<std::string> created_at;
    // The only number in the struct. Being optional, it keeps "no count given" apart from a real
    // 0, which the int32_t members of SendGiftUser and WaterMask cannot do.
    std::optional<int64_t> share_count;
    std::optional<std::string> video_release_time;
    std::optional<std::string> video_screenshots;
    std::optional<std::string> video_screenshots_v;
    std::optional<std::string> img_last_modified;
    std::optional<std::string> video_like_num;
    std::optional<std::string> video_capture_location;
    std::optional<std::string> video_capture_time;
    std::optional<std::string> video_capture_device;
    std::optional<std::string> my_send_total;
    std::optional<std::string> video_play_num;
    std::optional<std::string> video_reply_num;
    std::optional<std::string> video_duration;
    std::optional<std::string> into_plaza_time;
    // Width and height are texts and independent optionals: before working out an aspect ratio,
    // check that both are present, convert them and rule out a zero height.
    std::optional<std::string> video_screenshots_width;
    std::optional<std::string> video_screenshots_height;
    std::optional<std::string> s_receive;
    std::optional<std::string> s_receive_value;
    std::optional<std::string> video_url;
    std::optional<std::string> video_play_url;
    std::optional<std::string> video_desc;
    std::optional<std::string> current_rank;
    std::optional<std::string> distance;
    std::optional<std::string> color;

    static const BeanFields<VideoBean>& fields();
};

inline const BeanFields<VideoBean>& VideoBean::fields() {
    // Holds references to members, not to one video, so the same table serves any number of
    // VideoBean objects.
    static const BeanFields<VideoBean> table{
        BEAN_FIELD(VideoBean, blog_id),
        BEAN_FIELD(VideoBean, video_id),
        BEAN_FIELD(VideoBean, user_id),
        BEAN_FIELD(VideoBean, follow_status),
        BEAN_FIELD(VideoBean, nickname),
        BEAN_FIELD(VideoBean, user_avatar),
        BEAN_FIELD(VideoBean, is_vip),
        BEAN_FIELD(VideoBean, like_state),
        BEAN_FIELD(VideoBean, created_at),
        BEAN_FIELD(VideoBean, share_count),
        BEAN_FIELD(VideoBean, video_release_time),
        BEAN_FIELD(VideoBean, video_screenshots),
        BEAN_FIELD(VideoBean, video_screenshots_v),
        BEAN_FIELD(VideoBean, img_last_modified),
        BEAN_FIELD(VideoBean, video_like_num),
        BEAN_FIELD(VideoBean, video_capture_location),
        BEAN_FIELD(VideoBean, video_capture_time),
        BEAN_FIELD(VideoBean, video_capture_device),
        BEAN_FIELD(VideoBean, my_send_total),
        BEAN_FIELD(VideoBean, video_play_num),
        BEAN_FIELD(VideoBean, video_reply_num),
        BEAN_FIELD(VideoBean, video_duration),
        BEAN_FIELD(VideoBean, into_plaza_time),
        BEAN_FIELD(VideoBean, video_screenshots_width),
        BEAN_FIELD(VideoBean, video_screenshots_height),
        BEAN_FIELD(VideoBean, s_receive),
        BEAN_FIELD(VideoBean, s_receive_value),
        BEAN_FIELD(VideoBean, video_url),
        BEAN_FIELD(VideoBean, video_play_url),
        BEAN_FIELD(VideoBean, video_desc),
        BEAN_FIELD(VideoBean, current_rank),
        BEAN_FIELD(VideoBean, distance),
        BEAN_FIELD(VideoBean, color),
    };
    return table;
}
