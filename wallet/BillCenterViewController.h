#pragma once
// The bill centre, presented as the root of a new navigation controller.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class BillCenterViewController : public BaseViewController {
public:
    std::string className() const override { return "BillCenterViewController"; }
    void viewDidLoad() override;
};
