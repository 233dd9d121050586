/*
 * Works out what views look like at a given moment while their properties are being animated. View
 * animations run a block, record the properties it changes through a hook, and blend from the
 * value shown before to the new model value. Layer animations are timed entries attached to a
 * view's layer and leave the model alone. presentationWorking stacks the two over the model, view
 * animations first, and both rendering and the query functions read its result. Run loop timers
 * deliver start and end callbacks, a display link asks for frames, and the shared lists live in an
 * Engine held by the application context.
 */
#include "platform/foundation/AppContext.h"
#include "platform/ui/Animation.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/Transition.h"
#include "platform/ui/Window.h"

namespace kit {

// Layer animations are timed on this monotonic clock, while view animations and run loop timers
// use Clock::now(). The two must not be mixed; clockTimeFor converts a media time for scheduling.
double mediaTime() { return Clock::monotonic(); }

namespace {
// The clock and media times of the frame being drawn, while an AnimationFrame holds them.
struct FrameTime {
    bool pinned = false;
    double now = 0, media = 0;
};
// While pinned, sampleNow and sampleMedia return the stored pair, so every view sampled during one
// frame is seen at the same instant. Code that starts or schedules animations reads the live
// clocks instead.
FrameTime g_frameTime;
double sampleNow() { return g_frameTime.pinned ? g_frameTime.now : Clock::now(); }
double sampleMedia() { return g_frameTime.pinned ? g_frameTime.media : mediaTime(); }
}  // namespace

// Frames may nest: an inner one finds the time already pinned, keeps outer_ false, and so neither
// changes the time nor releases it in its destructor.
AnimationFrame::AnimationFrame() : outer_(!g_frameTime.pinned) {
    if (outer_) g_frameTime = {true, Clock::now(), mediaTime()};
}

AnimationFrame::~AnimationFrame() {
    if (outer_) g_frameTime.pinned = false;
}

// ---- timing -------------------------------------------------------------------------

double TimingFunction::evaluate(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    // With both control points on the diagonal, x(s) and y(s) are the same function, so y at x = t
    // is t itself and no solving is needed.
    if (x1_ == y1_ && x2_ == y2_) return t;  // linear
    // One coordinate of a cubic Bezier whose end points are fixed at 0 and 1, with a and b as the
    // inner control values. For a = 0.42, b = 1 and s = 0.5 it gives 0.1575 + 0.375 + 0.125 =
    // 0.6575.
    auto bez = [](double a, double b, double s) {
        double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    auto bezSlope = [](double a, double b, double s) {
        double u = 1 - s;
        return 3 * u * u * a + 6 * u * s * (b - a) + 3 * s * s * (1 - b);
    };
    // Solve x(s) = t for s (Newton, then bisection as a fallback).
    double s = t;
    for (int i = 0; i < 8; ++i) {
        double x = bez(x1_, x2_, s) - t;
        if (std::fabs(x) < 1e-7) return bez(y1_, y2_, s);
        double d = bezSlope(x1_, x2_, s);
        // A nearly flat slope would throw the next Newton step far away, so the loop gives up here
        // and leaves the work to the bisection.
        if (std::fabs(d) < 1e-6) break;
        s -= x / d;
    }
    // The bisection starts afresh from the whole range and halves it up to 40 times. It relies on
    // x(s) rising with s, which holds when the x control values lie in 0 to 1.
    double lo = 0, hi = 1;
    s = t;
    for (int i = 0; i < 40; ++i) {
        double x = bez(x1_, x2_, s);
        if (std::fabs(x - t) < 1e-7) break;
        if (x < t) lo = s;
        else hi = s;
        s = (lo + hi) / 2;
    }
    return bez(y1_, y2_, s);
}

TimingFunction timingFunctionFor(AnimationCurve curve) {
    switch (curve) {
    case AnimationCurve::EaseIn: return TimingFunction::easeIn();
    case AnimationCurve::EaseOut: return TimingFunction::easeOut();
    case AnimationCurve::Linear: return TimingFunction::linear();
    case AnimationCurve::EaseInOut: break;
    }
    // EaseInOut ends up here, as would a value outside the enum, which matters because
    // runAnimation casts raw option bits to AnimationCurve.
    return TimingFunction::easeInEaseOut();
}

namespace {

// ---- values -------------------------------------------------------------------------

struct Parts {
    double sx = 1, sy = 1, rot = 0, tx = 0, ty = 0;
};

// Splits a matrix into scale, rotation and translation so that each can be blended or overridden
// by itself. sx is a length and never negative, so a mirror shows up in sy and rot: a = -1, b = 0,
// c = 0, d = 1 gives sx = 1, rot = pi, sy = -1. Shear has no part of its own, so compose does not
// bring it back.
Parts decompose(const AffineTransform& t) {
    Parts p;
    p.sx = std::hypot(t.a, t.b);
    p.rot = std::atan2(t.b, t.a);
    double det = t.a * t.d - t.b * t.c;
    // The determinant carries the sign of a flip, which a plain length would lose. When sx is 0 it
    // cannot be divided by, and the length of the second row stands in.
    p.sy = p.sx != 0 ? det / p.sx : std::hypot(t.c, t.d);
    p.tx = t.tx;
    p.ty = t.ty;
    return p;
}

// The order must mirror decompose: scale, then rotation, then translation last, so that tx and ty
// go back in as they were read, neither scaled nor turned.
AffineTransform compose(const Parts& p) {
    return AffineTransform::scale(p.sx, p.sy)
        .concat(AffineTransform::rotation(p.rot))
        .concat(AffineTransform::translation(p.tx, p.ty));
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

AnimationValue lerpValue(const AnimationValue& from, const AnimationValue& to, double t) {
    if (from.index() != to.index()) {
        // Numbers stand for scales where a transform is wanted.
        if (std::holds_alternative<double>(from) && std::holds_alternative<AffineTransform>(to)) {
            double s = std::get<double>(from);
            return lerpValue(AffineTransform::scale(s, s), to, t);
        }
        if (std::holds_alternative<AffineTransform>(from) && std::holds_alternative<double>(to)) {
            double s = std::get<double>(to);
            return lerpValue(from, AffineTransform::scale(s, s), t);
        }
        // Other mixed types cannot be blended, so the value steps: it stays at from until t
        // reaches 1 and then becomes to.
        return t < 1 ? from : to;
    }
    return std::visit(
        [&](const auto& a) -> AnimationValue {
            using T = std::decay_t<decltype(a)>;
            const T& b = std::get<T>(to);
            if constexpr (std::is_same_v<T, double>) {
                return lerp(a, b, t);
            } else if constexpr (std::is_same_v<T, Point>) {
                return Point{lerp(a.x, b.x, t), lerp(a.y, b.y, t)};
            } else if constexpr (std::is_same_v<T, Size>) {
                return Size{lerp(a.width, b.width, t), lerp(a.height, b.height, t)};
            } else if constexpr (std::is_same_v<T, Rect>) {
                return Rect{lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t), lerp(a.width(), b.width(), t),
                            lerp(a.height(), b.height(), t)};
            } else if constexpr (std::is_same_v<T, AffineTransform>) {
                // Blending the parts keeps a turning view at its size, where blending matrix
                // entries would shrink it midway. Angles are blended as plain numbers from atan2,
                // with no search for the shorter way: from 170 to -170 degrees the view turns back
                // through 0, a sweep of 340 degrees.
                Parts p = decompose(a), q = decompose(b);
                return compose({lerp(p.sx, q.sx, t), lerp(p.sy, q.sy, t), lerp(p.rot, q.rot, t), lerp(p.tx, q.tx, t),
                                lerp(p.ty, q.ty, t)});
            } else {
                return Color{lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t), lerp(a.a, b.a, t)};
            }
        },
        from);
}

// a + k * b for numbers and points (the "by" and cumulative arithmetic); `a` otherwise.
AnimationValue addScaled(const AnimationValue& a, const AnimationValue& b, double k) {
    if (std::holds_alternative<double>(a) && std::holds_alternative<double>(b))
        return std::get<double>(a) + k * std::get<double>(b);
    if (std::holds_alternative<Point>(a) && std::holds_alternative<Point>(b)) {
        Point p = std::get<Point>(a), q = std::get<Point>(b);
        return Point{p.x + k * q.x, p.y + k * q.y};
    }
    if (std::holds_alternative<Size>(a) && std::holds_alternative<Size>(b)) {
        Size p = std::get<Size>(a), q = std::get<Size>(b);
        return Size{p.width + k * q.width, p.height + k * q.height};
    }
    // Rectangles, transforms and colors come back unchanged, so byValue and cumulative repeats
    // have an effect just for numbers, points and sizes.
    return a;
}

AnimationValue subtract(const AnimationValue& a, const AnimationValue& b) {
    if (a.index() != b.index()) return a;
    AnimationValue zero = addScaled(a, b, -1);
    return zero;
}

// What the presentation is built from: the model, overridden piece by piece.
struct Working {
    Rect bounds;
    Point center;
    double opacity = 1;
    Color background;
    AffineTransform transform;
    Parts parts;
    // Once this is set, parts holds the truth and transform is stale until finish() rebuilds it.
    // Staying with the untouched matrix until a part is needed also keeps any shear in it.
    bool partsUsed = false;

    void useParts() {
        if (!partsUsed) {
            parts = decompose(transform);
            partsUsed = true;
        }
    }
    void finish() {
        if (partsUsed) transform = compose(parts);
    }
};

Working workingFromModel(const View& v) {
    Working w;
    w.bounds = v.bounds();
    w.center = v.center();
    w.opacity = v.alpha();
    w.background = v.backgroundColor();
    w.transform = v.transform();
    return w;
}

std::optional<AnimationValue> readPath(const Working& w, const std::string& path) {
    // Reads through parts once they are in use, so values already written by writePath are seen
    // before finish() has run. A path that is not listed below gives nullopt.
    Parts p = w.partsUsed ? w.parts : decompose(w.transform);
    if (path == "opacity") return w.opacity;
    if (path == "position") return w.center;
    if (path == "position.x") return w.center.x;
    if (path == "position.y") return w.center.y;
    if (path == "bounds") return w.bounds;
    if (path == "bounds.size") return w.bounds.size;
    if (path == "transform") return w.partsUsed ? compose(w.parts) : w.transform;
    if (path == "transform.scale" || path == "transform.scale.x") return p.sx;
    if (path == "transform.scale.y") return p.sy;
    if (path == "transform.rotation" || path == "transform.rotation.z") return p.rot;
    if (path == "transform.translation.x") return p.tx;
    if (path == "transform.translation.y") return p.ty;
    if (path == "backgroundColor") return w.background;
    return std::nullopt;
}

void writePath(Working& w, const std::string& path, const AnimationValue& v) {
    // Null when the value is not a number; each branch then leaves w as it was, so a value of the
    // wrong type for its path is ignored rather than converted, apart from a number given for
    // "transform".
    const double* num = std::get_if<double>(&v);
    if (path == "opacity") {
        if (num) w.opacity = std::clamp(*num, 0.0, 1.0);
    } else if (path == "position") {
        if (auto* p = std::get_if<Point>(&v)) w.center = *p;
    } else if (path == "position.x") {
        if (num) w.center.x = *num;
    } else if (path == "position.y") {
        if (num) w.center.y = *num;
    } else if (path == "bounds") {
        if (auto* r = std::get_if<Rect>(&v)) w.bounds = *r;
    } else if (path == "bounds.size") {
        if (auto* s = std::get_if<Size>(&v)) w.bounds.size = *s;
    } else if (path == "transform") {
        if (auto* t = std::get_if<AffineTransform>(&v)) {
            w.parts = decompose(*t);
            w.partsUsed = true;
        } else if (num) {
            // A plain number is taken as a uniform scale and replaces the whole transform: 2 gives
            // sx = sy = 2 and drops the model's rotation and translation. Use "transform.scale" to
            // change the scale and keep the rest.
            w.parts = Parts{*num, *num, 0, 0, 0};
            w.partsUsed = true;
        }
    } else if (path.starts_with("transform.")) {
        if (!num) return;
        // Each sub-path changes its own part, so separate scale and rotation animations on one
        // view combine instead of overwriting each other.
        w.useParts();
        if (path == "transform.scale") w.parts.sx = w.parts.sy = *num;
        else if (path == "transform.scale.x") w.parts.sx = *num;
        else if (path == "transform.scale.y") w.parts.sy = *num;
        else if (path == "transform.rotation" || path == "transform.rotation.z") w.parts.rot = *num;
        else if (path == "transform.translation.x") w.parts.tx = *num;
        else if (path == "transform.translation.y") w.parts.ty = *num;
    } else if (path == "backgroundColor") {
        if (auto* c = std::get_if<Color>(&v)) w.background = *c;
    }
}

// ---- paths --------------------------------------------------------------------------

struct Segment {
    Path::Op op;
    // For an arc, p0 is the center and the radius and angles describe the rest. For the other
    // kinds p0 is the starting point and the remaining points follow in order, unused ones left at
    // their default.
    Point p0, p1, p2, p3;
    double radius = 0, start = 0, end = 0;
    bool clockwise = true;
};

// Turns drawing commands into pieces that each know their own start, which pointOn needs. A Move
// yields no piece; it just sets where the next one begins and where a later Close returns to.
std::vector<Segment> segmentsOf(const Path& path) {
    std::vector<Segment> out;
    Point cur, subStart;
    for (const auto& e : path.elements()) {
        switch (e.op) {
        case Path::Op::Move: cur = subStart = e.p[0]; break;
        case Path::Op::Line: out.push_back({Path::Op::Line, cur, e.p[0], {}, {}}); cur = e.p[0]; break;
        case Path::Op::Quad: out.push_back({Path::Op::Quad, cur, e.p[0], e.p[1], {}}); cur = e.p[1]; break;
        case Path::Op::Curve: out.push_back({Path::Op::Curve, cur, e.p[0], e.p[1], e.p[2]}); cur = e.p[2]; break;
        case Path::Op::Arc: {
            Segment s{Path::Op::Arc, e.p[0], {}, {}, {}, e.radius, e.start, e.end, e.clockwise};
            out.push_back(s);
            // The arc's end point becomes the current point so that a following line or curve
            // starts there.
            cur = {e.p[0].x + e.radius * std::cos(e.end), e.p[0].y + e.radius * std::sin(e.end)};
            break;
        }
        case Path::Op::Close:
            // A path that is already back at its start needs no closing line; adding one of zero
            // length would give it a share of the time in pointAlong and make the motion pause.
            if (!(cur == subStart)) out.push_back({Path::Op::Line, cur, subStart, {}, {}});
            cur = subStart;
            break;
        }
    }
    return out;
}

Point pointOn(const Segment& s, double u) {
    double v = 1 - u;
    switch (s.op) {
    case Path::Op::Line: return {lerp(s.p0.x, s.p1.x, u), lerp(s.p0.y, s.p1.y, u)};
    case Path::Op::Quad:
        return {v * v * s.p0.x + 2 * v * u * s.p1.x + u * u * s.p2.x, v * v * s.p0.y + 2 * v * u * s.p1.y + u * u * s.p2.y};
    case Path::Op::Curve:
        return {v * v * v * s.p0.x + 3 * v * v * u * s.p1.x + 3 * v * u * u * s.p2.x + u * u * u * s.p3.x,
                v * v * v * s.p0.y + 3 * v * v * u * s.p1.y + 3 * v * u * u * s.p2.y + u * u * u * s.p3.y};
    case Path::Op::Arc: {
        double sweep = s.end - s.start;
        const double twoPi = 2 * M_PI;
        // Full turns are added until the sweep has the sign of the direction asked for. Clockwise
        // from 3pi/2 to 0 is a sweep of -3pi/2, which becomes pi/2, a quarter turn. A sweep that
        // already has the right sign, such as 2pi for a full circle, is left alone.
        if (s.clockwise) {
            while (sweep < 0) sweep += twoPi;
        } else {
            while (sweep > 0) sweep -= twoPi;
        }
        double a = s.start + sweep * u;
        return {s.p0.x + s.radius * std::cos(a), s.p0.y + s.radius * std::sin(a)};
    }
    default: return s.p0;
    }
}

Point pointAlong(const Path& path, double p) {
    auto segs = segmentsOf(path);
    if (segs.empty()) {
        for (const auto& e : path.elements())
            if (e.op == Path::Op::Move) return e.p[0];
        return {};
    }
    // Each segment gets an equal share of the progress whatever its length, so speed varies
    // between long and short ones. With four segments, p = 0.625 gives s = 2.5, halfway along the
    // third. At p = 1, s is 4 and the index is held at 3, giving u = 1, the end of the last.
    double s = std::clamp(p, 0.0, 1.0) * double(segs.size());
    size_t k = std::min(segs.size() - 1, size_t(std::floor(s)));
    return pointOn(segs[k], s - double(k));
}

// ---- view animations ------------------------------------------------------------------

using Prop = View::AnimatableProperty;
using PropValue = std::variant<Rect, Point, AffineTransform, double, Color>;

PropValue readModel(const View& v, Prop p) {
    switch (p) {
    case Prop::Bounds: return v.bounds();
    case Prop::Center: return v.center();
    case Prop::Transform: return v.transform();
    case Prop::Alpha: return v.alpha();
    case Prop::BackgroundColor: return v.backgroundColor();
    }
    return 0.0;
}

AnimationValue toAnimationValue(const PropValue& v) {
    return std::visit([](const auto& x) -> AnimationValue { return x; }, v);
}

// std::get throws if the type does not fit the property. That cannot happen here as long as from
// and to were both read for the same property through readModel and lerpValue was given two values
// of one type.
PropValue toPropValue(const AnimationValue& v, Prop p) {
    switch (p) {
    case Prop::Bounds: return std::get<Rect>(v);
    case Prop::Center: return std::get<Point>(v);
    case Prop::Transform: return std::get<AffineTransform>(v);
    case Prop::Alpha: return std::get<double>(v);
    case Prop::BackgroundColor: return std::get<Color>(v);
    }
    return 0.0;
}

// Shared by all property animations started by one animate call, so that one timer and one
// completion serve them together. The flag done keeps the completion from being run or posted a
// second time.
struct Group {
    ViewAnimation::Completion completion;
    RunLoop::TimerId timer = 0;
    bool done = false;
};

struct ViewAnim {
    std::weak_ptr<View> view;
    // Used for comparing addresses and never dereferenced. The weak pointer beside it tells
    // whether the view still exists, since a new view could be given the address of a dead one.
    const View* key = nullptr;
    Prop prop = Prop::Alpha;
    PropValue from, to;
    double start = 0, duration = 0;
    TimingFunction timing = TimingFunction::defaultTiming();
    bool spring = false;
    double damping = 1, velocity = 0;
    bool repeat = false, autoreverse = false;
    std::shared_ptr<Group> group;
};

struct Recorded {
    std::weak_ptr<View> view;
    const View* key;
    Prop prop;
    // modelOld shows whether the block really changed the property; shownOld, which may be a value
    // in mid-animation, is where the new animation starts.
    PropValue modelOld;
    PropValue shownOld;
};

struct Recording {
    std::vector<Recorded> entries;
};

struct LayerSet;

struct Engine {
    std::vector<ViewAnim> anims;
    // A stack, because blocks can start other animations inside them: the top entry decides what
    // happens to a change. The pointers refer to locals of runAnimation, which pops its own before
    // it returns.
    std::vector<Recording*> stack;  // nullptr: changes are not animated
    std::vector<std::weak_ptr<LayerSet>> layerSets;
    DisplayLinkPtr ticker;
    ViewPtr frameMarker;  // marked for display on every tick while animations run
    // Where animated views were drawn in the last frame.
    struct Drawn {
        std::weak_ptr<View> view;
        std::weak_ptr<Window> window;
        Rect extent;
    };
    std::vector<Drawn> drawn;
};

// The animations of the application context.
Engine& engine() { return AppContext::current().get<Engine>(); }

double springProgress(double t, double duration, double damping, double velocity) {
    // Returns exactly 1 at the end, because the formula below only comes close and the view would
    // otherwise jump slightly when the model takes over.
    if (t >= 1) return 1;
    // A damping of 0 would never settle and would divide by zero below. omega is chosen so that
    // the envelope exp(-z * omega * time) is 1/1000 at the end: with a duration of 0.5 and damping
    // 0.5, omega is 6.908 / 0.25, about 27.6.
    double z = std::clamp(damping, 0.01, 1.0);
    // Settles to within 0.1% by the end of the duration.
    double omega = std::log(1000.0) / (z * std::max(duration, 1e-3));
    double time = t * duration;
    // Full damping needs its own formula, since wd would be 0 and the general one divides by it.
    // In both formulas velocity is the starting slope, in units of progress per second.
    if (z >= 1) {
        return 1 - std::exp(-omega * time) * (1 + (omega - velocity) * time);
    }
    double wd = omega * std::sqrt(1 - z * z);
    double env = std::exp(-z * omega * time);
    // The result can pass 1 before it settles, so from and to are not bounds on what is shown:
    // damping 0.5 with no starting velocity peaks near 1.16.
    return 1 - env * (std::cos(wd * time) + (z * omega - velocity) / wd * std::sin(wd * time));
}

double viewAnimProgress(const ViewAnim& a, double now) {
    // During the delay the progress is 0, so the old value stays on screen although the model
    // already holds the new one.
    if (now <= a.start || a.duration <= 0) return now <= a.start ? 0 : 1;
    double t = (now - a.start) / a.duration;
    if (a.repeat) {
        // A repeating animation takes one duration each way: t = 1.25 folds to 0.75 on the way
        // back. Without Repeat, the branch below fits both ways into a single duration, so t =
        // 0.75 gives 0.5.
        if (a.autoreverse) {
            double cycle = std::fmod(t, 2.0);
            t = cycle > 1 ? 2 - cycle : cycle;
        } else {
            t = std::fmod(t, 1.0);
        }
    } else {
        t = std::min(t, 1.0);
        if (a.autoreverse) t = t < 0.5 ? t * 2 : 2 - t * 2;
    }
    if (a.spring) return springProgress(t, a.duration, a.damping, a.velocity);
    return a.timing.evaluate(t);
}

// Both checks are needed: the address picks the view, and locking the weak pointer proves that the
// animation belongs to this view and not to an earlier one at the same address.
bool isLiveFor(const ViewAnim& a, const View& v) {
    if (a.key != &v) return false;
    auto sp = a.view.lock();
    return sp.get() == &v;
}

// The value shown for one property from the view animations.
PropValue shownViewValue(const View& v, Prop p, double now) {
    auto& anims = engine().anims;
    // Searches from the newest animation backwards and stops at the first match, so the latest one
    // for a property decides.
    for (auto it = anims.rbegin(); it != anims.rend(); ++it) {
        if (it->prop != p || !isLiveFor(*it, v)) continue;
        double t = viewAnimProgress(*it, now);
        return toPropValue(lerpValue(toAnimationValue(it->from), toAnimationValue(it->to), t), p);
    }
    return readModel(v, p);
}

// Must run before the property is written, as it reads the old value from the model. It does
// nothing outside an animation block or when the top of the stack is null.
void willChangeHook(View& v, Prop p) {
    auto& stack = engine().stack;
    if (stack.empty() || !stack.back()) return;
    auto weak = v.weakSelf<View>();
    // A view that no shared_ptr owns yet, as during construction, cannot be tracked, so its
    // changes take effect without animation.
    if (weak.expired()) return;
    auto& entries = stack.back()->entries;
    // The first change in a block wins. If alpha goes from 1 to 0.5 to 0, the animation must start
    // from 1, so later changes to the same property are not recorded again.
    for (auto& e : entries)
        if (e.key == &v && e.prop == p) return;
    entries.push_back({weak, &v, p, readModel(v, p), shownViewValue(v, p, Clock::now())});
}

void installPresentationHook();

void installHook() {
    static bool installed = [] {
        View::setPropertyWillChangeHook(&willChangeHook);
        return true;
    }();
    (void)installed;
    installPresentationHook();
}

void ensureTicker();

void finishGroup(const std::shared_ptr<Group>& g, bool finished) {
    if (g->done) return;
    g->done = true;
    if (g->timer) {
        RunLoop::main().cancel(g->timer);
        g->timer = 0;
    }
    // The animations go before the completion runs, so that the completion finds them finished and
    // can start new ones without disturbing this erase.
    auto& anims = engine().anims;
    anims.erase(std::remove_if(anims.begin(), anims.end(), [&](const ViewAnim& a) { return a.group == g; }),
                anims.end());
    if (g->completion) {
        auto c = std::move(g->completion);
        c(finished);
    }
}

// Completions go through the run loop even when there is nothing to wait for, so the caller gets
// control back before its completion runs.
void postCompletion(ViewAnimation::Completion completion, bool finished, double delay = 0) {
    if (!completion) return;
    if (delay > 0) {
        RunLoop::main().schedule(Clock::now() + delay, [c = std::move(completion), finished] { c(finished); });
    } else {
        RunLoop::main().post([c = std::move(completion), finished] { c(finished); });
    }
}

struct AnimParams {
    double duration = 0, delay = 0;
    AnimationOptions options = 0;
    bool spring = false;
    double damping = 1, velocity = 0;
};

void runAnimation(const AnimParams& params, const ViewAnimation::Block& block, ViewAnimation::Completion completion) {
    installHook();
    auto& eng = engine();
    // In the instant case the block still runs at once and the model changes; there is just
    // nothing to blend. A delay then puts off the completion, not the change, and is dropped
    // altogether when animations are switched off.
    bool instant = params.duration <= 0 || !Transition::animationsEnabled();
    Recording rec;
    // The null entry matters when this call is nested: without it the outer block's recording
    // would pick up the changes and animate them.
    eng.stack.push_back(instant ? nullptr : &rec);
    if (block) block();
    eng.stack.pop_back();
    if (instant) {
        postCompletion(std::move(completion), true, Transition::animationsEnabled() ? params.delay : 0);
        return;
    }
    double now = Clock::now();
    auto group = std::make_shared<Group>();
    group->completion = std::move(completion);
    // The curve is kept in bits 16 and 17 of the options, apart from the flag bits: options of 2
    // << 16 give curve value 2.
    unsigned curveBits = (params.options >> 16) & 3u;
    TimingFunction timing = timingFunctionFor(static_cast<AnimationCurve>(curveBits));
    bool any = false;
    for (auto& r : rec.entries) {
        auto v = r.view.lock();
        if (!v) continue;
        PropValue now_ = readModel(*v, r.prop);
        // A property set and then put back within the block has nothing to animate.
        if (now_ == r.modelOld) continue;
        // The newest animation of a property takes over what is shown.
        eng.anims.erase(std::remove_if(eng.anims.begin(), eng.anims.end(),
                                       [&](const ViewAnim& a) { return a.key == r.key && a.prop == r.prop; }),
                        eng.anims.end());
        ViewAnim a;
        a.view = r.view;
        a.key = r.key;
        a.prop = r.prop;
        // Starting from what is on screen avoids a jump. If alpha is halfway from 0 to 1 and a new
        // block sets it to 0, the new animation runs from 0.5 to 0, although the model said 1.
        a.from = r.shownOld;
        a.to = now_;
        a.start = now + params.delay;
        a.duration = params.duration;
        a.timing = timing;
        a.spring = params.spring;
        a.damping = params.damping;
        a.velocity = params.velocity;
        a.repeat = params.options & AnimationOption::Repeat;
        a.autoreverse = params.options & AnimationOption::Autoreverse;
        a.group = group;
        eng.anims.push_back(std::move(a));
        any = true;
    }
    // With no real change there is no animation to wait for, so the completion is posted without
    // the duration or the delay.
    if (!any) {
        auto c = std::move(group->completion);
        postCompletion(std::move(c), true);
        return;
    }
    // A repeating animation has no end, so it gets no timer; its completion is left to
    // removeAnimations.
    if (!(params.options & AnimationOption::Repeat)) {
        // The timer must not own the group: the animations do, through their group field.
        std::weak_ptr<Group> wg = group;
        group->timer = RunLoop::main().schedule(now + params.delay + params.duration, [wg] {
            if (auto g = wg.lock()) {
                g->timer = 0;
                finishGroup(g, true);
            }
        });
    }
    ensureTicker();
}

}  // namespace

void ViewAnimation::animate(double duration, Block animations, Completion completion) {
    animate(duration, 0, AnimationOption::CurveEaseInOut, std::move(animations), std::move(completion));
}

void ViewAnimation::animate(double duration, double delay, AnimationOptions options, Block animations,
                            Completion completion) {
    AnimParams p;
    p.duration = duration;
    p.delay = std::max(0.0, delay);
    p.options = options;
    runAnimation(p, animations, std::move(completion));
}

void ViewAnimation::animateWithSpring(double duration, double delay, double damping, double velocity,
                                      AnimationOptions options, Block animations, Completion completion) {
    AnimParams p;
    p.duration = duration;
    p.delay = std::max(0.0, delay);
    p.options = options;
    p.spring = true;
    p.damping = damping;
    p.velocity = velocity;
    runAnimation(p, animations, std::move(completion));
}

// The null entry hides any recording below it, so this also works inside an animate block, whose
// later changes are recorded again once it is popped.
void ViewAnimation::performWithoutAnimation(const Block& block) {
    installHook();
    auto& eng = engine();
    eng.stack.push_back(nullptr);
    if (block) block();
    eng.stack.pop_back();
}

// Looks at view animations alone; layer animations are counted by layerAnimationCount.
bool ViewAnimation::isAnimating(const View& view) {
    for (auto& a : engine().anims)
        if (isLiveFor(a, view)) return true;
    return false;
}

void ViewAnimation::removeAnimations(View& view) {
    // Holds the groups strongly, because erasing the animations below may drop the last other
    // reference to a group, and its completion with it.
    std::vector<std::shared_ptr<Group>> groups;
    auto& anims = engine().anims;
    for (auto& a : anims)
        if (a.key == &view && std::find(groups.begin(), groups.end(), a.group) == groups.end()) groups.push_back(a.group);
    anims.erase(std::remove_if(anims.begin(), anims.end(), [&](const ViewAnim& a) { return a.key == &view; }),
                anims.end());
    for (auto& g : groups) {
        // One animate call may cover several views. While another view's animation remains, the
        // group keeps its timer and completion; otherwise the completion is posted with false.
        bool left = std::any_of(anims.begin(), anims.end(), [&](const ViewAnim& a) { return a.group == g; });
        if (left || g->done) continue;
        g->done = true;
        if (g->timer) RunLoop::main().cancel(g->timer);
        g->timer = 0;
        postCompletion(std::move(g->completion), false);
    }
}

// Also removes animations whose view is gone, so it changes the engine's list and must not be
// called while looping over it.
size_t ViewAnimation::runningCount() {
    auto& anims = engine().anims;
    anims.erase(std::remove_if(anims.begin(), anims.end(), [](const ViewAnim& a) { return a.view.expired(); }),
                anims.end());
    return anims.size();
}

// ---- layer animations -----------------------------------------------------------------

double LayerAnimation::activeDuration() const {
    // A repeatDuration overrides repeatCount. Otherwise the count is of whole cycles, and a cycle
    // includes the way back: 0.5 seconds with autoreverses and a count of 3 lasts 3 seconds.
    if (repeatDuration > 0) return repeatDuration;
    double cycle = effectiveDuration() * (autoreverses ? 2 : 1);
    double count = repeatCount > 0 ? repeatCount : 1;
    if (std::isinf(count)) return kForever;
    return cycle * count;
}

// Maps local time to progress within the current pass and to the number of that pass, which sample
// uses for cumulative values. It divides by the effective duration, so that must be above zero.
void LayerAnimation::progressAt(double t, double& progress, int& iteration) const {
    double d = effectiveDuration();
    double cycle = autoreverses ? 2 * d : d;
    double active = activeDuration();
    double pos;
    // The end needs its own rule, since a floor would wrap a finished pass back to 0. For a
    // duration of 1 and a count of 2, it = 1 and pos = 1, so progress is 1. A count of 2.5 gives
    // it = 2 and pos = 0.5. The 1e-9 absorbs rounding in the times.
    if (!std::isinf(active) && t >= active - 1e-9) {
        // The end state.
        double n = active / cycle;
        double it = std::ceil(n - 1e-9) - 1;
        if (it < 0) it = 0;
        iteration = int(it);
        pos = active - it * cycle;
    } else {
        t = std::max(0.0, t);
        double it = std::floor(t / cycle);
        iteration = int(it);
        pos = t - it * cycle;
    }
    // The second half of a reversing cycle runs backwards: with d = 1, pos = 1.5 becomes 0.5. A
    // finished reversing animation therefore ends at 0, where it began.
    if (autoreverses && pos > d) pos = 2 * d - pos;
    double lin = std::clamp(pos / d, 0.0, 1.0);
    progress = timingFunction ? timingFunction->evaluate(lin) : lin;
}

// addAnimation stores a copy, so a new timing field has to be added here too or it will be lost on
// the way in. Fields of the subclasses are copied by their own copy methods.
void LayerAnimation::copyBase(LayerAnimation& to) const {
    to.duration = duration;
    to.beginTime = beginTime;
    to.repeatCount = repeatCount;
    to.repeatDuration = repeatDuration;
    to.autoreverses = autoreverses;
    to.fillMode = fillMode;
    to.removedOnCompletion = removedOnCompletion;
    to.timingFunction = timingFunction;
    to.delegate = delegate;
    to.onStop = onStop;
}

std::shared_ptr<BasicAnimation> BasicAnimation::make(const std::string& keyPath) {
    auto a = std::make_shared<BasicAnimation>();
    a->keyPath = keyPath;
    return a;
}

std::shared_ptr<LayerAnimation> BasicAnimation::copy() const {
    auto a = std::make_shared<BasicAnimation>();
    copyBase(*a);
    a->keyPath = keyPath;
    a->cumulative = cumulative;
    a->fromValue = fromValue;
    a->toValue = toValue;
    a->byValue = byValue;
    return a;
}

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::make(const std::string& keyPath) {
    auto a = std::make_shared<KeyframeAnimation>();
    a->keyPath = keyPath;
    return a;
}

std::shared_ptr<LayerAnimation> KeyframeAnimation::copy() const {
    auto a = std::make_shared<KeyframeAnimation>();
    copyBase(*a);
    a->keyPath = keyPath;
    a->cumulative = cumulative;
    a->values = values;
    a->keyTimes = keyTimes;
    a->timingFunctions = timingFunctions;
    a->path = path;
    a->calculationMode = calculationMode;
    return a;
}

std::shared_ptr<AnimationGroup> AnimationGroup::make(std::vector<LayerAnimationPtr> animations) {
    auto g = std::make_shared<AnimationGroup>();
    g->animations = std::move(animations);
    return g;
}

// Children are copied as well, so changing the originals afterwards does not affect a running
// group. Null children are left out.
std::shared_ptr<LayerAnimation> AnimationGroup::copy() const {
    auto g = std::make_shared<AnimationGroup>();
    copyBase(*g);
    for (auto& a : animations)
        if (a) g->animations.push_back(a->copy());
    return g;
}

namespace {

struct LayerEntry {
    // Timers find their entry by this id, because positions shift when entries are erased and keys
    // may be empty or used again.
    uint64_t id = 0;
    std::string key;
    LayerAnimationPtr animation;
    double begin = 0;  // media time
    bool started = false;
    bool ended = false;
    RunLoop::TimerId startTimer = 0, endTimer = 0;
};

struct LayerSet : Object {
    std::string className() const override { return "LayerAnimationSet"; }
    std::vector<LayerEntry> entries;
    std::weak_ptr<View> view;
    // Pending timers are cancelled along with the set, so they do not linger in the run loop after
    // the entries they refer to are gone.
    ~LayerSet() override {
        for (auto& e : entries) {
            if (e.startTimer) RunLoop::main().cancel(e.startTimer);
            if (e.endTimer) RunLoop::main().cancel(e.endTimer);
        }
    }
};

constexpr const char* kLayerKey = "kit.layerAnimations";

std::shared_ptr<LayerSet> layerSet(const View& v) {
    auto& att = const_cast<View&>(v).layer().attachments;
    auto it = att.find(kLayerKey);
    if (it == att.end()) return nullptr;
    // The unchecked cast relies on ensureLayerSet being what stores under this key. The const_cast
    // is for lookup alone; nothing is added here.
    return std::static_pointer_cast<LayerSet>(it->second);
}

std::shared_ptr<LayerSet> ensureLayerSet(View& v) {
    if (auto s = layerSet(v)) return s;
    auto s = std::make_shared<LayerSet>();
    s->view = v.weakSelf<View>();
    v.layer().attachments[kLayerKey] = s;
    // The engine keeps a weak pointer, so being listed does not keep the set alive;
    // hasRunningAnimations clears out the dead ones.
    engine().layerSets.push_back(s);
    return s;
}

uint64_t nextEntryId() {
    static uint64_t id = 0;
    return ++id;
}

// Carries the distance from now over to the other clock: if media time is 100 and the clock says
// 5000, media time 102 becomes 5002.
double clockTimeFor(double media) { return Clock::now() + (media - mediaTime()); }

void notifyStop(const LayerAnimationPtr& a, bool finished) {
    if (auto d = a->delegate.lock()) d->animationDidStop(*a, finished);
    if (a->onStop) a->onStop(finished);
}

// Takes the entry out (cancelling its timers); reports a stop when it had not ended.
void dropEntry(LayerSet& set, size_t index) {
    // Works on a copy, as the entry is erased before anyone is told. The callbacks come last, when
    // the list is already consistent.
    LayerEntry e = set.entries[index];
    set.entries.erase(set.entries.begin() + long(index));
    if (e.startTimer) RunLoop::main().cancel(e.startTimer);
    if (e.endTimer) RunLoop::main().cancel(e.endTimer);
    if (!e.ended) notifyStop(e.animation, false);
}

void onEntryStart(const std::weak_ptr<View>& wv, uint64_t id) {
    auto v = wv.lock();
    if (!v) return;
    auto set = layerSet(*v);
    if (!set) return;
    for (auto& e : set->entries) {
        if (e.id != id) continue;
        e.startTimer = 0;
        // Guards against a second animationDidStart, since onEntryEnd reports the start itself
        // when it comes first.
        if (e.started) return;
        e.started = true;
        auto a = e.animation;
        if (auto d = a->delegate.lock()) d->animationDidStart(*a);
        return;
    }
}

void onEntryEnd(const std::weak_ptr<View>& wv, uint64_t id) {
    auto v = wv.lock();
    if (!v) return;
    auto set = layerSet(*v);
    if (!set) return;
    for (size_t i = 0; i < set->entries.size(); ++i) {
        auto& e = set->entries[i];
        if (e.id != id) continue;
        e.endTimer = 0;
        // Makes sure that a start is reported before the stop, even if the start timer has not run
        // yet.
        if (!e.started) {
            e.started = true;
            if (auto d = e.animation->delegate.lock()) d->animationDidStart(*e.animation);
        }
        e.ended = true;
        auto a = e.animation;
        // An animation kept on completion stays in the set marked as ended, so its fill mode can
        // go on holding the last value. One that is removed leaves before the stop is reported, so
        // a callback no longer finds it.
        if (a->removedOnCompletion) {
            if (e.startTimer) RunLoop::main().cancel(e.startTimer);
            set->entries.erase(set->entries.begin() + long(i));
        }
        notifyStop(a, true);
        v->setNeedsDisplay();
        return;
    }
}

// The value of a property animation at local time t, or none when it shows nothing.
std::optional<AnimationValue> sample(const PropertyAnimation& a, double t, const Working& model) {
    double active = a.activeDuration();
    // Outside its active time an animation shows nothing unless its fill mode covers that side;
    // then time is held at the nearer end. At exactly the end the final value still shows, so
    // there is no gap before the end timer fires.
    if (t < 0) {
        if (a.fillMode != FillMode::Backwards && a.fillMode != FillMode::Both) return std::nullopt;
        t = 0;
    } else if (!std::isinf(active) && t > active + 1e-9) {
        if (a.fillMode != FillMode::Forwards && a.fillMode != FillMode::Both) return std::nullopt;
        t = active;
    }
    double p;
    int iteration;
    a.progressAt(t, p, iteration);
    auto m = readPath(model, a.keyPath);
    if (auto* basic = dynamic_cast<const BasicAnimation*>(&a)) {
        // The model fills in whichever end is missing, so a path it does not know can be sampled
        // just when both ends are given. This check keeps *m from being read while empty.
        if (!m && !(basic->fromValue && basic->toValue)) return std::nullopt;
        AnimationValue from, to;
        // Missing ends are derived: to = 20 and by = 5 start from 15, while by = 10 alone on a
        // model value of 5 runs from 5 to 15. With from alone, the animation heads for the model
        // value.
        if (basic->fromValue) from = *basic->fromValue;
        else if (basic->toValue && basic->byValue) from = subtract(*basic->toValue, *basic->byValue);
        else from = *m;
        if (basic->toValue) to = *basic->toValue;
        else if (basic->byValue) to = addScaled(from, *basic->byValue, 1);
        else to = m ? *m : from;
        AnimationValue v = lerpValue(from, to, p);
        // Adds the full change once for each completed pass, so repeats build on each other: from
        // 0 to 10, halfway through the third pass (iteration 2), gives 5 + 2 * 10 = 25.
        if (a.cumulative && iteration > 0) v = addScaled(v, subtract(to, from), iteration);
        return v;
    }
    if (auto* kf = dynamic_cast<const KeyframeAnimation*>(&a)) {
        // For position, a path takes precedence over values. Key times and the per-step timing
        // functions are not used then.
        if (kf->path && (a.keyPath == "position")) return AnimationValue(pointAlong(*kf->path, p));
        const auto& vals = kf->values;
        if (vals.empty()) return std::nullopt;
        if (vals.size() == 1) return vals.front();
        size_t n = vals.size();
        std::vector<double> times = kf->keyTimes;
        // Key times count only when there is one for each value; otherwise the values are spread
        // evenly, five of them at 0, 0.25, 0.5, 0.75 and 1.
        if (times.size() != n) {
            times.resize(n);
            for (size_t i = 0; i < n; ++i) times[i] = double(i) / double(n - 1);
        }
        if (p <= times.front()) return vals.front();
        if (p >= times.back()) return vals.back();
        // Finds the interval that holds p. The checks above leave p strictly between the first and
        // last times, so k + 1 stays a valid index below. A p exactly on a key time belongs to the
        // interval before it.
        size_t k = 0;
        while (k + 1 < n && p > times[k + 1]) ++k;
        if (kf->calculationMode == KeyframeAnimation::CalculationMode::Discrete) return vals[k];
        double span = times[k + 1] - times[k];
        // Two equal key times make an empty interval, which counts as finished so as not to divide
        // by zero.
        double u = span > 0 ? (p - times[k]) / span : 1;
        if (k < kf->timingFunctions.size()) u = kf->timingFunctions[k].evaluate(u);
        AnimationValue v = lerpValue(vals[k], vals[k + 1], u);
        if (a.cumulative && iteration > 0) v = addScaled(v, subtract(vals.back(), vals.front()), iteration);
        return v;
    }
    return std::nullopt;
}

// Applies an animation (a property animation or a group) at local time t.
void applyAnimation(const LayerAnimation& a, double t, const Working& model, Working& out) {
    if (auto* group = dynamic_cast<const AnimationGroup*>(&a)) {
        double active = a.activeDuration();
        if (t < 0) {
            if (a.fillMode != FillMode::Backwards && a.fillMode != FillMode::Both) return;
            t = 0;
        } else if (!std::isinf(active) && t > active + 1e-9) {
            if (a.fillMode != FillMode::Forwards && a.fillMode != FillMode::Both) return;
            t = active;
        }
        double p;
        int iteration;
        a.progressAt(t, p, iteration);
        // Children run on the group's own time after its repeats, reversal and timing function, so
        // when the group reverses its children run backwards too.
        double inner = p * a.effectiveDuration();
        for (auto& child : group->animations) {
            if (!child) continue;
            // Inside a group, beginTime is an offset from the group's start, not a media time: at
            // inner = 1.2 a child that begins at 0.5 is at local time 0.7.
            double local = inner - child->beginTime;
            // Children are cut off at the group's duration.
            if (local > a.effectiveDuration() - child->beginTime + 1e-9) continue;
            applyAnimation(*child, local, model, out);
        }
        return;
    }
    if (auto* prop = dynamic_cast<const PropertyAnimation*>(&a)) {
        // Missing end values are read from model and the result goes to out, so an animation does
        // not start from what an earlier one in the same pass has written.
        if (auto v = sample(*prop, t, model)) writePath(out, prop->keyPath, *v);
    }
}

Working presentationWorking(const View& v) {
    double now = sampleNow();
    Working w = workingFromModel(v);
    // View animations.
    for (auto& a : engine().anims) {
        if (!isLiveFor(a, v)) continue;
        double t = viewAnimProgress(a, now);
        PropValue val = toPropValue(lerpValue(toAnimationValue(a.from), toAnimationValue(a.to), t), a.prop);
        switch (a.prop) {
        case Prop::Bounds: w.bounds = std::get<Rect>(val); break;
        case Prop::Center: w.center = std::get<Point>(val); break;
        // The matrix can be set directly because parts are not in use yet; they come into play
        // with the layer animations below.
        case Prop::Transform: w.transform = std::get<AffineTransform>(val); break;
        case Prop::Alpha: w.opacity = std::get<double>(val); break;
        case Prop::BackgroundColor: w.background = std::get<Color>(val); break;
        }
    }
    // Layer animations, in the order added.
    if (auto set = layerSet(v)) {
        // A snapshot that already includes the view animations, so layer animations lacking a from
        // or to value take it from what those show.
        Working model = w;
        double media = sampleMedia();
        for (auto& e : set->entries) applyAnimation(*e.animation, media - e.begin, model, w);
    }
    // Without this, changes made to single transform parts would stay in parts and never reach the
    // matrix that callers read.
    w.finish();
    return w;
}

// Animations still waiting for their begin time count as running, while ended ones kept in the set
// do not, so a held final value does not keep the ticker going.
bool layerSetRunning(const LayerSet& s) {
    for (auto& e : s.entries)
        if (!e.ended) return true;
    return false;
}

void ensureTicker() {
    auto& eng = engine();
    // Under a virtual clock no display link is made, so frames are not asked for from here.
    if (Clock::isVirtual()) return;
    if (eng.ticker && eng.ticker->isRunning()) return;
    if (!eng.ticker) {
        eng.ticker = DisplayLink::make([](double) {
            // Bumps the display generation so that the window host draws the next frame.
            auto& e = engine();
            if (!e.frameMarker) e.frameMarker = std::make_shared<View>();
            e.frameMarker->setNeedsDisplay();
            // The ticker stops itself when nothing is left to animate. runAnimation and
            // addAnimation call ensureTicker, which starts it again.
            if (!hasRunningAnimations()) engine().ticker->stop();
        });
    }
    eng.ticker->start();
}

}  // namespace

namespace {

// What render() draws: the presentation of a view that has animations, else nothing.
std::optional<View::Presented> presentedValues(const View& v) {
    // A view with no animations gets nullopt and skips the work of building a presentation.
    bool any = false;
    for (auto& a : engine().anims)
        if (a.key == &v) {
            any = true;
            break;
        }
    if (!any) {
        auto set = layerSet(v);
        // Ended entries count as well, because a fill mode may still make them show a value that
        // differs from the model.
        any = set && !set->entries.empty();
    }
    if (!any) return std::nullopt;
    Presentation p = presentationOf(v);
    return View::Presented{p.bounds, p.center, p.transform, p.opacity, p.backgroundColor};
}

void installPresentationHook() {
    static bool installed = [] {
        View::setPresentationHook(&presentedValues);
        return true;
    }();
    (void)installed;
}

}  // namespace

void addAnimation(View& view, const LayerAnimationPtr& animation, const std::string& key) {
    if (!animation) return;
    installPresentationHook();
    auto set = ensureLayerSet(view);
    // A named animation replaces the one with the same name, whose stop is reported as unfinished.
    // Entries with an empty key pile up and can be removed only through removeAllAnimations or by
    // ending.
    if (!key.empty()) {
        for (size_t i = 0; i < set->entries.size(); ++i) {
            if (set->entries[i].key == key) {
                dropEntry(*set, i);
                break;
            }
        }
    }
    LayerEntry e;
    e.id = nextEntryId();
    e.key = key;
    e.animation = animation->copy();
    double media = mediaTime();
    // Zero means now. A begin time in the past is kept as it is, so the animation joins partway
    // through: begun 0.4 seconds ago, it is sampled first at local time 0.4.
    e.begin = animation->beginTime > 0 ? animation->beginTime : media;
    std::weak_ptr<View> wv = view.weakSelf<View>();
    uint64_t id = e.id;
    // The callbacks carry a weak view and an id rather than the entry, and so do nothing if either
    // has gone by the time they fire.
    e.startTimer = RunLoop::main().schedule(std::max(Clock::now(), clockTimeFor(e.begin)), [wv, id] { onEntryStart(wv, id); });
    double active = e.animation->activeDuration();
    // An endless animation gets no end timer; it stops when it is removed, replaced, or its view
    // goes away.
    if (!std::isinf(active))
        e.endTimer = RunLoop::main().schedule(clockTimeFor(e.begin + active), [wv, id] { onEntryEnd(wv, id); });
    set->entries.push_back(std::move(e));
    view.setNeedsDisplay();
    ensureTicker();
}

void removeAnimation(View& view, const std::string& key) {
    auto set = layerSet(view);
    if (!set || key.empty()) return;
    for (size_t i = 0; i < set->entries.size(); ++i) {
        if (set->entries[i].key == key) {
            dropEntry(*set, i);
            view.setNeedsDisplay();
            return;
        }
    }
}

void removeAllAnimations(View& view) {
    auto set = layerSet(view);
    if (!set) return;
    while (!set->entries.empty()) dropEntry(*set, 0);
    view.setNeedsDisplay();
}

LayerAnimationPtr animationForKey(const View& view, const std::string& key) {
    auto set = layerSet(view);
    if (!set || key.empty()) return nullptr;
    for (auto& e : set->entries)
        if (e.key == key) return e.animation;
    return nullptr;
}

std::vector<std::string> animationKeys(const View& view) {
    std::vector<std::string> keys;
    if (auto set = layerSet(view))
        for (auto& e : set->entries)
            if (!e.key.empty()) keys.push_back(e.key);
    return keys;
}

size_t layerAnimationCount(const View& view) {
    auto set = layerSet(view);
    return set ? set->entries.size() : 0;
}

Rect Presentation::frame() const {
    // Bounds are placed so that their middle lands on center, with the transform applied about
    // that middle. Bounds of 100 by 50 at the origin with center (200, 100) give a frame at (150,
    // 75); scaled by 2, it is at (100, 50) and measures 200 by 100.
    Point bc{bounds.midX(), bounds.midY()};
    AffineTransform t = transform.isIdentity()
                            ? AffineTransform::translation(center.x - bc.x, center.y - bc.y)
                            : AffineTransform::translation(-bc.x, -bc.y).concat(transform).concat(
                                  AffineTransform::translation(center.x, center.y));
    return t.apply(bounds);
}

Presentation presentationOf(const View& view) {
    Working w = presentationWorking(view);
    return {w.bounds, w.center, w.transform, w.opacity, w.background};
}

std::optional<AnimationValue> modelValue(const View& view, const std::string& keyPath) {
    return readPath(workingFromModel(view), keyPath);
}

std::optional<AnimationValue> presentationValue(const View& view, const std::string& keyPath) {
    return readPath(presentationWorking(view), keyPath);
}

double presentationNumber(const View& view, const std::string& keyPath, double fallback) {
    auto v = presentationValue(view, keyPath);
    // The fallback covers both an unknown path and a value that is not a number, such as the point
    // behind "position".
    if (v && std::holds_alternative<double>(*v)) return std::get<double>(*v);
    return fallback;
}

bool hasRunningAnimations() {
    auto& eng = engine();
    if (ViewAnimation::runningCount() > 0) return true;
    bool running = false;
    eng.layerSets.erase(std::remove_if(eng.layerSets.begin(), eng.layerSets.end(),
                                       [&](const std::weak_ptr<LayerSet>& w) {
                                           auto s = w.lock();
                                           // Sets whose view has gone are dropped during the scan,
                                           // so the list does not grow as views come and go.
                                           if (!s) return true;
                                           if (layerSetRunning(*s)) running = true;
                                           return false;
                                       }),
                        eng.layerSets.end());
    return running;
}

// Marks what must be redrawn for this frame: the areas animated views covered last time, then the
// ones they cover now. Leaving out the first would leave trails behind a moving view.
void damageAnimatedViews() {
    auto& eng = engine();
    std::vector<std::shared_ptr<View>> views;
    auto add = [&](std::shared_ptr<View> v) {
        if (v && std::find(views.begin(), views.end(), v) == views.end()) views.push_back(std::move(v));
    };
    for (auto& a : eng.anims) add(a.view.lock());
    for (auto& w : eng.layerSets)
        if (auto set = w.lock(); set && !set->entries.empty()) add(set->view.lock());
    // Where they were (views whose animations ended are drawn where their model is).
    for (auto& d : eng.drawn) {
        if (auto w = d.window.lock()) w->addDamage(d.extent);
        // Views from the last frame are added even if their animations have ended since, so that
        // they are drawn once more at their final place.
        if (auto v = d.view.lock()) add(v);
    }
    eng.drawn.clear();
    for (auto& v : views) {
        Rect extent;
        auto w = v->damagePresentedExtent(extent);
        if (!w) continue;
        bool animating = std::any_of(eng.anims.begin(), eng.anims.end(), [&](const ViewAnim& a) { return a.key == v.get(); });
        auto set = layerSet(*v);
        // Only views that still have animations are remembered for the next frame, so a finished
        // one drops out after that last redraw.
        if (animating || (set && !set->entries.empty())) eng.drawn.push_back({v, w, extent});
    }
}

}  // namespace kit
