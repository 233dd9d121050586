#pragma once
// The square feed, the first tab of the signed-in home (made by class name, in its own
// navigation controller, afresh at every switch to the tab).
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/New_BaseViewController.h"

class New_SquareViewController : public New_BaseViewController {
public:
    std::string className() const override { return "New_SquareViewController"; }
    void viewDidLoad() override;
    // Shows the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;
};
