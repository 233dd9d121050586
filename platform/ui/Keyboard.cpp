/*
 * Turns first-responder changes into keyboard state, notifications, and the moves of views and
 * focus that depend on them. A change runs Keyboard::update, which shows at once or hides on a
 * later run-loop turn; either way the frames are posted, then KeyboardManager adds or removes its
 * outside-tap recogniser. KeyboardAvoider hears only the notifications and reads frame, duration
 * and curve back from their JSON. KeyboardReturnKeyHandler stands in as the text fields' delegate
 * and moves focus on return, which comes back through the same update. Keyboard and
 * KeyboardManager belong to the application context, so deferred blocks fetch them again through
 * shared().
 */
#include "platform/ui/Keyboard.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace kit {

namespace {

Json rectJson(const Rect& r) { return Json{{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}}; }

// A missing key gives an empty rect, whose zero height KeyboardAvoider::onShow takes as no
// keyboard to keep clear of.
Rect rectFrom(const Json& info, const char* key) {
    const Json* r = member(info, key);
    if (!r) return {};
    return {jsonDouble(*r, "x"), jsonDouble(*r, "y"), jsonDouble(*r, "width"), jsonDouble(*r, "height")};
}

// Null when there is no first responder or it is not a View. The raw pointer keeps nothing alive,
// so callers use it at once and do not store it.
View* firstResponderView() { return dynamic_cast<View*>(Responder::currentFirstResponder().get()); }

// The keyboard follows the first responder in every application context, from the start
// of the process: it does not wait for someone to ask for it first.
const bool followsFirstResponder = [] {
    // The keyboard is looked up at each change, not captured, so this one hook serves whichever
    // application context is current.
    Responder::setFirstResponderChangeHook([] { Keyboard::shared().update(); });
    return true;
}();

}  // namespace

// ---- keyboard ------------------------------------------------------------------------------------

Keyboard& Keyboard::shared() {
    auto& k = AppContext::current().get<Keyboard>();
    if (!k.installed_) k.install();
    return k;
}

// Registers nothing itself: the hook is set by the initialiser of followsFirstResponder, and the
// flag only stops shared() from coming here again.
void Keyboard::install() {
    (void)followsFirstResponder;
    installed_ = true;
}

double Keyboard::heightFor(KeyboardType type) {
    switch (type) {
    case KeyboardType::NumberPad:
    case KeyboardType::PhonePad:
    case KeyboardType::DecimalPad: return 216;
    default: return 258;
    }
}

Rect Keyboard::frame() const {
    Rect screen = Screen::bounds();
    if (!phone_) return {0, screen.height(), screen.width(), 0};
    // height_ is still 0 before the first show, so the default height stands in. On a screen 800
    // points high a shown number pad starts at y = 800 - 216 = 584; a hidden one starts at y =
    // 800.
    double h = height_ > 0 ? height_ : heightFor(KeyboardType::Default);
    return {0, visible_ ? screen.height() - h : screen.height(), screen.width(), h};
}

void Keyboard::update() {
    if (auto* input = activeTextInput()) {
        // An input took over before the posted block ran: with the flag cleared, that block
        // returns without hiding.
        hidePending_ = false;
        show(input->keyboardType());
        return;
    }
    if (!visible_ || hidePending_) return;
    // The first responder may be passing the keyboard to another field: decide later.
    hidePending_ = true;
    // Everything is checked again when the block runs. If field A resigns and field B becomes
    // first responder in the same turn, the flag is already false and no hide and show are posted.
    RunLoop::main().post([] {
        auto& k = Keyboard::shared();
        if (!k.hidePending_) return;
        k.hidePending_ = false;
        if (!activeTextInput() && k.visible_) k.hide();
    });
}

