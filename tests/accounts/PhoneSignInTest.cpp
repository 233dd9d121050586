// The phone or e-mail sign-in and the registration screen: the checks and their order,
// what goes to the server, the completion of a sign-in, the server's reasons, and the
// find-password mode of the registration screen.

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "UtilHelper/Other/QvUtil.h"
#include "accounts/LoginWay_ViewController.h"
#include "accounts/New_LoginViewController.h"
#include "accounts/New_RegisterViewController.h"
#include "core/requests/LoginReq.h"
#include "core/store/CacheService.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/NavigationController.h"
#include "platform/render/Renderer.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/support/LayoutShot.h"

namespace accountstest {
namespace {

// Reaches its screens by the taps a user makes from the landing, so the back steps in the tests
// have the real stack beneath them.
class PhoneSignInTest : public FixtureTest {
protected:
    // The landing as root with the phone sign-in pushed on it.
    std::shared_ptr<New_LoginViewController> openSignIn(UiDriver& ui) {
        auto landing = std::make_shared<LoginWay_ViewController>();
        landing->init();
        ui.setRoot(kit::NavigationController::make(landing));
        settle(ui);
        // An EXPECT and not an ASSERT, because a fatal assertion returns without a value and
        // cannot stand in a function that returns a pointer.
        EXPECT_TRUE(ui.tapTag(LoginWay_ViewController::kPhoneTag));
        settle(ui);
        // The cast gives null when some other screen is visible, so each test checks the pointer
        // before it uses it.
        return std::dynamic_pointer_cast<New_LoginViewController>(ui.visibleController());
    }
    std::shared_ptr<New_RegisterViewController> openRegister(UiDriver& ui, bool registering) {
        auto signIn = openSignIn(ui);
        if (!signIn) return nullptr;
        // Two buttons of the sign-in screen lead to the same class: the right one opens it for
        // registration, the find-password one in its other mode.
        EXPECT_TRUE(registering ? ui.tap(signIn->rightButton) : ui.tap(signIn->findPasswordButton));
        settle(ui);
        return std::dynamic_pointer_cast<New_RegisterViewController>(ui.visibleController());
    }
    // Drops the values and the order, so that comparing with an expected set catches a field too
    // many as well as one missing.
    static std::set<std::string> names(const kit::HttpFields& fields) {
        std::set<std::string> out;
        for (const auto& [k, v] : fields) out.insert(k);
        return out;
    }
};

TEST_F(PhoneSignInTest, TheChecksComeInTheirOrderAndStopTheSignIn) {
    UiDriver ui;
    auto screen = openSignIn(ui);
    ASSERT_TRUE(screen);
    struct Case {
        const char* account;
        const char* password;
        const char* message;
    };
    // The order is password length, then empty account, then account format. The third row passes
    // the length with six characters and so reaches the empty account; "lu@quvela" fails at the
    // last step, having no dot after the @.
    const Case cases[] = {
        {"", "", "密码输入至少6位"},                     // an empty password is too short first
        {"13800138000", "12345", "密码输入至少6位"},
        {"", "123456", "用户名密码不能为空!"},
        {"12345", "123456", "用户名或密码不正确!"},     // neither a mobile number nor an e-mail address
        {"lu@quvela", "123456", "用户名或密码不正确!"},
    };
    for (const auto& c : cases) {
        screen->phoneNumberTextfield->setText(c.account);
        screen->passwordTextfield->setText(c.password);
        ASSERT_TRUE(ui.tap(screen->loginButton));
        // Read straight after the tap, without a wait, since these checks are made on the device
        // and need no reply.
        EXPECT_EQ(prompt(ui), c.message) << c.account << " / " << c.password;
        ui.advance(1.5);  // the prompt goes after a second
        EXPECT_EQ(prompt(ui), "");
        EXPECT_EQ(screen->phoneNumberTextfield->text(), c.account) << "the fields keep their text";
    }
    ui.runUntilIdle();
    EXPECT_TRUE(sent("/login").empty());
}

TEST_F(PhoneSignInTest, APhoneAndAnEmailSignInSendTheirOwnParameters) {
    // A standing refusal, so the screen stays open and both cases can use it one after the other.
    server().reply("*", "/login", refusal("密码不对哦"));
    UiDriver ui;
    auto screen = openSignIn(ui);
    ASSERT_TRUE(screen);
    struct Case {
        const char* account;
        std::set<std::string> keys;
        const char* thirdType;
        const char* accountKey;
    };
    // A mobile number goes out under "phone" with the third_type "phone"; an e-mail address goes
    // under "email" with "noThirdLogin". The key sets show that neither request carries the
    // other's field.
    const Case cases[] = {
        {"13800138000", {"third_type", "phone", "pwd"}, "phone", "phone"},
        {"lu@quvela.com", {"third_type", "email", "pwd"}, "noThirdLogin", "email"},
    };
    for (const auto& c : cases) {
        // Forgets the requests of the case before, so that the size of 1 below counts this tap
        // alone.
        server().clearRequests();
        screen->phoneNumberTextfield->setText(c.account);
        // Spaces at both ends and in the middle would show up any trimming on the way to the
        // server.
        screen->passwordTextfield->setText(" pass word ");
        ASSERT_TRUE(ui.tap(screen->loginButton));
        ASSERT_TRUE(waitFor([&] { return prompt(ui) == "密码不对哦"; })) << "the server's reason";
        auto requests = sent("/login");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST") << "the password stays out of the address";
        EXPECT_TRUE(requests[0].query.empty());
        EXPECT_EQ(names(requests[0].form), c.keys);
        EXPECT_EQ(requests[0].field("third_type"), c.thirdType);
        EXPECT_EQ(requests[0].field(c.accountKey), c.account);
        EXPECT_EQ(requests[0].field("pwd"), " pass word ") << "sent as typed";
        EXPECT_EQ(screen->accountType, std::string(c.accountKey) == "phone" ? 1 : 0);
        EXPECT_FALSE(signedIn());
        ui.advance(1.5);
    }
}

TEST_F(PhoneSignInTest, ASignInStoresTheUserThenAsksTheProfileWithTheNewTokenAndSwitchesToTheHome) {
    // Both replies are in place before the tap, because the profile request follows the sign-in
    // without a further step of the test.
    server().reply("*", "/login", signInReply("u-42", "fresh-token"));
    server().reply("*", "/get_profile", okReply({{"nickname", "小鹿"}, {"quvela_userid", "u-42"}}));
    UiDriver ui;
    auto screen = openSignIn(ui);
    ASSERT_TRUE(screen);
    std::vector<std::string> order;
    kit::ObjectPtr poster;
    auto observation = kit::NotificationCenter::defaultCenter().addObserverForName(
        "AccountLoginSuccess", nullptr, [&](const kit::Notification& n) {
            order.push_back("posted");
            poster = n.object();
            // Checked inside the observer, at the moment of posting; a check after the wait below
            // could not tell which came first.
            EXPECT_TRUE(signedIn()) << "the user is stored before the notice";
        });
    ASSERT_TRUE(ui.typeInto(screen->phoneNumberTextfield, "13800138000"));
    ASSERT_TRUE(ui.typeInto(screen->passwordTextfield, "secret-pw"));
    ASSERT_TRUE(ui.tap(screen->loginButton));
    // Waits for the home to be the root of the window, not merely visible, since the sign-in
    // replaces the old stack instead of pushing on it.
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<New_HomeViewController>(ui.root()) != nullptr; }));
    EXPECT_EQ(poster, screen) << "the notice carries the screen";
    EXPECT_EQ(token(), "fresh-token");
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaUserId.value_or(""), "u-42");
    // The first profile request already carries the new token and user.
    ASSERT_TRUE(waitFor([&] { return !sent("/get_profile").empty(); }));
    auto login = sent("/login"), profile = sent("/get_profile");
    EXPECT_EQ(profile.front().header("Quvela-Token"), "fresh-token");
    EXPECT_EQ(profile.front().header("Quvela-Userid"), "u-42");
    // No user is stored when the sign-in itself is sent, so its token header holds "unknown".
    EXPECT_EQ(login.front().header("Quvela-Token"), "unknown");
    // The signed-out stack is gone: the home stands alone on the window.
    EXPECT_EQ(ui.window()->subviews().size(), 1u);
    auto events = kit::sdk::Analytics::events();
    EXPECT_NE(std::find(events.begin(), events.end(),
                        kit::sdk::Analytics::Event{"quvela_login_success_count", "Quvela_登录成功次数"}),
              events.end());
}

