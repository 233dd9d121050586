#pragma once
// The container under the signed-in home: it owns the tab bar New_TabbarView at the
// bottom of the screen and keeps one tab button selected. A tap on a tab button asks
// changeViewController: for the tab; subclasses put the tab's screen in place.

#include <memory>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "app/New_TabbarView.h"

class New_RootViewController : public kit::ViewController {
public:
    // Tab button tags: 100 plus the tab's index.
    static constexpr int kFirstTabTag = 100;
    static constexpr int kCameraTag = 102;

    std::string className() const override { return "New_RootViewController"; }

    // Loads the tab bar (with this controller as the nib's owner), frames it along the
    // bottom, and wires, tags and selects its buttons (tab 0 starts selected).
    void viewDidLoad() override;
    // The action of every tab button: a selected button does nothing; any other button
    // but the camera becomes the selected one; then changeViewController: tag - 100.
    void clickTabbarButton(kit::Button* button);
    // Puts the tab's screen in place (nothing here).
    virtual void changeViewController(long index) {}

    std::shared_ptr<New_TabbarView> tabbar;
    std::vector<std::shared_ptr<kit::Button>> tabbarButtonArray;
    std::shared_ptr<kit::Button> seletedButton;
};
