// Controls driven by real touches: target-action, states, value controls.

#include <gtest/gtest.h>

#include "platform/ui/AttributedLabel.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/GestureRecognizer.h"
#include "tests/platform/ui/UiFixtures.h"

namespace kit {
namespace {

class Screen1 : public ViewController {
public:
    std::vector<std::string> log;
    // A missing sender is logged as -1 instead of being followed.
    void tapped(Button* sender) { log.push_back("tap " + std::to_string(sender ? sender->tag() : -1)); }
    void plain() { log.push_back("plain"); }
};

class Controls : public test::ScreenTest<Screen1> {};

TEST_F(Controls, ButtonSendsTouchUpInsideToItsTarget) {
    auto b = Button::make(ButtonType::Custom, {20, 100, 100, 40});
    b->setTitle("确定");
    b->setTag(3001);
    b->addTarget(screen, &Screen1::tapped, ControlEvent::TouchUpInside);
    b->addTarget(screen, &Screen1::plain, ControlEvent::TouchDown);
    root->addSubview(b);
    ASSERT_TRUE(ui->tapText("确定"));
    // The log keeps the order of the touch: the action for touch down comes before the one for
    // touch up.
    EXPECT_EQ(screen->log, (std::vector<std::string>{"plain", "tap 3001"}));
    EXPECT_FALSE(b->isHighlighted());
}

TEST_F(Controls, DisabledHiddenAndCoveredButtonsCannotBeTapped) {
    int taps = 0;
    auto b = Button::make(ButtonType::Custom, {20, 100, 100, 40});
    b->setTitle("go");
    b->addAction([&](Control&) { ++taps; }, ControlEvent::TouchUpInside);
    root->addSubview(b);

    b->setEnabled(false);
    // Touches the centre of the button by position, so the disabled state alone has to stop the
    // action.
    ui->tapAt({70, 120});
    EXPECT_EQ(taps, 0);
    b->setEnabled(true);

    b->setHidden(true);
    // tap() returns false when the touch would not reach the view, here because it is hidden.
    EXPECT_FALSE(ui->tap(b));
    b->setHidden(false);

    // Added after the button and therefore in front of it, covering its whole frame.
    auto cover = View::create({0, 90, 200, 60});  // takes touches over the button
    root->addSubview(cover);
    EXPECT_FALSE(ui->tap(b));
    cover->setUserInteractionEnabled(false);  // now touches pass through
    EXPECT_TRUE(ui->tap(b));
    // Of all the attempts above only the last one got through.
    EXPECT_EQ(taps, 1);
}

TEST_F(Controls, DragOutsideGivesDragExitAndTouchUpOutside) {
    std::vector<std::string> events;
    auto b = Button::make(ButtonType::Custom, {100, 100, 50, 50});
    b->addAction([&](Control&) { events.push_back("exit"); }, ControlEvent::TouchDragExit);
    b->addAction([&](Control&) { events.push_back("enter"); }, ControlEvent::TouchDragEnter);
    b->addAction([&](Control&) { events.push_back("inside"); }, ControlEvent::TouchUpInside);
    b->addAction([&](Control&) { events.push_back("outside"); }, ControlEvent::TouchUpOutside);
    root->addSubview(b);
    // Ends 250 points below the button. Leaving it gives the exit once, and lifting there gives
    // the outside event instead of the inside one.
    ui->drag({125, 125}, {125, 400});  // far beyond the touch slop
    EXPECT_EQ(events, (std::vector<std::string>{"exit", "outside"}));
    events.clear();
    // Ends 10 points past the right edge at 150. That still counts as inside, so no exit is
    // reported either.
    ui->drag({125, 125}, {160, 125});  // within the slop: still inside
    EXPECT_EQ(events, (std::vector<std::string>{"inside"}));
}

TEST_F(Controls, TargetsAreWeakAndCanBeRemoved) {
    auto b = Button::make(ButtonType::Custom, {0, 100, 100, 40});
    root->addSubview(b);
    auto other = std::make_shared<Screen1>();
    std::weak_ptr<Screen1> gone = other;
    b->addTarget(other, &Screen1::plain, ControlEvent::TouchUpInside);
    b->addTarget(screen, &Screen1::plain, ControlEvent::TouchUpInside);
    other.reset();
    EXPECT_TRUE(gone.expired());  // the button does not keep its target
    // The entry of the target that has gone no longer counts; only the one for the screen is left.
    EXPECT_EQ(b->actionCount(ControlEvent::TouchUpInside), 1u);
    b->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(screen->log.size(), 1u);
    // Removes by target, so the second send finds nothing to call and the log stays at one line.
    b->removeTarget(screen.get());
    b->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(screen->log.size(), 1u);
}

TEST_F(Controls, ButtonStateValuesFallBackToNormal) {
    auto b = Button::make();
    b->setTitle("关注");
    b->setTitle("已关注", ControlState::Selected);
    b->setTitleColor(Color::red(), ControlState::Normal);
    b->setTitleColor(Color::gray(), ControlState::Disabled);
    EXPECT_EQ(b->currentTitle(), "关注");
    b->setSelected(true);
    EXPECT_EQ(b->currentTitle(), "已关注");
    EXPECT_EQ(b->titleLabel()->text(), "已关注");
    // No colour was set for the selected state, so the normal one is used. Title and colour fall
    // back independently of each other.
    EXPECT_EQ(b->currentTitleColor(), Color::red());
    b->setHighlighted(true);  // selected|highlighted falls back to selected
    EXPECT_EQ(b->currentTitle(), "已关注");
    b->setSelected(false);
    b->setHighlighted(false);
    b->setEnabled(false);
    EXPECT_EQ(b->currentTitleColor(), Color::gray());
    // Disabled has a colour of its own but no title, so the title comes from normal.
    EXPECT_EQ(b->currentTitle(), "关注");
    // Clearing the normal title leaves nothing to fall back on, and the result is an empty string.
    b->setTitle(std::nullopt, ControlState::Normal);
    EXPECT_EQ(b->currentTitle(), "");
}

TEST_F(Controls, TapRecognizerOnAnImageViewNeedsUserInteraction) {
    int taps = 0;
    auto iv = ImageView::make();
    iv->setFrame({0, 100, 80, 80});
    iv->setTag(7);
    int seenTag = 0;
    iv->addGestureRecognizer(TapGestureRecognizer::make([&](GestureRecognizer& g) {
        ++taps;
        // The recogniser knows the view it is attached to, so one handler can tell several views
        // apart by tag.
        seenTag = g.view()->tag();
    }));
    root->addSubview(iv);
    ui->tap(iv);  // image views ignore touches by default: the touch goes to the screen
    EXPECT_EQ(taps, 0);
    iv->setUserInteractionEnabled(true);
    EXPECT_TRUE(ui->tap(iv));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(seenTag, 7);
}

TEST_F(Controls, ButtonInsideATappableViewKeepsItsTaps) {
    int viewTaps = 0, buttonTaps = 0;
    auto panel = View::create({0, 100, 300, 200});
    panel->addGestureRecognizer(TapGestureRecognizer::make([&](GestureRecognizer&) { ++viewTaps; }));
    auto b = Button::make(ButtonType::Custom, {10, 10, 80, 40});
    b->addAction([&](Control&) { ++buttonTaps; }, ControlEvent::TouchUpInside);
    panel->addSubview(b);
    root->addSubview(panel);
    // The button lies inside the panel, so both could claim this touch. Only the button's action
    // may run.
    ui->tap(b);
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(viewTaps, 0);
    // Inside the panel but clear of the button, which ends at x = 90 and y = 150 on the screen.
    ui->tapAt({200, 250});
    EXPECT_EQ(viewTaps, 1);
}

TEST_F(Controls, DoubleTapWinsOverSingleTapThatWaitsForIt) {
    std::vector<std::string> seen;
    auto v = View::create({0, 100, 200, 200});
    auto single = TapGestureRecognizer::make([&](GestureRecognizer&) { seen.push_back("single"); });
    // The last argument is the number of taps needed.
    auto dbl = TapGestureRecognizer::make([&](GestureRecognizer&) { seen.push_back("double"); }, 2);
    // Without this the single tap would have no reason to wait, and the first touch of a double
    // tap would already fire it.
    single->requireToFail(dbl);
    v->addGestureRecognizer(single);
    v->addGestureRecognizer(dbl);
    root->addSubview(v);
    ui->tapAt({50, 150});
    EXPECT_TRUE(seen.empty());  // the single tap waits for the double to fail
    ui->advance(0.5);
    EXPECT_EQ(seen, std::vector<std::string>{"single"});
    seen.clear();
    ui->tapAt({50, 150});
    ui->tapAt({50, 150});
    // Waits as long as before, to show that no late single tap follows the double one.
    ui->advance(0.5);
    EXPECT_EQ(seen, std::vector<std::string>{"double"});
}

TEST_F(Controls, SwitchToggleAndValueChangedOnlyFromTouches) {
    int changes = 0;
    auto s = Switch::make({10, 100, 51, 31});
    s->addAction([&](Control&) { ++changes; }, ControlEvent::ValueChanged);
    root->addSubview(s);
    // Setting the value from code sends no event, so code that reacts to the event and sets the
    // switch cannot call itself in a loop.
    s->setOn(true);
    EXPECT_EQ(changes, 0);
    ui->tap(s);
    // The tap toggles the value set above, from on to off.
    EXPECT_FALSE(s->isOn());
    EXPECT_EQ(changes, 1);
}

TEST_F(Controls, SliderFollowsTheDragAndReportsTheEnd) {
    std::vector<double> values;
    int ends = 0;
    auto sl = Slider::make({0, 100, 228, 31});  // track of 200 points beyond the 28-point thumb
    sl->setMinimumValue(0);
    sl->setMaximumValue(10);
    sl->addAction([&](Control& c) { values.push_back(static_cast<Slider&>(c).value()); },
                  ControlEvent::ValueChanged);
    // Both events are needed, because the finger may be lifted beside the slider at the end of a
    // drag.
    sl->addAction([&](Control&) { ++ends; }, ControlEvent::TouchUpInside | ControlEvent::TouchUpOutside);
    root->addSubview(sl);
    // The thumb's centre travels from x = 14 to 214 for values 0 to 10. Moving it by 100 of the
    // 200 points gives 5.
    ui->drag({14, 115}, {114, 115}, 4);
    EXPECT_NEAR(sl->value(), 5, 1e-9);
    ASSERT_FALSE(values.empty());
    EXPECT_NEAR(values.back(), 5, 1e-9);
    EXPECT_EQ(ends, 1);
    // Values from code are clamped to the range on either side, 42 to 10 and -1 to 0.
    sl->setValue(42);
    EXPECT_EQ(sl->value(), 10);
    sl->setValue(-1);
    EXPECT_EQ(sl->value(), 0);
}

TEST_F(Controls, PageControlClampsAndHidesForOnePage) {
    auto pc = PageControl::make({0, 100, 375, 37});
    pc->setHidesForSinglePage(true);
    pc->setNumberOfPages(1);
    EXPECT_TRUE(pc->isHidden());
    pc->setNumberOfPages(4);
    EXPECT_FALSE(pc->isHidden());
    // Pages count from zero, so 9 is clamped to 3, the last of four.
    pc->setCurrentPage(9);
    EXPECT_EQ(pc->currentPage(), 3);
    // Fewer pages pull the current one along, from 3 to 1.
    pc->setNumberOfPages(2);
    EXPECT_EQ(pc->currentPage(), 1);
    int changes = 0;
    pc->addAction([&](Control&) { ++changes; }, ControlEvent::ValueChanged);
    root->addSubview(pc);
    // A tap beside the current dot moves one page in that direction, from 1 to 0.
    ui->tapAt({10, 118});  // left of the current dot
    EXPECT_EQ(pc->currentPage(), 0);
    EXPECT_EQ(changes, 1);
    // There is no page further left, so nothing changes and no event is sent.
    ui->tapAt({10, 118});  // already the first page
    EXPECT_EQ(changes, 1);
}

TEST_F(Controls, SegmentedControlSelectsByTouch) {
    auto seg = SegmentedControl::make({"视频", "用户"}, {0, 100, 200, 30});
    seg->setSelectedSegmentIndex(0);
    int changes = 0;
    seg->addAction([&](Control&) { ++changes; }, ControlEvent::ValueChanged);
    root->addSubview(seg);
    // Two segments share 200 points, so x = 150 falls in the middle of the second.
    ui->tapAt({150, 115});
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    ui->tapAt({150, 115});
    EXPECT_EQ(changes, 1);  // no change, no event
    // An index past the end clears the selection; it is not clamped to the last segment as a page
    // control does with its pages.
    seg->setSelectedSegmentIndex(5);
    EXPECT_EQ(seg->selectedSegmentIndex(), SegmentedControl::kNoSegment);
}

}  // namespace
}  // namespace kit

