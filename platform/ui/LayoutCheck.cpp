#include "platform/ui/LayoutCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toast.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace kit {

namespace {

// Points a text may reach past an edge, or two texts overlap, before it counts: the
// rounding of glyph boxes, not a fault anyone sees.
constexpr double kSlack = 1;
// A fill or picture drawn at least this opaque hides what lies under it.
constexpr double kOpaque = 0.95;
// Below this opacity a text shows nothing (and is not looked at).
constexpr double kFaint = 0.05;

// A view as it was drawn.
struct ViewRec {
    const View* view = nullptr;
    int parent = -1;  // the superview's rec; -1 for a window
    int end = 0;      // one past the last rec of its subtree (recs are in drawing order)
    int modal = -1;   // the nearest modal layer at or above it, -1 for none
    Rect rect;        // its bounds, in window points
};

// A clip: the view's bounds (masksToBounds) or one its drawing set; -1 view: the window.
struct ClipRec {
    Rect rect;       // this clip alone, window points
    Rect effective;  // with the clips around it
    int view = -1;
    int parent = -1;
};

struct Op {
    enum class Kind { Fill, Picture, Text };
    Kind kind = Kind::Fill;
    int view = -1;
    int clip = -1;
    Rect rect;   // what it covers, window points (for a text, its glyphs)
    Rect shown;  // the part inside its clips
    double alpha = 1;
    bool opaque = false;
    // Texts.
    AttributedString text;
    Font font;
    Color color;
    Rect layoutRect;  // the rectangle it was laid out in (the drawing view's space)
    TextLayoutOptions options;
};

Rect bounding(const AffineTransform& t, const Rect& r) { return t.apply(r); }

// How a picture shows, from its pixels (sampled): where it is not transparent, as parts
// of its width and height, and whether it hides all that lies under that part.
struct PictureLook {
    Rect ink{0, 0, 1, 1};
    bool opaque = true;
};

PictureLook lookOf(const Bitmap& b) {
    PictureLook look;
    if (b.width <= 0 || b.height <= 0 || b.pixels.size() < size_t(b.width) * size_t(b.height)) return look;
    const int stepX = std::max(1, b.width / 64), stepY = std::max(1, b.height / 64);
    auto alpha = [&](int x, int y) { return b.pixels[size_t(y) * size_t(b.width) + size_t(x)] >> 24; };
    int x0 = b.width, y0 = b.height, x1 = -1, y1 = -1;
    for (int y = 0; y < b.height; y += stepY)
        for (int x = 0; x < b.width; x += stepX)
            if (alpha(x, y) > 16) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return {Rect{}, false};
    x1 = std::min(b.width, x1 + stepX);
    y1 = std::min(b.height, y1 + stepY);
    look.ink = {double(x0) / b.width, double(y0) / b.height, double(x1 - x0) / b.width, double(y1 - y0) / b.height};
    for (int y = y0; y < y1 && look.opaque; y += stepY)
        for (int x = x0; x < x1; x += stepX)
            if (alpha(x, y) < 250) {
                look.opaque = false;
                break;
            }
    return look;
}

// Draws the windows' trees and keeps what they draw, view by view.
class Recorder final : public Canvas {
public:
    std::vector<ViewRec> views;
    std::vector<ClipRec> clips;
    std::vector<Op> ops;

    void drawWindow(Window& window) {
        clips.push_back({window.frame(), window.frame(), -1, -1});
        state_ = {AffineTransform(), int(clips.size()) - 1};
        stack_.clear();
        alpha_.assign(1, 1.0);
        window.render(*this);
    }

    void save() override { stack_.push_back(state_); }
    void restore() override {
        if (stack_.empty()) return;
        state_ = stack_.back();
        stack_.pop_back();
    }
    void concat(const AffineTransform& t) override { state_.ctm = t.concat(state_.ctm); }
    void clip(const Rect& rect, const CornerRadii&) override {
        Rect r = bounding(state_.ctm, rect);
        clips.push_back({r, clips[size_t(state_.clip)].effective.intersection(r), current(), state_.clip});
        state_.clip = int(clips.size()) - 1;
    }
    void beginLayer(double alpha) override { alpha_.push_back(alpha_.back() * alpha); }
    void endLayer() override {
        if (alpha_.size() > 1) alpha_.pop_back();
    }

