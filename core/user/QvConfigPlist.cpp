/*
 * Reads the bundle's configuration dictionary on first use and answers typed lookups from it. The
 * dictionary belongs to the application context, so a new context reads it again.
 */
#include "core/user/QvConfigPlist.h"

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Json.h"

namespace {
// The dictionary as the application context read it (workers read it too: it is not
// changed once read, only replaced whole by setForTesting).
struct Values {
    // Guards the pointer, not the dictionary behind it, which is const once stored.
    std::mutex mutex;
    std::shared_ptr<const nlohmann::json> values;
};
Values& state() { return kit::AppContext::current().get<Values>(); }
}  // namespace

const nlohmann::json& QvConfigPlist::values() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Checked and filled under the lock, so threads arriving together cause one read. A missing or
    // non-object resource is stored as an empty object and not tried again.
    if (!s.values) {
        auto v = kit::Bundle::main().plistResource("Config");
        s.values = std::make_shared<const nlohmann::json>(v && v->is_object() ? *v : nlohmann::json::object());
    }
    return *s.values;
}

std::string QvConfigPlist::text(const std::string& key) { return kit::jsonText(values(), key); }
int64_t QvConfigPlist::integer(const std::string& key) { return kit::jsonInt(values(), key); }
double QvConfigPlist::number(const std::string& key) { return kit::jsonDouble(values(), key); }
bool QvConfigPlist::flag(const std::string& key) { return kit::jsonBool(values(), key); }
std::string QvConfigPlist::signSecret() { return text("requestSignSecret"); }

void QvConfigPlist::setForTesting(const std::string& key, const nlohmann::json& value) {
    // Taken before locking: values() locks the same mutex, which is not recursive, so calling it
    // under the lock would hang.
    nlohmann::json copy = values();
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (value.is_null()) {
        copy.erase(key);
    } else {
        copy[key] = value;
    }
    s.values = std::make_shared<const nlohmann::json>(std::move(copy));
}
