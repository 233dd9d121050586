/*
 * Checks how HTML becomes readable text, links and laid-out pieces, and how a web view loads and
 * shows the result. The first group feeds strings straight to the parser, the layout and the
 * address resolver, mostly as tables of input and expected output. The second drives views, many
 * of them against a local fixture server: a load is started, the main queue runs until a
 * delegate's counter or the view's state changes, and then title, text and views are read. Those
 * counters add up over a whole test, so waits on them name the total so far.
 */
#include "platform/ui/WebView.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "tests/support/Await.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/UiDriver.h"
#include "tests/support/WebPages.h"
#include "tests/support/TestImages.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/ImageView.h"

namespace kit {
namespace {

using test::CannedReply;

std::string textOf(const char* html) { return parseHtml(html).text; }

// The text is compared exactly, so spacing is part of what is checked. In the first case the line
// break and three spaces inside 第一条 内容 shrink to one space, paragraphs are set apart by a blank
// line, and the title loses its outer spaces.
TEST(HtmlText, ReadsThePageAsAReaderWould) {
    struct Case {
        const char* name;
        const char* html;
        const char* title;
        const char* text;
    } cases[] = {
        {"paragraphs and title",
         "<html><head><title> Quvela服务使用协议 </title><style>p{color:red}</style></head>"
         "<body><h1>协议</h1><p>第一条\n   内容</p><p>第二条</p></body></html>",
         "Quvela服务使用协议", "协议\n\n第一条 内容\n\n第二条"},
        {"scripts and comments dropped", "<p>a<script>var x = '<p>no</p>';</script><!-- hidden -->b</p>", "",
         "ab"},
        {"entities", "<div>Tom &amp; Jerry &lt;3 &#20320;&#x597D;&nbsp;!</div>", "", "Tom & Jerry <3 你好 !"},
        {"line breaks and lists", "one<br>two<ul><li>x</li><li>y</li></ul><ol><li>a<li>b</ol>", "",
         "one\ntwo\n\n• x\n• y\n\n1. a\n2. b"},
        {"table cells", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "", "a b\nc"},
        {"broken markup", "a < b and <b>bold", "", "a < b and bold"},
        {"divs break lines, paragraphs stand apart", "<div>a</div><div> b <span>c</span></div><p>d</p>e", "",
         "a\nb c\n\nd\n\ne"},
        {"pre keeps its spaces", "<pre>\n x  y\n  z</pre>", "", " x  y\n  z"},
        {"a picture without an address reads as its text", "<p>看<img alt=\"海报\">这里</p>", "", "看 海报 这里"},
    };
    for (const auto& c : cases) {
        HtmlPage page = parseHtml(c.html);
        EXPECT_EQ(page.title, c.title) << c.name;
        EXPECT_EQ(page.text, c.text) << c.name;
        EXPECT_FALSE(page.cut) << c.name;
    }
    // Links are listed in page order, which gives the index followLink takes later. The address
    // stays relative, as the page wrote it, but with its references decoded; the text runs on
    // through nested elements, so the bold word joins the rest.
    HtmlPage links = parseHtml("<a href='/help'>帮助</a> and <a href=\"next.html?x=1&amp;y=2\">next <b>page</b></a>");
    ASSERT_EQ(links.links.size(), 2u);
    EXPECT_EQ(links.links[0].href, "/help");
    EXPECT_EQ(links.links[0].text, "帮助");
    EXPECT_EQ(links.links[1].href, "next.html?x=1&y=2");
    EXPECT_EQ(links.links[1].text, "next page");
}

// Character references as HTML5 reads them (also where the old reader showed them raw).
TEST(HtmlText, CharacterReferencesFollowHtml5) {
    // A number ends at the first character that is not one of its digits, so three references in a
    // row without semicolons still give three characters. In the row starting with notit, the old
    // name not matches and the rest stays plain text. Case matters: AMP is a name, Amp is not.
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"&#x110000;", "\uFFFD"},                // outside Unicode
        {"&#xD800;", "\uFFFD"},                  // a surrogate
        {"&#99999999999999999999;", "\uFFFD"},   // too large for any number
        {"&#0;", "\uFFFD"},
        {"&#x80;&#x9F;", "€Ÿ"},                  // the C1 range read as windows-1252
        {"&#65&#x4F60&#x597D", "A你好"},          // numbers need no semicolon
        {"Tom &amp Jerry", "Tom & Jerry"},        // nor do the old named ones
        {"&lt3 &copy 2024", "<3 © 2024"},
        {"&notit; &not", "¬it; ¬"},
        {"&bogus; &#; &#x; &", "&bogus; &#; &#x; &"},
        {"&AMP;&Amp;", "&&Amp;"},
        {"&ensp;|", "\u2002|"},
    };
    for (const auto& c : cases) EXPECT_EQ(textOf((std::string("<p>") + c.html + "</p>").c_str()), c.text) << c.html;
    // In an attribute a name followed by "=" stays as written.
    HtmlPage page = parseHtml("<a href=\"/a?x=1&copy=2&lt;&amp=3&#x41;\">x</a>");
    // Four references sit in one address: copy and amp are followed by an equals sign and stay,
    // while lt with its semicolon and the number x41 are decoded.
    ASSERT_EQ(page.links.size(), 1u);
    EXPECT_EQ(page.links[0].href, "/a?x=1&copy=2<&amp=3A");
}

