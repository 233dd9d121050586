/*
 * Combines optional texts, a plain integer and a shared JSON object in one bean; the table lets
 * BeanMapper treat each by its own type.
 */
#pragma once
// ContactUserBean: a user of the contact list ("user_list"); "gps" stays the JSON object
// it is.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct ContactUserBean : public BaseObject {
    std::optional<std::string> avatar_url;
    std::optional<std::string> gender;
    std::optional<std::string> intro;
    std::optional<std::string> nickname;
    std::optional<std::string> user_id;
    std::optional<std::string> video_num;
    // Stays 0 when the JSON has no such key, and is always written back, unlike the optional
    // texts.
    int32_t index = 0;
    // Null until an object arrives, so test it before use. Copies of the bean share the same
    // read-only object.
    std::shared_ptr<const nlohmann::json> gps;

    static const BeanFields<ContactUserBean>& fields();
};

inline const BeanFields<ContactUserBean>& ContactUserBean::fields() {
    static const BeanFields<ContactUserBean> table{
        BEAN_FIELD(ContactUserBean, avatar_url),
        BEAN_FIELD(ContactUserBean, gender),
        BEAN_FIELD(ContactUserBean, intro),
        BEAN_FIELD(ContactUserBean, nickname),
        BEAN_FIELD(ContactUserBean, user_id),
        BEAN_FIELD(ContactUserBean, video_num),
        BEAN_FIELD(ContactUserBean, index),
        BEAN_FIELD(ContactUserBean, gps),
    };
    return table;
}
