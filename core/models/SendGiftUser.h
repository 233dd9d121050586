/*
 * Holds one gift sender, with texts for the profile and a number for the focus mark, all listed in
 * a field table.
 */
#pragma once
// SendGiftUser: a gift sender ("defender_list"); "is_foucs" as a number.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct SendGiftUser : public BaseObject {
    std::optional<std::string> uid;
    std::optional<std::string> nickname;
    std::optional<std::string> s_spend;
    std::optional<std::string> avatar;
    std::optional<std::string> is_vip;
    std::optional<std::string> record;
    // A plain integer, unlike the text isFocused of the rank beans, so code cannot treat the two
    // alike. It starts at 0, which therefore also stands for a value that never came.
    int32_t is_foucs = 0;

    static const BeanFields<SendGiftUser>& fields();
};

inline const BeanFields<SendGiftUser>& SendGiftUser::fields() {
    static const BeanFields<SendGiftUser> table{
        BEAN_FIELD(SendGiftUser, uid),
        BEAN_FIELD(SendGiftUser, nickname),
        BEAN_FIELD(SendGiftUser, s_spend),
        BEAN_FIELD(SendGiftUser, avatar),
        BEAN_FIELD(SendGiftUser, is_vip),
        BEAN_FIELD(SendGiftUser, record),
        BEAN_FIELD(SendGiftUser, is_foucs),
    };
    return table;
}
