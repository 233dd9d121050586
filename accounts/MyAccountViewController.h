#pragma once
// The account page with the bound accounts and sign-out.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class MyAccountViewController : public BaseViewController {
public:
    std::string className() const override { return "MyAccountViewController"; }
    void viewDidLoad() override;

    // After the user signed out: the signed-out root replaces the home.
    void disLoginSuccess();
};
