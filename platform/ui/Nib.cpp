/*
 * Keeps a process-wide map of builder functions by name and turns one into live objects on
 * request. The builder runs first and records its connections and actions in a NibContext;
 * instantiate replays those records afterwards, outlets before actions. awakeFromNib comes last,
 * once all the bindings have been tried.
 */
#include "platform/ui/Nib.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/ui/View.h"

namespace kit {

namespace {
std::mutex g_mutex;
// A function-local static is built on first use, so registrations made by static initialisers in
// other source files work in whatever order they run. Callers hold g_mutex.
std::map<std::string, Nib::Builder>& registry() {
    static std::map<std::string, Nib::Builder> r;
    return r;
}

void setName(const ObjectPtr& object, const std::string& name) {
    // The first name given wins: a view that already has one keeps it when it is later bound as an
    // outlet.
    if (auto v = std::dynamic_pointer_cast<View>(object); v && v->outletName().empty()) v->setOutletName(name);
}

// Subviews wake before their parent. `done` is shared by the calls of one load, so an object
// reached both as a subview and as an outlet wakes once.
void awake(const ObjectPtr& object, std::vector<const Object*>& done) {
    if (!object) return;
    for (auto* d : done)
        if (d == object.get()) return;
    done.push_back(object.get());
    if (auto v = std::dynamic_pointer_cast<View>(object)) {
        auto subs = v->subviews();
        for (auto& s : subs) awake(s, done);
    }
    if (auto r = std::dynamic_pointer_cast<Responder>(object)) r->awakeFromNib();
}
}  // namespace

void NibContext::name(const ObjectPtr& object, const std::string& outletName) { setName(object, outletName); }

void NibContext::outlet(const std::string& name, const ObjectPtr& object) {
    setName(object, name);
    connections_.push_back({{}, name, object});
}

void NibContext::connect(const ObjectPtr& target, const std::string& name, const ObjectPtr& object) {
    setName(object, name);
    connections_.push_back({target, name, object});
}

void NibContext::action(const ControlPtr& control, ControlEvents events, const std::string& name) {
    if (control) actions_.push_back({control, events, name});
}

bool Nib::registerNib(const std::string& name, Builder builder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    registry()[name] = std::move(builder);
    return true;
}

bool Nib::has(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return registry().count(name) > 0;
}

std::vector<ObjectPtr> Nib::instantiate(const std::string& name, const ObjectPtr& owner) {
    Builder builder;
    {
        // The builder is copied out and run after the lock is released: a builder that loads
        // another nib would otherwise deadlock on this non-recursive mutex.
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = registry().find(name);
        if (it != registry().end()) builder = it->second;
    }
    if (!builder) {
        kit::log::format("kit: no nib named \"%s\"", name.c_str());
        return {};
    }
    NibContext ctx(owner);
    std::vector<ObjectPtr> top = builder(ctx);

    auto ownerResponder = std::dynamic_pointer_cast<Responder>(owner);
    for (auto& c : ctx.connections()) {
        std::shared_ptr<Object> target = c.target.lock();
        auto r = target ? std::dynamic_pointer_cast<Responder>(target) : ownerResponder;
        if (!r || !r->setOutlet(c.name, c.object))
            kit::log::format("kit: nib \"%s\": outlet \"%s\" not bound", name.c_str(), c.name.c_str());
    }
    for (auto& a : ctx.actions()) {
        if (!ownerResponder) continue;
        auto fn = ownerResponder->actionNamed(a.name);
        if (!fn) {
            kit::log::format("kit: nib \"%s\": action \"%s\" not found", name.c_str(), a.name.c_str());
            continue;
        }
        a.control->addTarget(owner, [fn](Control& sender) { fn(sender); }, a.events);
    }
    std::vector<const Object*> done;
    for (auto& o : top) awake(o, done);
    // Reaches outlet objects that hang under no top-level view.
    for (auto& c : ctx.connections()) awake(c.object, done);
    return top;
}

}  // namespace kit
