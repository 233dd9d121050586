#pragma once
// The coin recharge page, made with its nib and pushed.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class RechargeViewController : public BaseViewController {
public:
    std::string className() const override { return "RechargeViewController"; }
    void init() override { initWithNibName("RechargeViewController"); }
    void viewDidLoad() override;
};
