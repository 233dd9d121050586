/*
 * Runs a stack of swipeable cards against a scripted deck, first with throws from code and then
 * with real touches. The deck is both data source and delegate: it hands out tagged views and
 * writes each callback into a log that the tests compare. Setting the data source fills the stack,
 * so the fixture leaves that step to each test. A throw changes the held cards at once, but the
 * view leaves only as time advances, so the checks on subviews come after advance().
 */
#include "platform/ui/CardStackView.h"

#include <gtest/gtest.h>

#include "platform/ui/Window.h"
#include "tests/platform/ui/TouchScript.h"
#include "tests/platform/ui/UiFixtures.h"

namespace kit {
namespace {

struct Deck : CardStackViewDataSource, CardStackViewDelegate {
    // The total number of cards that may ever be dealt, not the number left. Raising it later
    // makes the deck deliver again.
    int available = 5;
    int asked = 0, dealt = 0;
    std::vector<std::string> events;
    ViewPtr nextViewForCardStack(CardStackView&) override {
        // Counts the refused requests too, so a test can see how often the stack asks and not just
        // what it got.
        ++asked;
        if (dealt >= available) return nullptr;
        auto card = View::create();
        card->setTag(4000 + dealt++);
        return card;
    }
    void didSwipeView(CardStackView&, const ViewPtr& v, CardDirection d) override {
        // Indexed by the numeric value of the direction, which is a single bit: right 1, left 2,
        // up 4, down 8. The empty entries fill the values in between.
        static const char* names[] = {"", "right", "left", "", "up", "", "", "", "down"};
        events.push_back("swipe " + std::to_string(v->tag()) + " " + names[unsigned(d)]);
    }
    void didStartSwipingView(CardStackView&, const ViewPtr& v, Point) override {
        events.push_back("start " + std::to_string(v->tag()));
    }
    void didCancelSwipe(CardStackView&, const ViewPtr& v) override { events.push_back("cancel " + std::to_string(v->tag())); }
    void didEndSwipingView(CardStackView&, const ViewPtr& v, Point) override {
        events.push_back("end " + std::to_string(v->tag()));
    }
};

class CardStackViewTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        deck = std::make_shared<Deck>();
        stack = CardStackView::make({20, 100, 300, 400});
        stack->delegate = deck;
        window->addSubview(stack);
    }
    void TearDown() override {
        stack.reset();
        WindowTest::TearDown();
    }
    // Tags of the held cards with the top one first.
    std::vector<int> tags() {
        std::vector<int> out;
        for (auto& v : stack->activeViews()) out.push_back(v->tag());
        return out;
    }

    std::shared_ptr<Deck> deck;
    CardStackViewPtr stack;
};

TEST_F(CardStackViewTest, HoldsThreeCardsAndThrowsFromCodeWithoutDragEvents) {
    stack->setDataSource(deck);
    EXPECT_EQ(tags(), (std::vector<int>{4000, 4001, 4002}));
    // The frame is in the stack's own coordinates, so the origin is zero although the stack sits
    // at (20, 100).
    EXPECT_EQ(stack->topView()->frame(), Rect(0, 0, 300, 400));  // framed like the stack
    EXPECT_EQ(stack->subviews().back(), stack->topView());       // the top card in front

    stack->swipeTopViewToRight();
    stack->swipeTopViewToDown();
    // Only the swipe is reported; the start and end callbacks belong to drags.
    EXPECT_EQ(deck->events, (std::vector<std::string>{"swipe 4000 right", "swipe 4001 down"}));
    EXPECT_EQ(tags(), (std::vector<int>{4002, 4003, 4004}));
    advance(1);
    EXPECT_EQ(stack->subviews().size(), 3u);  // thrown cards leave once off screen

    stack->swipeTopViewToLeft();
    EXPECT_EQ(tags(), (std::vector<int>{4003, 4004}));  // the data source had no more
    // Remembers the count after the deck has run dry. The next load needs one card to get back to
    // three, so exactly one more request is allowed.
    int asked = deck->asked;
    deck->available = 6;
    stack->loadViewsIfNeeded();
    EXPECT_EQ(deck->asked, asked + 1);  // until three are held
    EXPECT_EQ(tags(), (std::vector<int>{4003, 4004, 4005}));

    stack->discardAllViews();
    // The held cards are dropped at once, while their views need the time below to leave.
    EXPECT_TRUE(stack->activeViews().empty());
    advance(1);
    EXPECT_TRUE(stack->subviews().empty());
    stack->swipeTopViewToUp();  // nothing to throw
    // Still the three throws from above: neither the discard nor the swipe on an empty stack
    // reports anything.
    EXPECT_EQ(deck->events.size(), 3u);
}

TEST_F(CardStackViewTest, DragThrowsOrSnapsBackAndReportsTheDecisionBeforeTheEnd) {
    stack->setDataSource(deck);
    test::TouchScript touches(window);
    // Starts at the centre of the stack in window coordinates. About 32 points in half a second is
    // neither far nor fast enough to throw.
    touches.drag({170, 300}, {200, 310}, 0.5);  // a little and slowly: back into place
    EXPECT_EQ(deck->events, (std::vector<std::string>{"start 4000", "cancel 4000", "end 4000"}));
    advance(1);
    EXPECT_EQ(stack->topView()->transform(), AffineTransform::identity());
    EXPECT_EQ(stack->topView()->tag(), 4000);

    deck->events.clear();
    // 130 points to the left are enough by distance, though the drag takes half a second.
    touches.drag({170, 300}, {40, 300}, 0.5);  // far to the left
    EXPECT_EQ(deck->events, (std::vector<std::string>{"start 4000", "swipe 4000 left", "end 4000"}));
    EXPECT_EQ(stack->topView()->tag(), 4001);

    deck->events.clear();
    // Only 50 points, but in 0.05 seconds, about 1000 points per second: speed alone can decide.
    // No time is advanced after the previous throw, so the new top card must take touches right
    // away.
    touches.drag({170, 300}, {170, 250}, 0.05);  // short but fast upwards
    EXPECT_EQ(deck->events, (std::vector<std::string>{"start 4001", "swipe 4001 up", "end 4001"}));
}

TEST(CardDirections, FollowTheSwipeRecognisersDirections) {
    EXPECT_EQ(cardDirectionFromSwipe(SwipeDirection::Right), CardDirection::Right);
    EXPECT_EQ(cardDirectionFromSwipe(SwipeDirection::Left), CardDirection::Left);
    EXPECT_EQ(cardDirectionFromSwipe(SwipeDirection::Up), CardDirection::Up);
    EXPECT_EQ(cardDirectionFromSwipe(SwipeDirection::Down), CardDirection::Down);
}

}  // namespace
}  // namespace kit
