/*
 * Holds one user of a follow or fans list as optional texts, and pairs the struct with a static
 * table that names its eight members for BeanMapper's field-driven code.
 */
#pragma once
// MyFollowBean: a user of the fans and follow lists ("user_list").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct MyFollowBean : public BaseObject {
    std::optional<std::string> follow_state;
    std::optional<std::string> distance;
    std::optional<std::string> is_vip;
    std::optional<std::string> nickname;
    std::optional<std::string> gender;
    std::optional<std::string> user_id;
    std::optional<std::string> avatar_url;
    std::optional<std::string> intro;

    static const BeanFields<MyFollowBean>& fields();
};

inline const BeanFields<MyFollowBean>& MyFollowBean::fields() {
    // Built on the first call and shared by later callers; a function-local static is initialised
    // once even when two threads arrive together, so fields() needs no lock.
    static const BeanFields<MyFollowBean> table{
        BEAN_FIELD(MyFollowBean, follow_state),
        BEAN_FIELD(MyFollowBean, distance),
        BEAN_FIELD(MyFollowBean, is_vip),
        BEAN_FIELD(MyFollowBean, nickname),
        BEAN_FIELD(MyFollowBean, gender),
        BEAN_FIELD(MyFollowBean, user_id),
        BEAN_FIELD(MyFollowBean, avatar_url),
        BEAN_FIELD(MyFollowBean, intro),
    };
    return table;
}
