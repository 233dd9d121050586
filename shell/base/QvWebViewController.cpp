/*
 * Shows a web page below the shell's bar, with an optional row of buttons for history, reloading
 * and the outside browser. initWithAddress() only stores the address, so it must be called, and
 * the title and options set, before viewDidLoad() reads them. The web view then reports each
 * finished or failed load, and the history buttons are brought up to date.
 */
#include "shell/base/QvWebViewController.h"

#include "platform/foundation/Url.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

void QvWebViewController::initWithAddress(const std::string& address) { address_ = address; }

namespace {

// The page's host (and port) for a title, or the address itself when it has no host.
std::string titleOf(const std::string& address) {
    auto url = kit::Url::parse(address);
    if (!url || url->host.empty()) return address;
    // A host containing a colon is an IPv6 literal; the brackets keep its own colons apart from
    // the one before the port.
    std::string host = url->host.find(':') != std::string::npos ? "[" + url->host + "]" : url->host;
    return url->port ? host + ":" + std::to_string(*url->port) : host;
}

ButtonPtr toolButton(const std::string& title, double x, double width) {
    auto bt = Button::make(ButtonType::Custom, {x, 0, width, 44});
    bt->setTitle(title);
    bt->titleLabel()->setFont(shell_style::textFont(14));
    bt->setTitleColor(shell_style::titleColor());
    bt->setTitleColor(shell_style::titleColor().withAlpha(0.3), ControlState::Disabled);
    bt->setTitleColor(shell_style::titleColor().withAlpha(0.5), ControlState::Highlighted);
    return bt;
}

}  // namespace

void QvWebViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // A title set beforehand wins; otherwise the host stands in until the page's own title arrives
    // in webViewDidFinishLoad().
    setCustomViewWithTitle(title.empty() ? titleOf(address_) : title, std::nullopt, nullptr, nullptr);

    const double w = Screen::width(), h = view()->bounds().height();
    const double top = HeadView::kHeight;
    const double barH = hidesNavigationButtons ? 0 : 44;
    web_ = WebView::make({0, top, w, h - top - barH});
    web_->setBackgroundColor(Color::white());
    web_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    web_->cachesPages = pageCacheEnabled;
    web_->delegate = std::dynamic_pointer_cast<WebViewDelegate>(self());
    // Index 0 puts the web view behind the subviews already there, so it cannot cover them.
    view()->insertSubview(web_, 0);

    if (!hidesNavigationButtons) {
        buttons_ = View::create({0, h - barH, w, barH});
        buttons_->setBackgroundColor(Color::white());
        buttons_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
        auto line = View::create({0, 0, w, 0.5});
        line->setBackgroundColor(shell_style::hairlineColor());
        line->setAutoresizingMask(Autoresizing::FlexibleWidth);
        // The button closures hold the page weakly, so they do not keep the web view alive.
        std::weak_ptr<WebView> page = web_;
        back_ = toolButton("后退", 10, 56);
        back_->addAction([page](Control&) { if (auto p = page.lock()) p->goBack(); }, ControlEvent::TouchUpInside);
        // The left buttons sit edge to edge: 10 + 56 = 66, then 66 + 56 = 122.
        forward_ = toolButton("前进", 66, 56);
        forward_->addAction([page](Control&) { if (auto p = page.lock()) p->goForward(); }, ControlEvent::TouchUpInside);
        auto reload = toolButton("刷新", 122, 56);
        reload->addAction([page](Control&) { if (auto p = page.lock()) p->reload(); }, ControlEvent::TouchUpInside);
        // Ends 10 points from the right edge (w - 120 + 110), and the flexible left margin keeps
        // it there when the width changes.
        auto open = toolButton("在浏览器中打开", w - 120, 110);
        open->setTitleColor(shell_style::accentColor());
        open->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
        // The closure gets its own copy and so does not depend on this controller. It opens the
        // address the screen was given, not the page the user has since moved to.
        std::string address = address_;
        open->addAction([address](Control&) { Application::shared().openURL(address); }, ControlEvent::TouchUpInside);
        for (auto& v : std::vector<ViewPtr>{line, back_, forward_, reload, open}) buttons_->addSubview(v);
        view()->addSubview(buttons_);
        updateButtons();
    }
    // Loading starts last, when the delegate and the buttons are in place for its callbacks. An
    // empty address loads nothing.
    if (!address_.empty()) web_->loadRequest(address_);
}

// With hidesNavigationButtons set, back_ and forward_ are never made, and this does nothing.
void QvWebViewController::updateButtons() {
    if (back_) back_->setEnabled(web_ && web_->canGoBack());
    if (forward_) forward_->setEnabled(web_ && web_->canGoForward());
}

void QvWebViewController::webViewDidFinishLoad(WebView& webView) {
    // A page without a title leaves the bar as it is.
    if (title.empty() && !webView.title().empty()) setCustomViewWithTitle(webView.title());
    updateButtons();
}

void QvWebViewController::didFailLoadWithError(WebView&, const std::string&) { updateButtons(); }
