#pragma once
// The first profile set-up after a registration.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class InitUserProfile : public BaseViewController {
public:
    std::string className() const override { return "InitUserProfile"; }
    void viewDidLoad() override;
};