// Pages made to hurt: each is read within its budget and shown as HTML5 reads it, or
// refused clearly; never a crash, a hang or unbounded memory.
TEST(HtmlText, HostilePagesAreBounded) {
    // The parser's time is CPU time, which the sanitizers and a loaded machine stretch:
    // the pages that must show get room, the ones that must fail are held to a second.
    struct Case {
        const char* name;
        std::string html;
        // Overrides this one limit; text, views and depth keep their defaults.
        double parseSeconds;
        const char* failure;  // "" when shown
        const char* starts;   // the text's beginning
        bool cut;
    } cases[] = {
        {"200,000 nested inline elements", test::pages::deepPage(200000, "span"), 60, "", "最深处的文字", false},
        // Each of these costs the parser time that grows with the square of the depth.
        {"200,000 nested blocks", test::pages::deepPage(200000, "div"), 1, "too complex", "", false},
        {"200,000 nested bold", test::pages::deepPage(200000, "b"), 1, "too complex", "", false},
        {"10 MB of broken references in 50,000 unclosed tables", test::pages::badReferencesPage(), 60, "",
         "\uFFFD\uFFFD\uFFFD&<© \uFFFD€&bogus;&#;&#x;¬it; \uFFFD\uFFFD\uFFFD&<© \uFFFD€&bogus;&#;&#x;¬it;\n", true},
        {"a 5 MB attribute", "<p title=\"" + std::string(5 << 20, 'a') + "\">正文</p>", 60, "", "正文", false},
        {"10 MB of one paragraph", "<p>" + std::string(10 << 20, 'x'), 60, "", "xxxx", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebPageBudget budget;  // the defaults
        budget.parseSeconds = c.parseSeconds;
        HtmlPage page = parseHtml(c.html, "", budget);
        // An empty string means the page must show. A refused page is matched on part of its
        // message and is not laid out.
        if (*c.failure) {
            EXPECT_NE(page.failure.find(c.failure), std::string::npos) << page.failure;
            continue;
        }
        EXPECT_EQ(page.failure, "");
        EXPECT_EQ(page.text.substr(0, std::string(c.starts).size()), c.starts);
        // The limit counts bytes, not characters: the one-paragraph page brings 10 << 20 =
        // 10,485,760 of them and has to end up within textBytes.
        EXPECT_LE(page.text.size(), budget.textBytes);
        EXPECT_EQ(page.cut, c.cut);
        WebPageLayout layout = layoutHtmlPage(page, 375, budget);
        EXPECT_LE(layout.pieces.size(), budget.views);
        ASSERT_FALSE(layout.pieces.empty());
        // Comparing two booleans checks both directions: a cut page must end with the Cut piece,
        // and a complete one must not.
        EXPECT_EQ(layout.pieces.back().kind == HtmlPage::Block::Kind::Cut, c.cut);
    }
}

TEST(HtmlText, TheBudgetComesFromTheSettings) {
    // Every setting is judged alone: 1000 and 0.5 are taken, while the negative number, the string
    // and the zero leave their own field at its default without spoiling the others.
    WebPageBudget b = WebPageBudget::fromSettings(Json{
        {"maxTextBytes", 1000}, {"maxParseSeconds", 0.5}, {"maxViews", -3}, {"maxImages", "many"}, {"maxDepth", 0}});
    EXPECT_EQ(b.textBytes, 1000u);
    EXPECT_EQ(b.parseSeconds, 0.5);
    EXPECT_EQ(b.views, WebPageBudget().views);
    EXPECT_EQ(b.images, WebPageBudget().images);
    EXPECT_EQ(b.depth, WebPageBudget().depth);
    EXPECT_EQ(WebPageBudget::configured().textBytes, 256u << 10);  // Config.plist's
}

TEST(HtmlText, ResolvesLinksAgainstTheBase) {
    // A relative path replaces what follows the base's last slash. In the long row /x/y.html gives
    // /x/, the single dot vanishes, z and .. cancel out, and /x/w.html remains; user and port
    // survive while the host is lowercased. A leading double slash borrows just the scheme, and an
    // unusable base hands the link back unchanged.
    struct Case {
        const char* base;
        const char* href;
        const char* resolved;
    } cases[] = {
        {"http://a.com/x/y.html", "z.html", "http://a.com/x/z.html"},
        {"http://a.com/x/y.html", "/z", "http://a.com/z"},
        {"http://a.com/x/y.html", "../z", "http://a.com/z"},
        {"http://a.com/x/y.html?q=1", "#top", "http://a.com/x/y.html#top"},
        {"https://a.com", "//b.com/c", "https://b.com/c"},
        {"http://a.com/x/", "https://other.org/", "https://other.org/"},
        {"http://u@A.com:8080/x/y.html", "./z/../w.html?k=v#f", "http://u@a.com:8080/x/w.html?k=v#f"},
        {"http://a.com/x/y.html", "?page=2", "http://a.com/x/y.html?page=2"},
        {"http://a.com", "z.html", "http://a.com/z.html"},
        {"not an address", "z.html", "z.html"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveAddress(c.base, c.href), c.resolved) << c.href;
}

// Records what a web view reports so that tests can wait for it. The totals are not reset between
// loads, so later waits compare against a running count.
struct Loads : WebViewDelegate {
    int started = 0, finished = 0;
    std::vector<std::string> errors;
    std::vector<std::string> refused;
    bool shouldStartLoadWithRequest(WebView&, const std::string& url, WebViewNavigationType) override {
        // Turns down addresses containing the word blocked. The answer comes before the load
        // starts, so a refused address does not raise started.
        if (url.find("blocked") != std::string::npos) {
            refused.push_back(url);
            return false;
        }
        return true;
    }
    void webViewDidStartLoad(WebView&) override { ++started; }
    void webViewDidFinishLoad(WebView&) override { ++finished; }
    void didFailLoadWithError(WebView&, const std::string& e) override { errors.push_back(e); }
};

class WebViewTest : public test::UiTest {
protected:
    test::FixtureServer server;
    std::shared_ptr<Loads> loads = std::make_shared<Loads>();
};

TEST_F(WebViewTest, FetchesAPageFollowsLinksAndGoesBack) {
    server.reply("GET", "/about.do", CannedReply::text("<title>关于</title><p>版本 1.0</p><a href='help'>帮助</a>", "text/html"));
    server.reply("GET", "/help", CannedReply::text("<title>帮助</title><p>问题</p>", "text/html; charset=utf-8"));
    auto web = WebView::make({0, 0, 375, 600});
    web->delegate = loads;
    web->cachesPages = false;
    web->loadRequest(server.url("/about.do"));
    // The transfer is asynchronous: the call returns with the load under way, and the finish
    // arrives once the main queue runs.
    EXPECT_TRUE(web->isLoading());
    ASSERT_TRUE(test::runMainUntil([&] { return loads->finished == 1; }));
    EXPECT_EQ(web->title(), "关于");
    EXPECT_EQ(web->text(), "版本 1.0\n\n帮助");
    // The paragraph and the bare link after it become one view each; the title yields none.
    ASSERT_EQ(web->pageViews().size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<Label>(web->pageViews()[1])->text(), "帮助");
    EXPECT_EQ(server.lastRequest().header("Cache-Control"), "no-cache");
    // As the server keeps it: a page from anywhere unpacks nothing on the main thread.
    EXPECT_FALSE(server.lastRequest().hasHeader("Accept-Encoding"));

    ASSERT_TRUE(web->followLink(0));
    ASSERT_TRUE(test::runMainUntil([&] { return loads->finished == 2; }));
    EXPECT_EQ(web->currentURL(), server.url("/help"));
    EXPECT_EQ(web->title(), "帮助");
    EXPECT_TRUE(web->canGoBack());
    // Going back is a load with its own finish, which makes three: the first page, the link and
    // the return.
    web->goBack();
    ASSERT_TRUE(test::runMainUntil([&] { return loads->finished == 3; }));
    EXPECT_EQ(web->title(), "关于");
    EXPECT_TRUE(web->canGoForward());
}

TEST_F(WebViewTest, RefusesAddressesThatAreNotHttpAndAsksTheDelegate) {
    auto web = WebView::make({0, 0, 375, 600});
    web->delegate = loads;
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/", "zadodeda://pay"}) {
        // The refusal is reported within the call, so neither the loading flag nor the error count
        // needs the main queue to run.
        web->loadRequest(url);
        EXPECT_FALSE(web->isLoading()) << url;
    }
    EXPECT_EQ(loads->errors.size(), 4u);
    EXPECT_EQ(server.requestCount(), 0u);
    web->loadRequest(server.url("/blocked"));
    EXPECT_EQ(loads->refused.size(), 1u);
    // The four unsupported addresses count as started and then failed; the blocked one is turned
    // down earlier and adds no start.
    EXPECT_EQ(loads->started, 4);
}

// A page that cannot be shown says why under "网页无法打开" in the application's words,
// one sentence per kind of failure; the transfer's own words stay for the logs.
TEST(WebFailure, EachKindHasItsSentence) {
    using Kind = HttpError::Kind;
    // The rows pin the order of decisions. A transport failure or timeout first looks at
    // reachable: curl code 7 says the network is missing when it is false, and that the site
    // refused when it is true. With a network, the curl code picks the sentence, such as 6 for an
    // unknown host. An HTTP status is reported even when reachable is false.
    struct Case {
        Kind kind;
        int curlCode;
        long status;
        bool reachable;
        const char* said;
    } cases[] = {
        {Kind::Transport, 7, 0, false, "网络未连接,请检查网络后再试"},
        {Kind::Timeout, 28, 0, false, "网络未连接,请检查网络后再试"},
        {Kind::Timeout, 28, 0, true, "网站没有及时响应,请稍后再试"},
        {Kind::Transport, 6, 0, true, "找不到这个网站,请检查网址"},
        {Kind::Transport, 7, 0, true, "网站拒绝了连接,请稍后再试"},
        {Kind::Transport, 60, 0, true, "无法与网站建立安全连接"},
        {Kind::Transport, 35, 0, true, "无法与网站建立安全连接"},
        {Kind::Transport, 56, 0, true, "连接中断了,请稍后再试"},
        {Kind::Status, 0, 404, true, "网页不存在"},
        {Kind::Status, 0, 403, true, "没有权限查看这个网页"},
        {Kind::Status, 0, 502, true, "网站出了点问题,请稍后再试"},
        {Kind::Status, 0, 418, true, "网站拒绝了请求(HTTP 418)"},
        {Kind::Status, 0, 404, false, "网页不存在"},  // an answer came: the network is there
        {Kind::TooLarge, 0, 200, true, "网页太大,无法显示"},
        {Kind::Redirect, 0, 302, true, "网页转向了不安全的地址,已停止打开"},
        {Kind::InvalidRequest, 1, 0, true, "不支持打开这个地址"},
    };
    for (const auto& c : cases) {
        HttpResponse r;
        r.status = c.status;
        // The same raw message goes into every row, so no expected sentence can come from it. A
        // status without a sentence of its own, such as 418, is quoted as a number.
        r.error = {c.kind, c.curlCode, "Could not connect to server"};
        EXPECT_EQ(WebView::failureReason(r, c.reachable), c.said) << int(c.kind) << " " << c.curlCode << " " << c.status;
    }
}

TEST_F(WebViewTest, APageThatCannotBeShownSaysWhyInTheApplicationsWords) {
    server.reply("GET", "/gone", CannedReply::text("Not Found", "text/plain", 404));
    struct Case {
        std::string url;
        const char* said;
    } cases[] = {
        {server.url("/gone"), "网页无法打开\n网页不存在"},
        {"http://127.0.0.1:9/", "网页无法打开\n网站拒绝了连接,请稍后再试"},  // nothing listens there
        {"ftp://example.com/", "网页无法打开\n不支持打开这个地址"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto web = WebView::make({0, 0, 375, 600});
        web->delegate = loads;
        web->cachesPages = false;
        // The delegate is shared by the rows, so the wait is for one more error than before. It is
        // read ahead of the load because the ftp address fails inside loadRequest.
        const size_t failed = loads->errors.size();
        web->loadRequest(c.url);
        ASSERT_TRUE(test::runMainUntil([&] { return loads->errors.size() == failed + 1; }));
        EXPECT_EQ(web->messageLabel()->text(), c.said);
        EXPECT_FALSE(web->messageLabel()->isHidden());
        EXPECT_EQ(web->lastError(), loads->errors.back());  // the transfer's words, for the logs
    }
}

TEST_F(WebViewTest, ShowsHtmlTextFromTheResources) {
    auto web = WebView::make({0, 0, 375, 600});
    web->delegate = loads;
    // The address only names the page and serves as its base, so a file address is accepted here
    // although loadRequest turns one down. A short page is read within the call, which is why the
    // checks follow without running the main queue.
    web->loadHTMLString("<html><head><title>充值协议</title></head><body><p>条款一</p><p>条款二</p></body></html>",
                        "file:///resources/rechargeAgreement.html");
    EXPECT_EQ(loads->finished, 1);
    EXPECT_EQ(web->title(), "充值协议");
    EXPECT_EQ(web->text(), "条款一\n\n条款二");
    EXPECT_EQ(web->currentURL(), "file:///resources/rechargeAgreement.html");
    EXPECT_GT(web->scrollView()->contentSize().height, 0);
}

TEST_F(WebViewTest, ThePageScreenShowsTitleAndAddressAndOpensTheBrowser) {
    server.reply("GET", "/activity", CannedReply::text("<title>活动</title><p>内容</p>", "text/html"));
    auto page = WebViewController::make(server.url("/activity"));
    page->navigationButtonsHidden = true;
    page->pageCacheEnabled = false;
    test::UiDriver ui(NavigationController::make(page));
    ASSERT_TRUE(test::runMainUntil([&] { return !page->webView()->title().empty(); }));
    EXPECT_EQ(page->titleLabel()->text(), "活动");
    EXPECT_EQ(page->addressLabel()->text(), server.url("/activity"));
    EXPECT_TRUE(ui.byText("内容"));
    auto reload = ui.byText("刷新");
    ASSERT_TRUE(reload);
    EXPECT_FALSE(ui.isVisible(reload));  // navigation buttons hidden

    // The application object is shared and its list may already hold addresses, so the check is
    // for one more.
    size_t opened = Application::shared().openedURLs().size();
    EXPECT_TRUE(ui.tap(page->browserButton()));
    ASSERT_EQ(Application::shared().openedURLs().size(), opened + 1);
    EXPECT_EQ(Application::shared().openedURLs().back(), server.url("/activity"));

    // A title set by the caller goes into the bar. The main queue is not run again, so the label
    // is seen as loading the view leaves it, before the page's own title could arrive.
    auto titled = WebViewController::make(server.url("/activity"));
    titled->title = "签约帮助";
    titled->loadViewIfNeeded();
    EXPECT_EQ(titled->titleLabel()->text(), "签约帮助");
}

TEST_F(WebViewTest, ShowsTheCutLinePastTheBudgets) {
    // Each row is tight on one limit and generous on the other, so the cut has a known cause: 2000
    // bytes with 1000 views, then 1 << 20 = 1,048,576 bytes with 6 views.
    struct Case {
        const char* name;
        uint64_t textBytes, views;
    } cases[] = {{"text", 2000, 1000}, {"views", 1 << 20, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto web = WebView::make({0, 0, 375, 600});
        web->budget.textBytes = c.textBytes;
        web->budget.views = c.views;
        web->loadHTMLString(test::pages::normalPage(), "https://quvela.example/activity.html");
        // Already true if the page was read within the call; otherwise it turns true when the
        // worker's result has been taken over.
        ASSERT_TRUE(test::runMainUntil([&] { return !web->isPreparing(); }));
        EXPECT_TRUE(web->isCut());
        EXPECT_LE(web->text().size(), c.textBytes);
        ASSERT_FALSE(web->pageViews().empty());
        // The cut line takes one of the allowed views: of 6, at most 5 are left for content.
        EXPECT_LE(web->pageViews().size(), c.views);
        auto last = std::dynamic_pointer_cast<Label>(web->pageViews().back());
        ASSERT_TRUE(last);
        EXPECT_EQ(last->text(), web_style::cutLine());
        EXPECT_GE(web->scrollView()->contentSize().height, last->frame().maxY());
    }
}

TEST_F(WebViewTest, LoadsThePicturesThePageAsksForWithinTheBudget) {
    for (const char* name : {"/p1.png", "/page/p2.png", "/p3.png"})
        server.reply("GET", name, CannedReply::text(test::pngBytes(200, 100, 200, 40, 40), "image/png"));
    auto web = WebView::make({0, 0, 375, 600});
    // Two of the three pictures fit. p2.png is written without a leading slash and so resolves
    // under /page/.
    web->budget.images = 2;
    web->loadHTMLString("<p>头</p><img src='/p1.png'><img src='p2.png' width=100 height=80>"
                        "<img src='/p3.png' alt='第三张'><p>尾</p>",
                        server.url("/page/index.html"));
    ASSERT_EQ(web->pageViews().size(), 5u);
    auto first = std::dynamic_pointer_cast<ImageView>(web->pageViews()[1]);
    auto second = std::dynamic_pointer_cast<ImageView>(web->pageViews()[2]);
    ASSERT_TRUE(first && second);
    // An image view exists before its picture does, so a width above zero tells that the picture
    // has arrived.
    ASSERT_TRUE(test::runMainUntil([&] { return first->image().size().width > 0 && second->image().size().width > 0; }));
    EXPECT_EQ(server.requests("/p1.png").size(), 1u);
    EXPECT_EQ(server.requests("/page/p2.png").size(), 1u);  // made absolute against the page
    EXPECT_EQ(server.requests("/p3.png").size(), 0u);        // past the budget: its text instead
    EXPECT_EQ(web->text(), "头\n第三张\n\n尾");
    // A picture of unknown size takes its own proportions and pushes what follows down;
    // one the page gave a size keeps it.
    EXPECT_EQ(first->frame().size, (Size{200, 100}));
    EXPECT_EQ(second->frame().size, (Size{100, 80}));
    EXPECT_EQ(second->frame().y(), first->frame().maxY());

    // Again, with the pictures in memory: they arrive at once, and still move what follows.
    web->reload();
    ASSERT_EQ(web->pageViews().size(), 5u);
    // Taken from pageViews again, as the earlier pointers may belong to views the reload replaced.
    first = std::dynamic_pointer_cast<ImageView>(web->pageViews()[1]);
    second = std::dynamic_pointer_cast<ImageView>(web->pageViews()[2]);
    EXPECT_EQ(first->frame().size, (Size{200, 100}));
    EXPECT_EQ(second->frame().y(), first->frame().maxY());
    EXPECT_EQ(server.requests("/p1.png").size(), 1u);
}

TEST_F(WebViewTest, ATapOnALinkFollowsIt) {
    server.reply("GET", "/help", CannedReply::text("<p>帮助页</p>", "text/html"));
    auto root = std::make_shared<ViewController>();
    test::UiDriver ui(root);
    auto web = WebView::make({0, 0, 375, 600});
    web->delegate = loads;
    root->view()->addSubview(web);
    web->loadHTMLString("<p>请看<a href='/help'>帮助</a>页面 <a href='javascript:void(0)'>无</a></p>", server.url("/start"));
    // Both links are inline, so the paragraph is one label and a tap is told apart by character
    // position.
    ASSERT_EQ(web->pageViews().size(), 1u);
    auto label = std::dynamic_pointer_cast<Label>(web->pageViews()[0]);
    ASSERT_TRUE(label);
    // Where a character of the paragraph is drawn, in the window.
    auto at = [&](size_t index) {
        // Measures with the label's own text, font, rectangle and layout options, so the caret
        // falls where the label draws. Adding 4 to x moves the point off the character's left edge
        // and into it.
        Rect caret = textMeasurer().caretRect(label->effectiveText(), label->font(),
                                              label->textRectForBounds(label->bounds(), 0),
                                              label->layoutOptions(label->bounds().width()), index);
        return label->convertPointTo({caret.x() + 4, caret.midY()}, nullptr);
    };
    ui.tapAt(at(0));  // plain text
    ui.settle();
    // The one start comes from loadHTMLString; a tap beside the link must add none.
    EXPECT_EQ(loads->started, 1);
    EXPECT_FALSE(web->followLink(1));  // not a web address
    // Index 2 is 帮, since 请 and 看 come before it at 0 and 1.
    ui.tapAt(at(2));  // on the link
    ASSERT_TRUE(test::runMainUntil([&] { return loads->finished == 2; }));
    EXPECT_EQ(web->currentURL(), server.url("/help"));
    EXPECT_EQ(web->text(), "帮助页");
}

// A large page is read and laid out on a worker: the progress turns meanwhile and the
// main thread stays free; leaving the page stops the work.
TEST_F(WebViewTest, ALargePageIsReadOnAWorkerAndLeavingStopsIt) {
    server.reply("GET", "/deep", CannedReply::text(test::pages::deepPage(200000), "text/html"));
    server.reply("GET", "/hostile", CannedReply::text(test::pages::badReferencesPage(), "text/html"));
    auto root = std::make_shared<ViewController>();
    auto nav = NavigationController::make(root);
    test::UiDriver ui(nav);

    // Read in full, the hostile page shows its beginning and the cut line.
    auto page = WebViewController::make(server.url("/hostile"));
    nav->pushViewController(page, false);
    // Raised before the main queue runs again, so the larger limit is in place before the reply is
    // dealt with.
    page->webView()->budget.parseSeconds = 60;  // CPU time, which the sanitizers stretch
    ui.settle();
    auto web = page->webView();
    ASSERT_TRUE(test::runMainUntil([&] { return !web->text().empty(); }, 30));
    EXPECT_FALSE(web->isPreparing());
    EXPECT_FALSE(web->progressView()->isAnimating());
    EXPECT_TRUE(web->isCut());
    EXPECT_EQ(std::dynamic_pointer_cast<Label>(web->pageViews().back())->text(), web_style::cutLine());
    EXPECT_EQ(page->titleLabel()->text(), "hostile");
    nav->popViewControllerAnimated(false);
    ui.settle();

    // This one would keep the parser busy for a minute.
    page = WebViewController::make(server.url("/deep"));
    nav->pushViewController(page, false);
    // Far longer than the 20 seconds allowed at the end, so workers going idle in time cannot be
    // put down to the budget running out.
    page->webView()->budget.parseSeconds = 600;
    // Loading ends with the transfer; preparing covers the reading that follows. The checks below
    // look at the view between those two moments.
    ASSERT_TRUE(test::runMainUntil([&] { return !page->webView()->isLoading(); }));
    web = page->webView();
    EXPECT_TRUE(web->isPreparing());
    EXPECT_TRUE(web->progressView()->isAnimating());
    EXPECT_TRUE(web->text().empty());
    // The strong references held here all have to go: web, the stack's and page. If the view
    // outlives them, something else, such as the worker's job, is holding it.
    std::weak_ptr<WebView> left = web;
    web.reset();
    nav->popViewControllerAnimated(false);
    page.reset();
    ui.settle();
    EXPECT_TRUE(left.expired());
    EXPECT_TRUE(dispatch::waitUntilWorkersIdle(20));
}

}  // namespace
}  // namespace kit
