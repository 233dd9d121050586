#pragma once
// The older camera screen, pushed by the older home screen's camera button.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class CameraViewController : public BaseViewController {
public:
    std::string className() const override { return "CameraViewController"; }
    void viewDidLoad() override;
};
