/*
 * Keeps one process-wide table from class name to factory, so that objects can be made from a
 * name; a mutex guards each access, from whichever thread.
 */
#include "platform/foundation/Object.h"

namespace kit {
namespace {
struct Registry {
    std::mutex mutex;
    std::map<std::string, ClassRegistry::Factory> factories;
};
Registry& registry() {
    static Registry r;  // made by the first class registered (a static initialiser)
    return r;
}
}  // namespace

void ClassRegistry::registerClass(const std::string& name, Factory factory) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Registering a name again replaces its factory.
    r.factories[name] = std::move(factory);
}

std::shared_ptr<Object> ClassRegistry::make(const std::string& name) {
    Factory f;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.factories.find(name);
        if (it == r.factories.end()) return nullptr;
        // Copied so that it runs after the lock is released: a constructor that uses the registry
        // would otherwise block on this mutex.
        f = it->second;
    }
    return f();
}

bool ClassRegistry::has(const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.factories.count(name) != 0;
}

std::vector<std::string> ClassRegistry::names() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> out;
    for (auto& [k, v] : r.factories) out.push_back(k);
    return out;
}

}  // namespace kit
