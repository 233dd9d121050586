// The sign-in popup and its two panels: the choice panel's layout with and without the
// chat app, the outside accounts reported to the owner, the password panel's checks and
// sign-in (the popup stays), and a registration that leads the owner to the first
// profile set-up.

#include <filesystem>

#include "accounts/AccountLoginView.h"
#include "accounts/InitUserProfile.h"
#include "accounts/LoginViewController.h"
#include "accounts/RegisterView.h"
#include "platform/sdk/Analytics.h"
#include "platform/render/Renderer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/support/LayoutShot.h"

namespace accountstest {
namespace {

// A screen that needs an account, as the video page and the user pages do: it presents
// the popup and follows its reports.
class OwnerPage : public BaseViewController, public LoginViewControllerDelegate {
public:
    // Kept once made, so a second showPopup() presents the same controller again. The tests also
    // reach the popup's panels and buttons through it.
    std::shared_ptr<LoginViewController> popup;
    // Delegate calls in the order they came. Tests compare the whole vector, so an extra, missing
    // or doubled report fails.
    std::vector<std::string> reports;

    void showPopup() {
        if (!popup) {
            popup = std::make_shared<LoginViewController>();
            popup->init();
            // Two casts, because self() yields a ViewController and the delegate interface is a
            // separate base of OwnerPage: the pointer must go down to OwnerPage before it can go
            // up to the delegate.
            popup->setDelegate(std::static_pointer_cast<LoginViewControllerDelegate>(
                std::static_pointer_cast<OwnerPage>(self<ViewController>())));
            // Clear, so that what lies behind the popup shows around its panels.
            popup->view()->setBackgroundColor(kit::Color::clear());
        }
        presentPopupViewController(popup, kit::PopupAnimation::SlideFromBottom);
    }
    void authSuccess(const std::string& platform) override { reports.push_back("authSuccess:" + platform); }
    // Stores the report first, then closes the popup and pushes the set-up page. A wait on
    // `reports` can therefore end while both animations still run, and a test must settle before
    // it looks at the visible page.
    void registerSuccess() override {
        reports.push_back("registerSuccess");
        dismissPopupViewController(kit::PopupAnimation::SlideFromBottom);
        auto setUp = std::make_shared<InitUserProfile>();
        setUp->init();
        navigationController()->pushViewController(setUp, true);
    }
    void findPasswordVC() override { reports.push_back("findPasswordVC"); }
};

class PopupTest : public FixtureTest {
protected:
    // The page has to be the root of a navigation controller, since registerSuccess() pushes
    // through it. The first settle lets the page appear before it presents something; the second
    // lets the slide end, so that later taps and frame checks meet the popup in its final place.
    std::shared_ptr<OwnerPage> open(UiDriver& ui) {
        auto page = std::make_shared<OwnerPage>();
        ui.setRoot(kit::NavigationController::make(page));
        settle(ui);
        page->showPopup();
        settle(ui);
        return page;
    }
    // The popup's registration panel, opened by its button on `page`.
    std::shared_ptr<RegisterView> registerPanel(UiDriver& ui, OwnerPage& page) {
        // EXPECT rather than ASSERT, because ASSERT_TRUE does not compile in a function that
        // returns a value. Callers assert on the returned panel instead.
        EXPECT_TRUE(ui.tap(page.popup->registerBt.lock()));
        settle(ui);
        return page.popup->registerView;
    }
};

TEST_F(PopupTest, WithoutTheChatAppThreeOutsideAccountsShow) {
    struct Case {
        bool chatApp;
        // Expected frame x of each button; -1 means the button must exist but be hidden. With four
        // buttons the step is 68 (18, 86, 154, 222), with three it is 85 (35, 120, 205).
        std::vector<double> xs;  // chat app, microblog, QQ, Facebook
    };
    for (const Case& c : {Case{true, {18, 86, 154, 222}}, Case{false, {-1, 35, 120, 205}}}) {
        // Set before the popup is built. Each round also makes a new driver and page, so no layout
        // is carried over from the round before.
        kit::sdk::setAppInstalled("wechat", c.chatApp);
        UiDriver ui;
        auto page = open(ui);
        auto& popup = *page->popup;
        const std::weak_ptr<QvTextButton>* buttons[] = {&popup.weixinBt, &popup.weiboBt, &popup.qqView, &popup.fbBt};
        for (size_t i = 0; i < 4; ++i) {
            auto bt = buttons[i]->lock();
            ASSERT_TRUE(bt);
            // In the second case the first button has -1: it must be invisible, and its position
            // is not compared.
            EXPECT_EQ(ui.isVisible(bt), c.xs[i] >= 0) << i;
            if (c.xs[i] >= 0) {
                EXPECT_EQ(bt->frame().x(), c.xs[i]) << i;
            }
        }
    }
}

TEST_F(PopupTest, AnOutsideAccountIsReportedToTheOwnerByName) {
    UiDriver ui;
    auto page = open(ui);
    // Tags run in the order of the expected reports. After tag 1003, for example, the wait is for
    // 1003 - 1000 = 3 reports, so one sign-in has been reported before the next begins and the
    // order below is fixed.
    for (int tag : {1001, 1002, 1003, 1004}) {
        ASSERT_TRUE(ui.tap(ui.byTag(tag)->subviews().front())) << tag;  // the logo of the button
        ASSERT_TRUE(waitFor([&] { return page->reports.size() == size_t(tag - 1000); }));
    }
    EXPECT_EQ(page->reports, (std::vector<std::string>{"authSuccess:wechat", "authSuccess:sina", "authSuccess:qq",
                                                       "authSuccess:facebook"}));
    EXPECT_EQ(kit::sdk::Analytics::events().size(), 4u);
    EXPECT_TRUE(page->popupViewController()) << "the popup never closes itself";

    // From here the scripted answer is a cancel. No report will follow, so the toast is what the
    // test waits for, and the count of reports must stay at four.
    kit::sdk::shareScript().loginState = kit::sdk::ShareResponseStateCancel;
    ASSERT_TRUE(ui.tap(ui.byTag(1003)->subviews().front()));
    ASSERT_TRUE(waitFor([&] { return !ui.toasts().empty(); }));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"您取消了登录操作"});
    EXPECT_EQ(page->reports.size(), 4u);
    EXPECT_TRUE(ui.isVisible(page->popup->loginView.lock()));
}

