#pragma once
// The in-app web page, without a web engine: a web view fetches an http or https address
// (anything else is refused) through the HTTP client, or takes HTML text (a page from
// the resources with its base address), and shows what the page reads: its paragraphs,
// headings, lists, links (a tap follows them) and pictures, with its title. A history
// allows back and forward. A page costs at most its budget (WebPageBudget); it is
// fetched as the server keeps it (nothing unpacked on the main thread) and taken over on
// a worker, a large page is read and laid out on a worker while a progress indicator
// turns, and leaving the page (or loading another) stops that work.
// WebViewController is the screen around it: title, address, "open in the browser"
// (through the application's open-URL) and optional back, forward and reload buttons.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/HttpClient.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebPage.h"

namespace kit {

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
    // What one page may cost (Config.plist's unless changed before a load).
    WebPageBudget budget = WebPageBudget::configured();

    // Fetches an http or https address; other addresses fail at once.
    void loadRequest(const std::string& url);
    // Shows HTML text; `baseURL` resolves the page's links.
    void loadHTMLString(const std::string& html, const std::string& baseURL = "");
    void reload();
    // Stops the transfer and the reading of a page under way.
    void stopLoading();
    bool isLoading() const { return call_.isValid() && !call_.isFinished(); }
    // From the start of a load until its page shows or fails: the progress indicator turns.
    bool isPreparing() const { return preparing_; }
    bool canGoBack() const { return index_ > 0; }
    bool canGoForward() const { return index_ + 1 < int(history_.size()); }
    void goBack();
    void goForward();

    // The address shown (the base address for HTML text).
    std::string currentURL() const;
    const std::string& title() const { return page_->title; }
    // The page's readable text (paragraphs apart by an empty line).
    const std::string& text() const { return page_->text; }
    const std::vector<HtmlPage::Link>& links() const { return page_->links; }
    // More than the budget allows: the page ends with the line that says it is cut.
    bool isCut() const { return page_->cut; }
    // Opens link `index` of the page, as a tap on it would; links to other than http or
    // https addresses open nothing.
    bool followLink(size_t index);
    // The last failure as the transfer or the reading told it, for logs ("" after a
    // successful load); the page says it in the application's words (failureReason).
    const std::string& lastError() const { return error_; }
    // Why a page could not be fetched, in the application's words, as the page shows it
    // under "网页无法打开": no connection (`reachable` false), no answer in time, no such
    // site, refused, no secure connection, no such page ... one short sentence each.
    static std::string failureReason(const HttpResponse& response, bool reachable);

    std::shared_ptr<ScrollView> scrollView() const { return scroll_; }
    // The views that show the page, top to bottom.
    const std::vector<ViewPtr>& pageViews() const { return views_; }
    // The label that says why a page could not be shown (hidden otherwise).
    LabelPtr messageLabel() const { return message_; }
    std::shared_ptr<ActivityIndicatorView> progressView() const { return progress_; }
    void layoutSubviews() override;

private:
    struct Shown;
    struct Entry {
        std::string url;
        std::string html;  // for HTML text
        bool isText = false;
    };
    void start(const Entry& entry, WebViewNavigationType type, bool record);
    // The reply of the load under way (on the main thread).
    void received(HttpResponse& reply);
    void show(std::string body, bool plainText);
    // Reads and lays out a page: at once for a small one, else on a worker.
    void prepare(std::shared_ptr<const HtmlPage> page, std::string body, bool plainText);
    void present(const std::shared_ptr<Shown>& shown);
    void placeViews();
    void imageLoaded(const ViewPtr& view, Size picture);
    // Shows "网页无法打开" with `reason` (the application's words); `error` is the failure
    // as the transfer or the reader told it (lastError, the delegate).
    void fail(const std::string& error, const std::string& reason);
    void stopWork();
    void setPreparing(bool on);
    double pageWidth() const;

    std::shared_ptr<ScrollView> scroll_;
    LabelPtr message_;
    std::shared_ptr<ActivityIndicatorView> progress_;
    std::vector<ViewPtr> views_;
    std::shared_ptr<Shown> shown_;
    std::vector<Entry> history_;
    int index_ = -1;
    Entry loading_;
    HttpCall call_;
    uint64_t loads_ = 0;  // loads started or stopped: a reply of an earlier one is not shown
    std::shared_ptr<const HtmlPage> page_;
    std::shared_ptr<std::atomic<bool>> work_;  // the page work under way: set to stop it
    bool preparing_ = false;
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
