#pragma once
// The rank lists, the second tab of the signed-in home (made by class name).
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/New_BaseViewController.h"

class New_ListViewController : public New_BaseViewController {
public:
    std::string className() const override { return "New_ListViewController"; }
    void viewDidLoad() override;
    // Shows the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;
};