TEST_F(PhoneSignInTest, NothingOfASignInReplyIsKeptInTheResponseCache) {
    // The token is a text found nowhere else, so that a match in the search of the files below can
    // only come from this reply.
    server().reply("*", "/login", signInReply("u-43", "token-never-cached-7f3a"));
    server().reply("*", "/get_profile", okReply());
    UiDriver ui;
    auto screen = openSignIn(ui);
    ASSERT_TRUE(screen);
    screen->phoneNumberTextfield->setText("13800138000");
    screen->passwordTextfield->setText("secret-pw");
    ASSERT_TRUE(ui.tap(screen->loginButton));
    ASSERT_TRUE(waitFor([&] { return signedIn(); }));
    // Waits until the request that follows the sign-in is out and the main loop is idle, so the
    // search does not run ahead of the work the reply sets off.
    ASSERT_TRUE(waitFor([&] { return sent("/get_profile").size() >= 1; }));
    ui.runUntilIdle();
    // Asks the cache under the request's own key. The search of the files below also covers a copy
    // kept under another key.
    EXPECT_FALSE(CacheService::sharedInstance()->getCacheBeanByKey(screen->loginReq->cacheKey()));
    // Nowhere in the database files.
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(QvUtil::dbFolderPath())) {
        // Read as raw bytes, because the files need not be text and the token could stand anywhere
        // in them.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        EXPECT_EQ(bytes.str().find("token-never-cached-7f3a"), std::string::npos) << entry.path();
    }
}

