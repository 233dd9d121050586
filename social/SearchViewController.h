#pragma once
// The search of videos and users; presented in a new navigation controller.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class SearchViewController : public BaseViewController {
public:
    std::string className() const override { return "SearchViewController"; }
    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;
};
