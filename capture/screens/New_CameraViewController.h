#pragma once
// The camera screen: presented modally, as the root of a new navigation controller, when
// the camera tab of the signed-in home is chosen. Nothing is passed and nothing comes
// back; its back button closes it.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class New_CameraViewController : public BaseViewController {
public:
    std::string className() const override { return "New_CameraViewController"; }
    void viewDidLoad() override;
};
