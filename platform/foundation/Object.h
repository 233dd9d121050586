#pragma once
// Base of every shared object of the application and the kit: views, controllers,
// requests and services are held by shared_ptr; delegates, targets and superviews
// by weak_ptr ("while the delegate is alive" is a successful lock()).

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kit {

class Object : public std::enable_shared_from_this<Object> {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    // The dynamic class name used by the class registry and in diagnostics.
    virtual std::string className() const { return "Object"; }

    // shared_from_this() cast to the derived class; null when the object is not
    // (yet, or any more) owned by a shared_ptr.
    template <class T = Object>
    std::shared_ptr<T> self() {
        auto sp = weak_from_this().lock();
        return std::dynamic_pointer_cast<T>(sp);
    }
    template <class T = Object>
    std::weak_ptr<T> weakSelf() {
        return self<T>();
    }
};

using ObjectPtr = std::shared_ptr<Object>;

// Make an object by its class name ("made by class name"). Classes register a
// factory once, from a static initialiser beside the class:
//   KIT_REGISTER_CLASS(MyScreen);
// (the variable is named after the class, so files compiled in one batch never clash).
class ClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<Object>()>;

    static void registerClass(const std::string& name, Factory factory);
    static std::shared_ptr<Object> make(const std::string& name);
    static bool has(const std::string& name);
    static std::vector<std::string> names();

    template <class T>
    static bool add(const std::string& name) {
        registerClass(name, [] { return std::static_pointer_cast<Object>(std::make_shared<T>()); });
        return true;
    }

    template <class T>
    static std::shared_ptr<T> makeAs(const std::string& name) {
        return std::dynamic_pointer_cast<T>(make(name));
    }
};

}  // namespace kit

#define KIT_REGISTER_CLASS(Type) \
    [[maybe_unused]] static const bool kitRegistered_##Type = ::kit::ClassRegistry::add<Type>(#Type)
