#pragma once
// The in-app web page screen: a BaseViewController whose top bar carries the page's
// title (the one given, else the page's own, else its host) over the web view. Under
// the page a bar of back, forward and reload and "open in the browser", unless the
// navigation buttons are hidden; the page cache can be switched off. Only http and https
// addresses load.

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/WebView.h"
#include "shell/base/BaseViewController.h"

class QvWebViewController : public BaseViewController, public kit::WebViewDelegate {
public:
    std::string className() const override { return "QvWebViewController"; }

    // Second phase of creation.
    void initWithAddress(const std::string& address);
    const std::string& address() const { return address_; }

    bool hidesNavigationButtons = false;
    bool pageCacheEnabled = true;

    void viewDidLoad() override;
    const kit::WebViewPtr& webView() const { return web_; }
    // The bar under the page (null while the navigation buttons are hidden).
    const kit::ViewPtr& navigationButtons() const { return buttons_; }

    void webViewDidFinishLoad(kit::WebView& webView) override;
    void didFailLoadWithError(kit::WebView& webView, const std::string& error) override;

private:
    void updateButtons();
    std::string address_;
    kit::WebViewPtr web_;
    kit::ViewPtr buttons_;
    kit::ButtonPtr back_, forward_;
};