namespace kit {
namespace {

class LinkLog : public AttributedLabelDelegate {
public:
    std::vector<std::string> urls;
    void didSelectLinkWithURL(AttributedLabel&, const std::string& url) override { urls.push_back(url); }
};

TEST_F(Controls, AttributedLabelReportsTapsOnItsLinksOnly) {
    auto label = AttributedLabel::make("我已阅读用户协议", Font::system(20));
    label->setFrame({0, 100, 375, 40});
    // Left alignment puts character n at n times the character width, which the tap positions
    // below rely on.
    label->setTextAlignment(TextAlignment::Left);
    label->linkAttributes.color = Color::red();
    label->linkAttributes.underline = false;
    // The range covers the last four of the eight characters, "用户协议".
    label->addLinkToURL("", {4, 4});
    auto d = std::make_shared<LinkLog>();
    label->delegate = d;
    root->addSubview(label);
    auto spans = label->effectiveText().spans(label->font(), Color::black());
    // effectiveText() has the link attributes merged in, so the text splits into a plain part and
    // the link.
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[1].color, Color::red());
    EXPECT_FALSE(spans[1].underline);
    double charWidth = measureText("协", label->font()).width;
    // The characters are taken as equally wide, so 5.5 widths hit the middle of the sixth one,
    // within the link. 1.5 widths hit the second one, outside it.
    ui->tapAt({charWidth * 5.5, 120});  // on "户"
    EXPECT_EQ(d->urls, std::vector<std::string>{""});
    ui->tapAt({charWidth * 1.5, 120});  // on "已"
    EXPECT_EQ(d->urls.size(), 1u);
}

}  // namespace
}  // namespace kit
