/*
 * Describes a video rank row, joining a user, a video and two counters, and lists the members in a
 * field table shared by its callers.
 */
#pragma once
// RankVideoBean: a row of the video rank ("videoList").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct RankVideoBean : public BaseObject {
    std::optional<std::string> userId;
    std::optional<std::string> userName;
    std::optional<std::string> videoId;
    std::optional<std::string> videoImg;
    // Both counters are texts: sorted as they are, "10" comes before "9", so convert them before
    // comparing or adding.
    std::optional<std::string> playNum;
    std::optional<std::string> giftNum;

    static const BeanFields<RankVideoBean>& fields();
};

inline const BeanFields<RankVideoBean>& RankVideoBean::fields() {
    static const BeanFields<RankVideoBean> table{
        BEAN_FIELD(RankVideoBean, userId),
        BEAN_FIELD(RankVideoBean, userName),
        BEAN_FIELD(RankVideoBean, videoId),
        BEAN_FIELD(RankVideoBean, videoImg),
        BEAN_FIELD(RankVideoBean, playNum),
        BEAN_FIELD(RankVideoBean, giftNum),
    };
    return table;
}
