#pragma once
// The message centre, the fourth tab of the signed-in home (made by class name).
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/New_BaseViewController.h"

class MessageMainViewController : public New_BaseViewController {
public:
    std::string className() const override { return "MessageMainViewController"; }
    void viewDidLoad() override;
    // Shows the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;
};
