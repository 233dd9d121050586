#pragma once
// Pull-to-refresh header and load-more footers for scroll views (tables and grids).
// Install them with ScrollView::setRefreshHeader / setRefreshFooter; installing another
// replaces (and removes) the previous one, installing null removes it.
//
// - RefreshHeader: pulled down past its height and released, or beginRefreshing() from
//   code, it starts refreshing: it stays in view (the top inset grows by its height) and
//   runs its action at once. endRefreshing() puts it away.
// - RefreshAutoFooter: sits below the content and starts by itself when it comes fully
//   into view (scrolled to the end), when pulled up over content shorter than the view,
//   when tapped, or from code.
// - RefreshBackFooter: appears when the content is pulled up past its end; released
//   past its height it starts refreshing.
// Footers also have the no-more-data state (endRefreshingWithNoMoreData, the same as
// noticeNoMoreData) in which they never start by themselves, until resetNoMoreData().
// A hidden footer takes no room and never starts by itself.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace kit {

enum class RefreshState { Idle = 1, Pulling, Refreshing, WillRefresh, NoMoreData };

class RefreshComponent : public View, public ScrollViewObserver {
public:
    using Action = std::function<void()>;
    std::string className() const override { return "RefreshComponent"; }
    void initWithFrame(const Rect& frame) override;

    // The action run when refreshing begins (capture the owner weakly).
    Action refreshingAction;

    RefreshState state() const { return state_; }
    bool isRefreshing() const { return state_ == RefreshState::Refreshing || state_ == RefreshState::WillRefresh; }
    // Starts refreshing and runs the action at once.
    virtual void beginRefreshing();
    virtual void endRefreshing();
    // How many times the action ran.
    int refreshCount() const { return refreshCount_; }

    // The text shown in a state (each kind has its own defaults).
    void setTitle(const std::string& title, RefreshState state);
    std::string titleForState(RefreshState state) const;
    LabelPtr stateLabel() const { return label_; }

    std::shared_ptr<ScrollView> scrollView() const { return scroll_.lock(); }

    // ---- for the scroll view ----
    void attachToScrollView(ScrollView& scrollView);
    void detachFromScrollView();
    // Places the control in the scroll view's content coordinates.
    virtual void placeInScrollView() = 0;
    void layoutSubviews() override;

protected:
    void setState(RefreshState state);
    virtual void stateDidChange(RefreshState old) {}
    void runAction();
    // Grows (or shrinks) one inset edge of the scroll view, remembering the change.
    void setTopInsetDelta(double delta);
    void setBottomInsetDelta(double delta);
    double topInsetDelta() const { return topDelta_; }
    double bottomInsetDelta() const { return bottomDelta_; }
    // The scroll view's insets without this control's own change.
    EdgeInsets originalInset() const;

    std::map<RefreshState, std::string> titles_;

private:
    RefreshState state_ = RefreshState::Idle;
    std::weak_ptr<ScrollView> scroll_;
    LabelPtr label_;
    double topDelta_ = 0, bottomDelta_ = 0;
    int refreshCount_ = 0;
};

class RefreshHeader : public RefreshComponent {
public:
    static constexpr double kHeight = 54;
    std::string className() const override { return "RefreshHeader"; }
    static std::shared_ptr<RefreshHeader> make(Action action);
    void initWithFrame(const Rect& frame) override;

    void beginRefreshing() override;
    void endRefreshing() override;
    void placeInScrollView() override;

    void scrollViewContentOffsetDidChange(ScrollView& scrollView) override;
    void scrollViewPanStateDidChange(ScrollView& scrollView, GestureRecognizer::State state) override;
};

class RefreshFooter : public RefreshComponent {
public:
    static constexpr double kHeight = 44;
    std::string className() const override { return "RefreshFooter"; }

    // Stops refreshing and shows that nothing more comes.
    void endRefreshingWithNoMoreData();
    void noticeNoMoreData() { endRefreshingWithNoMoreData(); }
    // Back to idle from the no-more-data state.
    void resetNoMoreData();
    bool isNoMoreData() const { return state() == RefreshState::NoMoreData; }
};

class RefreshAutoFooter : public RefreshFooter {
public:
    std::string className() const override { return "RefreshAutoFooter"; }
    static std::shared_ptr<RefreshAutoFooter> make(Action action);
    void initWithFrame(const Rect& frame) override;

    bool automaticallyRefresh = true;
    // 1: starts when the whole footer is in view; 0.5: when half of it is.
    double triggerAutomaticallyRefreshPercent = 1.0;

    void setHidden(bool hidden) override;
    void placeInScrollView() override;
    void touchesEnded(const Touches& touches, const Event& event) override;
    void scrollViewContentOffsetDidChange(ScrollView& scrollView) override;
    void scrollViewContentSizeDidChange(ScrollView& scrollView) override;
    void scrollViewPanStateDidChange(ScrollView& scrollView, GestureRecognizer::State state) override;

protected:
    void stateDidChange(RefreshState old) override;
};

class RefreshBackFooter : public RefreshFooter {
public:
    std::string className() const override { return "RefreshBackFooter"; }
    static std::shared_ptr<RefreshBackFooter> make(Action action);
    void initWithFrame(const Rect& frame) override;

    void beginRefreshing() override;
    void endRefreshing() override;
    void placeInScrollView() override;
    void scrollViewContentOffsetDidChange(ScrollView& scrollView) override;
    void scrollViewContentSizeDidChange(ScrollView& scrollView) override;
    void scrollViewPanStateDidChange(ScrollView& scrollView, GestureRecognizer::State state) override;

protected:
    void stateDidChange(RefreshState old) override;

private:
    // The offset at which the footer starts to show.
    double happenOffsetY(const ScrollView& s) const;
};

}  // namespace kit