void Keyboard::show(KeyboardType type) {
    // Without a phone's keyboard every kind of input has the same (empty) keyboard.
    double h = phone_ ? heightFor(type) : 0;
    // Passing focus between inputs of equal height posts nothing: 258 to 258, or 0 to 0 for all
    // kinds while the phone's keyboard is off. Going from 258 to a number pad's 216 counts as a
    // new show.
    if (visible_ && h == height_) return;
    // frame() is worked out from visible_ and height_, so the begin frame has to be read before
    // they change and the end frame after.
    Rect begin = frame();
    visible_ = true;
    height_ = h;
    Rect end = frame();
    post(UIKeyboardWillChangeFrameNotification, begin, end);
    post(UIKeyboardWillShowNotification, begin, end);
    KeyboardManager::shared().keyboardWillShow();
    // The keyboard may have gone down again during the animation; then did-show is not posted.
    RunLoop::main().schedule(Clock::now() + kAnimationDuration, [begin, end] {
        if (Keyboard::shared().visible_) Keyboard::shared().post(UIKeyboardDidShowNotification, begin, end);
    });
}

// height_ is left as it was, so both frames have the same size and only y differs: at 258 points
// on an 800-point screen, from 542 to 800.
void Keyboard::hide() {
    Rect begin = frame();
    visible_ = false;
    Rect end = frame();
    post(UIKeyboardWillChangeFrameNotification, begin, end);
    post(UIKeyboardWillHideNotification, begin, end);
    KeyboardManager::shared().keyboardWillHide();
    RunLoop::main().schedule(Clock::now() + kAnimationDuration, [begin, end] {
        if (!Keyboard::shared().visible_) Keyboard::shared().post(UIKeyboardDidHideNotification, begin, end);
    });
}

void Keyboard::post(const char* name, const Rect& begin, const Rect& end) {
    Json info = {{UIKeyboardFrameBeginUserInfoKey, rectJson(begin)},
                 {UIKeyboardFrameEndUserInfoKey, rectJson(end)},
                 {UIKeyboardAnimationDurationUserInfoKey, kAnimationDuration},
                 {UIKeyboardAnimationCurveUserInfoKey, kAnimationCurve}};
    NotificationCenter::defaultCenter().post(name, nullptr, info);
}

// phone_ and installed_ keep their values. A hide block still queued finds hidePending_ false and
// does nothing.
void Keyboard::reset() {
    visible_ = false;
    hidePending_ = false;
    height_ = 0;
}

// ---- manager ---------------------------------------------------------------------------------------

KeyboardManager& KeyboardManager::shared() {
    Keyboard::shared();  // the keyboard follows the first responder from now on
    return AppContext::current().get<KeyboardManager>();
}

void KeyboardManager::disableInViewControllerClass(const std::string& className) { disabled_.insert(className); }

void KeyboardManager::enableInViewControllerClass(const std::string& className) { disabled_.erase(className); }

// Classes are matched by the exact className() string, so a subclass that reports another name is
// not switched off with its base. Without a controller only the master switch counts.
bool KeyboardManager::isEnabledFor(const ViewController* controller) const {
    if (!enable) return false;
    return !controller || !disabled_.count(controller->className());
}

bool KeyboardManager::isEnabledForFirstResponder() const {
    auto* v = firstResponderView();
    if (!v) return enable;
    return isEnabledFor(v->owningViewController().get());
}

bool KeyboardManager::isToolbarShown() const {
    return enable && enableAutoToolbar && activeTextInput() && isEnabledForFirstResponder();
}

void KeyboardManager::resignFirstResponder() {
    auto fr = Responder::currentFirstResponder();
    if (!fr) return;
    auto* v = dynamic_cast<View*>(fr.get());
    // A view in a window ends editing through that window; a responder that is no view, or is in
    // no window, is asked directly.
    if (auto w = v ? v->window() : nullptr) w->endEditing(true);
    else fr->resignFirstResponder();
}

