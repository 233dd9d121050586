/*
 * Keeps a purchase record as optional text for BeanMapper, with the same keys as
 * ChargeCoinsHistoryBean except that `times` stands in place of `coinNum`.
 */
#pragma once
// ChargeVipHistoryBean: a VIP purchase record ("rechargeVipList").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct ChargeVipHistoryBean : public BaseObject {
    std::optional<std::string> rechargeDate;
    // Text even when the JSON holds a number: 3 arrives as "3".
    std::optional<std::string> times;
    std::optional<std::string> channel;
    std::optional<std::string> status;

    static const BeanFields<ChargeVipHistoryBean>& fields();
};

inline const BeanFields<ChargeVipHistoryBean>& ChargeVipHistoryBean::fields() {
    // The order of the entries is the order that BeanMapper::keys gives.
    static const BeanFields<ChargeVipHistoryBean> table{
        BEAN_FIELD(ChargeVipHistoryBean, rechargeDate),
        BEAN_FIELD(ChargeVipHistoryBean, times),
        BEAN_FIELD(ChargeVipHistoryBean, channel),
        BEAN_FIELD(ChargeVipHistoryBean, status),
    };
    return table;
}
