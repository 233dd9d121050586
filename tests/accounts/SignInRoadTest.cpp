// The sign-in road against the stand-in server in this process: the server's reasons
// reach the user, and the whole road, walked as a user would, lands on the signed-in home
// each time. The walk writes a picture of each step into the build folder
// (accounts-walk/), to be looked at.

#include <filesystem>

#include "accounts/AccountLoginView.h"
#include "accounts/BindPhoneViewController.h"
#include "accounts/FindPasswordViewController.h"
#include "accounts/LoginViewController.h"
#include "accounts/LoginWay_ViewController.h"
#include "accounts/New_LoginViewController.h"
#include "accounts/New_RegisterViewController.h"
#include "accounts/RegisterView.h"
#include "accounts/ResetPasswordViewController.h"
#include "core/request/RequestService.h"
#include "core/store/CacheService.h"
#include "platform/render/Renderer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Toast.h"
#include "shell/base/RootSwitch.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/support/LayoutShot.h"
#include "tools/standin-server/World.h"

namespace accountstest {
namespace {

namespace fs = std::filesystem;

// Walks the sign-in, registration and password screens through a UiDriver, and checks what they
// show as well as what QvCurrentUserInfo and the server's journal hold afterwards. landing() gives
// a test the signed-out screen, visible<Screen>() hands over the controller that the last tap
// brought up, and onHome() tells that a sign-in went through. The user and the cache are shared by
// the whole process, so a leg that follows a sign-in starts with signOut(). Requests are answered
// while the test goes on, so a check on a server's answer stands behind a waitFor(), and a code is
// read with codeFromLog() once its request is known to have arrived.
class SignInRoadTest : public StandinRoadTest {
protected:
    // The signed-out root as start-up and sign-out make it, its preview shown.
    std::shared_ptr<LoginWay_ViewController> landing(UiDriver& ui) {
        auto root = RootSwitch::toLoginWay();
        settle(ui);
        auto nav = std::dynamic_pointer_cast<kit::NavigationController>(root);
        // Either cast gives null when the root is not what is expected, so a wrong root ends in a
        // null screen and a failed check instead of a crash.
        auto screen = nav ? std::dynamic_pointer_cast<LoginWay_ViewController>(nav->topViewController()) : nullptr;
        // EXPECT and an early return, since gtest's ASSERT macros work only in functions returning
        // void. The caller has to ASSERT the pointer it gets.
        EXPECT_TRUE(screen);
        if (!screen) return nullptr;
        // Both conditions are needed: the videos have to be there, and the refresh header has to
        // have stopped turning, or a later picture could catch it in motion. Pumping the driver
        // inside the predicate lets the screen take in the answer before it is looked at.
        EXPECT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return !screen->videoArray.empty() && !screen->showVideoCollection->refreshHeader()->isRefreshing();
        }));
        return screen;
    }
    // From the landing to the phone sign-in.
    std::shared_ptr<New_LoginViewController> phoneSignIn(UiDriver& ui) {
        EXPECT_TRUE(ui.tapTag(LoginWay_ViewController::kPhoneTag));
        return visible<New_LoginViewController>(ui);
    }
    // Settles first, so that a push or pop under way is over before the top screen is read. The
    // result is null when another type of screen is on top. New_RegisterViewController serves both
    // for registering and for resetting a password, so its type alone does not tell which of the
    // two was opened.
    template <class Screen>
    std::shared_ptr<Screen> visible(UiDriver& ui) {
        settle(ui);
        return std::dynamic_pointer_cast<Screen>(ui.visibleController());
    }
    // Looks at the root and not at the visible controller, because a finished sign-in replaces the
    // whole root with the home.
    bool onHome(UiDriver& ui) {
        return waitFor([&] {
            ui.runUntilIdle();
            return std::dynamic_pointer_cast<New_HomeViewController>(ui.root()) != nullptr;
        });
    }
    // Sign-out as the account page does it: the cache emptied, the user forgotten, the
    // signed-out root (returned).
    std::shared_ptr<LoginWay_ViewController> signOut(UiDriver& ui) {
        // The order counts: the user is forgotten before the request header is set up anew, and
        // both are done before landing() loads the preview, whose requests belong to the
        // signed-out state.
        CacheService::sharedInstance()->clearCache();
        QvCurrentUserInfo::sharedInstance().logout();
        RequestService::reInitHeader();
        settle(ui);
        return landing(ui);
    }
    // A picture of the screen now, once the pictures it asked for came (the covers of the
    // preview: every image view with an address shows something else than the placeholder).
    void snapshot(UiDriver& ui, const std::string& name) {
        const kit::Image placeholder = kit::Image::named("default_big");
        // The result is left unchecked on purpose of the picture: a cover that does not come
        // within the limit of 5 leaves its placeholder in the shot and does not fail the test
        // here.
        waitFor([&] {
            ui.runUntilIdle();
            auto pending = ui.all([&](const kit::View& v) {
                // The pointer form of dynamic_cast gives null for views that are not image views,
                // which drops them from the list. Image views without an address are dropped as
                // well, since nothing will replace their picture.
                auto* iv = dynamic_cast<const kit::ImageView*>(&v);
                return iv && !iv->imageAddress.empty() && iv->image() == placeholder;
            });
            return pending.empty();
        }, 5);
        settle(ui);
        // Does nothing when the folder exists, so whichever test takes the first picture creates
        // it.
        fs::create_directories(QV_ACCOUNTS_WALK_DIR);
        kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/" + name + ".png");
    }
};

