#pragma once
// A table cell that slides its content to the left under a horizontal swipe and shows
// utility buttons (a title on a colour each) at its right edge. The delegate hears a
// tap on a button, may ask that other open cells close when one is swiped (so one cell
// is open at a time) and may refuse a state. A tap on the content of an open cell
// closes it instead of selecting the row.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Gestures.h"
#include "platform/ui/TableViewCell.h"

namespace kit {

class SwipeableTableViewCell;

struct UtilityButton {
    std::string title;
    Color backgroundColor;
};

enum class SwipeCellState { Center, Left, Right };

class SwipeableTableViewCellDelegate {
public:
    virtual ~SwipeableTableViewCellDelegate() = default;
    virtual void didTriggerRightUtilityButtonWithIndex(SwipeableTableViewCell& cell, int index) {}
    // True: swiping this cell closes the others of its table.
    virtual bool shouldHideUtilityButtonsOnSwipe(SwipeableTableViewCell& cell) { return false; }
    virtual bool canSwipeToState(SwipeableTableViewCell& cell, SwipeCellState state) { return true; }
    virtual void scrollingToState(SwipeableTableViewCell& cell, SwipeCellState state) {}
};

class SwipeableTableViewCell : public TableViewCell {
public:
    static constexpr double kButtonWidth = 80;
    std::string className() const override { return "SwipeableTableViewCell"; }
    void initWithFrame(const Rect& frame) override;

    void setRightUtilityButtons(const std::vector<UtilityButton>& buttons);
    const std::vector<UtilityButton>& rightUtilityButtons() const { return rightButtons_; }
    // The buttons shown (for styling and tests).
    const std::vector<ButtonPtr>& rightUtilityButtonViews() const { return buttonViews_; }
    std::weak_ptr<SwipeableTableViewCellDelegate> delegate;

    SwipeCellState cellState() const { return state_; }
    bool isUtilityButtonsHidden() const { return state_ == SwipeCellState::Center; }
    void showRightUtilityButtons(bool animated);
    void hideUtilityButtons(bool animated);
    // How far the content is slid to the left.
    double revealedWidth() const { return offset_; }

    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    double buttonsWidth() const { return kButtonWidth * double(rightButtons_.size()); }
    void setOffset(double offset, bool animated);
    void moveTo(SwipeCellState state, bool animated);
    void onPan(PanGestureRecognizer& pan);
    void closeOtherCells();

    std::vector<UtilityButton> rightButtons_;
    std::vector<ButtonPtr> buttonViews_;
    ViewPtr buttonsContainer_;
    SwipeCellState state_ = SwipeCellState::Center;
    double offset_ = 0, panStart_ = 0;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<TapGestureRecognizer> tapToClose_;
    std::shared_ptr<GestureRecognizerDelegate> panDelegate_;
};

using SwipeableTableViewCellPtr = std::shared_ptr<SwipeableTableViewCell>;

}  // namespace kit