TEST_F(PhoneSignInTest, TheSignInButtonFollowsTheTyping) {
    UiDriver ui;
    auto screen = openSignIn(ui);
    ASSERT_TRUE(screen);
    auto& button = *screen->loginButton;
    const kit::Color pink = kit::Color::hex("#FF4D84"), grey = kit::Color::lightGray();
    // Uses typing and backspace, not setText as other tests do, because the button takes its
    // colour from the edits.
    ASSERT_TRUE(ui.typeInto(screen->phoneNumberTextfield, "13"));
    EXPECT_EQ(button.backgroundColor(), pink);
    EXPECT_EQ(button.titleColorForState(kit::ControlState::Normal), kit::Color::white());
    ui.backspace();  // one of two characters: still pink
    EXPECT_EQ(button.backgroundColor(), pink);
    ui.backspace();  // the only one left
    EXPECT_EQ(button.backgroundColor(), grey);
    EXPECT_EQ(button.titleColorForState(kit::ControlState::Normal), kit::Color::hex("#777777"));
    // The account is empty by now, yet typing a password turns the button pink.
    ASSERT_TRUE(ui.typeInto(screen->passwordTextfield, "ab"));
    EXPECT_EQ(button.backgroundColor(), pink) << "typing in either field";
    // The password still holds "a", but a deletion looks at the account, and with that empty the
    // button goes grey.
    ui.backspace();  // the account is empty
    EXPECT_EQ(button.backgroundColor(), grey);
}

