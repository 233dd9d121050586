#include "platform/ui/WebView.h"

#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "tests/support/Await.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/UiDriver.h"

namespace kit {
namespace {

using test::CannedReply;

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
        {"line breaks and lists", "one<br>two<ul><li>x</li><li>y</li></ul>", "", "one\ntwo\nx\ny"},
        {"table cells", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "", "a b\nc"},
        {"broken markup", "a < b and <b>bold", "", "a < b and bold"},
    };
    for (const auto& c : cases) {
        HtmlPage page = parseHtml(c.html);
        EXPECT_EQ(page.title, c.title) << c.name;
        EXPECT_EQ(page.text, c.text) << c.name;
    }
    HtmlPage links = parseHtml("<a href='/help'>帮助</a> and <a href=\"next.html?x=1&amp;y=2\">next <b>page</b></a>");
    ASSERT_EQ(links.links.size(), 2u);
    EXPECT_EQ(links.links[0].href, "/help");
    EXPECT_EQ(links.links[0].text, "帮助");
    EXPECT_EQ(links.links[1].href, "next.html?x=1&y=2");
    EXPECT_EQ(links.links[1].text, "next page");
}

TEST(HtmlText, ResolvesLinksAgainstTheBase) {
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

struct Loads : WebViewDelegate {
    int started = 0, finished = 0;
    std::vector<std::string> errors;
    std::vector<std::string> refused;
    bool shouldStartLoadWithRequest(WebView&, const std::string& url, WebViewNavigationType) override {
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
    EXPECT_TRUE(web->isLoading());
    ASSERT_TRUE(test::runMainUntil([&] { return loads->finished == 1; }));
    EXPECT_EQ(web->title(), "关于");
    EXPECT_EQ(web->text(), "版本 1.0\n\n帮助");
    EXPECT_EQ(web->textLabel()->text(), web->text());
    EXPECT_EQ(server.lastRequest().header("Cache-Control"), "no-cache");

    ASSERT_TRUE(web->followLink(0));
    ASSERT_TRUE(test::runMainUntil([&] { return loads->finished == 2; }));
    EXPECT_EQ(web->currentURL(), server.url("/help"));
    EXPECT_EQ(web->title(), "帮助");
    EXPECT_TRUE(web->canGoBack());
    web->goBack();
    ASSERT_TRUE(test::runMainUntil([&] { return loads->finished == 3; }));
    EXPECT_EQ(web->title(), "关于");
    EXPECT_TRUE(web->canGoForward());
}

TEST_F(WebViewTest, RefusesAddressesThatAreNotHttpAndAsksTheDelegate) {
    auto web = WebView::make({0, 0, 375, 600});
    web->delegate = loads;
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/", "zadodeda://pay"}) {
        web->loadRequest(url);
        EXPECT_FALSE(web->isLoading()) << url;
    }
    EXPECT_EQ(loads->errors.size(), 4u);
    EXPECT_EQ(server.requestCount(), 0u);
    web->loadRequest(server.url("/blocked"));
    EXPECT_EQ(loads->refused.size(), 1u);
    EXPECT_EQ(loads->started, 4);
}

TEST_F(WebViewTest, ShowsHtmlTextFromTheResources) {
    auto web = WebView::make({0, 0, 375, 600});
    web->delegate = loads;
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

    size_t opened = Application::shared().openedURLs().size();
    EXPECT_TRUE(ui.tap(page->browserButton()));
    ASSERT_EQ(Application::shared().openedURLs().size(), opened + 1);
    EXPECT_EQ(Application::shared().openedURLs().back(), server.url("/activity"));

    auto titled = WebViewController::make(server.url("/activity"));
    titled->title = "签约帮助";
    titled->loadViewIfNeeded();
    EXPECT_EQ(titled->titleLabel()->text(), "签约帮助");
}

}  // namespace
}  // namespace kit
