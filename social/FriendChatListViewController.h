#pragma once
// The conversations with friends.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class FriendChatListViewController : public BaseViewController {
public:
    std::string className() const override { return "FriendChatListViewController"; }
    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;
};
