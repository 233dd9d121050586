#pragma once
// Password recovery, made with its nib and pushed.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class FindPasswordViewController : public BaseViewController {
public:
    std::string className() const override { return "FindPasswordViewController"; }
    void init() override { initWithNibName("FindPasswordViewController"); }
    void viewDidLoad() override;
};
