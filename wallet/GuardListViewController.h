#pragma once
// The guards of a video, made with its nib, given its subject, then pushed.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class GuardListViewController : public BaseViewController {
public:
    std::string className() const override { return "GuardListViewController"; }
    void init() override { initWithNibName("GuardListViewController"); }
    void viewDidLoad() override;

    // Sets the video and the user whose guards are shown.
    void initWithVideoAndUserId(const std::string& videoId, const std::string& userId);
    std::string videoId;
    std::string userId;
};
