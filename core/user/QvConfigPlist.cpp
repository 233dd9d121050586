#include "core/user/QvConfigPlist.h"

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Json.h"

namespace {
// Never destroyed: a worker still signing a request while the process exits reads them
// after the static destructors have run.
std::mutex& g_mutex = *new std::mutex;
std::shared_ptr<const nlohmann::json>& g_values = *new std::shared_ptr<const nlohmann::json>;
}  // namespace

const nlohmann::json& QvConfigPlist::values() {
    std::lock_guard lock(g_mutex);
    if (!g_values) {
        auto v = kit::Bundle::main().plistResource("Config");
        g_values = std::make_shared<const nlohmann::json>(v && v->is_object() ? *v : nlohmann::json::object());
    }
    return *g_values;  // replaced only by resetForTests
}

std::string QvConfigPlist::text(const std::string& key) { return kit::jsonText(values(), key); }
int64_t QvConfigPlist::integer(const std::string& key) { return kit::jsonInt(values(), key); }
double QvConfigPlist::number(const std::string& key) { return kit::jsonDouble(values(), key); }
bool QvConfigPlist::flag(const std::string& key) { return kit::jsonBool(values(), key); }
std::string QvConfigPlist::signSecret() { return text("requestSignSecret"); }

void QvConfigPlist::resetForTests() {
    std::lock_guard lock(g_mutex);
    g_values.reset();
}

void QvConfigPlist::setForTests(const std::string& key, const nlohmann::json& value) {
    nlohmann::json copy = values();
    std::lock_guard lock(g_mutex);
    if (value.is_null()) {
        copy.erase(key);
    } else {
        copy[key] = value;
    }
    g_values = std::make_shared<const nlohmann::json>(std::move(copy));
}