void KeyboardManager::keyboardWillShow() {
    if (!shouldResignOnTouchOutside || !isEnabledForFirstResponder()) return;
    auto* v = firstResponderView();
    auto w = v ? v->window() : nullptr;
    if (!w) return;
    if (outsideTap_ && tapHost_.lock() == w) return;
    // Takes the recogniser off the earlier window first; overwriting both pointers would leave it
    // attached there with nothing left to remove it.
    keyboardWillHide();
    // The first responder is looked up at the time of the tap, so one recogniser serves every
    // field that focus moves to in this window. The point and the field's rect are both taken
    // relative to nullptr, so they can be compared.
    outsideTap_ = TapGestureRecognizer::make([](GestureRecognizer& g) {
        auto* fr = firstResponderView();
        if (!fr) return;
        Point p = g.locationInView(nullptr);
        if (!fr->convertRectTo(fr->bounds(), nullptr).contains(p)) KeyboardManager::shared().resignFirstResponder();
    });
    // The recogniser only listens in: the touch still reaches the view under it.
    outsideTap_->cancelsTouchesInView = false;
    w->addGestureRecognizer(outsideTap_);
    tapHost_ = w;
}

void KeyboardManager::keyboardWillHide() {
    if (auto host = tapHost_.lock(); host && outsideTap_) host->removeGestureRecognizer(outsideTap_);
    outsideTap_.reset();
    tapHost_.reset();
}

void KeyboardManager::reset() {
    // Clearing the flags alone would leave a live recogniser on its window until the next hide.
    keyboardWillHide();
    enable = true;
    shouldResignOnTouchOutside = false;
    shouldToolbarUsesTextFieldTintColor = false;
    enableAutoToolbar = true;
    keyboardDistanceFromTextField = 10;
    disabled_.clear();
}

// ---- avoider ---------------------------------------------------------------------------------------

std::shared_ptr<KeyboardAvoider> KeyboardAvoider::attach(const ViewPtr& view) {
    KeyboardManager::shared();
    auto a = std::make_shared<KeyboardAvoider>();
    a->view_ = view;
    // The observers hold the avoider weakly, so it lives only as long as its owner keeps it, and
    // its destructor can run and unregister them.
    std::weak_ptr<KeyboardAvoider> weak = a;
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(a, UIKeyboardWillShowNotification, [weak](const Notification& n) {
        if (auto self = weak.lock())
            self->onShow(rectFrom(n.userInfo(), UIKeyboardFrameEndUserInfoKey),
                         jsonDouble(n.userInfo(), UIKeyboardAnimationDurationUserInfoKey),
                         int(jsonDouble(n.userInfo(), UIKeyboardAnimationCurveUserInfoKey)));
    });
    center.addObserver(a, UIKeyboardWillHideNotification, [weak](const Notification& n) {
        if (auto self = weak.lock())
            self->onHide(jsonDouble(n.userInfo(), UIKeyboardAnimationDurationUserInfoKey),
                         int(jsonDouble(n.userInfo(), UIKeyboardAnimationCurveUserInfoKey)));
    });
    return a;
}

KeyboardAvoider::~KeyboardAvoider() { NotificationCenter::defaultCenter().removeObserver(static_cast<const Object*>(this)); }

void KeyboardAvoider::onShow(const Rect& keyboardEnd, double duration, int curve) {
    auto view = view_.lock();
    if (!view) return;
    if (!KeyboardManager::shared().isEnabledFor(view->owningViewController().get())) return;
    auto* fr = firstResponderView();
    // No keyboard covers the screen (none is drawn): nothing to keep clear of.
    if (!fr || !fr->isDescendantOf(view.get()) || keyboardEnd.height() <= 0) {
        if (shift_ != 0) move(0, duration, curve);
        return;
    }
    Rect field = fr->convertRectTo(fr->bounds(), nullptr);
    // The field is measured where it stands now, already moved up, so shift_ is added back to get
    // its unmoved place. With the keyboard's top at 542 and a field bottom at 600, the shift is
    // 600 + 10 - 542 = 68. If the top then drops to 584, the field measures 532, and 532 + 68 + 10
    // - 584 = 26.
    double bottom = field.maxY() + shift_ + KeyboardManager::shared().keyboardDistanceFromTextField;
    move(std::max(0.0, bottom - keyboardEnd.y()), duration, curve);
}

