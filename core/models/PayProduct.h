/*
 * Carries the data of one order, a numeric price beside optional texts, and lists its members in a
 * shared field table.
 */
#pragma once
// PayProduct: the order the pay screen starts.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct PayProduct : public BaseObject {
    // A float keeps about seven significant digits, so 0.1 is stored only approximately; compare
    // prices with a tolerance. Unlike the texts it has no absent state.
    float price = 0;
    std::optional<std::string> productId;
    std::optional<std::string> subject;
    std::optional<std::string> body;
    std::optional<std::string> orderId;
    std::optional<std::string> tradeNo;

    static const BeanFields<PayProduct>& fields();
};

inline const BeanFields<PayProduct>& PayProduct::fields() {
    static const BeanFields<PayProduct> table{
        BEAN_FIELD(PayProduct, price),
        BEAN_FIELD(PayProduct, productId),
        BEAN_FIELD(PayProduct, subject),
        BEAN_FIELD(PayProduct, body),
        BEAN_FIELD(PayProduct, orderId),
        BEAN_FIELD(PayProduct, tradeNo),
    };
    return table;
}
