#pragma once
// The mine tab, the last tab of the signed-in home (made by class name).
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/New_BaseViewController.h"

class SettingViewController : public New_BaseViewController {
public:
    std::string className() const override { return "SettingViewController"; }
    void viewDidLoad() override;
    // Shows the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;

    // After the user signed out: the signed-out root replaces the home.
    void disLoginSuccess();
};
