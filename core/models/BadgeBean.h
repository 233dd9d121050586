/*
 * Carries three optional texts and the table that ties each of them to its JSON key for
 * BeanMapper.
 */
#pragma once
// BadgeBean: a badge count as a plain record.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct BadgeBean : public BaseObject {
    std::optional<std::string> badge_id;
    // A number 5 in the JSON arrives as "5"; an absent count is different from "0".
    std::optional<std::string> count;
    std::optional<std::string> img;

    static const BeanFields<BadgeBean>& fields();
};

inline const BeanFields<BadgeBean>& BadgeBean::fields() {
    static const BeanFields<BadgeBean> table{
        BEAN_FIELD(BadgeBean, badge_id),
        BEAN_FIELD(BadgeBean, count),
        BEAN_FIELD(BadgeBean, img),
    };
    return table;
}
