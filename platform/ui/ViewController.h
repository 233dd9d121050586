#pragma once
// View controllers: a root view loaded on first use (from the nib registered under the
// controller's nib name, else a plain view), the appearance life cycle that every
// container calls in the platform's order, child controllers, modal presentation and
// the popup presenter (a child slid in from the bottom over a dimmed background).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Transition.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace kit {

class NavigationController;
class TabBarController;
class ViewController;
using ViewControllerPtr = std::shared_ptr<ViewController>;

// A bar item: a title or a custom view, and an action.
struct BarButtonItem {
    std::string title;
    ViewPtr customView;
    std::function<void()> action;
};

struct NavigationItem {
    std::string title;  // empty: the controller's title
    ViewPtr titleView;
    std::shared_ptr<BarButtonItem> leftBarButtonItem;
    std::shared_ptr<BarButtonItem> rightBarButtonItem;
    bool hidesBackButton = false;
};

enum class ModalPresentationStyle { FullScreen, OverFullScreen, OverCurrentContext };

// How a popup comes and goes. Type 1 slides in from the bottom.
enum class PopupAnimation { Fade = 0, SlideFromBottom = 1, SlideFromTop = 2, SlideFromLeft = 3, SlideFromRight = 4 };

class ViewController : public Responder {
public:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    ViewController();
    ~ViewController() override;
    std::string className() const override { return "ViewController"; }

    // Second phase of creation. The plain init does nothing; initWithNibName names the nib
    // loadView builds the view from.
    virtual void init() {}
    void initWithNibName(const std::string& nibName) { nibName_ = nibName; }
    const std::string& nibName() const { return nibName_; }

    // ---- the view ----
    // Loads the view on first use (loadView, then viewDidLoad).
    ViewPtr view();
    ViewPtr viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(const ViewPtr& view);
    void loadViewIfNeeded() { (void)view(); }
    // Builds the view: the registered nib of nibName() with this controller as owner (its
    // "view" outlet, else its first top-level view), else a plain screen-sized view.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // Releases the view when it is not in a window (it loads again on next use).
    virtual void didReceiveMemoryWarning();

    // ---- appearance ----
    // Drives viewWill*/viewDid* (and the children's, when forwarding). Calls that do not
    // change the state are ignored, so each callback comes once per transition.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    Appearance appearance() const { return appearance_; }
    bool isVisible() const { return appearance_ == Appearance::Appeared; }
    virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
    // The children that appear and disappear with this controller: by default those whose
    // view is inside this controller's view.
    virtual std::vector<ViewControllerPtr> childrenForAppearance() const;
    // True inside the callbacks of a push (moving to) or pop (moving from).
    bool isMovingToParentViewController() const { return movingTo_; }
    bool isMovingFromParentViewController() const { return movingFrom_; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    // True while this controller leaves its window for good, from the start of its
    // transition to its end: popped (or a parent of it popped), dismissed (with the whole
    // stack above its presenting controller), or closed as a popup. A controller only
    // covered by another is not leaving.
    bool isLeaving() const;

    // ---- properties ----
    std::string title;
    NavigationItem& navigationItem() { return navigationItem_; }
    bool hidesBottomBarWhenPushed = false;
    bool automaticallyAdjustsScrollViewInsets = true;
    ModalPresentationStyle modalPresentationStyle = ModalPresentationStyle::FullScreen;
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    virtual StatusBarAnimation preferredStatusBarUpdateAnimation() const { return StatusBarAnimation::Fade; }
    // The child whose wishes about the status bar count instead of this controller's
    // (a navigation controller's top screen, a tab controller's selected one); none: its own.
    virtual ViewControllerPtr childViewControllerForStatusBarHidden() const { return nullptr; }
    // The screen the status bar is asked about: the top of what is presented over this
    // controller, followed down through the children named above. A presentation on its
    // way out (dismissed, its transition still running) no longer counts: the screens
    // that reappear under it ask about themselves.
    ViewControllerPtr statusBarController() const;
    void setNeedsStatusBarAppearanceUpdate();

    // ---- containment ----
    ViewControllerPtr parentViewController() const { return parent_.lock(); }
    const std::vector<ViewControllerPtr>& childViewControllers() const { return children_; }
    // Adds a child (calls its willMoveToParentViewController(this)); the caller adds the
    // child's view and then calls didMoveToParentViewController(this).
    void addChildViewController(const ViewControllerPtr& child);
    // Removes from the parent (calls didMoveToParentViewController(nullptr)); the caller
    // calls willMoveToParentViewController(nullptr) and removes the view first.
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* parent) {}
    virtual void didMoveToParentViewController(ViewController* parent) {}
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<TabBarController> tabBarController() const;

    // ---- modal presentation ----
    // Presents `vc` over this controller's top-most parent (which becomes its presenting
    // controller). Refused while that one already presents a controller. Once a
    // full-screen presentation is over, the covered view leaves the window until dismissal.
    bool presentViewController(const ViewControllerPtr& vc, bool animated, std::function<void()> completion = {});
    // On a presenting controller: dismisses what it presents (the whole stack above it,
    // only the top one animated). On a presented one (or its child): asks its presenting
    // controller to dismiss it. Completion runs after the transition.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    ViewControllerPtr presentedViewController() const;
    ViewControllerPtr presentingViewController() const;

    // ---- popup ----
    // Shows `vc`'s view over this controller's top-most view on a dimmed background; a tap
    // on the dimmed area dismisses it. `vc` becomes a child of this controller.
    void presentPopupViewController(const ViewControllerPtr& vc, PopupAnimation animation,
                                    std::function<void()> dismissed = {});
    void dismissPopupViewController(PopupAnimation animation);
    ViewControllerPtr popupViewController() const { return popup_; }
    static constexpr double kPopupDuration = 0.35;
    static constexpr double kModalDuration = 0.4;

    Responder* nextResponder() const override;
    // The "view" outlet sets the view.
    bool setOutlet(std::string_view name, const std::shared_ptr<Object>& object) override;

    // The top-most parent (this one when it has none).
    ViewControllerPtr rootAncestor() const;

protected:
    // For containers: marks the push/pop flags around appearance calls.
    void setMoving(bool to, bool from) { movingTo_ = to; movingFrom_ = from; }
    friend class NavigationController;
    friend class TabBarController;

private:
    void forwardAppearance(void (ViewController::*fn)(bool, bool), bool appearing, bool animated);
    void forwardEnd();
    void finishPendingTransition();

    std::string nibName_;
    ViewPtr view_;
    bool loadingView_ = false;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearingAnimated_ = false;
    bool movingTo_ = false, movingFrom_ = false, beingPresented_ = false, beingDismissed_ = false;
    // Set on every controller of a dismissed stack, and on a popup being closed, until
    // its transition ends.
    bool leaving_ = false;
    NavigationItem navigationItem_;
    std::weak_ptr<ViewController> parent_;
    std::vector<ViewControllerPtr> children_;
    ViewControllerPtr presented_;
    std::weak_ptr<ViewController> presenting_;
    TransitionPtr transition_;
    std::weak_ptr<View> coveredIn_;  // the window this view left while covered by a full-screen presentation
    ViewControllerPtr popup_;
    ViewPtr popupOverlay_;
    std::function<void()> popupDismissed_;
    TransitionPtr popupTransition_;
};

}  // namespace kit
