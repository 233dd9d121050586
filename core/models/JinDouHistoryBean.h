/*
 * Carries a withdrawal record as optional texts, without checking that the dates, amounts and
 * status fit together.
 */
#pragma once
// JinDouHistoryBean: a gold-bean withdrawal record ("jinDouWithDrawList").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct JinDouHistoryBean : public BaseObject {
    std::optional<std::string> withDrawDate;
    std::optional<std::string> jinDouNum;
    // A JSON 3.5 arrives as the text "3.5"; no rounding or currency format is applied here.
    std::optional<std::string> rmbRevenue;
    std::optional<std::string> disposeDate;
    std::optional<std::string> disposeStatus;

    static const BeanFields<JinDouHistoryBean>& fields();
};

inline const BeanFields<JinDouHistoryBean>& JinDouHistoryBean::fields() {
    // The table is constant after its first construction, so callers may keep the returned
    // reference.
    static const BeanFields<JinDouHistoryBean> table{
        BEAN_FIELD(JinDouHistoryBean, withDrawDate),
        BEAN_FIELD(JinDouHistoryBean, jinDouNum),
        BEAN_FIELD(JinDouHistoryBean, rmbRevenue),
        BEAN_FIELD(JinDouHistoryBean, disposeDate),
        BEAN_FIELD(JinDouHistoryBean, disposeStatus),
    };
    return table;
}
