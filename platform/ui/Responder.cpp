/*
 * Passes touches up the responder chain and keeps track of the first responder. The current one
 * sits in a weak slot of the application context, so a destroyed responder simply leaves none.
 * Taking over goes through the old holder's resignFirstResponder(), which may refuse. Once the
 * slot has changed, the responder's own did-method runs first and the change hook, shared by the
 * whole process, second.
 */
#include "platform/ui/Responder.h"

#include "platform/foundation/AppContext.h"
#include "platform/ui/View.h"

namespace kit {

namespace {
// The first responder of the application context.
struct FirstResponder {
    std::weak_ptr<Responder> slot;
};
std::weak_ptr<Responder>& firstResponderSlot() { return AppContext::current().get<FirstResponder>().slot; }

std::function<void()>& changeHook() {
    static std::function<void()> hook;
    return hook;
}

void firstResponderChanged() {
    // Called through a copy, so a hook may replace itself while it runs.
    if (auto hook = changeHook()) hook();
}
}  // namespace

Point Touch::locationIn(const View* v) const {
    return v ? v->convertPointFrom(windowLocation, nullptr) : windowLocation;
}

Point Touch::previousLocationIn(const View* v) const {
    return v ? v->convertPointFrom(previousWindowLocation, nullptr) : previousWindowLocation;
}

void Responder::touchesBegan(const Touches& t, const Event& e) {
    if (auto* n = nextResponder()) n->touchesBegan(t, e);
}
void Responder::touchesMoved(const Touches& t, const Event& e) {
    if (auto* n = nextResponder()) n->touchesMoved(t, e);
}
void Responder::touchesEnded(const Touches& t, const Event& e) {
    if (auto* n = nextResponder()) n->touchesEnded(t, e);
}
void Responder::touchesCancelled(const Touches& t, const Event& e) {
    if (auto* n = nextResponder()) n->touchesCancelled(t, e);
}

std::shared_ptr<Responder> Responder::currentFirstResponder() { return firstResponderSlot().lock(); }

void Responder::setFirstResponderChangeHook(std::function<void()> hook) { changeHook() = std::move(hook); }

bool Responder::isFirstResponder() const {
    auto cur = firstResponderSlot().lock();
    return cur.get() == this;
}

bool Responder::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    auto me = self<Responder>();
    if (!me) return false;
    // With the default resignFirstResponder() a handover fires the change hook twice: first with
    // the slot empty, then with this responder in it.
    if (auto cur = firstResponderSlot().lock()) {
        if (!cur->resignFirstResponder()) return false;
    }
    firstResponderSlot() = me;
    didBecomeFirstResponder();
    firstResponderChanged();
    return true;
}

bool Responder::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (!canResignFirstResponder()) return false;
    // Emptied before the hooks run, so isFirstResponder() is already false inside them.
    firstResponderSlot().reset();
    didResignFirstResponder();
    firstResponderChanged();
    return true;
}

void Responder::forceResignFirstResponder() {
    if (!isFirstResponder()) return;
    firstResponderSlot().reset();
    didResignFirstResponder();
    firstResponderChanged();
}

}  // namespace kit