// Each refusal is provoked on the screen where a user would meet it. The sign-in screen stays
// below the register screen on the stack and is used again after the pop near the end.
TEST_F(SignInRoadTest, TheServersReasonsReachTheUser) {
    UiDriver ui;
    auto screen = landing(ui);
    ASSERT_TRUE(screen);
    // A wrong password.
    auto signIn = phoneSignIn(ui);
    ASSERT_TRUE(signIn);
    std::string demo = server_->world().demoAccount();  // "<phone> / <password>"
    // Cuts the phone number off at the first space: with a number of 11 digits the space is at
    // index 11, so characters 0 to 10 are taken.
    signIn->phoneNumberTextfield->setText(demo.substr(0, demo.find(' ')));
    signIn->passwordTextfield->setText("not-the-password");
    ASSERT_TRUE(ui.tap(signIn->loginButton));
    ASSERT_TRUE(waitFor([&] { return prompt(ui) == "用户名或密码不正确!"; }));
    // Moves the clock on so that this prompt is gone before the next step waits for one of its
    // own.
    ui.advance(1.5);
    // A wrong code.
    ASSERT_TRUE(ui.tap(signIn->rightButton));
    auto reg = visible<New_RegisterViewController>(ui);
    ASSERT_TRUE(reg);
    reg->phoneNumberTextfield->setText("13911112222");
    ASSERT_TRUE(ui.tap(reg->sendCodeButton));
    // The tap returns before the server has dealt with the request, so the log is polled until it
    // yields a code of six digits.
    ASSERT_TRUE(waitFor([&] { return codeFromLog("13911112222").size() == 6; }));
    const std::string code = codeFromLog("13911112222");
    // Picks a code that is wrong for certain: 000000, or 111111 should the real one happen to be
    // 000000.
    reg->codeTextfield->setText(code == "000000" ? "111111" : "000000");
    reg->passwordTextfield->setText("secret-pw");
    ASSERT_TRUE(ui.tap(reg->registerButton));
    ASSERT_TRUE(waitFor([&] { return prompt(ui) == "验证码不正确"; }));
    ui.advance(1.5);
    EXPECT_FALSE(signedIn());
    // The right code, too late (a code lives ten minutes), or after five wrong tries.
    struct Late {
        const char* what;
        double wait;
        int wrongTries;
    };
    // The first case waits 601 seconds, one more than the 600 a code lives, with no wrong try. The
    // second adds no wait: its five tries take 5 x 1.5 = 7.5 seconds, far inside the ten minutes,
    // so the tries alone must have used the code up.
    for (const Late& late : {Late{"ten minutes later", 601, 0}, Late{"after five wrong tries", 0, 5}}) {
        SCOPED_TRACE(late.what);
        ui.advance(120);  // the countdown ends: a new code may be asked for
        ASSERT_TRUE(waitFor([&] { return reg->sendCodeButton->currentTitle() == "获取验证码"; }))
            << reg->sendCodeButton->currentTitle();
        // The earlier code goes into the failure message, to show whether the log had handed out
        // the old code again.
        const std::string before = codeFromLog("13911112222");
        ASSERT_TRUE(ui.tap(reg->sendCodeButton));
        // Waits for the countdown and not for a code in the log, because the log already holds an
        // earlier code for this number and a check on its length would pass at once.
        ASSERT_TRUE(waitFor([&] { return reg->sendCodeButton->currentTitle() == "119s"; }));
        const std::string fresh = codeFromLog("13911112222");
        ASSERT_EQ(fresh.size(), 6u);
        for (int i = 0; i < late.wrongTries; ++i) {
            reg->codeTextfield->setText(fresh == "000000" ? "111111" : "000000");
            ASSERT_TRUE(ui.tap(reg->registerButton));
            ASSERT_TRUE(waitFor([&] { return prompt(ui) == "验证码不正确"; })) << i;
            // Without this the next round would find the same text still on screen and count it as
            // the answer to its own try.
            ui.advance(1.5);
        }
        ui.advance(late.wait);
        // This is the right code, so the refusal must name its expiry and not a wrong code.
        reg->codeTextfield->setText(fresh);
        ASSERT_TRUE(ui.tap(reg->registerButton));
        ASSERT_TRUE(waitFor([&] { return prompt(ui) == "验证码已失效,请重新获取"; })) << prompt(ui) << " " << before;
        ui.advance(1.5);
        EXPECT_FALSE(signedIn());
    }
    // An unknown number asks for a reset code.
    signIn->navigationController()->popViewControllerAnimated(true);
    settle(ui);
    ASSERT_TRUE(ui.tap(signIn->findPasswordButton));
    auto find = visible<New_RegisterViewController>(ui);
    ASSERT_TRUE(find);
    find->phoneNumberTextfield->setText("13911113333");
    ASSERT_TRUE(ui.tap(find->sendCodeButton));
    ASSERT_TRUE(waitFor([&] { return prompt(ui) == "该手机号未注册"; }));
}

