#pragma once
// The VIP purchase, presented in a new navigation controller.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class BuyVipViewController : public BaseViewController {
public:
    std::string className() const override { return "BuyVipViewController"; }
    void viewDidLoad() override;
};
