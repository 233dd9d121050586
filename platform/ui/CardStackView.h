#pragma once
// A stack of up to three swipeable cards. The data source hands out the next card when
// asked: when it is set, after each throw and on loadViewsIfNeeded, until three cards
// are held or it gives none. Each card takes the stack's bounds; the newest lies at the
// back. Dragging the top card moves it with the finger; let go far enough (or fast
// enough) it is thrown off in the direction of the drag, otherwise it snaps back. Cards
// can also be thrown from code; such throws raise no drag events.
//
// The delegate hears, for a drag: did-start, swiping (each move), then at the end the
// decision (did-swipe with the direction, or did-cancel), then did-end.

#include <memory>
#include <vector>

#include "platform/ui/Gestures.h"
#include "platform/ui/View.h"

namespace kit {

class CardStackView;

// The same values as the swipe recogniser's directions.
enum class CardDirection : unsigned { Right = 1, Left = 2, Up = 4, Down = 8 };

// The first direction set in a swipe recogniser's direction mask (right when none).
CardDirection cardDirectionFromSwipe(unsigned swipeDirection);

class CardStackViewDataSource {
public:
    virtual ~CardStackViewDataSource() = default;
    // The next card, or null when there is none now.
    virtual ViewPtr nextViewForCardStack(CardStackView& stack) = 0;
};

class CardStackViewDelegate {
public:
    virtual ~CardStackViewDelegate() = default;
    virtual void didSwipeView(CardStackView& stack, const ViewPtr& view, CardDirection direction) {}
    virtual void didStartSwipingView(CardStackView& stack, const ViewPtr& view, Point location) {}
    virtual void swipingView(CardStackView& stack, const ViewPtr& view, Point location, Point translation) {}
    virtual void didCancelSwipe(CardStackView& stack, const ViewPtr& view) {}
    virtual void didEndSwipingView(CardStackView& stack, const ViewPtr& view, Point location) {}
};

class CardStackView : public View {
public:
    static constexpr int kMaxCards = 3;
    static constexpr double kThrowDuration = 0.3;

    std::string className() const override { return "CardStackView"; }
    static std::shared_ptr<CardStackView> make(const Rect& frame = {});
    void initWithFrame(const Rect& frame) override;

    // Setting the data source loads cards at once.
    void setDataSource(const std::weak_ptr<CardStackViewDataSource>& dataSource);
    std::weak_ptr<CardStackViewDelegate> delegate;
    // A drag past this share of the width (height, vertically) throws the card...
    double relativeDisplacementThreshold = 0.25;
    // ... as does letting go faster than this (points per second).
    double escapeVelocityThreshold = 750;

    // Asks the data source until three cards are held or it gives none.
    void loadViewsIfNeeded();
    // Drops every card held (the data source is not asked).
    void discardAllViews();
    void swipeTopView(CardDirection direction);
    void swipeTopViewToLeft() { swipeTopView(CardDirection::Left); }
    void swipeTopViewToRight() { swipeTopView(CardDirection::Right); }
    void swipeTopViewToUp() { swipeTopView(CardDirection::Up); }
    void swipeTopViewToDown() { swipeTopView(CardDirection::Down); }

    ViewPtr topView() const { return cards_.empty() ? nullptr : cards_.front(); }
    // The cards held, the top one first.
    const std::vector<ViewPtr>& activeViews() const { return cards_; }

    void layoutSubviews() override;

private:
    void onPan(PanGestureRecognizer& pan);
    void throwCard(const ViewPtr& card, CardDirection direction);
    void snapBack(const ViewPtr& card);

    std::weak_ptr<CardStackViewDataSource> dataSource_;
    std::vector<ViewPtr> cards_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    ViewPtr dragged_;
    bool loading_ = false;
};

using CardStackViewPtr = std::shared_ptr<CardStackView>;

}  // namespace kit
