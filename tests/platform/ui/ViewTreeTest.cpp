// The view tree: hierarchy operations, ownership, geometry, autoresizing, layout passes,
// hit testing and the drawing walk.

#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/RecordingCanvas.h"
#include "tests/support/UiDriver.h"

namespace kit {
namespace {

// Builds small view trees by hand and checks what each operation leaves behind: child order,
// frames, ownership, the view hit and the operations drawn. Views are told apart by number, which
// lets an order of children be compared as a plain list, back to front. Most cases need only a
// bare tree, while those on deferred layout and focus make their own driver for its window and its
// turns of the run loop. Expected rectangles follow from the frames set in the same case, so a
// changed frame means working them out again.
class ViewTree : public test::UiTest {};

std::vector<int> tags(const ViewPtr& v) {
    std::vector<int> out;
    for (auto& s : v->subviews()) out.push_back(s->tag());
    return out;
}

ViewPtr tagged(int tag, Rect frame = {0, 0, 10, 10}) {
    auto v = View::create(frame);
    v->setTag(tag);
    return v;
}

TEST_F(ViewTree, OrderingOperations) {
    auto root = View::create({0, 0, 100, 100});
    auto a = tagged(1), b = tagged(2), c = tagged(3), d = tagged(4);
    root->addSubview(a);
    root->addSubview(b);
    root->insertSubview(c, 0);
    EXPECT_EQ(tags(root), (std::vector<int>{3, 1, 2}));
    root->insertSubview(d, 1);
    EXPECT_EQ(tags(root), (std::vector<int>{3, 4, 1, 2}));
    root->bringSubviewToFront(c);
    EXPECT_EQ(tags(root), (std::vector<int>{4, 1, 2, 3}));
    root->sendSubviewToBack(b);
    EXPECT_EQ(tags(root), (std::vector<int>{2, 4, 1, 3}));
    // A view that is already a child is moved, not added twice: `b` leaves the back and lands
    // directly in front of `a`, turning 2, 4, 1, 3 into 4, 1, 2, 3.
    root->insertSubviewAbove(b, a);
    EXPECT_EQ(tags(root), (std::vector<int>{4, 1, 2, 3}));
    root->insertSubviewBelow(c, d);
    EXPECT_EQ(tags(root), (std::vector<int>{3, 4, 1, 2}));
    root->insertSubview(tagged(5), 99);  // past the end: appended
    EXPECT_EQ(tags(root).back(), 5);
    a->removeFromSuperview();
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_EQ(tags(root), (std::vector<int>{3, 4, 2, 5}));
}

TEST_F(ViewTree, ReparentingMovesAndCyclesAreRefused) {
    auto p1 = View::create(), p2 = View::create(), child = View::create();
    p1->addSubview(child);
    p2->addSubview(child);
    EXPECT_TRUE(p1->subviews().empty());
    EXPECT_EQ(child->superview(), p2);
    // Subviews are held strongly, so accepting this would make two views own each other and never
    // be freed, and a walk down the tree would never end. The refused call still detaches nothing
    // from `child`, which had no subviews.
    child->addSubview(p2);  // p2 is an ancestor of child
    EXPECT_EQ(p2->superview(), nullptr);
    EXPECT_TRUE(child->subviews().empty());
    child->addSubview(child);
    EXPECT_TRUE(child->subviews().empty());
}

TEST_F(ViewTree, SuperviewIsWeakAndSubviewsAreStrong) {
    std::weak_ptr<View> weakChild;
    auto child = View::create();
    {
        auto parent = View::create();
        parent->addSubview(child);
        auto grandChild = View::create();
        child->addSubview(grandChild);
        // Watches the grandchild, not `child`. After the block its only owner is the subview list
        // of `child`, so it lives exactly as long as that view does.
        weakChild = grandChild;
    }
    EXPECT_EQ(child->superview(), nullptr);  // the parent is gone
    EXPECT_FALSE(weakChild.expired());       // held by child
    child.reset();
    EXPECT_TRUE(weakChild.expired());
}

TEST_F(ViewTree, ViewWithTagSearchesDepthFirstIncludingSelf) {
    auto root = tagged(7);
    auto a = tagged(1), b = tagged(2), deep = tagged(2);
    root->addSubview(a);
    a->addSubview(deep);
    root->addSubview(b);
    EXPECT_EQ(root->viewWithTag(7), root);
    // Both `deep` and `b` carry tag 2. The search goes down through `a` before it reaches its
    // sibling `b`, so the deeper view is found first.
    EXPECT_EQ(root->viewWithTag(2), deep);
    EXPECT_EQ(root->viewWithTag(99), nullptr);
}

TEST_F(ViewTree, FrameBoundsCenterAndConversions) {
    auto root = View::create({0, 0, 300, 300});
    auto a = View::create({10, 20, 100, 100});
    auto b = View::create({5, 5, 50, 50});
    root->addSubview(a);
    a->addSubview(b);
    EXPECT_EQ(a->center(), (Point{60, 70}));
    EXPECT_EQ(b->convertPointTo({0, 0}, root.get()), (Point{15, 25}));
    EXPECT_EQ(root->convertPointTo({15, 25}, b.get()), (Point{0, 0}));
    // With no target view the result is in the coordinates of the top of the tree, which here
    // match those of `root`.
    EXPECT_EQ(b->convertRectTo(b->bounds(), nullptr), (Rect{15, 25, 50, 50}));
    // Bounds origin shifts the content (scrolling).
    a->setBounds({0, 10, 100, 100});
    // Content moves against the bounds origin: y was 20 + 5 = 25 and becomes 25 - 10 = 15.
    EXPECT_EQ(b->convertPointTo({0, 0}, root.get()), (Point{15, 15}));
    // A scale transform about the centre.
    a->setBounds({0, 0, 100, 100});
    a->setTransform(AffineTransform::scale(2, 2));
    // The centre stays at (60, 70) while the size doubles to 200, so the frame starts at 60 - 100
    // = -40 and 70 - 100 = -30. The bounds keep the unscaled size.
    EXPECT_EQ(a->frame(), (Rect{-40, -30, 200, 200}));
    EXPECT_EQ(a->center(), (Point{60, 70}));
    EXPECT_EQ(a->bounds().size, (Size{100, 100}));
    Point p = b->convertPointTo({0, 0}, root.get());
    // The corner of `b` lies 45 left of and above the centre of `a`; doubled that is 90, giving 60
    // - 90 = -30 and 70 - 90 = -20.
    EXPECT_NEAR(p.x, -30, 1e-9);
    EXPECT_NEAR(p.y, -20, 1e-9);
}

TEST_F(ViewTree, AutoresizingFollowsTheSuperviewSize) {
    auto root = View::create({0, 0, 100, 100});
    auto fill = View::create({0, 0, 100, 100});
    fill->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    auto topBar = View::create({0, 0, 100, 66});
    topBar->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleBottomMargin);
    auto corner = View::create({80, 80, 20, 20});
    corner->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleTopMargin);
    auto fixed = View::create({10, 10, 20, 20});
    for (auto& v : {fill, topBar, corner, fixed}) root->addSubview(v);
    // The superview grows by 100 across and 200 down, and each flexible part takes up the change.
    // `corner` has flexible left and top margins, so it moves from 80 to 180 and from 80 to 280 at
    // its old size; `topBar` keeps its height because its bottom margin gives way.
    root->setFrame({0, 0, 200, 300});
    EXPECT_EQ(fill->frame(), (Rect{0, 0, 200, 300}));
    EXPECT_EQ(topBar->frame(), (Rect{0, 0, 200, 66}));
    EXPECT_EQ(corner->frame(), (Rect{180, 280, 20, 20}));
    EXPECT_EQ(fixed->frame(), (Rect{10, 10, 20, 20}));
}

