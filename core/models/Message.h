/*
 * Holds a message's ids, content and time as optional text and its type as a number, all mapped
 * through one table.
 */
#pragma once
// Message: a private message as a plain record.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct Message : public BaseObject {
    std::optional<std::string> from_userid;
    std::optional<std::string> to_userid;
    std::optional<std::string> pm_id;
    std::optional<std::string> pm_content;
    std::optional<std::string> pm_time;
    // 0 may mean a sent 0 or no value at all. The text "2" is accepted and gives 2.
    int64_t pm_type = 0;

    static const BeanFields<Message>& fields();
};

inline const BeanFields<Message>& Message::fields() {
    static const BeanFields<Message> table{
        BEAN_FIELD(Message, from_userid),
        BEAN_FIELD(Message, to_userid),
        BEAN_FIELD(Message, pm_id),
        BEAN_FIELD(Message, pm_content),
        BEAN_FIELD(Message, pm_time),
        BEAN_FIELD(Message, pm_type),
    };
    return table;
}