// One phone number goes through four legs. The user id from registering is the yardstick: the two
// later password sign-ins must give the same id, the outside account another one.
TEST_F(SignInRoadTest, RegisterSignOutSignInWithPasswordAndOutsideAccountResetTheHomeEachTime) {
    const std::string phone = "13955556666";
    // Marks where this test's calls begin, so that the check at the end leaves out entries made
    // before it.
    const size_t journalBefore = server_->journal().size();
    UiDriver ui;

    // 1. A new user registers with the code from the server's log.
    auto screen = landing(ui);
    ASSERT_TRUE(screen);
    snapshot(ui, "01-landing");
    auto signIn = phoneSignIn(ui);
    ASSERT_TRUE(signIn);
    ASSERT_TRUE(ui.tap(signIn->rightButton));
    auto reg = visible<New_RegisterViewController>(ui);
    ASSERT_TRUE(reg);
    ASSERT_TRUE(ui.typeInto(reg->phoneNumberTextfield, phone));
    ASSERT_TRUE(ui.tap(reg->sendCodeButton));
    ASSERT_TRUE(waitFor([&] { return codeFromLog(phone).size() == 6; }));
    ASSERT_TRUE(waitFor([&] { return reg->sendCodeButton->currentTitle() == "119s"; }));
    ASSERT_TRUE(ui.typeInto(reg->codeTextfield, codeFromLog(phone)));
    ASSERT_TRUE(ui.typeInto(reg->passwordTextfield, "first-secret"));
    // From 119s, five steps of one second must show 118s, 117s, 116s, 115s and 114s in turn, so a
    // countdown that stalls or skips is noticed.
    for (int left = 118; left >= 114; --left) {  // a few seconds of the countdown
        ui.advance(1);
        ASSERT_TRUE(waitFor([&] { return reg->sendCodeButton->currentTitle() == std::to_string(left) + "s"; }));
    }
    snapshot(ui, "02-register");
    ASSERT_TRUE(ui.tap(reg->registerButton));
    ASSERT_TRUE(onHome(ui));
    const std::string userId = QvCurrentUserInfo::sharedInstance().quvelaUserId.value_or("");
    EXPECT_FALSE(userId.empty());
    // The home is the root now. These pointers would keep the old screens alive into the next leg,
    // so they are dropped; signIn and screen are then filled again.
    reg.reset();
    signIn.reset();
    screen.reset();
    snapshot(ui, "03-home-registered");

    // 2. Sign out, then in again with the password.
    screen = signOut(ui);
    ASSERT_TRUE(screen);
    signIn = phoneSignIn(ui);
    ASSERT_TRUE(signIn);
    ASSERT_TRUE(ui.typeInto(signIn->phoneNumberTextfield, phone));
    ASSERT_TRUE(ui.typeInto(signIn->passwordTextfield, "first-secret"));
    snapshot(ui, "04-sign-in");
    ASSERT_TRUE(ui.tap(signIn->loginButton));
    ASSERT_TRUE(onHome(ui));
    // The same id shows that the password led to the account registered in the first leg and not
    // to a new one.
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaUserId.value_or(""), userId);
    signIn.reset();
    screen.reset();
    // The home's own profile request answers for the new session.
    ASSERT_TRUE(waitFor([&] { return QvCurrentUserInfo::sharedInstance().mobile.value_or("") == phone; }));
    snapshot(ui, "05-home-password");

    // 3. Sign out, then in with an outside account (the share stand-in signs its token).
    screen = signOut(ui);
    ASSERT_TRUE(screen);
    // The uid and nickname have to be set before the tap, which starts the outside sign-in that
    // uses them.
    kit::sdk::shareScript().user.uid = "wx-walk-1";
    kit::sdk::shareScript().user.nickname = "微信小鹿";
    ASSERT_TRUE(ui.tapTag(LoginWay_ViewController::kWeChatTag));
    ASSERT_TRUE(onHome(ui));
    const std::string outsideUser = QvCurrentUserInfo::sharedInstance().quvelaUserId.value_or("");
    EXPECT_NE(outsideUser, userId) << "a new account for the outside account";
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaNickname.value_or(""), "微信小鹿");
    EXPECT_FALSE(kit::sdk::ThirdPartyLoginHelper::currentUser()) << "its token is kept nowhere";
    screen.reset();
    snapshot(ui, "06-home-outside-account");

    // 4. Sign out, reset the password, sign in with the new one.
    screen = signOut(ui);
    ASSERT_TRUE(screen);
    signIn = phoneSignIn(ui);
    ASSERT_TRUE(signIn);
    ASSERT_TRUE(ui.tap(signIn->findPasswordButton));
    auto find = visible<New_RegisterViewController>(ui);
    ASSERT_TRUE(find);
    ASSERT_TRUE(ui.typeInto(find->phoneNumberTextfield, phone));
    ASSERT_TRUE(ui.tap(find->sendCodeButton));
    // The log still holds this number's code from registering, so the countdown is awaited before
    // the code is read.
    ASSERT_TRUE(waitFor([&] { return find->sendCodeButton->currentTitle() == "119s"; }));
    ASSERT_TRUE(ui.typeInto(find->codeTextfield, codeFromLog(phone)));
    ASSERT_TRUE(ui.typeInto(find->passwordTextfield, "second-secret"));
    ASSERT_TRUE(ui.tap(find->registerButton));
    // Searches the whole list of toasts, so another toast showing at the same time does not
    // matter.
    ASSERT_TRUE(waitFor([&] {
        auto toasts = ui.toasts();
        return std::find(toasts.begin(), toasts.end(), "密码修改成功,请重新登录") != toasts.end();
    }));
    snapshot(ui, "07-password-reset");
    // Nothing is tapped here: the screen leaves by itself a moment after its toast, and the clock
    // is moved past that moment.
    ui.advance(2.1);
    // Compares pointers: it must be the very screen the reset was opened from, which is why signIn
    // can be used further below.
    EXPECT_EQ(visible<New_LoginViewController>(ui), signIn) << "back on the sign-in screen";
    signIn->phoneNumberTextfield->setText(phone);
    signIn->passwordTextfield->setText("first-secret");
    ASSERT_TRUE(ui.tap(signIn->loginButton));
    ASSERT_TRUE(waitFor([&] { return prompt(ui) == "用户名或密码不正确!"; })) << "the old password is gone";
    ui.advance(1.5);
    // The phone number is still in its field from the refused try, so just the password changes.
    signIn->passwordTextfield->setText("second-secret");
    ASSERT_TRUE(ui.tap(signIn->loginButton));
    ASSERT_TRUE(onHome(ui));
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaUserId.value_or(""), userId);
    find.reset();
    signIn.reset();
    screen.reset();
    snapshot(ui, "08-home-new-password");

    // Every call carried a good signature and, where one was needed, a live session.
    auto journal = server_->journal();
    // EXPECT lets the loop go on after a bad entry, so one run lists each offending path.
    for (size_t i = journalBefore; i < journal.size(); ++i) {
        const auto& entry = journal[i];
        EXPECT_NE(entry.state, standin::kStateBadSignature) << entry.path << " " << entry.reason;
        EXPECT_NE(entry.state, standin::kStateLoginExpired) << entry.path;
    }
}

