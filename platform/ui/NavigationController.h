#pragma once
// The navigation container: a stack of controllers, push and pop (animated or not), an
// optional navigation bar, and the interactive swipe-back switch. Appearance callbacks
// come in the platform's order: on push, the old top's viewWillDisappear, the new one's
// viewWillAppear, then (after the transition) viewDidDisappear and viewDidAppear.
// Popped controllers are released once the transition is over.

#include <memory>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace kit {

class NavigationController;

class NavigationBar : public View {
public:
    std::string className() const override { return "NavigationBar"; }
    void initWithFrame(const Rect& frame) override;

    bool translucent = true;
    std::optional<Color> barTintColor;
    std::shared_ptr<Label> titleLabel() const { return title_; }
    std::shared_ptr<Button> backButton() const { return back_; }
    // Shows an item: its title (or title view), back button and bar items.
    void showItem(const NavigationItem& item, const std::string& fallbackTitle, bool canGoBack);
    void layoutSubviews() override;
    static constexpr double kBarHeight = 44;

private:
    friend class NavigationController;
    std::shared_ptr<Label> title_;
    std::shared_ptr<Button> back_;
    ViewPtr left_, right_, titleView_;
};

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController& nav, ViewController& vc, bool animated) {}
    virtual void didShowViewController(NavigationController& nav, ViewController& vc, bool animated) {}
};

class NavigationController : public ViewController {
public:
    std::string className() const override { return "NavigationController"; }

    static std::shared_ptr<NavigationController> make(const ViewControllerPtr& root);
    void initWithRootViewController(const ViewControllerPtr& root);

    void pushViewController(const ViewControllerPtr& vc, bool animated);
    // Pops the top controller; null (and nothing happens) at the root.
    ViewControllerPtr popViewControllerAnimated(bool animated);
    std::vector<ViewControllerPtr> popToRootViewControllerAnimated(bool animated);
    std::vector<ViewControllerPtr> popToViewController(const ViewControllerPtr& vc, bool animated);
    void setViewControllers(const std::vector<ViewControllerPtr>& list, bool animated);

    const std::vector<ViewControllerPtr>& viewControllers() const { return stack_; }
    ViewControllerPtr topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    ViewControllerPtr childViewControllerForStatusBarHidden() const override { return topViewController(); }
    // The controller presented over the top one, else the top one.
    ViewControllerPtr visibleViewController() const;

    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    std::shared_ptr<NavigationBar> navigationBar();

    // The swipe-back recogniser: screens turn it off or clear its delegate.
    std::shared_ptr<GestureRecognizer> interactivePopGestureRecognizer() const { return popGesture_; }
    // A swipe back from the left edge (the window host and the test driver call this):
    // pops when the recogniser is enabled, its delegate agrees and there is something to pop.
    bool performInteractivePop();

    std::weak_ptr<NavigationControllerDelegate> delegate;

    void loadView() override;
    std::vector<ViewControllerPtr> childrenForAppearance() const override;
    // The frame of the top controller's view.
    Rect contentFrame();
    void layoutContent();

    static constexpr double kPushDuration = 0.35;

    NavigationController();

private:
    void updateBar();
    void transitionTo(const ViewControllerPtr& from, const ViewControllerPtr& to, bool animated, bool push,
                      std::vector<ViewControllerPtr> removed);

    std::vector<ViewControllerPtr> stack_;
    bool barHidden_ = false;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<GestureRecognizer> popGesture_;
    TransitionPtr navTransition_;
};

using NavigationControllerPtr = std::shared_ptr<NavigationController>;

}  // namespace kit