void KeyboardAvoider::onHide(double duration, int curve) {
    // The manager's switch is not asked here, so a view moved before the component was switched
    // off still comes back.
    if (shift_ != 0) move(0, duration, curve);
}

void KeyboardAvoider::move(double shift, double duration, int curve) {
    auto view = view_.lock();
    if (!view || shift == shift_) return;
    shift_ = shift;
    // y grows downwards, so moving up is a negative translation. It is set from the total shift,
    // not added to the last one.
    ViewAnimation::animate(duration, 0, AnimationOption::curve(curve),
                           [view, shift] { view->setTransform(AffineTransform::translation(0, -shift)); });
}

// ---- return keys -------------------------------------------------------------------------------------

std::shared_ptr<KeyboardReturnKeyHandler> KeyboardReturnKeyHandler::make(const ViewControllerPtr& controller,
                                                                         ReturnKeyType last,
                                                                         ToolbarManageBehaviour order) {
    auto h = std::make_shared<KeyboardReturnKeyHandler>();
    h->controller_ = controller;
    h->last_ = last;
    h->order_ = order;
    // updateFields() needs a shared pointer to the handler itself, which does not exist yet inside
    // a constructor.
    h->updateFields();
    return h;
}

KeyboardReturnKeyHandler::~KeyboardReturnKeyHandler() { restore(); }

void KeyboardReturnKeyHandler::setLastTextFieldReturnKeyType(ReturnKeyType type) {
    last_ = type;
    updateFields();
}

void KeyboardReturnKeyHandler::setToolbarManageBehaviour(ToolbarManageBehaviour order) {
    order_ = order;
    updateFields();
}

void KeyboardReturnKeyHandler::updateFields() {
    auto vc = controller_.lock();
    if (!vc) return;
    auto root = vc->view();
    std::vector<TextFieldPtr> found;
    for (auto& v : root->findAll([](const View& v) { return dynamic_cast<const TextField*>(&v) != nullptr; })) {
        auto f = std::static_pointer_cast<TextField>(v);
        bool shown = true;
        // Walks from the field up to and including the controller's root view: one hidden ancestor
        // is enough to leave the field out.
        for (auto p = ViewPtr(f); p && p != root->superview(); p = p->superview())
            if (p->isHidden()) shown = false;
        if (shown && f->isEnabled()) found.push_back(f);
    }
    if (order_ == ToolbarManageBehaviour::ByPosition) {
        std::stable_sort(found.begin(), found.end(), [](const TextFieldPtr& a, const TextFieldPtr& b) {
            Rect ra = a->convertRectTo(a->bounds(), nullptr), rb = b->convertRectTo(b->bounds(), nullptr);
            // Rows are told apart by exact y: a field at y 100.5 comes after one at y 100, even if
            // it lies further left.
            if (ra.y() != rb.y()) return ra.y() < rb.y();
            return ra.x() < rb.x();
        });
    } else if (order_ == ToolbarManageBehaviour::ByTag) {
        std::stable_sort(found.begin(), found.end(),
                         [](const TextFieldPtr& a, const TextFieldPtr& b) { return a->tag() < b->tag(); });
    }
    auto me = std::dynamic_pointer_cast<TextFieldDelegate>(self<Object>());
    std::vector<Entry> next;
    for (auto& f : found) {
        Entry e;
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& x) { return x.field.lock() == f; });
        if (it != entries_.end()) {
            e = *it;
            // Fields found again leave entries_, so the restore() below touches only those that
            // have dropped out. A field found again keeps the delegate and return key first
            // recorded for it.
            entries_.erase(it);
        } else {
            e.field = f;
            auto d = f->delegate.lock();
            // The handler is never recorded as a field's original delegate, or forwarding would
            // call itself without end.
            if (d != me) e.original = f->delegate;
            e.originalReturnKey = f->returnKey;
        }
        f->delegate = me;
        next.push_back(e);
    }
    restore();  // fields that are gone get their own delegate back
    entries_ = std::move(next);
    // Three fields get Next, Next and last_; a single field gets last_.
    for (size_t i = 0; i < entries_.size(); ++i)
        if (auto f = entries_[i].field.lock()) f->returnKey = i + 1 == entries_.size() ? last_ : ReturnKeyType::Next;
}