    void fillRect(const Rect& rect, const Color& color, const CornerRadii&) override {
        add(Op::Kind::Fill, rect, color.a, true);
    }
    void strokeRect(const Rect&, double, const Color&, const CornerRadii&) override {}
    // Shapes and lines (icons, rings, separators) are not taken to hide anything.
    void fillPath(const Path&, const Color&) override {}
    void strokePath(const Path&, double, const Color&) override {}
    void drawShadow(const Rect&, const CornerRadii&, const Color&, Size, double) override {}

    void drawText(const AttributedString& text, const Font& font, const Color& color, const Rect& rect,
                  const TextLayoutOptions& options) override {
        if (text.empty()) return;
        Rect ink = textMeasurer().inkRect(text, font, rect, options);
        if (ink.isEmpty()) return;
        Op& op = add(Op::Kind::Text, ink, 1, false);
        op.text = text;
        op.font = font;
        op.color = color;
        op.layoutRect = rect;
        op.options = options;
    }

    void drawImage(const Image& image, const Rect& dest, double alpha) override {
        if (dest.isEmpty() || alpha <= 0) return;
        PictureLook look;  // a placeholder, or pixels that could not be read, draw a grey box
        if (!image.isPlaceholder()) {
            if (image.isEmpty()) return;
            if (const Color* solid = image.solidColor()) {
                look.opaque = solid->a >= kOpaque;
            } else if (auto bitmap = image.bitmap()) {
                auto found = looks_.find(bitmap.get());
                if (found == looks_.end()) found = looks_.emplace(bitmap.get(), lookOf(*bitmap)).first;
                look = found->second;
            }
        }
        if (look.ink.isEmpty()) return;
        const Rect ink{dest.x() + look.ink.x() * dest.width(), dest.y() + look.ink.y() * dest.height(),
                       look.ink.width() * dest.width(), look.ink.height() * dest.height()};
        add(Op::Kind::Picture, ink, alpha, look.opaque);
    }
    void drawBitmap(const Bitmap&, const Rect& dest, double alpha) override {
        if (!dest.isEmpty() && alpha > 0) add(Op::Kind::Picture, dest, alpha, true);
    }

    // As the renderer culls: what lies outside the clip is not drawn, and an opaque view
    // that covers all of the clip hides what was drawn before it.
    bool isVisible(const Rect& rect) const override {
        return clips[size_t(state_.clip)].effective.intersects(bounding(state_.ctm, rect));
    }
    bool clipInside(const Rect& rect) const override {
        const AffineTransform& t = state_.ctm;
        if (t.b != 0 || t.c != 0) return false;
        return bounding(t, rect).contains(clips[size_t(state_.clip)].effective);
    }

    void beginView(const View& view) override {
        int index = int(views.size());
        ViewRec rec;
        rec.view = &view;
        rec.parent = current();
        rec.modal = view.isModalLayer() ? index : (rec.parent >= 0 ? views[size_t(rec.parent)].modal : -1);
        rec.rect = bounding(state_.ctm, view.bounds());
        views.push_back(rec);
        open_.push_back(index);
    }
    void endView(const View&) override {
        if (open_.empty()) return;
        views[size_t(open_.back())].end = int(views.size());
        open_.pop_back();
    }

private:
    struct State {
        AffineTransform ctm;
        int clip = -1;
    };

    int current() const { return open_.empty() ? -1 : open_.back(); }

    Op& add(Op::Kind kind, const Rect& rect, double alpha, bool opaque) {
        Op op;
        op.kind = kind;
        op.view = current();
        op.clip = state_.clip;
        op.rect = bounding(state_.ctm, rect);
        op.shown = clips[size_t(state_.clip)].effective.intersection(op.rect);
        op.alpha = alpha * alpha_.back();
        op.opaque = opaque && op.alpha >= kOpaque;
        ops.push_back(std::move(op));
        return ops.back();
    }

