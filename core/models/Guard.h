/*
 * A plain struct without BaseObject: BeanMapper needs only a default constructor and fields(), but
 * a Guard cannot be passed where a BaseObject is expected.
 */
#pragma once
// Guard: a guard of a video or user ("defender_list"); "is_foucs" as text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BeanMapper.h"

struct Guard {
    std::optional<std::string> nickname;
    std::optional<std::string> uid;
    std::optional<std::string> s_spend;
    std::optional<std::string> avatar;
    std::optional<std::string> is_vip;
    std::optional<std::string> record;
    // The spelling is also the JSON key, so correcting it here alone would stop the field from
    // being filled.
    std::optional<std::string> is_foucs;

    static const BeanFields<Guard>& fields();
};

inline const BeanFields<Guard>& Guard::fields() {
    static const BeanFields<Guard> table{
        BEAN_FIELD(Guard, nickname),
        BEAN_FIELD(Guard, uid),
        BEAN_FIELD(Guard, s_spend),
        BEAN_FIELD(Guard, avatar),
        BEAN_FIELD(Guard, is_vip),
        BEAN_FIELD(Guard, record),
        BEAN_FIELD(Guard, is_foucs),
    };
    return table;
}
