#include "platform/ui/WebView.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "platform/foundation/Url.h"
#include "platform/net/HttpRequest.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace kit {

// ---- HTML to text -------------------------------------------------------------------------------

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Decodes character references; `nbsp` becomes a plain space.
std::string decodeEntities(std::string_view s) {
    static const std::map<std::string, uint32_t> named = {
        {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
        {"nbsp", ' '},     {"copy", 0xA9},    {"reg", 0xAE},     {"mdash", 0x2014}, {"ndash", 0x2013},
        {"hellip", 0x2026}, {"middot", 0xB7}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"lsquo", 0x2018},
        {"rsquo", 0x2019}, {"times", 0xD7},   {"yen", 0xA5},     {"deg", 0xB0},     {"laquo", 0xAB},
        {"raquo", 0xBB},   {"bull", 0x2022},
    };
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        size_t semi = s.find(';', i + 1);
        if (semi == std::string_view::npos || semi - i > 12) {
            out += s[i++];
            continue;
        }
        std::string_view name = s.substr(i + 1, semi - i - 1);
        if (!name.empty() && name[0] == '#') {
            uint32_t cp = 0;
            bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            std::string_view digits = name.substr(hex ? 2 : 1);
            bool ok = !digits.empty();
            for (char c : digits) {
                int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                        : hex && std::isxdigit(static_cast<unsigned char>(c))
                            ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                            : -1;
                if (v < 0 || cp > 0x10FFFF) {
                    ok = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + uint32_t(v);
            }
            if (ok) {
                appendUtf8(out, cp == 0xA0 ? ' ' : cp);
                i = semi + 1;
                continue;
            }
        } else if (auto it = named.find(std::string(name)); it != named.end()) {
            appendUtf8(out, it->second);
            i = semi + 1;
            continue;
        }
        out += s[i++];
    }
    return out;
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; }

std::string collapse(std::string_view s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (isSpace(c)) {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

bool isBlock(const std::string& tag) {
    static const char* const blocks[] = {"p",     "div",     "br",     "li",     "tr",      "h1",     "h2",
                                         "h3",    "h4",      "h5",     "h6",     "ul",      "ol",     "table",
                                         "section", "article", "header", "footer", "blockquote", "pre", "hr",
                                         "dt",    "dd",      "dl",     "form",   "nav",     "aside",  "main",
                                         "figure", "figcaption", "address", "center", "body", "html", "title"};
    return std::find(std::begin(blocks), std::end(blocks), tag) != std::end(blocks);
}

struct Tag {
    std::string name;
    bool closing = false;
    std::map<std::string, std::string> attributes;
};

// Parses the tag starting at html[i] == '<'; returns the index after '>'.
size_t readTag(std::string_view html, size_t i, Tag& tag) {
    size_t j = i + 1;
    if (j < html.size() && html[j] == '/') {
        tag.closing = true;
        ++j;
    }
    size_t nameStart = j;
    while (j < html.size() && !isSpace(html[j]) && html[j] != '>' && html[j] != '/') ++j;
    tag.name = lower(html.substr(nameStart, j - nameStart));
    while (j < html.size() && html[j] != '>') {
        while (j < html.size() && (isSpace(html[j]) || html[j] == '/')) ++j;
        size_t ks = j;
        while (j < html.size() && !isSpace(html[j]) && html[j] != '=' && html[j] != '>') ++j;
        std::string key = lower(html.substr(ks, j - ks));
        while (j < html.size() && isSpace(html[j])) ++j;
        std::string value;
        if (j < html.size() && html[j] == '=') {
            ++j;
            while (j < html.size() && isSpace(html[j])) ++j;
            if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
                char q = html[j++];
                size_t vs = j;
                while (j < html.size() && html[j] != q) ++j;
                value = std::string(html.substr(vs, j - vs));
                if (j < html.size()) ++j;
            } else {
                size_t vs = j;
                while (j < html.size() && !isSpace(html[j]) && html[j] != '>') ++j;
                value = std::string(html.substr(vs, j - vs));
            }
        }
        if (!key.empty()) tag.attributes[key] = decodeEntities(value);
        if (ks == j) ++j;
    }
    return std::min(html.size(), j + 1);
}

}  // namespace

