/*
 * Loads a web address or an HTML string and shows it as label, image and rule views in a scroll
 * view, with a screen around it that adds bars and buttons. Every load goes through start, which
 * asks the delegate, updates the history and either sends a request or takes the text at hand. The
 * body then passes through prepare, present and placeViews, while errors end in fail. Reading and
 * layout of larger pages run on a worker and come back to the main thread. The stop flag in work_
 * marks the current work, so an older result is dropped.
 */
#include "platform/ui/WebView.h"

#include <algorithm>
#include <cctype>
#include <curl/curl.h>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Url.h"
#include "platform/net/HttpRequest.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace kit {

// ---- views of a page ----------------------------------------------------------------------

namespace {

// Pages up to this size are read and laid out at once; larger ones on a worker.
constexpr size_t kAtOnceBytes = 32 * 1024;

// Shared by start, which turns an address away before sending, and failureReason, for a request
// the HTTP client finds invalid.
constexpr const char* kUnsupportedAddress = "不支持打开这个地址";

// What a tap on a page's view opens: the link under it.
class PageTextView : public Label {
public:
    std::string className() const override { return "WebPageText"; }
    std::vector<WebPageLayout::Piece::LinkRange> links;
    // Weak, because the web view owns these views through views_ and a strong pointer back would
    // keep both alive.
    std::weak_ptr<WebView> web;

    // Asks the text measurer which character lies under the point, using the same text, font and
    // options as the label, then looks for the link holding that index. The 0 lines match the
    // unlimited line count set in placeViews; a different setting here would put the links
    // somewhere other than where they are drawn.
    std::optional<int> linkAt(Point p) const {
        if (links.empty()) return std::nullopt;
        Rect r = textRectForBounds(bounds(), 0);
        size_t index = textMeasurer().indexAtPoint(effectiveText(), font(), r, layoutOptions(bounds().width()), p);
        // Ranges are in UTF-16 units and half open: a link at location 5 ending at 9 covers
        // indexes 5 to 8, so of two adjoining links only one matches.
        for (const auto& l : links)
            if (index >= l.range.location && index < l.range.end()) return l.link;
        return std::nullopt;
    }
    void touchesBegan(const Touches&, const Event&) override {}
    void touchesEnded(const Touches& touches, const Event&) override {
        if (touches.empty()) return;
        auto link = linkAt(touches.front()->locationIn(this));
        // A link of -1 turns into a huge size_t here, which the bounds check of followLink
        // refuses.
        if (auto w = web.lock(); w && link) w->followLink(size_t(*link));
    }
};

// A picture of the page. Its link is an index in the page's links, or -1 when a tap opens nothing;
// imageLoaded reads sizedByPage to decide whether the frame may change.
class PageImageView : public ImageView {
public:
    std::string className() const override { return "WebPageImage"; }
    int link = -1;
    bool sizedByPage = false;  // the page gave both sides
    std::weak_ptr<WebView> web;

    void touchesBegan(const Touches&, const Event&) override {}
    void touchesEnded(const Touches&, const Event&) override {
        if (auto w = web.lock(); w && link >= 0) w->followLink(size_t(link));
    }
};

}  // namespace

// A page read and laid out, ready to be shown.
struct WebView::Shown {
    // Shared and const: a new layout on a worker reads the same page the view is showing, and
    // present recognises a mere change of width by the equal pointer.
    std::shared_ptr<const HtmlPage> page;
    WebPageLayout layout;
};

std::shared_ptr<WebView> WebView::make(const Rect& frame) { return View::create<WebView>(frame); }

