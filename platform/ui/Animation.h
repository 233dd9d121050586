#pragma once
// The animation engine, driven by kit::Clock.
//
// View animations (ViewAnimation::animate) behave as on the phone platform: the block
// sets the model values at once (bounds, centre, transform, alpha, background colour,
// and through layoutIfNeeded the frames that constraint constants drive); the engine
// moves the values shown (the presentation) from the old to the new ones over the
// duration and runs the completion when it ends, at exactly delay + duration.
//
// Layer animations (BasicAnimation, KeyframeAnimation, AnimationGroup) added to a view
// change nothing in the model: they change what is shown for their key path while they
// run, and after their end with fill-forwards when they are not removed. Their delegate
// hears the start and the stop.
//
// Tests advance the virtual clock and read model values, presentationValue() and the
// delegate calls; the renderer draws presentationOf(view).

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace kit {

// Media time in seconds (the clock the begin times of layer animations use).
double mediaTime();

// A cubic Bezier timing curve from (0,0) to (1,1).
class TimingFunction {
public:
    static TimingFunction linear() { return {0, 0, 1, 1}; }
    static TimingFunction easeIn() { return {0.42, 0, 1, 1}; }
    static TimingFunction easeOut() { return {0, 0, 0.58, 1}; }
    static TimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
    // The curve of view animations without a curve option.
    static TimingFunction defaultTiming() { return {0.25, 0.1, 0.25, 1}; }
    static TimingFunction controlPoints(double x1, double y1, double x2, double y2) { return {x1, y1, x2, y2}; }

    // Eased progress for linear progress t in [0, 1].
    double evaluate(double t) const;
    friend bool operator==(const TimingFunction&, const TimingFunction&) = default;

private:
    TimingFunction(double x1, double y1, double x2, double y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}
    double x1_, y1_, x2_, y2_;
};

// The platform's animation curves (the keyboard notifications carry one as an integer).
enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };
TimingFunction timingFunctionFor(AnimationCurve curve);

namespace AnimationOption {
enum : unsigned {
    LayoutSubviews = 1u << 0,
    AllowUserInteraction = 1u << 1,
    BeginFromCurrentState = 1u << 2,
    Repeat = 1u << 3,
    Autoreverse = 1u << 4,
    CurveEaseInOut = 0u << 16,
    CurveEaseIn = 1u << 16,
    CurveEaseOut = 2u << 16,
    CurveLinear = 3u << 16,
};
// The option bits of a curve given as the platform's integer (keyboard user info);
// values outside 0..3 (the keyboard's own curve, 7) ease in and out.
constexpr unsigned curve(int value) { return value >= 0 && value <= 3 ? unsigned(value) << 16 : 0u; }
}  // namespace AnimationOption
using AnimationOptions = unsigned;

class ViewAnimation {
public:
    using Block = std::function<void()>;
    using Completion = std::function<void(bool finished)>;

    // The standard curve (ease in and out).
    static void animate(double duration, Block animations, Completion completion = {});
    static void animate(double duration, double delay, AnimationOptions options, Block animations,
                        Completion completion = {});
    // A spring: `damping` is the damping ratio (1 settles without overshoot, smaller
    // values oscillate), `velocity` the initial speed in distances per second.
    static void animateWithSpring(double duration, double delay, double damping, double velocity,
                                  AnimationOptions options, Block animations, Completion completion = {});
    // Runs the block with no animation even inside an animation block.
    static void performWithoutAnimation(const Block& block);

    // True while a view animation of `view` runs.
    static bool isAnimating(const View& view);
    // Stops the view animations of `view`; their completions run with false.
    static void removeAnimations(View& view);
    // View animations running (all views).
    static size_t runningCount();
};

// ---- layer animations --------------------------------------------------------------

using AnimationValue = std::variant<double, Point, Size, Rect, AffineTransform, Color>;

class LayerAnimation;

class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(LayerAnimation& animation) {}
    virtual void animationDidStop(LayerAnimation& animation, bool finished) {}
};

enum class FillMode { Removed, Forwards, Backwards, Both };

class LayerAnimation : public Object {
public:
    static constexpr double kForever = std::numeric_limits<double>::infinity();
    static constexpr double kDefaultDuration = 0.25;

    std::string className() const override { return "LayerAnimation"; }

    double duration = 0;         // 0: kDefaultDuration
    // 0: when added. Otherwise a media time (mediaTime() + 2 starts in two seconds);
    // inside a group, seconds after the group's start.
    double beginTime = 0;
    double repeatCount = 0;      // 0: once; kForever repeats without end
    double repeatDuration = 0;   // when > 0 the animation runs this long, repeating
    bool autoreverses = false;
    FillMode fillMode = FillMode::Removed;
    bool removedOnCompletion = true;
    std::optional<TimingFunction> timingFunction;  // none: linear
    std::weak_ptr<AnimationDelegate> delegate;
    // Also told of the stop (finished or removed), after the delegate.
    std::function<void(bool finished)> onStop;