TEST_F(PopupTest, ThePasswordPanelChecksSignsInAndStays) {
    server().reply("*", "/login", signInReply("u-5", "panel-token"));
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(ui.tapText("账号登录"));
    settle(ui);
    // A copy of the pointer, which keeps this panel alive after it has been taken down. The
    // comparison with the later panel at the end depends on that: a living object's address cannot
    // be reused.
    auto panel = page->popup->accountLoginView;
    ASSERT_TRUE(panel);
    EXPECT_FALSE(ui.isVisible(page->popup->loginView.lock()));
    auto message = [&] { return panel->errorUl.lock()->text(); };
    struct Case {
        const char* account;
        const char* password;
        const char* text;
    };
    // An empty password gets the message about its length, not the one about empty fields; an
    // empty account with a long enough password gets the latter. The seven-digit number is refused
    // although both fields are filled.
    for (const Case& c : {Case{"13800138000", "", "密码输入至少6位"}, Case{"", "123456", "用户名密码不能为空!"},
                          Case{"1380013", "123456", "用户名或密码不正确!"}}) {
        panel->phoneUtf->setText(c.account);
        panel->passwordUtf->setText(c.password);
        ASSERT_TRUE(ui.tap(panel->loginBt));
        EXPECT_EQ(message(), c.text);
    }
    // Gives a request that a tap might have queued the chance to go out before the test claims
    // that none did.
    ui.runUntilIdle();
    EXPECT_TRUE(sent("/login").empty());

    // Filled by the observer. A null sender is passed below, so the test learns who posted and can
    // compare it with the panel.
    kit::ObjectPtr poster;
    auto observation = kit::NotificationCenter::defaultCenter().addObserverForName(
        "AccountLoginSuccess", nullptr, [&](const kit::Notification& n) { poster = n.object(); });
    panel->phoneUtf->setText("13800138000");
    panel->passwordUtf->setText("secret-pw");
    ASSERT_TRUE(ui.tap(panel->loginBt));
    ASSERT_TRUE(waitFor([&] { return signedIn(); }));
    EXPECT_EQ(token(), "panel-token");
    EXPECT_EQ(poster, panel);
    // A late dismissal or profile request would show up here, before the checks that nothing of
    // the kind happened.
    ui.runUntilIdle();
    EXPECT_TRUE(page->popupViewController()) << "the popup stays";
    EXPECT_TRUE(ui.isVisible(panel));
    EXPECT_TRUE(sent("/get_profile").empty()) << "the panel asks no profile";
    EXPECT_TRUE(page->reports.empty()) << "a password sign-in tells the owner nothing";
    EXPECT_EQ(sent("/login").at(0).field("third_type"), "phone");

    // Find password: the owner hears of it. Back: the choice panel, and a fresh panel next time.
    ASSERT_TRUE(ui.tapText("忘记密码?"));
    EXPECT_EQ(page->reports, std::vector<std::string>{"findPasswordVC"});
    ASSERT_TRUE(ui.tapTag(AccountLoginView::kBackTag));
    // Taken out of the view tree, not merely hidden.
    EXPECT_FALSE(panel->superview());
    EXPECT_TRUE(ui.isVisible(page->popup->loginView.lock()));
    ASSERT_TRUE(ui.tapText("账号登录"));
    EXPECT_NE(page->popup->accountLoginView, panel);
    // The account typed into the first panel must not come back in the second.
    EXPECT_EQ(page->popup->accountLoginView->phoneUtf->text(), "");
}