HtmlPage parseHtml(std::string_view html) {
    HtmlPage page;
    std::string text;  // with '\n' for block breaks
    std::string run;   // text since the last tag, not yet collapsed
    bool inTitle = false, inPre = false;
    std::string titleText;
    size_t linkStart = 0;
    bool inLink = false;
    std::string linkHref;
    auto flush = [&] {
        if (run.empty()) return;
        std::string decoded = decodeEntities(run);
        run.clear();
        if (inTitle) {
            titleText += decoded;
            return;
        }
        if (inPre) {
            text += decoded;
            return;
        }
        bool leading = isSpace(decoded.front()), trailing = isSpace(decoded.back());
        std::string c = collapse(decoded);
        if (leading && !text.empty() && text.back() != '\n' && text.back() != ' ') text += ' ';
        text += c;
        if (trailing && !c.empty()) text += ' ';
    };
    auto breakLine = [&] {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!text.empty() && text.back() != '\n') text += '\n';
    };
    size_t i = 0;
    while (i < html.size()) {
        char c = html[i];
        if (c != '<') {
            run += c;
            ++i;
            continue;
        }
        if (html.compare(i, 4, "<!--") == 0) {
            flush();
            size_t end = html.find("-->", i + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        if (i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?')) {
            size_t end = html.find('>', i);
            i = end == std::string_view::npos ? html.size() : end + 1;
            continue;
        }
        if (i + 1 >= html.size() || !(std::isalpha(static_cast<unsigned char>(html[i + 1])) || html[i + 1] == '/')) {
            run += c;
            ++i;
            continue;
        }
        flush();
        Tag tag;
        i = readTag(html, i, tag);
        const std::string& n = tag.name;
        if (!tag.closing && (n == "script" || n == "style" || n == "template")) {
            std::string close = "</" + n;
            size_t end = std::string_view::npos;
            for (size_t k = i; k + close.size() <= html.size(); ++k) {
                if (lower(html.substr(k, close.size())) == close) {
                    end = k;
                    break;
                }
            }
            if (end == std::string_view::npos) {
                i = html.size();
            } else {
                size_t gt = html.find('>', end);
                i = gt == std::string_view::npos ? html.size() : gt + 1;
            }
            continue;
        }
        if (n == "title") {
            inTitle = !tag.closing;
            continue;
        }
        if (n == "pre") inPre = !tag.closing;
        if (n == "a") {
            if (!tag.closing) {
                auto it = tag.attributes.find("href");
                if (it != tag.attributes.end()) {
                    linkStart = text.size();
                    linkHref = it->second;
                    inLink = true;
                }
            } else if (inLink) {
                std::string linkText = collapse(text.substr(std::min(linkStart, text.size())));
                page.links.push_back({linkHref, linkText});
                inLink = false;
            }
            continue;
        }
        if (n == "td" || n == "th") {
            if (!text.empty() && text.back() != '\n' && text.back() != ' ') text += ' ';
            continue;
        }
        if (n == "img" && !tag.closing) {
            auto it = tag.attributes.find("alt");
            if (it != tag.attributes.end() && !it->second.empty()) {
                if (!text.empty() && text.back() != '\n' && text.back() != ' ') text += ' ';
                text += collapse(it->second);
            }
            continue;
        }
        if (isBlock(n)) {
            breakLine();
            if (n == "p" || (n.size() == 2 && n[0] == 'h' && std::isdigit(static_cast<unsigned char>(n[1])))) {
                // Paragraphs and headings stand apart.
                if (text.size() >= 2 && text[text.size() - 2] != '\n') text += '\n';
            }
        }
    }
    flush();
    // Lines trimmed, at most one empty line between paragraphs, none at the ends.
    std::string out;
    size_t start = 0;
    int blank = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        size_t a = 0, b = line.size();
        while (a < b && line[a] == ' ') ++a;
        while (b > a && line[b - 1] == ' ') --b;
        line = line.substr(a, b - a);
        if (line.empty()) {
            ++blank;
        } else {
            if (!out.empty()) out += blank > 0 ? "\n\n" : "\n";
            out += line;
            blank = 0;
        }
        start = end + 1;
    }
    page.text = out;
    page.title = collapse(decodeEntities(titleText));
    return page;
}

