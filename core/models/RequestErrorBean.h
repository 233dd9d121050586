/*
 * Stores an error as a number and two optional texts, listed in a field table like the other
 * beans.
 */
#pragma once
// RequestErrorBean: a request error as a plain record.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct RequestErrorBean : public BaseObject {
    // Zero is the starting value, so a 0 cannot be told apart from a code that was never set.
    int32_t errorCode = 0;
    std::optional<std::string> errorMessage;
    std::optional<std::string> errorDetail;

    static const BeanFields<RequestErrorBean>& fields();
};

inline const BeanFields<RequestErrorBean>& RequestErrorBean::fields() {
    static const BeanFields<RequestErrorBean> table{
        BEAN_FIELD(RequestErrorBean, errorCode),
        BEAN_FIELD(RequestErrorBean, errorMessage),
        BEAN_FIELD(RequestErrorBean, errorDetail),
    };
    return table;
}