TEST_F(PhoneSignInTest, TheRegistrationChecksComeInTheirOrder) {
    UiDriver ui;
    auto screen = openRegister(ui, true);
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->delegateButton->isHidden());
    struct Case {
        const char* phone;
        const char* code;
        const char* password;
        const char* message;
    };
    // The order is completeness, password length, then the phone number. The last row shows that
    // an e-mail address, good enough for the sign-in, is refused here.
    const Case cases[] = {
        {"13800138000", "", "123456", "请输入完整"},
        {"", "1234", "123456", "请输入完整"},
        {"13800138000", "1234", "12345", "密码输入至少6位"},
        {"lu@quvela.example", "1234", "123456", "请输入正确手机号码"},
    };
    int shot = 0;
    for (const auto& c : cases) {
        screen->phoneNumberTextfield->setText(c.phone);
        screen->codeTextfield->setText(c.code);
        screen->passwordTextfield->setText(c.password);
        ASSERT_TRUE(ui.tap(screen->registerButton));
        EXPECT_EQ(prompt(ui), c.message) << c.phone << " " << c.code << " " << c.password;
        // The prompt lies over nothing of the screen: not the form, the main button nor
        // the agreement line.
        auto hud = ui.hud();
        ASSERT_TRUE(hud);
        // Takes the frame of the box itself, not the bounds of the view that carries it. With
        // nullptr as the target, the box and the views below are converted to the same coordinates
        // and can be compared.
        const kit::Rect box = hud->convertRectTo(hud->boxFrame(), nullptr);
        for (const kit::ViewPtr& v : std::vector<kit::ViewPtr>{screen->inputBackView, screen->registerButton,
                                                                screen->delegateButton})
            EXPECT_FALSE(box.intersects(v->convertRectTo(v->bounds(), nullptr))) << c.message << " over " << v->className();
        kit::render::install();
        // Does nothing if the folder is there already, so it can run for each case.
        std::filesystem::create_directories(QV_ACCOUNTS_WALK_DIR);
        // The counter is raised before use, so the pictures of the four cases end in 1 to 4 and do
        // not overwrite each other.
        kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/registration-prompt-" +
                                          std::to_string(++shot) + ".png");
        ui.advance(1.5);
    }
    // The get-code button with no mobile number.
    for (const char* phone : {"", "1380013800"}) {
        // Tried with no number and with ten digits, one short of a mobile number; both stop before
        // a code is asked for.
        screen->phoneNumberTextfield->setText(phone);
        ASSERT_TRUE(ui.tap(screen->sendCodeButton));
        EXPECT_EQ(prompt(ui), "请输入正确手机号码");
        ui.advance(1.5);
    }
    ui.runUntilIdle();
    EXPECT_TRUE(sent("/reg").empty());
    EXPECT_TRUE(sent("/get_verified_code").empty());
}

TEST_F(PhoneSignInTest, ARegistrationSendsTheCodeAndSignsTheNewAccountIn) {
    server().reply("*", "/get_verified_code", okReply({{"reason", "验证码发送成功!"}}));
    // The first registration takes this refusal and the second the standing sign-in reply, so one
    // screen goes through both outcomes.
    server().replyOnce("*", "/reg", refusal("验证码不正确"));
    server().reply("*", "/reg", signInReply("u-new", "token-new"));
    server().reply("*", "/get_profile", okReply());
    UiDriver ui;
    auto screen = openRegister(ui, true);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(ui.typeInto(screen->phoneNumberTextfield, "13900001111"));
    ASSERT_TRUE(ui.tap(screen->sendCodeButton));
    ASSERT_TRUE(waitFor([&] { return !ui.toasts().empty(); }));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"验证码发送成功!"});
    auto code = sent("/get_verified_code");
    ASSERT_EQ(code.size(), 1u);
    EXPECT_EQ(code[0].param("phone_number"), "13900001111");
    EXPECT_EQ(code[0].param("type"), "reg");

    screen->codeTextfield->setText("000000");
    screen->passwordTextfield->setText("secret-pw");
    ASSERT_TRUE(ui.tap(screen->registerButton));
    ASSERT_TRUE(waitFor([&] { return prompt(ui) == "验证码不正确"; })) << "the server's reason";
    // No time has been advanced since the toast was seen, so it did not run out by itself: the
    // prompt took its place.
    EXPECT_TRUE(ui.toasts().empty()) << "the newer word takes the place of the code's";
    kit::render::install();
    std::filesystem::create_directories(QV_ACCOUNTS_WALK_DIR);
    kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/registration-refused.png");
    EXPECT_FALSE(signedIn());
    ui.advance(1.5);
    // The fields still hold what was entered, so this tap repeats the same registration.
    ASSERT_TRUE(ui.tap(screen->registerButton));
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<New_HomeViewController>(ui.root()) != nullptr; }));
    EXPECT_EQ(token(), "token-new");
    auto reg = sent("/reg");
    // Counts the refused request too, so index 1 below is the accepted one.
    ASSERT_EQ(reg.size(), 2u);
    EXPECT_EQ(reg[1].method, "POST");
    EXPECT_EQ(names(reg[1].form), (std::set<std::string>{"tid", "pwd", "type", "verify_code"}));
    EXPECT_EQ(reg[1].field("tid"), "13900001111");
    EXPECT_EQ(reg[1].field("type"), "phone");
}

