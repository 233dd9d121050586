/*
 * Describes a gift rank row that ties a user to a video, with its members listed in one table that
 * is built on first use.
 */
#pragma once
// RankGitBean: a row of the gift rank ("giftList").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct RankGitBean : public BaseObject {
    std::optional<std::string> userId;
    std::optional<std::string> userName;
    // The video may be absent while the user is present, since the optionals are independent; test
    // before dereferencing.
    std::optional<std::string> videoId;
    std::optional<std::string> videoImg;
    std::optional<std::string> coinsNum;

    static const BeanFields<RankGitBean>& fields();
};

inline const BeanFields<RankGitBean>& RankGitBean::fields() {
    static const BeanFields<RankGitBean> table{
        BEAN_FIELD(RankGitBean, userId),
        BEAN_FIELD(RankGitBean, userName),
        BEAN_FIELD(RankGitBean, videoId),
        BEAN_FIELD(RankGitBean, videoImg),
        BEAN_FIELD(RankGitBean, coinsNum),
    };
    return table;
}
