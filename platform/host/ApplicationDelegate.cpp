/*
 * Bridges the options form of an incoming address to the older form, so a delegate overriding only
 * an older hook still receives it.
 */
#include "platform/host/ApplicationDelegate.h"

#include <nlohmann/json.hpp>

namespace kit {

bool ApplicationDelegate::applicationOpenURLOptions(Application& application, const std::string& url,
                                                    const Json& options) {
    // A missing or non-text source is passed on as "", a missing annotation as null.
    std::string source;
    Json annotation;
    if (options.is_object()) {
        auto s = options.find(UIApplicationOpenURLOptionsSourceApplicationKey);
        if (s != options.end() && s->is_string()) source = s->get<std::string>();
        auto a = options.find(UIApplicationOpenURLOptionsAnnotationKey);
        if (a != options.end()) annotation = *a;
    }
    return applicationOpenURLSourceApplicationAnnotation(application, url, source, annotation);
}

}  // namespace kit
