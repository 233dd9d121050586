#pragma once
// The videos the user liked.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class QVMyCollectViewController : public BaseViewController {
public:
    std::string className() const override { return "QVMyCollectViewController"; }
    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;
};
