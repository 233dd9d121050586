#pragma once
// The VIP centre, presented or pushed in a navigation controller.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class VIPCenterViewController : public BaseViewController {
public:
    std::string className() const override { return "VIPCenterViewController"; }
    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;
};
