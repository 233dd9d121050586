#pragma once
// The nib registry: a nib is a builder function registered under the nib's name, kept
// beside its class:
//
//   static const bool registered = kit::Nib::registerNib("HeadView", [](kit::NibContext& nib) {
//       auto head = kit::View::create<HeadView>({0, 0, 375, 64});
//       head->titleLabel = kit::Label::make();
//       nib.name(head->titleLabel, "titleLabel");   // or nib.outlet(...) to bind an owner
//       head->addSubview(head->titleLabel);
//       return std::vector<kit::ObjectPtr>{head};
//   });
//
// Loading calls the builder, binds the owner's outlets by name (Responder::setOutlet),
// wires named actions to the owner, then calls awakeFromNib on every view built.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/ui/Control.h"

namespace kit {

class NibContext {
public:
    explicit NibContext(ObjectPtr owner) : owner_(std::move(owner)) {}

    const ObjectPtr& owner() const { return owner_; }
    template <class T>
    std::shared_ptr<T> ownerAs() const { return std::dynamic_pointer_cast<T>(owner_); }

    // Names a view for tests (the outlet name) without binding anything.
    void name(const ObjectPtr& object, const std::string& outletName);
    // An outlet of the owner: `object` is bound to the owner's outlet `name` after the
    // build (and named).
    void outlet(const std::string& name, const ObjectPtr& object);
    // An outlet of another object of the nib (e.g. a cell's own outlets).
    void connect(const ObjectPtr& target, const std::string& name, const ObjectPtr& object);
    // The owner's action `name` (Responder::actionNamed) for `events` of `control`.
    void action(const ControlPtr& control, ControlEvents events, const std::string& name);

    struct Connection {
        std::weak_ptr<Object> target;  // null: the owner
        std::string name;
        ObjectPtr object;
    };
    struct ActionLink {
        ControlPtr control;
        ControlEvents events;
        std::string name;
    };
    const std::vector<Connection>& connections() const { return connections_; }
    const std::vector<ActionLink>& actions() const { return actions_; }

private:
    ObjectPtr owner_;
    std::vector<Connection> connections_;
    std::vector<ActionLink> actions_;
};

class Nib {
public:
    using Builder = std::function<std::vector<ObjectPtr>(NibContext&)>;

    // Registers (or replaces) the nib `name`; returns true so it can initialise a static
    // (the nibs describe the program: they are registered before main()).
    static bool registerNib(const std::string& name, Builder builder);
    static bool has(const std::string& name);

    // Builds the nib's top-level objects; empty when no nib has that name.
    static std::vector<ObjectPtr> instantiate(const std::string& name, const ObjectPtr& owner = nullptr);

    // The first / last top-level object as T (null when absent or of another type).
    template <class T>
    static std::shared_ptr<T> loadFirst(const std::string& name, const ObjectPtr& owner = nullptr) {
        auto objs = instantiate(name, owner);
        return objs.empty() ? nullptr : std::dynamic_pointer_cast<T>(objs.front());
    }
    template <class T>
    static std::shared_ptr<T> loadLast(const std::string& name, const ObjectPtr& owner = nullptr) {
        auto objs = instantiate(name, owner);
        return objs.empty() ? nullptr : std::dynamic_pointer_cast<T>(objs.back());
    }
};

// The first top-level object of the nib named like the class.
template <class T>
std::shared_ptr<T> loadFromXib(const std::string& nibName) {
    return Nib::loadFirst<T>(nibName);
}

// For setOutlet overrides: assigns `object` to `slot` when `name` is `wanted` and the
// object has the slot's type.
template <class T>
bool bindOutlet(std::string_view name, const ObjectPtr& object, std::string_view wanted, std::shared_ptr<T>& slot) {
    if (name != wanted) return false;
    auto typed = std::dynamic_pointer_cast<T>(object);
    if (!typed && object) return false;
    slot = typed;
    return true;
}
template <class T>
bool bindOutlet(std::string_view name, const ObjectPtr& object, std::string_view wanted, std::weak_ptr<T>& slot) {
    if (name != wanted) return false;
    auto typed = std::dynamic_pointer_cast<T>(object);
    if (!typed && object) return false;
    slot = typed;
    return true;
}

}  // namespace kit