std::string resolveAddress(const std::string& base, const std::string& href) {
    if (href.empty()) return base;
    if (Url::parse(href)) return href;  // absolute: it has a scheme of its own
    auto url = Url::parse(base);
    if (!url || !url->hasAuthority) return href;
    if (href.rfind("//", 0) == 0) return url->scheme + ":" + href;
    // The reference's own parts: path, then "?query", then "#fragment".
    std::string_view ref = href;
    std::optional<std::string> fragment, query;
    if (auto hash = ref.find('#'); hash != std::string_view::npos) {
        fragment = std::string(ref.substr(hash + 1));
        ref = ref.substr(0, hash);
    }
    if (auto q = ref.find('?'); q != std::string_view::npos) {
        query = std::string(ref.substr(q + 1));
        ref = ref.substr(0, q);
    }
    url->fragment = fragment;
    url->query = query;
    if (ref.empty()) {  // "#top" or "?x=1": the same document
        if (url->path.empty()) url->path = "/";
        return url->toString();
    }
    std::string joined;
    if (ref.front() == '/') {
        joined = std::string(ref);
    } else {
        std::string dir = url->path.empty() ? "/" : url->path;
        joined = dir.substr(0, dir.rfind('/') + 1) + std::string(ref);
    }
    // Removes "." and ".." segments.
    std::vector<std::string> parts;
    size_t p = 0;
    while (p <= joined.size()) {
        size_t e = joined.find('/', p);
        if (e == std::string::npos) e = joined.size();
        std::string seg = joined.substr(p, e - p);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (seg != "." && !(seg.empty() && e != joined.size())) {
            parts.push_back(seg);
        }
        p = e + 1;
    }
    url->path.clear();
    for (auto& seg : parts) url->path += "/" + seg;
    if (url->path.empty()) url->path = "/";
    return url->toString();
}

// ---- web view ---------------------------------------------------------------------------------------

std::shared_ptr<WebView> WebView::make(const Rect& frame) { return View::create<WebView>(frame); }

void WebView::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    setBackgroundColor(Color::white());
    scroll_ = ScrollView::make(bounds());
    scroll_->alwaysBounceVertical = true;
    addSubview(scroll_);
    label_ = Label::make("", Font::system(16));
    label_->setNumberOfLines(0);
    scroll_->addSubview(label_);
}

WebView::~WebView() { call_.cancel(); }

void WebView::layoutSubviews() {
    scroll_->setFrame(bounds());
    double w = std::max(0.0, bounds().width() - 24);
    Size s = label_->sizeThatFits({w, 0});
    label_->setFrame({12, 12, w, s.height});
    scroll_->setContentSize({bounds().width(), s.height + 24});
}

std::string WebView::currentURL() const {
    if (index_ < 0 || index_ >= int(history_.size())) return "";
    return history_[size_t(index_)].url;
}

void WebView::loadRequest(const std::string& url) { start({url, "", false}, WebViewNavigationType::Other, true); }

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    start({baseURL, html, true}, WebViewNavigationType::Other, true);
}

void WebView::reload() {
    if (index_ < 0) return;
    start(history_[size_t(index_)], WebViewNavigationType::Reload, false);
}

void WebView::stopLoading() { call_.cancel(); }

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

bool WebView::followLink(size_t index) {
    if (index >= page_.links.size()) return false;
    std::string url = resolveAddress(currentURL(), page_.links[index].href);
    start({url, "", false}, WebViewNavigationType::LinkClicked, true);
    return true;
}

