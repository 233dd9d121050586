#pragma once
// What the people screens (user lists, search, recommended users) share: the one rule
// that ends a list's paging.

#include <nlohmann/json.hpp>

#include <string>

#include "platform/foundation/Json.h"

class UserListSupport {
public:
    // A page ends the list when its "next_cursor" is absent, null, empty or "0" (a "0"
    // would ask for the first page again).
    static bool endsPaging(const nlohmann::json& reply) {
        const std::string cursor = kit::jsonText(reply, "next_cursor");
        return cursor.empty() || cursor == "0";
    }
};
