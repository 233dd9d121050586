#pragma once
// The in-app web page, without a web engine: a web view fetches an http or https address
// (anything else is refused) through the HTTP client, or takes HTML text (a page from
// the resources with its base address), and shows the page's readable text with its
// title. Links of the page can be followed; a history allows back and forward.
// WebViewController is the screen around it: title, address, "open in the browser"
// (through the application's open-URL) and optional back, forward and reload buttons.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/HttpClient.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace kit {

// What a page shows: its title, its text (paragraphs on their own lines) and its links.
struct HtmlPage {
    struct Link {
        std::string href;
        std::string text;
    };
    std::string title;
    std::string text;
    std::vector<Link> links;
};

// Reads HTML as a browser's reader would: scripts, styles and comments dropped, block
// elements on their own lines, entities decoded, white space collapsed.
HtmlPage parseHtml(std::string_view html);
// `href` made absolute against `base` (an http, https or file address).
std::string resolveAddress(const std::string& base, const std::string& href);

class WebView;

enum class WebViewNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool shouldStartLoadWithRequest(WebView& webView, const std::string& url, WebViewNavigationType type) {
        return true;
    }
    virtual void webViewDidStartLoad(WebView& webView) {}
    virtual void webViewDidFinishLoad(WebView& webView) {}
    virtual void didFailLoadWithError(WebView& webView, const std::string& error) {}
};

class WebView : public View {
public:
    std::string className() const override { return "WebView"; }
    static std::shared_ptr<WebView> make(const Rect& frame = {});
    void initWithFrame(const Rect& frame) override;
    ~WebView() override;

    std::weak_ptr<WebViewDelegate> delegate;
    // Off: every load asks the server afresh ("Cache-Control: no-cache").
    bool cachesPages = true;
    bool scalesPageToFit = false;

    // Fetches an http or https address; other addresses fail at once.
    void loadRequest(const std::string& url);
    // Shows HTML text; `baseURL` resolves the page's links.
    void loadHTMLString(const std::string& html, const std::string& baseURL = "");
    void reload();
    void stopLoading();
    bool isLoading() const { return call_.isValid() && !call_.isFinished(); }
    bool canGoBack() const { return index_ > 0; }
    bool canGoForward() const { return index_ + 1 < int(history_.size()); }
    void goBack();
    void goForward();

    // The address shown (the base address for HTML text).
    std::string currentURL() const;
    const std::string& title() const { return page_.title; }
    const std::string& text() const { return page_.text; }
    const std::vector<HtmlPage::Link>& links() const { return page_.links; }
    // Opens link `index` of the page, as a tap on it would.
    bool followLink(size_t index);
    // The last failure ("" after a successful load).
    const std::string& lastError() const { return error_; }

    std::shared_ptr<ScrollView> scrollView() const { return scroll_; }
    LabelPtr textLabel() const { return label_; }
    void layoutSubviews() override;

private:
    struct Entry {
        std::string url;
        std::string html;  // for HTML text
        bool isText = false;
    };
    void start(const Entry& entry, WebViewNavigationType type, bool record);
    void show(const std::string& html, const std::string& contentType);
    void fail(const std::string& error);

    std::shared_ptr<ScrollView> scroll_;
    LabelPtr label_;
    std::vector<Entry> history_;
    int index_ = -1;
    Entry loading_;
    HttpCall call_;
    HtmlPage page_;
    std::string error_;
};

using WebViewPtr = std::shared_ptr<WebView>;

class WebViewController : public ViewController, public WebViewDelegate {
public:
    std::string className() const override { return "WebViewController"; }
    // A screen for `url` (loaded when the view loads).
    static std::shared_ptr<WebViewController> make(const std::string& url);

    const std::string& url() const { return url_; }
    bool navigationButtonsHidden = false;
    bool pageCacheEnabled = true;

    WebViewPtr webView();
    LabelPtr titleLabel();
    LabelPtr addressLabel();
    ButtonPtr browserButton();
    // Hands the page's address to the application's open-URL.
    bool openInBrowser();

    void loadView() override;
    void viewDidLoad() override;
    // The screen draws its own top bar: the navigation bar hides while it shows.
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

    void webViewDidStartLoad(WebView& webView) override;
    void webViewDidFinishLoad(WebView& webView) override;
    void didFailLoadWithError(WebView& webView, const std::string& error) override;

private:
    void updateTexts();
    std::string url_;
    WebViewPtr web_;
    ViewPtr bar_, toolbar_;
    LabelPtr titleLabel_, addressLabel_;
    ButtonPtr backButton_, browserButton_, goBackButton_, goForwardButton_, reloadButton_;
};

using WebViewControllerPtr = std::shared_ptr<WebViewController>;

}  // namespace kit
