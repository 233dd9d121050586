#pragma once
// A user's profile page: made with initWithUserId:, told with setIsMyInfo: whether it is
// the signed-in user's own page, then pushed.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class MyInfoDetailedViewController : public BaseViewController {
public:
    std::string className() const override { return "MyInfoDetailedViewController"; }
    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;

    void initWithUserId(const std::string& userId);
    void setIsMyInfo(bool isMyInfo) { this->isMyInfo = isMyInfo; }
    std::string userId;
    bool isMyInfo = false;
};
