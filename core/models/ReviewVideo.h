/*
 * Holds the few texts the moderation screen needs of a video and lists them in a field table.
 */
#pragma once
// ReviewVideo: a video of the moderation screen ("videos").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct ReviewVideo : public BaseObject {
    std::optional<std::string> id;
    std::optional<std::string> poster;
    // Kept as text, so it has to be converted before any arithmetic, and may be absent.
    std::optional<std::string> len;
    std::optional<std::string> url;

    static const BeanFields<ReviewVideo>& fields();
};

inline const BeanFields<ReviewVideo>& ReviewVideo::fields() {
    static const BeanFields<ReviewVideo> table{
        BEAN_FIELD(ReviewVideo, id),
        BEAN_FIELD(ReviewVideo, poster),
        BEAN_FIELD(ReviewVideo, len),
        BEAN_FIELD(ReviewVideo, url),
    };
    return table;
}
