/*
 * Holds one recommended user together with the screen's own selection mark, and lists both kinds
 * of member in the same field table.
 */
#pragma once
// RecommendGirl: a recommended user ("user_list"); every one starts selected for the
// batch follow.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct RecommendGirl : public BaseObject {
    std::optional<std::string> avatar_url;
    std::optional<std::string> distance;
    std::optional<std::string> follow_state;
    std::optional<std::string> gender;
    std::optional<std::string> intro;
    std::optional<std::string> is_vip;
    std::optional<std::string> nickname;
    std::optional<std::string> user_id;
    std::optional<std::string> video_num;
    // The one member here that does not start empty, so a new object is selected before anything
    // is filled in. It is text: deselecting means changing the content, and a test must compare
    // with "1", since has_value() is true for "0" as well.
    std::optional<std::string> is_selected = "1";

    static const BeanFields<RecommendGirl>& fields();
};

inline const BeanFields<RecommendGirl>& RecommendGirl::fields() {
    static const BeanFields<RecommendGirl> table{
        BEAN_FIELD(RecommendGirl, avatar_url),
        BEAN_FIELD(RecommendGirl, distance),
        BEAN_FIELD(RecommendGirl, follow_state),
        BEAN_FIELD(RecommendGirl, gender),
        BEAN_FIELD(RecommendGirl, intro),
        BEAN_FIELD(RecommendGirl, is_vip),
        BEAN_FIELD(RecommendGirl, nickname),
        BEAN_FIELD(RecommendGirl, user_id),
        BEAN_FIELD(RecommendGirl, video_num),
        BEAN_FIELD(RecommendGirl, is_selected),
    };
    return table;
}
