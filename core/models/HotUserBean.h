/*
 * One record serves several user lists: keys that a given list does not send simply leave their
 * fields absent, so readers must allow for any of them missing.
 */
#pragma once
// HotUserBean: a user of the hot-user, search and user-page lists and the black list
// ("user_list").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct HotUserBean : public BaseObject {
    std::optional<std::string> user_id;
    std::optional<std::string> avatar_url;
    std::optional<std::string> follow_state;
    std::optional<std::string> distance;
    std::optional<std::string> intro;
    // Test the content, not just the presence: a JSON false arrives as "0", which is a present
    // value and makes the optional true.
    std::optional<std::string> is_vip;
    std::optional<std::string> nickname;
    std::optional<std::string> gender;
    std::optional<std::string> video_num;

    static const BeanFields<HotUserBean>& fields();
};

inline const BeanFields<HotUserBean>& HotUserBean::fields() {
    // Filling looks up each of these keys in the object, so the order of keys in the JSON does not
    // matter.
    static const BeanFields<HotUserBean> table{
        BEAN_FIELD(HotUserBean, user_id),
        BEAN_FIELD(HotUserBean, avatar_url),
        BEAN_FIELD(HotUserBean, follow_state),
        BEAN_FIELD(HotUserBean, distance),
        BEAN_FIELD(HotUserBean, intro),
        BEAN_FIELD(HotUserBean, is_vip),
        BEAN_FIELD(HotUserBean, nickname),
        BEAN_FIELD(HotUserBean, gender),
        BEAN_FIELD(HotUserBean, video_num),
    };
    return table;
}