    State state_;
    std::vector<State> stack_;
    std::vector<double> alpha_{1.0};
    std::vector<int> open_;
    std::map<const Bitmap*, PictureLook> looks_;
};

// ---- reading what was drawn ------------------------------------------------------------

std::string shortened(const std::string& text) {
    std::string out;
    size_t count = 0;
    for (size_t pos = 0; pos < text.size() && count < 24; ++count) {
        size_t start = pos;
        char32_t c = text::decode(text, pos);
        out += c == '\n' ? std::string("\\n") : text.substr(start, pos - start);
    }
    return out.size() < text.size() && count >= 24 ? out + "…" : out;
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", std::round(v * 10) / 10);
    return buf;
}

std::string rectText(const Rect& r) {
    return number(r.x()) + "," + number(r.y()) + " " + number(r.width()) + "x" + number(r.height());
}

bool exceeds(const Rect& inner, const Rect& outer) {
    return inner.minX() < outer.minX() - kSlack || inner.minY() < outer.minY() - kSlack ||
           inner.maxX() > outer.maxX() + kSlack || inner.maxY() > outer.maxY() + kSlack;
}

bool overlapping(const Rect& a, const Rect& b) {
    Rect i = a.intersection(b);
    return i.width() >= kSlack && i.height() >= kSlack;
}

double luminance(const Color& c) {
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

class Reading {
public:
    Reading(const Recorder& r, const DrawnScreen* screen) : r_(r), screen_(screen) {}

    std::vector<LayoutFinding> findings(const ViewController* visible) {
        marks_ = screen_ ? screen_->statusBarMarks() : std::vector<Rect>{};
        state_.assign(r_.ops.size(), State::Clean);
        for (size_t i = 0; i < r_.ops.size(); ++i)
            if (isTarget(i)) lookOver(i);
        for (size_t i = 0; i < r_.ops.size(); ++i) {
            const Op& op = r_.ops[i];
            // A text that shows nothing (clipped away) is not looked at.
            if (op.kind == Op::Kind::Text && state_[i] != State::UnderModal && isTarget(i)) {
                cut(op);
                if (state_[i] == State::Clean) {
                    clashes(i);
                    readable(op);
                }
            }
            outside(i);
        }
        if (visible && visible->prefersStatusBarHidden() && !marks_.empty()) {
            Rect bar;
            for (auto& m : marks_) bar = bar.unionWith(m);
            add(LayoutFinding::Kind::Outside, visible->className(), bar,
                "the status bar draws over the screen, which hides it");
        }
        return std::move(found_);
    }

private:
    enum class State { Clean, Covered, Scrolled, UnderModal };

    const ViewRec& rec(int i) const { return r_.views[size_t(i)]; }
    // `inner` is `outer` or lies in its subtree.
    bool within(int inner, int outer) const { return outer >= 0 && outer <= inner && inner < rec(outer).end; }

    enum Axis : unsigned { Across = 1, Down = 2, Either = 3 };
    // A scroll view that moves its content along `axis`.
    bool scrolls(int i, unsigned axis = Either) const {
        auto* s = dynamic_cast<const ScrollView*>(rec(i).view);
        if (!s || !s->isScrollEnabled()) return false;
        const EdgeInsets& in = s->contentInset();
        const Size c = s->contentSize(), b = s->bounds().size;
        return ((axis & Down) && c.height + in.top + in.bottom > b.height + 0.5) ||
               ((axis & Across) && c.width + in.left + in.right > b.width + 0.5);
    }
    // Text that scroll view `i` cuts along `axis` scrolls into view, unless the scroll view
    // lies in the content of another that scrolls the same way: a list in a list shows
    // what it cuts as cut.
    bool revealsAlong(int i, unsigned axis) const {
        if (!scrolls(i, axis)) return false;
        for (int a = rec(i).parent; a >= 0; a = rec(a).parent)
            if (scrolls(a, axis)) return false;
        return true;
    }
    // The scroll view around `view` (or the view itself) nearest to it that lies within
    // `outer` (anywhere when -1), -1 when none.
    int scrollerIn(int view, int outer) const {
        for (int v = view; v >= 0 && (outer < 0 || within(v, outer)); v = rec(v).parent)
            if (scrolls(v)) return v;
        return -1;
    }
    // `view` lies in a row of choices: a scroll view that moves sideways, or pages, and
    // never down (pages of gifts, a row of looks).
    bool inRowOfChoices(int view) const {
        for (int v = view; v >= 0; v = rec(v).parent) {
            auto* s = dynamic_cast<const ScrollView*>(rec(v).view);
            if (s && !scrolls(v, Down) && (scrolls(v, Across) || s->pagingEnabled)) return true;
        }
        return false;
    }
    template <class T>
    int enclosing(int view) const {
        for (int v = view; v >= 0; v = rec(v).parent)
            if (dynamic_cast<const T*>(rec(v).view)) return v;
        return -1;
    }

    // Texts, and the pictures of controls (their icons).
    bool isTarget(size_t i) const {
        const Op& op = r_.ops[i];
        if (op.shown.width() < kSlack || op.shown.height() < kSlack) return false;
        if (op.kind == Op::Kind::Text) return true;
        return op.kind == Op::Kind::Picture && enclosing<Control>(op.view) >= 0;
    }

    // The window's edge around what op `i` draws.
    Rect windowOf(const Op& op) const {
        int c = op.clip;
        while (c >= 0 && r_.clips[size_t(c)].parent >= 0) c = r_.clips[size_t(c)].parent;
        return c >= 0 ? r_.clips[size_t(c)].rect : Rect{};
    }

    // A view around `over` that does not hold `under` spans the window: `over` belongs to a
    // layer laid over the screen of `under`.
    bool overWholeWindow(int over, int under, const Rect& window) const {
        for (int v = over; v >= 0 && !within(under, v); v = rec(v).parent)
            if (rec(v).rect.contains(window)) return true;
        return false;
    }

    // `view` lies in a modal layer that does not span the window: a toast, a HUD, a popup.
    bool inMessage(int view, const Rect& window) const {
        const int layer = view >= 0 ? rec(view).modal : -1;
        return layer >= 0 && !rec(layer).rect.contains(window);
    }

    // The screen around `view` (its controller's root view) stands moved beyond the window:
    // pushed aside by a drawer, or on its way in or out.
    bool screenMoved(int view, const Rect& window) const {
        for (int v = view; v >= 0; v = rec(v).parent)
            if (rec(v).view->viewController()) return exceeds(rec(v).rect, window);
        return false;
    }

    // `under` and `over` lie in two views of one kind laid over each other under one
    // superview: a pile (cards, pages), whose lower ones are hidden by design.
    bool pile(int under, int over) const {
        if (under < 0 || over < 0) return false;
        int a = under, b = over;
        while (a >= 0 && rec(a).parent >= 0 && !within(over, rec(a).parent)) a = rec(a).parent;
        while (b >= 0 && rec(b).parent >= 0 && !within(under, rec(b).parent)) b = rec(b).parent;
        if (a < 0 || b < 0 || a == b || rec(a).parent != rec(b).parent) return false;
        const std::string kind = rec(a).view->className();
        if (kind == "View" || kind != rec(b).view->className()) return false;
        Rect both = rec(a).rect.intersection(rec(b).rect);
        return both.width() * both.height() >= 0.5 * rec(a).rect.width() * rec(a).rect.height();
    }

    // What is drawn over target `i`: a modal layer, a cover, or the status bar.
    void lookOver(size_t i) {
        const Op& t = r_.ops[i];
        const Rect window = windowOf(t).insetBy(kSlack, kSlack);
        const double area = t.shown.width() * t.shown.height();
        for (size_t j = i + 1; j < r_.ops.size(); ++j) {
            const Op& o = r_.ops[j];
            if (o.view >= 0 && t.view >= 0 && within(t.view, o.view)) continue;  // its own view's drawing
            if (!overlapping(o.shown, t.shown)) continue;
            // Under a modal layer, or under anything laid over the whole window (a shade,
            // a guide, a screen of its own), the screen beneath is not what a person looks at.
            const int layer = o.view >= 0 ? rec(o.view).modal : -1;
            if ((layer >= 0 && !within(t.view, layer)) || o.shown.contains(window) ||
                overWholeWindow(o.view, t.view, window)) {
                // A toast leaves the screen in use beneath it and keeps clear of its rows of
                // choices (Toast.h): a choice it lies on is hidden from a person choosing.
                if (layer >= 0 && !within(t.view, layer) && dynamic_cast<const Toast*>(rec(layer).view) &&
                    enclosing<Control>(t.view) >= 0 && inRowOfChoices(t.view)) {
                    state_[i] = State::Covered;
                    add(LayoutFinding::Kind::Covered, describeOp(t), t.shown,
                        "under the toast " + describeView(layer) + " (drawn over it at " +
                            rectText(rec(layer).rect.intersection(t.shown)) + ")");
                    return;
                }
                state_[i] = State::UnderModal;
                return;
            }
            if (!o.opaque || pile(t.view, o.view)) continue;
            // A picture is covered when much of it is (a badge on an icon's corner is not),
            // and not by a picture that lies on it (a tile's mark on the tile's box).
            Rect over = o.shown.intersection(t.shown);
            if (t.kind == Op::Kind::Picture &&
                (over.width() * over.height() < 0.4 * area || (o.kind == Op::Kind::Picture && !exceeds(o.rect, t.rect))))
                continue;
            int scroller = scrollerIn(t.view, -1);
            if (scroller >= 0 && !within(o.view, scroller)) {
                state_[i] = State::Scrolled;  // content scrolled under a bar that stays
                continue;
            }
            state_[i] = State::Covered;
            // Hidden whole, a text of the screen shows nothing amiss (a list under its loading
            // cover); a message (a toast, a HUD) is lost, and a part covered shows cut.
            if (o.shown.contains(t.shown.insetBy(kSlack, kSlack)) && !inMessage(t.view, window)) return;
            add(LayoutFinding::Kind::Covered, describeOp(t), t.shown,
                "under " + describeView(o.view) + " (drawn over it at " + rectText(o.shown.intersection(t.shown)) + ")");
            return;
        }
        for (auto& m : marks_) {
            if (!overlapping(m, t.shown)) continue;
            state_[i] = State::Covered;
            add(LayoutFinding::Kind::Covered, describeOp(t), t.shown, "under the status bar at " + rectText(m));
            return;
        }
    }

    // Text the layout drops, or glyphs a clip cuts.
    void cut(const Op& op) {
        if (auto lost = droppedText(op)) add(LayoutFinding::Kind::Cut, describeOp(op), op.rect, *lost);
        // The clips from the innermost out: the first that cuts the glyphs, unless the
        // text scrolls there.
        for (int c = op.clip; c >= 0; c = r_.clips[size_t(c)].parent) {
            const ClipRec& clip = r_.clips[size_t(c)];
            if (!exceeds(op.rect, clip.rect)) continue;
            if (clip.view >= 0 && ownScrolling(op.view, clip.view)) return;
            const bool atTop = op.rect.minY() < clip.rect.minY() - kSlack;
            const bool down = atTop || op.rect.maxY() > clip.rect.maxY() + kSlack;
            for (int v = op.view; v >= 0 && (clip.view < 0 || within(v, clip.view)); v = rec(v).parent) {
                if (!revealsAlong(v, down ? Down : Across)) continue;
                // A list scrolled part of the way shows its rows cut at its edges; but a
                // section's header or the first row cut by its top edge shows the list
                // left half-way through its head.
                if (atTop && v == clip.view && leadsList(op.view, v))
                    add(LayoutFinding::Kind::Cut, describeOp(op), op.rect,
                        "cut by the top of " + describeView(v) + " at " + rectText(clip.rect) +
                            " (a section header or the first row scrolled part of the way out)");
                return;
            }
            if (clip.view < 0) {
                if (screenMoved(op.view, clip.rect)) return;
                add(LayoutFinding::Kind::Outside, describeOp(op), op.rect,
                    "drawn outside its window (" + rectText(clip.rect) + ")");
            } else {
                add(LayoutFinding::Kind::Cut, describeOp(op), op.rect,
                    "cut by " + (clip.view == op.view ? std::string("its own edge") : describeView(clip.view)) + " at " +
                        rectText(clip.rect));
            }
            return;
        }
    }

    // `view` lies in a section header or the first row of table `list` (TableView::
    // isLeadingView).
    bool leadsList(int view, int list) const {
        auto* table = dynamic_cast<const TableView*>(rec(list).view);
        if (!table) return false;
        for (int v = view; v >= 0 && v != list; v = rec(v).parent)
            if (rec(v).parent == list) return table->isLeadingView(*rec(v).view);
        return false;
    }

    // The view that clipped shows its content scrolled: a picker's wheel, a field or a
    // text view being edited.
    bool ownScrolling(int view, int clipper) const {
        const View* v = rec(clipper).view;
        if (dynamic_cast<const PickerView*>(v)) return true;
        if (clipper != view) return false;
        if (auto* f = dynamic_cast<const TextField*>(v)) return f->isEditing();
        if (auto* t = dynamic_cast<const TextView*>(v)) return t->isEditing();
        return false;
    }

    // What of the text its layout leaves out, as a sentence; nullopt when all of it shows.
    std::optional<std::string> droppedText(const Op& op) const {
        if (op.view < 0) return std::nullopt;
        if (auto* label = dynamic_cast<const Label*>(rec(op.view).view); label && label->truncatesByDesign)
            return std::nullopt;
        TextMeasurer& m = textMeasurer();
        const TextLayoutOptions& o = op.options;
        const bool truncating = o.lineBreakMode == LineBreakMode::TruncateHead ||
                                o.lineBreakMode == LineBreakMode::TruncateMiddle ||
                                o.lineBreakMode == LineBreakMode::TruncateTail;
        const char* how = truncating ? "ends in an ellipsis" : "is cut off";
        TextLayoutOptions all = o;
        all.maxLines = 0;
        Size kept = m.measure(op.text, op.font, o);
        if (o.maxLines == 1) {
            all.maxWidth = 0;
            Size natural = m.measure(op.text, op.font, all);
            bool clipped = o.lineBreakMode == LineBreakMode::Clip;
            double room = clipped ? op.layoutRect.width() : o.maxWidth;
            if (room > 0 && natural.width > room + 0.5)
                return std::string(how) + ": it needs " + number(natural.width) + " points, it has " + number(room);
            if (natural.height > kept.height + 0.5) return std::string(how) + ": its later lines are not drawn";
            return std::nullopt;
        }
        if (all.lineBreakMode != LineBreakMode::CharWrap) all.lineBreakMode = LineBreakMode::WordWrap;
        Size full = m.measure(op.text, op.font, all);
        double room = kept.height;
        // Truncating text without a line count keeps to its rectangle's height.
        if (o.maxLines == 0 && truncating && o.maxWidth > 0 && op.layoutRect.height() > 0)
            room = std::min(room, op.layoutRect.height());
        if (full.height > room + 0.5)
            return std::string(how) + ": it needs " + number(full.height) + " points of height, it shows " + number(room);
        return std::nullopt;
    }

    void clashes(size_t i) {
        const Op& a = r_.ops[i];
        for (size_t j = i + 1; j < r_.ops.size(); ++j) {
            const Op& b = r_.ops[j];
            if (b.kind != Op::Kind::Text || state_[j] != State::Clean || b.view == a.view) continue;
            if (!overlapping(a.shown, b.shown)) continue;
            // Content scrolled under a bar's text is the scrolling's, not a clash.
            int sa = scrollerIn(a.view, -1), sb = scrollerIn(b.view, -1);
            if ((sa >= 0 && !within(b.view, sa)) || (sb >= 0 && !within(a.view, sb))) continue;
            add(LayoutFinding::Kind::Clash, describeOp(a), a.shown.intersection(b.shown),
                "overlaps " + describeOp(b) + " at " + rectText(b.rect));
        }
    }

    void readable(const Op& op) {
        if (!screen_) return;
        Color ink = op.color;
        size_t longest = 0;
        for (auto& span : op.text.spans(op.font, op.color)) {
            if (span.end - span.begin > longest) {
                longest = span.end - span.begin;
                ink = span.color;
            }
        }
        double a = ink.a * op.alpha;
        if (a < kFaint || op.shown.width() < 2 || op.shown.height() < 2) return;
        auto behind = screen_->backgroundIn(op.shown, ink);
        if (!behind) return;
        Color shown{behind->r * (1 - a) + ink.r * a, behind->g * (1 - a) + ink.g * a, behind->b * (1 - a) + ink.b * a, 1};
        double ratio = LayoutCheck::contrast(shown, *behind);
        if (ratio >= LayoutCheck::kMinimumContrast) return;
        auto hex = [](const Color& c) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "#%02x%02x%02x", int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                          int(std::lround(c.b * 255)));
            return std::string(buf);
        };
        char r[16];
        std::snprintf(r, sizeof r, "%.2f", ratio);
        add(LayoutFinding::Kind::Unreadable, describeOp(op), op.shown,
            "text " + hex(shown) + " on " + hex(*behind) + ": contrast " + r + ":1");
    }

