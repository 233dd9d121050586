#pragma once
// The older user page, pushed by the older home screen's side menu.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class UserCenterViewController : public BaseViewController {
public:
    std::string className() const override { return "UserCenterViewController"; }
    void viewDidLoad() override;

    void initWithUserId(const std::string& userId) { this->userId = userId; }
    std::string userId;
};
