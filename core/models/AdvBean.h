/*
 * Keeps an advert as optional text and supplies the table through which BeanMapper fills it from
 * JSON and writes it back.
 */
#pragma once
// AdvBean: an advert of the banners ("adlist").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct AdvBean : public BaseObject {
    std::optional<std::string> img;
    std::optional<std::string> url;
    std::optional<std::string> title;
    // Text, so a JSON true and a JSON 1 both arrive as "1".
    std::optional<std::string> link_needzoom;

    static const BeanFields<AdvBean>& fields();
};

inline const BeanFields<AdvBean>& AdvBean::fields() {
    static const BeanFields<AdvBean> table{
        BEAN_FIELD(AdvBean, img),
        BEAN_FIELD(AdvBean, url),
        BEAN_FIELD(AdvBean, title),
        BEAN_FIELD(AdvBean, link_needzoom),
    };
    return table;
}
