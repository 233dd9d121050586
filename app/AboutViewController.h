#pragma once
// The about page (nib "AboutViewController"): the version, the about text, a link to the
// service agreement and a call to the customer hotline. No screen of the application
// opens it at present; it is registered by class name for the developer scripts.

#include <memory>

#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "shell/base/BaseViewController.h"

class AboutViewController : public BaseViewController, public kit::AlertViewDelegate {
public:
    std::string className() const override { return "AboutViewController"; }

    void init() override { initWithNibName("AboutViewController"); }
    void viewDidLoad() override;

    // Pushes the service agreement page.
    void skipUserAgreement(kit::Button* sender);
    // Asks whether to call the customer hotline.
    void callQuvela(kit::Button* sender);
    // "呼叫" opens the hotline's telephone address.
    void clickedButtonAtIndex(kit::AlertView& alert, int index) override;

    // The customer hotline (the "customerHotline" setting).
    static std::string hotline();

    std::weak_ptr<kit::Label> versionLabel;
    std::weak_ptr<kit::View> shadowView;
    std::weak_ptr<kit::Button> userAgreementBtn;
    std::weak_ptr<kit::Label> aboutText;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object& sender)> actionNamed(std::string_view name) override;
};