    double effectiveDuration() const { return duration > 0 ? duration : kDefaultDuration; }
    // The whole running time with repeats and reversal (kForever for endless ones).
    double activeDuration() const;

    // Layers keep a copy of what is added to them.
    virtual std::shared_ptr<LayerAnimation> copy() const = 0;

    // ---- for the engine ----
    // Progress of one pass (0..1, eased) and the number of passes done at local time t.
    void progressAt(double t, double& progress, int& iteration) const;

protected:
    void copyBase(LayerAnimation& to) const;
};

using LayerAnimationPtr = std::shared_ptr<LayerAnimation>;

// An animation of one key path: "opacity", "position", "position.x", "position.y",
// "bounds", "bounds.size", "transform", "transform.scale", "transform.scale.x",
// "transform.scale.y", "transform.rotation", "transform.rotation.z",
// "transform.translation.x", "transform.translation.y", "backgroundColor".
class PropertyAnimation : public LayerAnimation {
public:
    std::string keyPath;
    bool cumulative = false;  // each repeat starts where the last ended (numbers only)
};

class BasicAnimation : public PropertyAnimation {
public:
    std::string className() const override { return "BasicAnimation"; }
    static std::shared_ptr<BasicAnimation> make(const std::string& keyPath);

    // Missing ends come from the model value (and byValue, for numbers).
    std::optional<AnimationValue> fromValue, toValue, byValue;

    std::shared_ptr<LayerAnimation> copy() const override;
};

class KeyframeAnimation : public PropertyAnimation {
public:
    enum class CalculationMode { Linear, Discrete };
    std::string className() const override { return "KeyframeAnimation"; }
    static std::shared_ptr<KeyframeAnimation> make(const std::string& keyPath);

    std::vector<AnimationValue> values;
    // One time (0..1) per value; empty: evenly spaced.
    std::vector<double> keyTimes;
    // One per interval between values; empty: linear.
    std::vector<TimingFunction> timingFunctions;
    // For "position": moves along the path (each segment takes an equal share of time).
    std::optional<Path> path;
    CalculationMode calculationMode = CalculationMode::Linear;

    std::shared_ptr<LayerAnimation> copy() const override;
};

class AnimationGroup : public LayerAnimation {
public:
    std::string className() const override { return "AnimationGroup"; }
    static std::shared_ptr<AnimationGroup> make(std::vector<LayerAnimationPtr> animations = {});

    // Each runs inside the group's time (its beginTime counted from the group's start)
    // and is cut off at the group's duration.
    std::vector<LayerAnimationPtr> animations;

    std::shared_ptr<LayerAnimation> copy() const override;
};

// Adds a copy of `animation` to the view's layer. Adding under a key that is in use
// replaces (and stops) the animation there; an empty key never replaces.
void addAnimation(View& view, const LayerAnimationPtr& animation, const std::string& key = "");
void removeAnimation(View& view, const std::string& key);
void removeAllAnimations(View& view);
// The copy held under `key`, or null.
LayerAnimationPtr animationForKey(const View& view, const std::string& key);
// Keys of the held animations (in the order added; unnamed ones are not listed).
std::vector<std::string> animationKeys(const View& view);
// Number of layer animations the view holds (running, waiting or kept after the end).
size_t layerAnimationCount(const View& view);

// ---- what is shown ------------------------------------------------------------------

struct Presentation {
    Rect bounds;
    Point center;
    AffineTransform transform;
    double opacity = 1;
    Color backgroundColor;
    // The frame shown (the bounds around the centre with the transform applied).
    Rect frame() const;
};

// The view's values as shown now: the model with its view and layer animations applied.
Presentation presentationOf(const View& view);
// The model value of a key path (see PropertyAnimation), or none for unknown paths.
std::optional<AnimationValue> modelValue(const View& view, const std::string& keyPath);
// The value shown now for a key path.
std::optional<AnimationValue> presentationValue(const View& view, const std::string& keyPath);
// A number value (double), or `fallback`.
double presentationNumber(const View& view, const std::string& keyPath, double fallback = 0);

// True while any view or layer animation runs (the window host keeps drawing).
bool hasRunningAnimations();

// Holds the time animations are shown at while it lives (one frame): the damage taken
// before drawing and the drawing itself see the same positions.
class AnimationFrame {
public:
    AnimationFrame();
    ~AnimationFrame();
    AnimationFrame(const AnimationFrame&) = delete;
    AnimationFrame& operator=(const AnimationFrame&) = delete;

private:
    bool outer_;
};

// Before a frame is drawn: damages, in their windows, where animated views were drawn
// in the last frame and where they draw now (views whose animations ended included).
void damageAnimatedViews();

}  // namespace kit