TEST_F(PhoneSignInTest, TheFindPasswordModeResetsWithAForgetCodeAndGoesBack) {
    server().reply("*", "/get_verified_code", okReply());
    // The reason in this reply differs from the toast expected below, which shows that the screen
    // uses its own words for a successful reset.
    server().reply("*", "/reset_password", okReply({{"reason", "密码重置成功"}}));
    UiDriver ui;
    auto screen = openRegister(ui, false);
    ASSERT_TRUE(screen);
    // The mode shows in the shared screen by another title on the main button and by the missing
    // agreement line.
    EXPECT_EQ(screen->registerButton->currentTitle(), "确 认");
    EXPECT_TRUE(screen->delegateButton->isHidden());
    screen->phoneNumberTextfield->setText("13900001111");
    ASSERT_TRUE(ui.tap(screen->sendCodeButton));
    ASSERT_TRUE(waitFor([&] { return !ui.toasts().empty(); }));
    EXPECT_EQ(sent("/get_verified_code")[0].param("type"), "forget");
    // Without this the wait for a toast after the reset would be met by the old one.
    ui.advance(3.5);  // the code's toast goes

    // Five characters are refused before anything is sent.
    screen->codeTextfield->setText("123456");
    // The code is filled in, so the length of the password is the only thing left to refuse.
    screen->passwordTextfield->setText("12345");
    ASSERT_TRUE(ui.tap(screen->registerButton));
    EXPECT_EQ(prompt(ui), "密码输入至少6位");
    ui.advance(1.5);
    ui.runUntilIdle();
    EXPECT_TRUE(sent("/reset_password").empty());

    screen->passwordTextfield->setText("new-secret");
    ASSERT_TRUE(ui.tap(screen->registerButton));
    ASSERT_TRUE(waitFor([&] { return !ui.toasts().empty(); }));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"密码修改成功,请重新登录"});
    auto reset = sent("/reset_password");
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_EQ(reset[0].method, "POST");
    EXPECT_EQ(reset[0].field("account"), "13900001111");
    EXPECT_EQ(reset[0].field("validate_code"), "123456");
    EXPECT_EQ(reset[0].field("password"), "new-secret");
    EXPECT_TRUE(sent("/reg").empty()) << "no registration in this mode";
    EXPECT_FALSE(signedIn());
    // Two seconds later, back on the sign-in screen.
    ui.advance(1.9);
    // At 1.9 s the screen must still be there; 0.2 s more pass the 2-second mark, and settle lets
    // the way back finish before the last check.
    EXPECT_EQ(ui.visibleController(), screen);
    ui.advance(0.2);
    settle(ui);
    EXPECT_TRUE(std::dynamic_pointer_cast<New_LoginViewController>(ui.visibleController()));
}

TEST_F(PhoneSignInTest, NetworkFailuresShowTheirToasts) {
    UiDriver ui;
    auto screen = openSignIn(ui);
    ASSERT_TRUE(screen);
    // Changed only after the screen is open, so that the failure falls on the sign-in request.
    useServer("http://127.0.0.1:1");  // nothing listens there
    screen->phoneNumberTextfield->setText("13800138000");
    screen->passwordTextfield->setText("secret-pw");
    ASSERT_TRUE(ui.tap(screen->loginButton));
    // A failed connection is told by a toast, whereas the checks and the server's refusals on this
    // screen use the prompt.
    ASSERT_TRUE(waitFor([&] { return !ui.toasts().empty(); }));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"亲,网络异常,请重试"});
    EXPECT_EQ(screen->passwordTextfield->text(), "secret-pw");
    EXPECT_FALSE(signedIn());
}

}  // namespace
}  // namespace accountstest