// Counts layout passes and does nothing else in them, so each call to `layoutSubviews` shows as
// exactly one step.
class CountingView : public View {
public:
    int layouts = 0;
    void layoutSubviews() override { ++layouts; }
};

TEST_F(ViewTree, LayoutRunsOncePerPassAfterChanges) {
    test::UiDriver ui;
    auto v = View::create<CountingView>({0, 0, 10, 10});
    ui.window()->addSubview(v);
    ui.runUntilIdle();
    // The first passes may lay the view out more than once, so later counts are taken relative to
    // this one.
    int base = v->layouts;
    EXPECT_GE(base, 1);
    v->setNeedsLayout();
    v->setNeedsLayout();
    EXPECT_EQ(v->layouts, base);  // deferred to the next turn
    ui.runUntilIdle();
    EXPECT_EQ(v->layouts, base + 1);
    v->setFrame({0, 0, 20, 20});  // a size change marks it
    // Runs the pending layout at once, without waiting for a turn of the run loop.
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, base + 2);
    v->setFrame({5, 5, 20, 20});  // a move does not
    ui.runUntilIdle();
    EXPECT_EQ(v->layouts, base + 2);
}

TEST_F(ViewTree, HitTestingSkipsHiddenTransparentAndNonInteractiveViews) {
    auto root = View::create({0, 0, 200, 200});
    auto under = tagged(1, {0, 0, 100, 100});
    auto over = tagged(2, {0, 0, 100, 100});
    root->addSubview(under);
    root->addSubview(over);
    struct Case {
        const char* name;
        std::function<void()> setup;
        // The root has no tag of its own here, so -1 stands for it in the comparison below.
        int want;  // tag of the view hit, -1 for the root
    } cases[] = {
        {"front-most wins", [] {}, 2},
        {"hidden", [&] { over->setHidden(true); }, 1},
        {"alpha below 0.01", [&] { over->setAlpha(0.005); }, 1},
        {"alpha 0.02 still hit", [&] { over->setAlpha(0.02); }, 2},
        {"interaction off", [&] { over->setUserInteractionEnabled(false); }, 1},
        {"both off", [&] {
             over->setHidden(true);
             under->setUserInteractionEnabled(false);
         }, -1},
    };
    for (auto& c : cases) {
        // Undoes whatever the previous case set, so that the cases do not depend on their order.
        // `under` is never hidden or faded, so only its interaction flag needs restoring.
        over->setHidden(false);
        over->setAlpha(1);
        over->setUserInteractionEnabled(true);
        under->setUserInteractionEnabled(true);
        c.setup();
        auto hit = root->hitTest({50, 50});
        // Stops here on a miss, because the next line reads the tag through `hit`.
        ASSERT_NE(hit, nullptr) << c.name;
        EXPECT_EQ(hit == root ? -1 : hit->tag(), c.want) << c.name;
    }
}

