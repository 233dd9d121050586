#pragma once
// The rank overview, presented as the root of a new navigation controller.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class RankViewController : public BaseViewController {
public:
    std::string className() const override { return "RankViewController"; }
    void viewDidLoad() override;
};
