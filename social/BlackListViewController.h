#pragma once
// The black list, made with its nib and pushed by the general settings.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class BlackListViewController : public BaseViewController {
public:
    std::string className() const override { return "BlackListViewController"; }
    void init() override { initWithNibName("BlackListViewController"); }
    void viewDidLoad() override;
};
