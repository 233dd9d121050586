/*
 * Holds the gift's data as optional text, amounts included, and gives BeanMapper the table of its
 * keys.
 */
#pragma once
// Gift: a gift of the gift panel ("gifts" of each element of "gift_list").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct Gift : public BaseObject {
    // Compare as a number, not as text: "9" sorts after "10".
    std::optional<std::string> price;
    std::optional<std::string> value;
    std::optional<std::string> descript;
    std::optional<std::string> tag;
    std::optional<std::string> image;
    std::optional<std::string> gid;

    static const BeanFields<Gift>& fields();
};

inline const BeanFields<Gift>& Gift::fields() {
    // BEAN_FIELD takes the key from the member's name, so renaming a member changes the JSON key.
    static const BeanFields<Gift> table{
        BEAN_FIELD(Gift, price),
        BEAN_FIELD(Gift, value),
        BEAN_FIELD(Gift, descript),
        BEAN_FIELD(Gift, tag),
        BEAN_FIELD(Gift, image),
        BEAN_FIELD(Gift, gid),
    };
    return table;
}