void WebView::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    setBackgroundColor(Color::white());
    // An empty page rather than null, so followLink can read page_->links before anything has
    // loaded.
    page_ = std::make_shared<const HtmlPage>();
    scroll_ = ScrollView::make(bounds());
    scroll_->alwaysBounceVertical = true;
    addSubview(scroll_);
    message_ = Label::make("", web_style::bodyFont());
    message_->setNumberOfLines(0);
    message_->setTextColor(web_style::noteColor());
    message_->setHidden(true);
    scroll_->addSubview(message_);
    progress_ = ActivityIndicatorView::make(ActivityIndicatorStyle::Gray);
    // The indicator sits on the view itself and not in the scroll view, so it keeps its place
    // while the page scrolls.
    addSubview(progress_);
}

// Sets the stop flag so that a worker still reading a page can end early; the worker holds its own
// reference to the flag and never needs the view.
WebView::~WebView() {
    call_.cancel();
    if (work_) *work_ = true;
}

// Before the view has a size, the page is laid out for the screen's width; layoutSubviews lays it
// out again if the real width turns out different.
double WebView::pageWidth() const { return bounds().width() > 0 ? bounds().width() : Screen::width(); }

void WebView::layoutSubviews() {
    scroll_->setFrame(bounds());
    double w = std::max(0.0, bounds().width() - 2 * web_style::kMargin);
    Size s = message_->text().empty() ? Size{0, 0} : message_->sizeThatFits({w, 0});
    message_->setFrame({web_style::kMargin, web_style::kMargin, w, s.height});
    progress_->sizeToFit();
    progress_->setCenter({bounds().width() / 2, std::min(bounds().height() / 2, 120.0)});
    // Held back while a load or layout is under way, because prepare would stop the work on the
    // new page in favour of the old one. The page is passed in already read, so only its layout is
    // repeated.
    if (shown_ && bounds().width() > 0 && shown_->layout.width != bounds().width() && !preparing_)
        prepare(shown_->page, "", false);  // laid out again for the new width
}

std::string WebView::currentURL() const {
    if (index_ < 0 || index_ >= int(history_.size())) return "";
    return history_[size_t(index_)].url;
}

void WebView::loadRequest(const std::string& url) { start({url, "", false}, WebViewNavigationType::Other, true); }

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    start({baseURL, html, true}, WebViewNavigationType::Other, true);
}

// Passes record as false, so the history keeps its length and position. An entry made from a
// string carries its HTML and is read again from that.
void WebView::reload() {
    if (index_ < 0) return;
    start(history_[size_t(index_)], WebViewNavigationType::Reload, false);
}

// Ends both stages a load can be in, the request and the work on the reply. The page on the screen
// stays, and no delegate method is called from here.
void WebView::stopLoading() {
    call_.cancel();
    stopWork();
    setPreparing(false);
}

// Setting the flag tells the worker to give up; dropping the pointer makes the comparison in
// prepare fail for a result already on its way to the main thread.
void WebView::stopWork() {
    if (work_) *work_ = true;
    work_.reset();
}

// Only the index moves, and start is told not to record, so the later entries stay in place for
// goForward.
void WebView::goBack() {
    if (!canGoBack()) return;
    --index_;
    start(history_[size_t(index_)], WebViewNavigationType::BackForward, false);
}

void WebView::goForward() {
    if (!canGoForward()) return;
    ++index_;
    start(history_[size_t(index_)], WebViewNavigationType::BackForward, false);
}

// The index refers to the links of the page on the screen, and a relative address is resolved
// against the current history entry. True means the address was handed to start; the delegate may
// still have refused it.
bool WebView::followLink(size_t index) {
    if (index >= page_->links.size()) return false;
    std::string url = resolveAddress(currentURL(), page_->links[index].href);
    if (!isWebAddress(url)) return false;
    start({url, "", false}, WebViewNavigationType::LinkClicked, true);
    return true;
}

// On during both the download and the work on a worker. Besides driving the indicator, the flag
// keeps layoutSubviews from starting a layout of its own.
void WebView::setPreparing(bool on) {
    preparing_ = on;
    if (on) {
        progress_->startAnimating();
        bringSubviewToFront(progress_);
    } else {
        progress_->stopAnimating();
    }
}

