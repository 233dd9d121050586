#pragma once
// The user's own videos with their uploads.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/New_BaseViewController.h"

class VideoList_ViewController : public New_BaseViewController {
public:
    std::string className() const override { return "VideoList_ViewController"; }
    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;

    // Set while the list was opened to show a new upload: the left button then closes the
    // list and shows the mine tab.
    bool isUpdate = false;
    // Whose videos; YES for the signed-in user's own list (with editing).
    void setUserId(const std::string& id) { userId = id; }
    void setIsMyVideo(bool mine) { isMyVideo = mine; }
    std::string userId;
    bool isMyVideo = false;
    void clickLeftButton(kit::Button* sender) override;
};
