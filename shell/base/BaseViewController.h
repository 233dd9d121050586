#pragma once
// The older base screen: a grey background, the custom top bar HeadView (built by one of
// the top-bar operations from the subclass's viewDidLoad, after the base's), the
// placement of an empty-state view below that bar, and the status-bar defaults.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"
#include "shell/base/HeadView.h"

class BaseViewController : public kit::ViewController {
public:
    // An operation of the screen that takes no argument, invoked on the screen when its
    // button is tapped: a member function of the subclass, or a closure given the screen.
    class Action {
    public:
        Action() = default;
        Action(std::nullptr_t) {}
        template <class T>
        Action(void (T::*method)())
            : fn_([method](BaseViewController& screen) {
                  if (auto* t = dynamic_cast<T*>(&screen)) (t->*method)();
              }) {}
        explicit Action(std::function<void(BaseViewController&)> fn) : fn_(std::move(fn)) {}
        explicit operator bool() const { return static_cast<bool>(fn_); }
        void operator()(BaseViewController& screen) const {
            if (fn_) fn_(screen);
        }

    private:
        std::function<void(BaseViewController&)> fn_;
    };

    std::string className() const override { return "BaseViewController"; }

    // Without a nib name, the nib named like the class (when one is registered).
    void loadView() override;
    // Grey background (RGB 221, 226, 231).
    void viewDidLoad() override;
    // With the top bar: the platform's bar kept out of sight again (see the top bar).
    void viewWillAppear(bool animated) override;

    // ---- bar items of the platform's navigation bar ----
    void setBackBarItem();
    void setBackBarItemWithNormalImg(const kit::Image& normal, const kit::Image& selected);
    void setBackBarItemWithText(const std::string& text);
    std::shared_ptr<kit::BarButtonItem> setRightBarItemWithText(const std::string& text, Action action);
    std::shared_ptr<kit::BarButtonItem> setRightBarItemWithNormalImg(const kit::Image& normal,
                                                                     const kit::Image& selected, Action action);

    // Pops this screen (animated), then asks the presenting controller to dismiss what
    // it presented (animated): both steps always.
    virtual void backBtnPressed();

    // Places `view` below the top bar (x 0, y 66, the screen's width, its height less 66)
    // on top of the screen's view, on a later turn of the main queue; with `list`, in the
    // list's place instead (resized with it), so that the controls around the list (a
    // button bar at the foot) stay in sight and in use.
    void showEmptyView(const kit::ViewPtr& view, const kit::ViewPtr& list = nullptr);

    kit::StatusBarStyle preferredStatusBarStyle() const override { return kit::StatusBarStyle::Default; }
    bool prefersStatusBarHidden() const override { return false; }

    // ---- the top bar ----
    // With the shade and no right image.
    void setCustomViewWithTitle(const std::string& title, const std::optional<std::string>& rightText,
                                Action backAction, Action rightAction);
    // Builds the top bar: title; a black shadow under it with the shade; the right button
    // with the right text (when not missing), else the right image, else hidden; back and
    // right handlers; the platform's bar hidden; pinned to the top, 66 points high.
    void setCustomViewWithTitle(const std::string& title, const std::optional<std::string>& rightText,
                                const kit::Image& rightImage, Action backAction, Action rightAction,
                                bool isShade);
    // Without the shade and with no right image.
    void setCustomViewWithTitleNoShade(const std::string& title, const std::optional<std::string>& rightText,
                                       Action backAction, Action rightAction);
    // Sets the existing top bar's title; nothing without a top bar.
    void setCustomViewWithTitle(const std::string& title);

    const std::shared_ptr<HeadView>& headView() const { return headView_; }
    void setHeadView(const std::shared_ptr<HeadView>& headView) { headView_ = headView; }

private:
    std::shared_ptr<kit::Button> barButton(double width);
    void keepPlatformBarOutOfSight();
    void onTap(const std::shared_ptr<kit::Button>& button, Action action);

    std::shared_ptr<HeadView> headView_;
};

using BaseViewControllerPtr = std::shared_ptr<BaseViewController>;