void WebView::start(const Entry& entry, WebViewNavigationType type, bool record) {
    // Keeps the view alive to the end of the call, since a delegate may drop the last other
    // reference to it.
    auto keep = self<WebView>();
    // Asked before the running load is cancelled, so a refusal leaves that load going.
    if (auto d = delegate.lock(); d && !d->shouldStartLoadWithRequest(*this, entry.url, type)) return;
    call_.cancel();
    call_ = {};
    stopWork();
    if (record) {
        // A new load from the middle of the history drops what lay ahead: with three entries and
        // index_ 0, entries 1 and 2 go, the new one becomes entry 1 and index_ becomes 1.
        if (index_ + 1 < int(history_.size())) history_.erase(history_.begin() + index_ + 1, history_.end());
        history_.push_back(entry);
        index_ = int(history_.size()) - 1;
    }
    // Set before the delegate hears of the start and before any work begins: prepare takes the
    // base address from it, and the reply handler the host to test.
    loading_ = entry;
    if (auto d = delegate.lock()) d->webViewDidStartLoad(*this);
    if (entry.isText) {
        // The HTML is copied into the parameter of show, so the entry in the history keeps its own
        // for a later reload.
        show(entry.html, false);
        return;
    }
    // Checked after recording, so an unsupported address is still the current entry and currentURL
    // returns it.
    if (!isWebAddress(entry.url)) {
        fail("Unsupported address (http or https only): " + entry.url, kUnsupportedAddress);
        return;
    }
    setPreparing(true);
    HttpRequest request = HttpRequest::get(entry.url);
    request.parsing = ReplyParsing::Raw;
    request.timeout = 30;
    request.maxReplyBytes = budget.bytesRead;
    if (!cachesPages) request.setHeader("Cache-Control", "no-cache");
    // The handler holds the view weakly, so a request under way does not keep a closed page alive.
    std::weak_ptr<WebView> weak = weakSelf<WebView>();
    call_ = HttpClient::shared().send(request, [weak](const HttpResponse& r) {
        auto v = weak.lock();
        if (!v) return;
        if (!r.ok()) {
            const bool reachable = Reachability::shared().isReachable(hostOf(v->loading_.url));
            v->fail(r.error.description.empty() ? "HTTP " + std::to_string(r.status) : r.error.description,
                    failureReason(r, reachable));
            return;
        }
        // Lower case and a prefix match let "Text/Plain; charset=utf-8" count as plain text. Every
        // other type, or none, is read as HTML.
        std::string type = r.header("Content-Type");
        std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        v->show(r.body, type.rfind("text/plain", 0) == 0);
    });
}

void WebView::show(std::string body, bool plainText) { prepare(nullptr, std::move(body), plainText); }