TEST_F(PopupTest, ARegistrationInThePopupLeadsToTheFirstProfileSetUp) {
    server().reply("*", "/get_verified_code", okReply());
    server().reply("*", "/reg", signInReply("u-new", "reg-token"));
    UiDriver ui;
    auto page = open(ui);
    auto panel = registerPanel(ui, *page);
    ASSERT_TRUE(panel);
    EXPECT_FALSE(ui.isVisible(panel->errorUl));
    // The checks, in their order, in the message line.
    ASSERT_TRUE(ui.tapTag(RegisterView::kCodeTag));
    EXPECT_EQ(panel->errorUl->text(), "请输入正确手机号码");
    panel->phoneUtf->setText("13900002222");
    ASSERT_TRUE(ui.tapTag(RegisterView::kRegisterTag));
    // The phone number alone is not enough: code and password are still empty, and the panel stops
    // before it asks the server.
    EXPECT_EQ(panel->errorUl->text(), "请输入完整");
    ui.runUntilIdle();
    EXPECT_TRUE(sent("/reg").empty());

    ASSERT_TRUE(ui.tapTag(RegisterView::kCodeTag));
    ASSERT_TRUE(waitFor([&] { return !ui.toasts().empty(); }));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"验证码发送成功!"});
    // The earlier refusals had shown this line; a code that was sent hides it again.
    EXPECT_FALSE(ui.isVisible(panel->errorUl));
    // The button's title counts down; the registration below is made while it still does.
    ASSERT_TRUE(waitFor([&] { return panel->getValidateCodeBt.lock()->currentTitle() == "119s"; }));
    panel->validateCodeUtf->setText("123456");
    panel->passwordUtf->setText("secret-pw");
    ASSERT_TRUE(ui.tapTag(RegisterView::kRegisterTag));
    // The report is awaited rather than the token, because the report is what makes the owner
    // close the popup and push the next page.
    ASSERT_TRUE(waitFor([&] { return !page->reports.empty(); }));
    EXPECT_EQ(page->reports, std::vector<std::string>{"registerSuccess"});
    EXPECT_EQ(token(), "reg-token");
    settle(ui);
    EXPECT_TRUE(std::dynamic_pointer_cast<InitUserProfile>(ui.visibleController()));
    EXPECT_FALSE(page->popupViewController());
    // The panel asks for no profile; the set-up asks for its own.
    EXPECT_TRUE(waitFor([&] { return sent("/get_profile").size() == 1u; }));
    auto reg = sent("/reg");
    // Exactly one: the incomplete attempt above has sent nothing, not even late. The assertion
    // also guards the index below.
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0].field("tid"), "13900002222");
    EXPECT_EQ(reg[0].field("verify_code"), "123456");
}

// The popup's registration panel is a card whose fields and buttons fill it: the word
// that the code was sent lies on none of them (the password field the user fills next
// among them), above the card; a registration refused while it shows takes its place.
TEST_F(PopupTest, TheCodeSentWordLiesOnNoFieldOfThePanelAndARefusalTakesItsPlace) {
    server().reply("*", "/get_verified_code", okReply({{"reason", "验证码发送成功!"}}));
    server().reply("*", "/reg", refusal("验证码不正确"));
    UiDriver ui;
    auto page = open(ui);
    auto panel = registerPanel(ui, *page);
    ASSERT_TRUE(panel);
    // The fields are filled before the code is asked for, so that the later tap on register passes
    // the panel's own checks at once and reaches the server's refusal while the toast still shows.
    panel->phoneUtf->setText("13900002222");
    panel->validateCodeUtf->setText("000000");
    panel->passwordUtf->setText("secret-pw");
    ASSERT_TRUE(ui.tapTag(RegisterView::kCodeTag));
    ASSERT_TRUE(waitFor([&] { return !ui.toasts().empty(); }));
    ASSERT_EQ(ui.toasts(), std::vector<std::string>{"验证码发送成功!"});
    const auto toast = kit::Toast::visibleToasts().front();
    // Converted to a null target, toast, card and controls share one coordinate space and can be
    // compared although they sit in different parts of the view tree.
    const kit::Rect said = toast->convertRectTo(toast->bounds(), nullptr);
    const kit::Rect card = panel->convertRectTo(panel->bounds(), nullptr);
    const std::vector<kit::ViewPtr> controls{panel->phoneUtf,       panel->validateCodeUtf, panel->getValidateCodeBt.lock(),
                                             panel->passwordUtf,    panel->registerBt,      panel->loginBt};
    for (const auto& control : controls)
        EXPECT_FALSE(said.intersects(control->convertRectTo(control->bounds(), nullptr))) << control->className();
    // Touching edges are allowed. Together with the next check the toast has to fit between the
    // status bar and the card.
    EXPECT_LE(said.maxY(), card.minY()) << "above the card";
    EXPECT_GE(said.minY(), kit::Screen::statusBarHeight());
    kit::render::install();
    std::filesystem::create_directories(QV_ACCOUNTS_WALK_DIR);
    kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/popup-code-sent.png");

    ASSERT_TRUE(ui.tapTag(RegisterView::kRegisterTag));  // within the word's three seconds
    ASSERT_TRUE(waitFor([&] { return panel->errorUl->text() == "验证码不正确"; }));
    EXPECT_TRUE(ui.isVisible(panel->errorUl));
    // The toast's own time is not over yet, so its absence shows that the refusal removed it.
    EXPECT_TRUE(ui.toasts().empty()) << "the newer word takes the place of the code's";
}

}  // namespace
}  // namespace accountstest
