/*
 * Keeps a recharge record as text exactly as the mapper delivers it; nothing here parses the date,
 * the amount or the status.
 */
#pragma once
// ChargeCoinsHistoryBean: a coin recharge record ("rechargeCoinsList").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct ChargeCoinsHistoryBean : public BaseObject {
    std::optional<std::string> rechargeDate;
    // A JSON 100 becomes "100", so convert it before adding amounts up.
    std::optional<std::string> coinNum;
    std::optional<std::string> channel;
    std::optional<std::string> status;

    static const BeanFields<ChargeCoinsHistoryBean>& fields();
};

inline const BeanFields<ChargeCoinsHistoryBean>& ChargeCoinsHistoryBean::fields() {
    // A member left out of this table would be neither filled nor written.
    static const BeanFields<ChargeCoinsHistoryBean> table{
        BEAN_FIELD(ChargeCoinsHistoryBean, rechargeDate),
        BEAN_FIELD(ChargeCoinsHistoryBean, coinNum),
        BEAN_FIELD(ChargeCoinsHistoryBean, channel),
        BEAN_FIELD(ChargeCoinsHistoryBean, status),
    };
    return table;
}