// Reads and lays out a page, or only lays it out when `page` is given and `body` is empty. Earlier
// work is stopped first, so at most one piece of work is current. The result goes to present,
// either within this call or later on the main thread.
void WebView::prepare(std::shared_ptr<const HtmlPage> page, std::string body, bool plainText) {
    stopWork();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    work_ = stop;
    // Measured before the captures below move the page and body away. A page already read is
    // judged by its readable text, a new one by its raw bytes.
    const bool atOnce = (page ? page->text.size() : body.size()) <= kAtOnceBytes;
    // The work owns what it reads: the body, a copy of the budget, the base address.
    auto work = [page = std::move(page), body = std::move(body), plainText, stop, budget = budget,
                 base = loading_.url, width = pageWidth()]() mutable {
        auto shown = std::make_shared<Shown>();
        if (!page) {
            page = std::make_shared<const HtmlPage>(plainText ? plainTextPage(body, budget)
                                                              : parseHtml(body, base, budget, stop.get()));
            // Frees the source before layout starts, so a large body and the layout are not held
            // in memory together.
            std::string().swap(body);
        }
        // A page the parser gave up on gets no layout; present reads the failure and does not use
        // the layout.
        if (page->failure.empty()) shown->layout = layoutHtmlPage(*page, width, budget, stop.get());
        shown->page = std::move(page);
        return shown;
    };
    // A small page is shown before this call returns, so loadHTMLString with a short string
    // reports its finish to the delegate while still running.
    if (atOnce) {
        present(work());
        return;
    }
    setPreparing(true);
    std::weak_ptr<WebView> weak = weakSelf<WebView>();
    // The activity is handed from the worker's task to the main thread's, so it lasts until the
    // page has been presented or dropped.
    auto activity = RunLoop::main().beginActivity("page laid out: " + (loading_.url.empty() ? "a text" : loading_.url));
    dispatch::global().async([work = std::move(work), weak, stop, activity = std::move(activity)]() mutable {
        auto shown = work();
        // A stopped parse comes back with a failure, which must not reach present and appear as an
        // error.
        if (*stop) return;
        dispatch::main().async([weak, stop, shown = std::move(shown), activity] {
            auto v = weak.lock();
            // Tested again on the main thread, because another load may have begun while this step
            // waited. Comparing work_ with this work's own flag shows whether it is still the
            // current one.
            if (!v || *stop || v->work_ != stop) return;
            v->present(shown);
        });
    });
}

void WebView::present(const std::shared_ptr<Shown>& shown) {
    auto keep = self<WebView>();
    work_.reset();
    setPreparing(false);
    if (!shown->page->failure.empty()) {
        fail(shown->page->failure, "网页内容太多,无法显示");
        return;
    }
    // The same page object means only the width changed: the reader keeps the scroll position and
    // the delegate hears of no second finish. This must be worked out before shown_ is replaced.
    bool relaid = shown_ && shown_->page == shown->page;
    shown_ = shown;
    page_ = shown->page;
    error_.clear();
    message_->setText("");
    message_->setHidden(true);
    placeViews();
    if (!relaid) {
        scroll_->setContentOffset({0, 0});
        if (auto d = delegate.lock()) d->webViewDidFinishLoad(*this);
    }
}

// Rebuilds all the page's views from the layout. views_ keeps the order of the pieces, top to
// bottom, which imageLoaded relies on to find what lies below a picture.
void WebView::placeViews() {
    for (auto& v : views_) v->removeFromSuperview();
    views_.clear();
    using Kind = HtmlPage::Block::Kind;
    const HtmlPage& page = *shown_->page;
    std::weak_ptr<WebView> weak = weakSelf<WebView>();
    views_.reserve(shown_->layout.pieces.size());
    std::vector<std::pair<std::shared_ptr<PageImageView>, std::string>> pictures;
    for (const auto& piece : shown_->layout.pieces) {
        ViewPtr view;
        switch (piece.kind) {
        case Kind::Text:
        case Kind::Cut: {
            auto label = std::make_shared<PageTextView>();
            label->initWithFrame(piece.frame);
            const bool cut = piece.kind == Kind::Cut;
            // The cut line's block index lies past the page's blocks, so the heading may be looked
            // up for Text pieces only. Bold is false here because the styles of single runs come
            // with the attributed text.
            label->setFont(cut ? web_style::bodyFont() : web_style::fontFor(page.blocks[piece.block].heading, false));
            label->setTextColor(cut ? web_style::noteColor() : web_style::textColor());
            label->setNumberOfLines(0);
            label->setLineBreakMode(LineBreakMode::WordWrap);
            label->setAttributedText(piece.text);
            label->links = piece.links;
            label->web = weak;
            label->setUserInteractionEnabled(!piece.links.empty());
            view = label;
            break;
        }
        case Kind::Image: {
            const auto& block = page.blocks[piece.block];
            auto image = std::make_shared<PageImageView>();
            image->initWithFrame(piece.frame);
            image->setBackgroundColor(Color::rgb(240, 240, 240));
            image->setContentMode(ContentMode::ScaleAspectFit);
            // A picture opens a single link, the first of its piece; without one it takes no
            // touches.
            image->link = piece.links.empty() ? -1 : piece.links.front().link;
            image->sizedByPage = block.width > 0 && block.height > 0;
            image->web = weak;
            image->setUserInteractionEnabled(image->link >= 0);
            pictures.emplace_back(image, block.source);
            view = image;
            break;
        }
        case Kind::Rule: {
            view = View::create(piece.frame);
            view->setBackgroundColor(Color::rgb(221, 221, 221));
            break;
        }
        }
        scroll_->addSubview(view);
        views_.push_back(view);
    }
    scroll_->setContentSize({bounds().width(), shown_->layout.height});
    // Once every view is in place: a picture in memory arrives at once.
    for (auto& [image, source] : pictures) {
        // Both pointers are weak: a picture may arrive after its view was replaced by another
        // page's or the web view is gone.
        std::weak_ptr<PageImageView> weakImage = image;
        setImageWithURL(image, source, {}, [weak, weakImage](const Image& picture, bool ok) {
            auto v = weak.lock();
            auto i = weakImage.lock();
            if (v && i && ok) v->imageLoaded(i, picture.size());
        });
    }
}

