#pragma once
// The in-app web page screen: a BaseViewController with the top bar titled with the
// page's title (else its host) over the page. Its navigation buttons (back, forward,
// reload) can be hidden and its page cache switched off. Only http and https
// addresses are loaded.

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "shell/base/BaseViewController.h"

class QvWebViewController : public BaseViewController {
public:
    std::string className() const override { return "QvWebViewController"; }

    // Second phase of creation.
    void initWithAddress(const std::string& address);
    const std::string& address() const { return address_; }

    bool hidesNavigationButtons = false;
    bool pageCacheEnabled = true;

    void viewDidLoad() override;
    // The bar of back, forward and reload under the page (null while hidden).
    const kit::ViewPtr& navigationButtons() const { return buttons_; }

private:
    std::string address_;
    kit::ViewPtr page_;
    kit::ViewPtr buttons_;
};
