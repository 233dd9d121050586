/*
 * Describes one bound outside account as six optional texts and offers them through a single
 * shared field table.
 */
#pragma once
// SocialBean: a bound outside account of the account page ("socialList").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct SocialBean : public BaseObject {
    std::optional<std::string> socialName;
    std::optional<std::string> socialStatus;
    // Separate from socialStatus and also text: the two can be present or absent independently, so
    // neither may be inferred from the other, and "0" is still a present value.
    std::optional<std::string> socialIsShow;
    std::optional<std::string> socialUrl;
    std::optional<std::string> socialNickName;
    std::optional<std::string> socialIcon;

    static const BeanFields<SocialBean>& fields();
};

inline const BeanFields<SocialBean>& SocialBean::fields() {
    static const BeanFields<SocialBean> table{
        BEAN_FIELD(SocialBean, socialName),
        BEAN_FIELD(SocialBean, socialStatus),
        BEAN_FIELD(SocialBean, socialIsShow),
        BEAN_FIELD(SocialBean, socialUrl),
        BEAN_FIELD(SocialBean, socialNickName),
        BEAN_FIELD(SocialBean, socialIcon),
    };
    return table;
}