// A picture whose size the page did not give takes its own proportions; what lies below
// it moves down or up.
void WebView::imageLoaded(const ViewPtr& view, Size picture) {
    auto image = std::dynamic_pointer_cast<PageImageView>(view);
    if (!image) return;
    image->setBackgroundColor(Color::clear());
    // A size given by the page is kept and the picture fitted inside it. The test for zero also
    // protects the division below.
    if (image->sizedByPage || picture.width <= 0 || picture.height <= 0) return;
    Rect f = image->frame();
    // The picture is never enlarged and its height is at most four times its width. In a view 320
    // wide with margins of 12, a 600 by 300 picture becomes 296 by 148, while a 100 by 1000 one
    // gets a frame of 100 by 400.
    double w = std::min(bounds().width() - 2 * web_style::kMargin, picture.width);
    double h = std::min(w * picture.height / picture.width, 4 * w);
    double delta = h - f.height();
    image->setFrame({f.x(), f.y(), w, h});
    if (std::abs(delta) < 0.5) return;
    bool below = false;
    for (auto& v : views_) {
        // The flag is raised after the test, so the picture itself stays put and only later views
        // move. If its frame grew from 100 to 148, they move down by 48 and the content grows by
        // the same.
        if (below) v->setFrame(v->frame().offsetBy(0, delta));
        below = below || v == view;
    }
    Size content = scroll_->contentSize();
    scroll_->setContentSize({content.width, content.height + delta});
}

// Picks the sentence for the reader, while the technical error goes to error_ and the delegate.
// Being offline comes first, since it explains a failed connection or a timeout better than the
// curl code does.
std::string WebView::failureReason(const HttpResponse& response, bool reachable) {
    using Kind = HttpError::Kind;
    const HttpError& e = response.error;
    if (!reachable && (e.kind == Kind::Transport || e.kind == Kind::Timeout)) return "网络未连接,请检查网络后再试";
    switch (e.kind) {
    case Kind::Timeout: return "网站没有及时响应,请稍后再试";
    case Kind::Transport:
        switch (e.curlCode) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return "找不到这个网站,请检查网址";
        case CURLE_COULDNT_CONNECT: return "网站拒绝了连接,请稍后再试";
        case CURLE_OPERATION_TIMEDOUT: return "网站没有及时响应,请稍后再试";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS: return "无法与网站建立安全连接";
        default: return "连接中断了,请稍后再试";
        }
    case Kind::Status:
        if (response.status == 404 || response.status == 410) return "网页不存在";
        if (response.status == 401 || response.status == 403) return "没有权限查看这个网页";
        if (response.status >= 500) return "网站出了点问题,请稍后再试";
        // What remains after the cases above, such as 429, is told with its number.
        return "网站拒绝了请求(HTTP " + std::to_string(response.status) + ")";
    case Kind::TooLarge: return "网页太大,无法显示";
    case Kind::Redirect: return "网页转向了不安全的地址,已停止打开";
    case Kind::InvalidRequest: return kUnsupportedAddress;
    case Kind::None:
    case Kind::Parse:
    case Kind::Cancelled: break;
    }
    return "请稍后再试";
}

