/*
 * Describes one watermark with its two images, as optional texts and a numeric type, listed in a
 * field table.
 */
#pragma once
// WaterMask: a watermark of the cover page ("warterMarkList").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct WaterMask : public BaseObject {
    std::optional<std::string> waterId;
    std::optional<std::string> editStatus;
    std::optional<std::string> img;
    std::optional<std::string> littleImg;
    // Starts at 0, so a watermark whose type was never filled in looks the same as one of type 0.
    int32_t waterType = 0;

    static const BeanFields<WaterMask>& fields();
};

inline const BeanFields<WaterMask>& WaterMask::fields() {
    static const BeanFields<WaterMask> table{
        BEAN_FIELD(WaterMask, waterId),
        BEAN_FIELD(WaterMask, editStatus),
        BEAN_FIELD(WaterMask, img),
        BEAN_FIELD(WaterMask, littleImg),
        BEAN_FIELD(WaterMask, waterType),
    };
    return table;
}