TEST_F(ViewTree, ChildrenOutsideTheirParentAndDisabledParentsAreNotHit) {
    auto root = View::create({0, 0, 200, 200});
    auto parent = tagged(1, {0, 0, 50, 50});
    auto child = tagged(2, {60, 60, 20, 20});  // outside the parent's bounds
    root->addSubview(parent);
    parent->addSubview(child);
    // The point is inside the child's frame, but a parent that does not contain it is never
    // searched further. Growing the parent to 100 by 100 brings the same point within reach.
    EXPECT_EQ(root->hitTest({65, 65}), root);
    parent->setFrame({0, 0, 100, 100});
    EXPECT_EQ(root->hitTest({65, 65}), child);
    parent->setUserInteractionEnabled(false);  // takes its subtree with it
    EXPECT_EQ(root->hitTest({65, 65}), root);
    EXPECT_EQ(root->hitTest({500, 5}), nullptr);
}

TEST_F(ViewTree, RenderWalksVisibleViewsWithTheirStyle) {
    auto root = View::create({0, 0, 100, 100});
    root->setBackgroundColor(Color::white());
    auto box = View::create({10, 10, 50, 50});
    box->setBackgroundColor(Color::red());
    box->setAlpha(0.5);
    box->layer().cornerRadius = 8;
    box->layer().maskedCorners = Corner::TopLeft | Corner::TopRight;
    box->layer().borderWidth = 1;
    box->setClipsToBounds(true);
    auto label = Label::make("你好");
    label->setFrame({5, 5, 40, 20});
    box->addSubview(label);
    auto hidden = Label::make("hidden");
    hidden->setHidden(true);
    root->addSubview(box);
    root->addSubview(hidden);
    // The radius applies only to the masked corners, so the bottom two stay square.
    EXPECT_EQ(box->layer().cornerRadii(), (CornerRadii{8, 8, 0, 0}));

    test::RecordingCanvas canvas;
    root->render(canvas);
    std::vector<std::string> kinds;
    for (auto& op : canvas.ops) kinds.push_back(op.kind);
    // In order: the root's background, the clip and layer that open the box's translucent group,
    // the box's background, its clip for subviews, the label's text, and the border last, over the
    // content. The hidden label leaves no trace.
    EXPECT_EQ(kinds, (std::vector<std::string>{"fill", "clip", "layer", "fill", "clip", "text", "stroke"}));
    // The translucent box's group holds its own pixels (and a margin), not the window's.
    EXPECT_EQ(canvas.ops[1].rect, (Rect{8, 8, 54, 54}));
    EXPECT_EQ(canvas.ops[2].alpha, 0.5);
    EXPECT_EQ(canvas.ops[3].rect, (Rect{10, 10, 50, 50}));
    EXPECT_EQ(canvas.texts(), std::vector<std::string>{"你好"});
    EXPECT_EQ(canvas.ops[5].rect.x(), 15);
}