    void outside(size_t i) {
        const Op& op = r_.ops[i];
        if (op.view < 0 || op.shown.isEmpty()) return;
        // A picker's rows, or a list's that does not clip, beyond their frame.
        int picker = dynamic_cast<const PickerView*>(rec(op.view).view) ? op.view : -1;
        int list = picker >= 0 ? picker : enclosing<ScrollView>(op.view);
        if (list >= 0 && exceeds(op.shown, rec(list).rect)) {
            add(LayoutFinding::Kind::Outside, describeOp(op), op.shown,
                std::string(picker >= 0 ? "a row drawn outside its picker" : "drawn outside its list") + " (" +
                    rectText(rec(list).rect) + ")");
            return;
        }
        // A control's picture beyond the window (texts are looked at with their clips).
        if (op.kind == Op::Kind::Picture && enclosing<Control>(op.view) >= 0) {
            Rect drawn = op.rect;
            for (int c = op.clip; c >= 0; c = r_.clips[size_t(c)].parent)
                if (r_.clips[size_t(c)].view >= 0) drawn = drawn.intersection(r_.clips[size_t(c)].rect);
            int base = op.clip;
            while (base >= 0 && r_.clips[size_t(base)].parent >= 0) base = r_.clips[size_t(base)].parent;
            if (base >= 0 && !drawn.isEmpty() && exceeds(drawn, r_.clips[size_t(base)].rect) &&
                !screenMoved(op.view, r_.clips[size_t(base)].rect))
                add(LayoutFinding::Kind::Outside, describeOp(op), drawn, "drawn outside its window");
        }
    }

