#pragma once
// The video messages.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class MsgVideoListViewController : public BaseViewController {
public:
    std::string className() const override { return "MsgVideoListViewController"; }
    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;
};
