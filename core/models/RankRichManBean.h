/*
 * Describes a rich-man rank row as five optional texts and exposes them through a lazily built
 * field table.
 */
#pragma once
// RankRichManBean: a row of the rich-man rank ("billionaireList").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct RankRichManBean : public BaseObject {
    std::optional<std::string> userId;
    std::optional<std::string> userName;
    std::optional<std::string> userImg;
    std::optional<std::string> coinsNum;
    // Text, not a bool: has_value() only says that something was set, so "0" passes that test too.
    // The content has to be compared.
    std::optional<std::string> isFocused;

    static const BeanFields<RankRichManBean>& fields();
};

inline const BeanFields<RankRichManBean>& RankRichManBean::fields() {
    static const BeanFields<RankRichManBean> table{
        BEAN_FIELD(RankRichManBean, userId),
        BEAN_FIELD(RankRichManBean, userName),
        BEAN_FIELD(RankRichManBean, userImg),
        BEAN_FIELD(RankRichManBean, coinsNum),
        BEAN_FIELD(RankRichManBean, isFocused),
    };
    return table;
}
