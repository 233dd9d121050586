/*
 * Describes a star rank row; it has the same five members as RankRichManBean but is an unrelated
 * type with its own field table.
 */
#pragma once
// RankStarBean: a row of the star rank ("hotList").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct RankStarBean : public BaseObject {
    std::optional<std::string> userId;
    std::optional<std::string> userName;
    std::optional<std::string> userImg;
    std::optional<std::string> isFocused;
    std::optional<std::string> coinsNum;

    static const BeanFields<RankStarBean>& fields();
};

inline const BeanFields<RankStarBean>& RankStarBean::fields() {
    // Entries are bound to this struct's members, so the table of RankRichManBean cannot stand in
    // despite the equal names.
    static const BeanFields<RankStarBean> table{
        BEAN_FIELD(RankStarBean, userId),
        BEAN_FIELD(RankStarBean, userName),
        BEAN_FIELD(RankStarBean, userImg),
        BEAN_FIELD(RankStarBean, isFocused),
        BEAN_FIELD(RankStarBean, coinsNum),
    };
    return table;
}
