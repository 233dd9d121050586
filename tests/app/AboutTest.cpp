// The about page and the service agreement.

#include "platform/foundation/Object.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "app/AboutViewController.h"
#include "app/UserAgreementViewController.h"
#include "tests/app/AppFixture.h"

namespace shelltest {
namespace {

using kit::test::UiDriver;
using About = AppTest;

// Made as the developer scripts make it ("open AboutViewController"): by class name,
// then init().
std::shared_ptr<AboutViewController> aboutPage() {
    auto page = kit::ClassRegistry::makeAs<AboutViewController>("AboutViewController");
    EXPECT_TRUE(page) << "not registered by class name";
    // ASSERT_TRUE returns from its function without a value, so it cannot be used in one that
    // returns a page. The EXPECT above records the failure, and this fallback keeps init() off a
    // null pointer.
    if (!page) page = std::make_shared<AboutViewController>();
    page->init();
    return page;
}

TEST_F(About, ShowsTheVersionAndOpensTheAgreement) {
    auto page = aboutPage();
    UiDriver ui(kit::NavigationController::make(page));
    EXPECT_EQ(page->headView()->titleLabel.lock()->text(), "关于Quvela");
    // Compared with the bundle, not a literal, so a new release needs no edit here: a short
    // version of 1.2 must show as V1.2.
    EXPECT_EQ(page->versionLabel.lock()->text(), "V" + kit::Bundle::main().shortVersion());
    EXPECT_EQ(page->aboutText.lock()->attributedText()->lineSpacing, 5);

    ASSERT_TRUE(ui.tapOutlet("userAgreementBtn"));
    // The cast gives null for a controller of another class, so the next check covers both that a
    // page opened and which one.
    auto agreement = std::dynamic_pointer_cast<UserAgreementViewController>(ui.visibleController());
    ASSERT_TRUE(agreement);
    EXPECT_EQ(agreement->headView()->titleLabel.lock()->text(), "Quvela服务使用协议");
    auto web = agreement->webView.lock();
    ASSERT_TRUE(web);
    EXPECT_NE(web->text().find("欢迎使用Quvela"), std::string::npos);
}

TEST_F(About, HotlineIsCalledOnlyWhenAsked) {
    auto page = aboutPage();
    UiDriver ui(kit::NavigationController::make(page));
    // Read from the same configuration key rather than written out, so the number can change
    // without breaking the test.
    const std::string hotline = QvConfigPlist::text("customerHotline");
    ASSERT_FALSE(hotline.empty());

    ASSERT_TRUE(ui.tapOutlet("callButton"));
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alert()->title, hotline);
    EXPECT_EQ(ui.alert()->message, "");
    ASSERT_TRUE(ui.answerAlert("取消"));
    EXPECT_TRUE(kit::Application::shared().openedURLs().empty());

    ASSERT_TRUE(ui.tapOutlet("callButton"));
    ASSERT_TRUE(ui.answerAlert("呼叫"));
    EXPECT_EQ(kit::Application::shared().openedURLs(), std::vector<std::string>{"tel://" + hotline});
}

}  // namespace
}  // namespace shelltest
