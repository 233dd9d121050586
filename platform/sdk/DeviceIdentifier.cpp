/*
 * Answers with a device identifier chosen in a fixed order: none when the script makes it
 * unavailable, then the script's fixed value, then the one stored in the state folder, and finally
 * a new random one that is stored for later calls. Each answer goes into the journal.
 */
#include "platform/sdk/DeviceIdentifier.h"

#include <mutex>
#include <random>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Files.h"
#include "platform/sdk/Internal.h"

namespace kit::sdk {

namespace {

DeviceIdentifierScript scriptFrom(const nlohmann::json& s) {
    DeviceIdentifierScript script;
    // Settings that are not an object give the defaults, and a "value" that is not a string leaves
    // the fixed value unset.
    if (!s.is_object()) return script;
    script.available = detail::flag(s, "available", script.available);
    if (s.contains("value") && s["value"].is_string()) script.fixedValue = s["value"].get<std::string>();
    return script;
}

DeviceIdentifierScript& scriptStore() {
    // The script of the application context, from the settings at first use.
    struct Scripted {
        DeviceIdentifierScript script = scriptFrom(standInSection("deviceIdentifier"));
    };
    return AppContext::current().get<Scripted>().script;
}

// Held for the whole of value(), so two first calls cannot each make a different identifier and
// overwrite one another's file.
std::mutex g_mutex;

}  // namespace

DeviceIdentifierScript& deviceIdentifierScript() { return scriptStore(); }

namespace detail {
void resetDeviceIdentifier(const nlohmann::json& settings) { scriptStore() = scriptFrom(settings); }
}  // namespace detail

std::optional<std::string> DeviceIdentifier::value() {
    std::lock_guard lock(g_mutex);
    const DeviceIdentifierScript& script = scriptStore();
    std::optional<std::string> answer;
    if (script.available) {
        if (script.fixedValue) {
            answer = script.fixedValue;
        } else {
            std::string path = detail::stateFolder("DeviceIdentifier") + "/value";
            auto stored = files::readFile(path);
            // Length is the only check; a file of another size is replaced by a new identifier.
            if (stored && stored->size() == 40) {
                files::makePrivate(path);  // written 0644 by older versions
                answer = *stored;
            } else {
                static const char digits[] = "0123456789abcdef";
                std::random_device rd;
                std::string made;
                // The low four bits pick the digit: 0x2B & 15 is 11, giving 'b'. The count must
                // equal the length tested above, or the stored value would be remade on every
                // call.
                for (int i = 0; i < 40; ++i) made += digits[rd() & 15];
                files::writeFileAtomic(path, made);
                answer = made;
            }
        }
    }
    Record::add("deviceIdentifier", "value", {{"answer", answer ? nlohmann::json(*answer) : nlohmann::json()}});
    return answer;
}

}  // namespace kit::sdk