std::vector<TextFieldPtr> KeyboardReturnKeyHandler::fields() const {
    std::vector<TextFieldPtr> out;
    for (auto& e : entries_)
        if (auto f = e.field.lock()) out.push_back(f);
    return out;
}

void KeyboardReturnKeyHandler::restore() {
    for (auto& e : entries_) {
        auto f = e.field.lock();
        if (!f) continue;
        auto d = f->delegate.lock();
        // A delegate that someone else has set meanwhile is left in place. In the destructor the
        // weak pointer to this handler has already expired, so the null test is what recognises
        // its own fields.
        if (!d || d.get() == static_cast<TextFieldDelegate*>(this)) f->delegate = e.original;
        f->returnKey = e.originalReturnKey;
    }
    entries_.clear();
}

// The field's own delegate comes first; if it had none, or that one is gone, the handler's
// delegate is used. The result may be null.
std::shared_ptr<TextFieldDelegate> KeyboardReturnKeyHandler::forwardTarget(const TextField& field) const {
    for (auto& e : entries_)
        if (e.field.lock().get() == &field) {
            if (auto d = e.original.lock()) return d;
            break;
        }
    return delegate.lock();
}

// With nobody to ask, the answer is yes, as in the other yes-or-no calls below.
bool KeyboardReturnKeyHandler::textFieldShouldBeginEditing(TextField& f) {
    auto t = forwardTarget(f);
    return t ? t->textFieldShouldBeginEditing(f) : true;
}

void KeyboardReturnKeyHandler::textFieldDidBeginEditing(TextField& f) {
    if (auto t = forwardTarget(f)) t->textFieldDidBeginEditing(f);
}

bool KeyboardReturnKeyHandler::textFieldShouldEndEditing(TextField& f) {
    auto t = forwardTarget(f);
    return t ? t->textFieldShouldEndEditing(f) : true;
}

void KeyboardReturnKeyHandler::textFieldDidEndEditing(TextField& f) {
    if (auto t = forwardTarget(f)) t->textFieldDidEndEditing(f);
}

bool KeyboardReturnKeyHandler::shouldChangeCharactersInRange(TextField& f, TextRange range, const std::string& r) {
    auto t = forwardTarget(f);
    return t ? t->shouldChangeCharactersInRange(f, range, r) : true;
}

bool KeyboardReturnKeyHandler::textFieldShouldClear(TextField& f) {
    auto t = forwardTarget(f);
    return t ? t->textFieldShouldClear(f) : true;
}

bool KeyboardReturnKeyHandler::textFieldShouldReturn(TextField& f) {
    // The forwarded call may drop the last outside reference to this handler; this one keeps it
    // alive until the method ends.
    auto keep = self<Object>();
    if (auto t = forwardTarget(f); t && !t->textFieldShouldReturn(f)) return false;
    // Read after the delegate has answered, so fields it took away or added through updateFields()
    // are accounted for. A field no longer in the list ends editing, as the last one does.
    auto list = fields();
    auto it = std::find_if(list.begin(), list.end(), [&](const TextFieldPtr& x) { return x.get() == &f; });
    if (it != list.end() && it + 1 != list.end()) (*(it + 1))->becomeFirstResponder();
    else f.resignFirstResponder();
    return true;
}

}  // namespace kit