void WebView::fail(const std::string& error, const std::string& reason) {
    auto keep = self<WebView>();
    setPreparing(false);
    error_ = error;
    message_->setText("网页无法打开\n" + reason);
    message_->setHidden(false);
    // The message's height is worked out in layoutSubviews, so the new text needs another layout
    // pass.
    setNeedsLayout();
    if (auto d = delegate.lock()) d->didFailLoadWithError(*this, error);
}

// ---- the screen -------------------------------------------------------------------------------------

std::shared_ptr<WebViewController> WebViewController::make(const std::string& url) {
    auto vc = std::make_shared<WebViewController>();
    vc->url_ = url;
    vc->init();
    return vc;
}

void WebViewController::loadView() {
    auto root = View::create(Screen::bounds());
    root->setBackgroundColor(Color::white());
    bar_ = View::create({0, 0, root->width(), 64});
    bar_->setBackgroundColor(Color::rgb(248, 248, 248));
    // The controller owns the buttons and the buttons own their actions, so a strong pointer in an
    // action would form a cycle.
    std::weak_ptr<WebViewController> weak = std::static_pointer_cast<WebViewController>(self<Object>());
    backButton_ = Button::make(ButtonType::System, {0, 20, 60, 44});
    backButton_->setTitle("返回");
    backButton_->setOutletName("backButton");
    backButton_->addAction([weak](Control&) {
        auto vc = weak.lock();
        if (!vc) return;
        // With a screen beneath it on the navigation stack this one is popped; as the only one, or
        // without a navigation controller, it is dismissed.
        if (auto nav = vc->navigationController(); nav && nav->viewControllers().size() > 1) nav->popViewControllerAnimated(true);
        else vc->dismissViewControllerAnimated(true);
    }, ControlEvent::TouchUpInside);
    titleLabel_ = Label::make("", Font::boldSystem(17));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setOutletName("titleLabel");
    addressLabel_ = Label::make("", Font::system(11));
    addressLabel_->setTextAlignment(TextAlignment::Center);
    addressLabel_->setTextColor(Color::gray());
    addressLabel_->setOutletName("addressLabel");
    browserButton_ = Button::make(ButtonType::System, {0, 20, 80, 44});
    browserButton_->setTitle("浏览器打开");
    browserButton_->setOutletName("browserButton");
    browserButton_->addAction([weak](Control&) {
        if (auto vc = weak.lock()) vc->openInBrowser();
    }, ControlEvent::TouchUpInside);
    bar_->addSubview(backButton_);
    bar_->addSubview(titleLabel_);
    bar_->addSubview(addressLabel_);
    bar_->addSubview(browserButton_);
    root->addSubview(bar_);
    web_ = WebView::make({0, 64, root->width(), root->height() - 64});
    web_->setOutletName("webView");
    root->addSubview(web_);
    toolbar_ = View::create({0, root->height() - 44, root->width(), 44});
    toolbar_->setBackgroundColor(Color::rgb(248, 248, 248));
    goBackButton_ = Button::make(ButtonType::System, {0, 0, 60, 44});
    goBackButton_->setTitle("<");
    goBackButton_->addAction([weak](Control&) {
        if (auto vc = weak.lock()) vc->web_->goBack();
    }, ControlEvent::TouchUpInside);
    goForwardButton_ = Button::make(ButtonType::System, {60, 0, 60, 44});
    goForwardButton_->setTitle(">");
    goForwardButton_->addAction([weak](Control&) {
        if (auto vc = weak.lock()) vc->web_->goForward();
    }, ControlEvent::TouchUpInside);
    reloadButton_ = Button::make(ButtonType::System, {120, 0, 60, 44});
    reloadButton_->setTitle("刷新");
    reloadButton_->addAction([weak](Control&) {
        if (auto vc = weak.lock()) vc->web_->reload();
    }, ControlEvent::TouchUpInside);
    toolbar_->addSubview(goBackButton_);
    toolbar_->addSubview(goForwardButton_);
    toolbar_->addSubview(reloadButton_);
    root->addSubview(toolbar_);
    setView(root);
}