void WebView::start(const Entry& entry, WebViewNavigationType type, bool record) {
    auto keep = self<WebView>();
    if (auto d = delegate.lock(); d && !d->shouldStartLoadWithRequest(*this, entry.url, type)) return;
    call_.cancel();
    call_ = {};
    if (record) {
        if (index_ + 1 < int(history_.size())) history_.erase(history_.begin() + index_ + 1, history_.end());
        history_.push_back(entry);
        index_ = int(history_.size()) - 1;
    }
    loading_ = entry;
    if (auto d = delegate.lock()) d->webViewDidStartLoad(*this);
    if (entry.isText) {
        show(entry.html, "text/html");
        return;
    }
    if (!isWebAddress(entry.url)) {
        fail("Unsupported address (http or https only): " + entry.url);
        return;
    }
    HttpRequest request = HttpRequest::get(entry.url);
    request.parsing = ReplyParsing::Raw;
    request.timeout = 30;
    if (!cachesPages) request.setHeader("Cache-Control", "no-cache");
    std::weak_ptr<WebView> weak = weakSelf<WebView>();
    call_ = HttpClient::shared().send(request, [weak](const HttpResponse& r) {
        auto v = weak.lock();
        if (!v) return;
        if (!r.ok()) {
            v->fail(r.error.description.empty() ? "HTTP " + std::to_string(r.status) : r.error.description);
            return;
        }
        v->show(r.body, r.header("Content-Type"));
    });
}

void WebView::show(const std::string& body, const std::string& contentType) {
    auto keep = self<WebView>();
    if (lower(contentType).rfind("text/plain", 0) == 0) {
        page_ = {};
        page_.text = body;
    } else {
        page_ = parseHtml(body);
    }
    error_.clear();
    label_->setText(page_.text);
    scroll_->setContentOffset({0, 0});
    setNeedsLayout();
    layoutIfNeeded();
    if (auto d = delegate.lock()) d->webViewDidFinishLoad(*this);
}

void WebView::fail(const std::string& error) {
    auto keep = self<WebView>();
    error_ = error;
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
    std::weak_ptr<WebViewController> weak = std::static_pointer_cast<WebViewController>(self<Object>());
    backButton_ = Button::make(ButtonType::System, {0, 20, 60, 44});
    backButton_->setTitle("返回");
    backButton_->setOutletName("backButton");
    backButton_->addAction([weak](Control&) {
        auto vc = weak.lock();
        if (!vc) return;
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
    web_->delegate = std::static_pointer_cast<WebViewController>(self<Object>());
    web_->cachesPages = pageCacheEnabled;
    updateTexts();
    if (!url_.empty()) web_->loadRequest(url_);
}

void WebViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, animated);
}

void WebViewController::viewWillLayoutSubviews() {
    auto root = view();
    double w = root->width(), h = root->height();
    bar_->setFrame({0, 0, w, 64});
    backButton_->setFrame({0, 20, 60, 44});
    browserButton_->setFrame({w - 90, 20, 90, 44});
    titleLabel_->setFrame({90, 22, std::max(0.0, w - 180), 24});
    addressLabel_->setFrame({90, 46, std::max(0.0, w - 180), 14});
    toolbar_->setHidden(navigationButtonsHidden);
    double bottom = navigationButtonsHidden ? 0 : 44;
    toolbar_->setFrame({0, h - 44, w, 44});
    web_->setFrame({0, 64, w, std::max(0.0, h - 64 - bottom)});
}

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

bool WebViewController::openInBrowser() {
    std::string address = web_ && !web_->currentURL().empty() ? web_->currentURL() : url_;
    if (!isWebAddress(address)) return false;
    return Application::shared().openURL(address);
}

void WebViewController::updateTexts() {
    if (!titleLabel_) return;
    std::string shown = !title.empty() ? title : (web_ ? web_->title() : "");
    titleLabel_->setText(shown);
    addressLabel_->setText(web_ && !web_->currentURL().empty() ? web_->currentURL() : url_);
    if (goBackButton_) goBackButton_->setEnabled(web_ && web_->canGoBack());
    if (goForwardButton_) goForwardButton_->setEnabled(web_ && web_->canGoForward());
}

void WebViewController::webViewDidStartLoad(WebView&) { updateTexts(); }

void WebViewController::webViewDidFinishLoad(WebView&) { updateTexts(); }

void WebViewController::didFailLoadWithError(WebView&, const std::string& error) {
    updateTexts();
    web_->textLabel()->setText("网页无法打开\n" + error);
    web_->setNeedsLayout();
}

}  // namespace kit
