/*
 * Holds one cell of the nearby grid as optional texts, with a field table over its five members.
 */
#pragma once
// SameCityVideoBean: a video of the nearby grid ("nearByVideoList").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct SameCityVideoBean : public BaseObject {
    // Named in camel case while video_url and video_id use underscores; the table entry repeats
    // the member's exact spelling, so a rename must touch both places.
    std::optional<std::string> videoImage;
    std::optional<std::string> distance;
    std::optional<std::string> color;
    std::optional<std::string> video_url;
    std::optional<std::string> video_id;

    static const BeanFields<SameCityVideoBean>& fields();
};

inline const BeanFields<SameCityVideoBean>& SameCityVideoBean::fields() {
    static const BeanFields<SameCityVideoBean> table{
        BEAN_FIELD(SameCityVideoBean, videoImage),
        BEAN_FIELD(SameCityVideoBean, distance),
        BEAN_FIELD(SameCityVideoBean, color),
        BEAN_FIELD(SameCityVideoBean, video_url),
        BEAN_FIELD(SameCityVideoBean, video_id),
    };
    return table;
}