// A translucent view's group is clipped to what it may draw: its subviews beyond its
// bounds too unless it clips them, as the values an animation shows place it.
TEST_F(ViewTree, ATranslucentViewsGroupHoldsWhatItDraws) {
    struct Case {
        bool clips;
        Rect group;
    };
    // The button spans 10 to 60 and its subview 40 to 80 across. Unclipped, the group must cover
    // 10 to 80, which is 70 plus a margin of 2 on both sides, or 74; clipped, it is 50 + 4 = 54.
    for (const Case& c : {Case{false, {8, 8, 74, 54}}, Case{true, {8, 8, 54, 54}}}) {
        auto root = View::create({0, 0, 375, 667});
        auto button = View::create({10, 10, 50, 50});
        button->setAlpha(0.4);
        button->setClipsToBounds(c.clips);
        auto beyond = View::create({30, 20, 40, 10});  // reaches 20 points past the right edge
        beyond->setBackgroundColor(Color::red());
        button->addSubview(beyond);
        root->addSubview(button);
        test::RecordingCanvas canvas;
        root->render(canvas);
        size_t layer = 0;
        while (layer < canvas.ops.size() && canvas.ops[layer].kind != "layer") ++layer;
        ASSERT_LT(layer, canvas.ops.size());
        // Keeps `layer - 1` below from wrapping round, as the index is unsigned.
        ASSERT_GT(layer, 0u);
        EXPECT_EQ(canvas.ops[layer - 1].kind, "clip") << c.clips;
        EXPECT_EQ(canvas.ops[layer - 1].rect, c.group) << c.clips;
    }
}

TEST_F(ViewTree, RemovingAFocusedFieldsAncestorResignsIt) {
    test::UiDriver ui;
    auto container = View::create({0, 0, 200, 200});
    auto field = TextField::make({0, 0, 100, 30});
    container->addSubview(field);
    ui.window()->addSubview(container);
    ASSERT_TRUE(field->becomeFirstResponder());
    // Only the container is detached and the field remains its child, so the removal has to look
    // for the focused view throughout the subtree it takes away.
    container->removeFromSuperview();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(field->isEditing());
}

}  // namespace
}  // namespace kit