    // ---- words ----

    std::string describeView(int i) const {
        if (i < 0) return "the window";
        const View& v = *rec(i).view;
        std::string out = v.className();
        if (!v.outletName().empty()) out += " '" + v.outletName() + "'";
        if (auto* b = dynamic_cast<const Button*>(&v); b && !b->currentTitle().empty())
            out += " \"" + shortened(b->currentTitle()) + "\"";
        if (auto vc = v.owningViewController()) out += " in " + vc->className();
        return out;
    }

    // The view that draws it (a button for its title), and its text.
    std::string describeOp(const Op& op) const {
        int v = op.view;
        if (v >= 0 && dynamic_cast<const Label*>(rec(v).view) && rec(v).parent >= 0 &&
            dynamic_cast<const Button*>(rec(rec(v).parent).view))
            v = rec(v).parent;
        std::string out = describeView(v);
        if (op.kind == Op::Kind::Text && !(v >= 0 && dynamic_cast<const Button*>(rec(v).view)))
            out += " \"" + shortened(op.text.text()) + "\"";
        if (op.kind == Op::Kind::Picture) out += " (picture)";
        return out;
    }

    void add(LayoutFinding::Kind kind, std::string view, const Rect& rect, std::string detail) {
        LayoutFinding f{kind, std::move(view), rect, std::move(detail)};
        if (std::find(found_.begin(), found_.end(), f) == found_.end()) found_.push_back(std::move(f));
    }

    const Recorder& r_;
    const DrawnScreen* screen_;
    std::vector<Rect> marks_;
    std::vector<State> state_;
    std::vector<LayoutFinding> found_;
};

}  // namespace

const char* LayoutFinding::kindName(Kind kind) {
    switch (kind) {
    case Kind::Cut: return "cut";
    case Kind::Clash: return "clash";
    case Kind::Covered: return "covered";
    case Kind::Unreadable: return "unreadable";
    case Kind::Outside: return "outside";
    }
    return "?";
}

std::string LayoutFinding::describe() const {
    return std::string(kindName(kind)) + ": " + view + " at " + rectText(rect) + ": " + detail;
}

double LayoutCheck::contrast(const Color& a, const Color& b) {
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::vector<LayoutFinding> LayoutCheck::check(const std::vector<std::shared_ptr<Window>>& windows,
                                              const DrawnScreen* screen, const ViewController* visible) {
    Recorder recorder;
    for (auto& w : windows)
        if (w && !w->isHidden()) recorder.drawWindow(*w);
    return Reading(recorder, screen).findings(visible);
}

}  // namespace kit
