#pragma once
// The base of the current shell's screens: instead of the platform's navigation bar it
// shows New_BaseNavigationView, whose buttons call overridable hooks. Only the left
// button does something by default: it pops the screen.

#include <memory>

#include "platform/ui/ViewController.h"
#include "shell/base/New_BaseNavigationView.h"

class New_BaseViewController : public kit::ViewController {
public:
    std::string className() const override { return "New_BaseViewController"; }

    // Builds the bar and wires its buttons to the hooks.
    void viewDidLoad() override;
    // Hides the platform's bar again (an older screen pushed over this one shows it).
    void viewWillAppear(bool animated) override;

    // Pops the top screen, animated.
    virtual void clickLeftButton(kit::Button* sender);
    virtual void clickRightButton(kit::Button* sender) {}
    virtual void clickTitleButton(kit::Button* sender) {}
    virtual void clickSquare_HotButton(kit::Button* sender) {}
    virtual void clickSquare_NearbyButton(kit::Button* sender) {}
    virtual void clickSquare_AttentionButton(kit::Button* sender) {}

    // Moves the square's indicator: 0 to the middle, 1 right and 2 left by
    // screen width × 55 / 320 + 30; other values leave it where it is.
    void currentSelectedButton(long index);

    std::shared_ptr<New_BaseNavigationView> navigation;
    std::shared_ptr<kit::Button> leftButton;
    std::shared_ptr<kit::Button> rightButton;
    std::shared_ptr<kit::Button> titleButton;
    std::shared_ptr<kit::Button> squareTitleButton_hot;
    std::shared_ptr<kit::Button> squareTitleButton_nearby;
    std::shared_ptr<kit::Button> squareTitleButton_attention;
    std::shared_ptr<kit::View> navigationBackView;  // a slot nothing fills
    std::shared_ptr<kit::View> chioseView;
    std::shared_ptr<kit::ImageView> choiseImageView;
};

using New_BaseViewControllerPtr = std::shared_ptr<New_BaseViewController>;
