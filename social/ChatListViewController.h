#pragma once
// The private chat with one user. The keyboard-avoidance component is off in this screen,
// which keeps its own input clear of the keyboard.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class ChatListViewController : public BaseViewController {
public:
    std::string className() const override { return "ChatListViewController"; }
    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;

    void initWithNickname(const std::string& nickname, const std::string& targetUserId, const std::string& pmType);
    std::string nickname;
    std::string targetUserId;
    std::string pmType;
};
