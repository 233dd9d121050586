#pragma once
// The service agreement (nib "UserAgreementViewController"): the bundle page
// "userAgreement.html" in a web view under the top bar. Opened from the about page.

#include <memory>

#include "platform/ui/WebView.h"
#include "shell/base/BaseViewController.h"

class UserAgreementViewController : public BaseViewController {
public:
    std::string className() const override { return "UserAgreementViewController"; }
    ~UserAgreementViewController() override;

    void init() override { initWithNibName("UserAgreementViewController"); }
    void viewDidLoad() override;

    std::weak_ptr<kit::WebView> webView;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};
