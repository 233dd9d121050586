#pragma once
// Gesture recognisers. The window hands every touch to the recognisers of the touched
// view and its ancestors before the view itself; a recogniser that recognises cancels
// the touches of the view (cancelsTouchesInView) and makes the other recognisers fail.
// The base class keeps the state machine, targets and failure requirements; kinds of
// gesture derive from it (the tap recogniser is here, the others beside it).

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Responder.h"

namespace kit {

class GestureRecognizer;

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& g) { return true; }
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& g, const Touch& touch) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& g, GestureRecognizer& other) {
        return false;
    }
};

class GestureRecognizer : public Object {
public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
    static constexpr State Recognized = State::Ended;
    using Action = std::function<void(GestureRecognizer&)>;

    std::string className() const override { return "GestureRecognizer"; }

    // A closure run on each state change that reports (began, changed, ended/recognised,
    // cancelled). Capture the owner weakly.
    void addAction(Action action);
    // As addAction, skipped once `target` is gone.
    void addTarget(const std::shared_ptr<Object>& target, Action action);
    void removeAllTargets() { targets_.clear(); }

    std::shared_ptr<View> view() const { return view_.lock(); }
    State state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    // Turning a recogniser off while it runs cancels it.
    void setEnabled(bool on);
    bool cancelsTouchesInView = true;
    std::weak_ptr<GestureRecognizerDelegate> delegate;

    // This recogniser recognises only after `other` failed.
    void requireToFail(const std::shared_ptr<GestureRecognizer>& other);

    // Where the gesture is (the centroid of its touches) in `view`'s coordinates.
    Point locationInView(const View* view) const;
    size_t numberOfTouches() const { return touches_.size(); }

    // A single-tap recogniser on an ancestor lets controls inside have their touches.
    virtual bool yieldsToControls() const { return false; }

    // ---- for the window and for subclasses ----
    virtual void touchesBegan(const Touches& touches, const Event& event);
    virtual void touchesMoved(const Touches& touches, const Event& event);
    virtual void touchesEnded(const Touches& touches, const Event& event);
    virtual void touchesCancelled(const Touches& touches, const Event& event);
    // Back to Possible; subclasses clear their own state (call the base).
    virtual void reset();
    // Moves the state machine; a change to Began or Ended first asks the delegate and the
    // failure requirements. Reports to the targets.
    void setState(State s);
    bool isTerminal() const { return state_ == State::Ended || state_ == State::Cancelled || state_ == State::Failed; }
    bool isActive() const { return state_ == State::Began || state_ == State::Changed || state_ == State::Ended; }
    // Touches currently followed.
    const Touches& trackedTouches() const { return touches_; }

    void setView(View* view);

    // Other recognisers of the same touch sequence (set by the window).
    void setPeers(std::vector<std::weak_ptr<GestureRecognizer>> peers) { peers_ = std::move(peers); }

private:
    void report();
    void dependencyChanged();
    bool canRecognizeNow();

    struct Target {
        std::weak_ptr<Object> target;
        bool hasTarget = false;
        Action action;
    };
    std::vector<Target> targets_;
    std::weak_ptr<View> view_;
    State state_ = State::Possible;
    bool enabled_ = true;
    bool pending_ = false;  // wants to recognise, waits for a failure requirement
    State pendingState_ = State::Ended;
    Touches touches_;
    Point lastLocation_;  // window coordinates
    std::vector<std::weak_ptr<GestureRecognizer>> requiresFailureOf_;
    std::vector<std::weak_ptr<GestureRecognizer>> dependents_;
    std::vector<std::weak_ptr<GestureRecognizer>> peers_;
};

using GestureRecognizerPtr = std::shared_ptr<GestureRecognizer>;

// Recognises taps: `numberOfTapsRequired` taps of `numberOfTouchesRequired` fingers,
// each within 10 points of where it began and within 0.35 s of the previous one.
class TapGestureRecognizer : public GestureRecognizer {
public:
    std::string className() const override { return "TapGestureRecognizer"; }
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;

    static std::shared_ptr<TapGestureRecognizer> make(Action action, int taps = 1);

    bool yieldsToControls() const override { return numberOfTapsRequired == 1; }
    void touchesBegan(const Touches& touches, const Event& event) override;
    void touchesMoved(const Touches& touches, const Event& event) override;
    void touchesEnded(const Touches& touches, const Event& event) override;
    void reset() override;

    static constexpr double kMaxTapInterval = 0.35;
    static constexpr double kMaxMovement = 10;

private:
    void armTimeout();
    int taps_ = 0;
    Point start_;
    RunLoop::TimerId timeout_ = 0;
};

}  // namespace kit
