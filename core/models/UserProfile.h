#pragma once
// UserProfile: one row of the profile editors: caption, current value and editor type
// ("textField", "option" or "textView").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct UserProfile : public BaseObject {
    std::optional<std::string> title;
    std::optional<std::string> value;
    std::optional<std::string> type;

    static const BeanFields<UserProfile>& fields();
};

inline const BeanFields<UserProfile>& UserProfile::fields() {
    static const BeanFields<UserProfile> table{
        BEAN_FIELD(UserProfile, title),
        BEAN_FIELD(UserProfile, value),
        BEAN_FIELD(UserProfile, type),
    };
    return table;
}