void WebViewController::viewDidLoad() {
    // The delegate and cache setting come before loadRequest, which calls the delegate and builds
    // its request at once. pageCacheEnabled is read only here, so changing it after the view has
    // loaded has no effect on the web view.
    web_->delegate = std::static_pointer_cast<WebViewController>(self<Object>());
    web_->cachesPages = pageCacheEnabled;
    updateTexts();
    if (!url_.empty()) web_->loadRequest(url_);
}

void WebViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, animated);
}

// Sets the final frames; those of loadView are only a start. With a height of 568 the web view
// gets 460 points, or 504 when the toolbar is hidden.
void WebViewController::viewWillLayoutSubviews() {
    auto root = view();
    double w = root->width(), h = root->height();
    bar_->setFrame({0, 0, w, 64});
    backButton_->setFrame({0, 20, 60, 44});
    browserButton_->setFrame({w - 90, 20, 90, 44});
    // The same 90 points are left free on both sides, which keeps the title centred although the
    // two buttons differ in width.
    titleLabel_->setFrame({90, 22, std::max(0.0, w - 180), 24});
    addressLabel_->setFrame({90, 46, std::max(0.0, w - 180), 14});
    toolbar_->setHidden(navigationButtonsHidden);
    double bottom = navigationButtonsHidden ? 0 : 44;
    toolbar_->setFrame({0, h - 44, w, 44});
    web_->setFrame({0, 64, w, std::max(0.0, h - 64 - bottom)});
}

// The views are made in loadView, so this accessor and those below load the view first instead of
// returning null.
WebViewPtr WebViewController::webView() {
    loadViewIfNeeded();
    return web_;
}

LabelPtr WebViewController::titleLabel() {
    loadViewIfNeeded();
    return titleLabel_;
}

LabelPtr WebViewController::addressLabel() {
    loadViewIfNeeded();
    return addressLabel_;
}

ButtonPtr WebViewController::browserButton() {
    loadViewIfNeeded();
    return browserButton_;
}

// Works before the view is loaded too, falling back to the address given to make. A page shown
// from a string has only its base address, which must be a web address to be opened.
bool WebViewController::openInBrowser() {
    std::string address = web_ && !web_->currentURL().empty() ? web_->currentURL() : url_;
    if (!isWebAddress(address)) return false;
    return Application::shared().openURL(address);
}

void WebViewController::updateTexts() {
    if (!titleLabel_) return;
    // A title set on the controller takes precedence over the page's own.
    std::string shown = !title.empty() ? title : (web_ ? web_->title() : "");
    titleLabel_->setText(shown);
    addressLabel_->setText(web_ && !web_->currentURL().empty() ? web_->currentURL() : url_);
    if (goBackButton_) goBackButton_->setEnabled(web_ && web_->canGoBack());
    if (goForwardButton_) goForwardButton_->setEnabled(web_ && web_->canGoForward());
}

// By this call start has already updated the history, so the address and the back and forward
// buttons match the new load while it is still running.
void WebViewController::webViewDidStartLoad(WebView&) { updateTexts(); }

void WebViewController::webViewDidFinishLoad(WebView&) { updateTexts(); }

void WebViewController::didFailLoadWithError(WebView&, const std::string&) { updateTexts(); }

}  // namespace kit