// The popup, its panels and the password and binding screens, drawn with the stand-in's
// answers, for looking at.
TEST_F(SignInRoadTest, ThePopupAndTheOtherScreensDrawn) {
    UiDriver ui;
    auto screen = landing(ui);
    ASSERT_TRUE(screen);
    auto popup = std::make_shared<LoginViewController>();
    popup->init();
    // A clear background leaves the landing visible behind the popup in the picture.
    popup->view()->setBackgroundColor(kit::Color::clear());
    screen->presentPopupViewController(popup, kit::PopupAnimation::SlideFromBottom);
    snapshot(ui, "10-popup");
    ASSERT_TRUE(ui.tapText("账号登录"));
    popup->accountLoginView->phoneUtf->setText("13800138000");
    // The password is still empty, so the panel's own length check answers. Its text is read
    // straight after the tap, with no wait for a server.
    ASSERT_TRUE(ui.tap(popup->accountLoginView->loginBt));
    EXPECT_TRUE(ui.isVisible(popup->accountLoginView->errorUl.lock()));
    EXPECT_EQ(popup->accountLoginView->errorUl.lock()->text(), "密码输入至少6位") << "no password";
    snapshot(ui, "11-popup-password");
    // Returns to the popup's first panel, where the register button is.
    ASSERT_TRUE(ui.tapTag(AccountLoginView::kBackTag));
    ASSERT_TRUE(ui.tap(popup->registerBt.lock()));
    popup->registerView->phoneUtf->setText("13977778888");
    ASSERT_TRUE(ui.tapTag(RegisterView::kCodeTag));
    ASSERT_TRUE(waitFor([&] { return popup->registerView->getValidateCodeBt.lock()->currentTitle() == "119s"; }));
    EXPECT_FALSE(ui.isVisible(popup->registerView->errorUl)) << "the code went out";
    snapshot(ui, "12-popup-register");
    // A phone number of ten digits gets no code.
    ui.advance(120);
    ASSERT_TRUE(waitFor([&] { return popup->registerView->getValidateCodeBt.lock()->currentTitle() == "获取验证码"; }));
    popup->registerView->phoneUtf->setText("1397777888");
    ASSERT_TRUE(ui.tapTag(RegisterView::kCodeTag));
    // There is no answer to wait for: the error has to show and the title has to stay as it was,
    // without a countdown.
    settle(ui);
    EXPECT_TRUE(ui.isVisible(popup->registerView->errorUl));
    EXPECT_EQ(popup->registerView->errorUl->text(), "请输入正确手机号码");
    EXPECT_EQ(popup->registerView->getValidateCodeBt.lock()->currentTitle(), "获取验证码");
    // The popup is taken down by the screen that presented it, before other screens are pushed
    // over that screen.
    screen->dismissPopupViewController(kit::PopupAnimation::SlideFromBottom);
    settle(ui);

    auto nav = screen->navigationController();
    auto find = std::make_shared<FindPasswordViewController>();
    find->init();
    nav->pushViewController(find, true);
    settle(ui);
    find->userNameInput->setText("12345");
    ASSERT_TRUE(ui.tapText("下一步"));
    EXPECT_TRUE(ui.isVisible(find->errorMsg));
    EXPECT_EQ(find->errorMsg->text(), "帐号输入有误!") << "neither a phone number nor an e-mail address";
    snapshot(ui, "13-find-password");
    // The first 11 characters of the demo account are its phone number, one the server knows, so
    // the next screen can open.
    find->userNameInput->setText(server_->world().demoAccount().substr(0, 11));
    ASSERT_TRUE(ui.tapText("下一步"));
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return std::dynamic_pointer_cast<ResetPasswordViewController>(ui.visibleController()) != nullptr;
    }));
    auto reset = visible<ResetPasswordViewController>(ui);
    ASSERT_TRUE(ui.tap(reset->validateCodeBt));
    ASSERT_TRUE(waitFor([&] { return reset->validateCodeBt->currentTitle() == "119s"; }));
    // The password is long enough here, so the missing code is what gets refused.
    reset->validateCodeText->setText("");
    reset->passwordText->setText("new-secret");
    ASSERT_TRUE(ui.tapText("确 定"));
    EXPECT_EQ(reset->errorLable->text(), "输入有误!") << "no code";
    reset->validateCodeText->setText("123456");
    // Now the code is filled in and the password has five characters, one short of the minimum.
    reset->passwordText->setText("12345");
    ASSERT_TRUE(ui.tapText("确 定"));
    EXPECT_TRUE(ui.isVisible(reset->errorLable));
    EXPECT_EQ(reset->errorLable->text(), "密码输入至少6位");
    snapshot(ui, "14-reset-password");

    auto bind = std::make_shared<BindPhoneViewController>();
    bind->init();
    nav->pushViewController(bind, true);
    settle(ui);
    ASSERT_TRUE(ui.tap(bind->getValidateCodeBt.lock()));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"请输入您的电话号码"}) << "no number";
    // Lets the first toast go. The next check compares the whole list of toasts, and a leftover
    // would make it two entries long.
    ui.advance(3.5);
    settle(ui);
    // Three digits are a number of the wrong form, which has a text of its own, apart from the one
    // for an empty field.
    bind->phoneTextField.lock()->setText("139");
    ASSERT_TRUE(ui.tap(bind->getValidateCodeBt.lock()));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"请输入您的电话号码格式不对"});
    EXPECT_EQ(bind->getValidateCodeBt.lock()->currentTitle(), "获取验证码") << "no code asked for";
    snapshot(ui, "15-bind-phone");
}

}  // namespace
}  // namespace accountstest
