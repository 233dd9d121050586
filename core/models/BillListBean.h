/*
 * Describes a bill entry by three optional texts, with the table that lets BeanMapper fill and
 * write them by key.
 */
#pragma once
// BillListBean: an entry of the bill centre.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct BillListBean : public BaseObject {
    std::optional<std::string> title;
    std::optional<std::string> iconName;
    std::optional<std::string> typeName;

    static const BeanFields<BillListBean>& fields();
};

inline const BeanFields<BillListBean>& BillListBean::fields() {
    // Built once, on the first call, and shared by all beans of this type.
    static const BeanFields<BillListBean> table{
        BEAN_FIELD(BillListBean, title),
        BEAN_FIELD(BillListBean, iconName),
        BEAN_FIELD(BillListBean, typeName),
    };
    return table;
}
