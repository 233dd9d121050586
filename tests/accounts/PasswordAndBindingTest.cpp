// Password recovery (the find-password and reset screens), phone binding, and the
// get-code countdown that the code screens share.

#include "accounts/BindPhoneViewController.h"
#include "accounts/FindPasswordViewController.h"
#include "accounts/New_RegisterViewController.h"
#include "accounts/ResetPasswordViewController.h"
#include "accounts/VerifiedCodeCountdown.h"
#include "platform/ui/NavigationController.h"
#include "shell/base/ShellStyle.h"
#include "tests/accounts/AccountsFixture.h"

namespace accountstest {
namespace {

// Lets a countdown that shows "119s" run to its end, second by second (each tick is
// handled before the next falls due, as a second apart they are).
bool countDown(UiDriver& ui, const kit::Button& button) {
    // The caller must already have seen "119s", so the loop begins one second later. It makes 119
    // passes: 118 down to 1 expect secondsText(left), and the pass for 0 expects kIdleTitle.
    for (int left = 118; left >= 0; --left) {
        ui.advance(1);
        std::string expected = left > 0 ? VerifiedCodeCountdown::secondsText(left) : VerifiedCodeCountdown::kIdleTitle;
        // A title that does not come ends the helper with false instead of a test failure of its
        // own, so callers have to wrap the call in ASSERT_TRUE.
        if (!kit::test::runMainUntil([&] { return button.currentTitle() == expected; })) return false;
    }
    // The idle title alone is not enough: the result is true only if the button can be tapped
    // again as well.
    return button.isEnabled();
}

// Holds the root screen as a member, so that a test can push further screens on its navigation
// controller and compare the visible screen with it after going back.
class PasswordTest : public FixtureTest {
protected:
    // A root screen with the find-password screen pushed on it.
    std::shared_ptr<FindPasswordViewController> openFind(UiDriver& ui) {
        root_ = std::make_shared<BaseViewController>();
        ui.setRoot(kit::NavigationController::make(root_));
        settle(ui);
        auto find = std::make_shared<FindPasswordViewController>();
        find->init();
        root_->navigationController()->pushViewController(find, true);
        settle(ui);
        return find;
    }
    std::shared_ptr<BaseViewController> root_;
};

TEST_F(PasswordTest, TheFindPasswordScreenChecksTheAccountAndOpensTheReset) {
    // The two one-shot replies are used up in this order. Both are okReply, so it is the "type"
    // value that separates an unknown account (0) from one that may go on to the reset (1).
    server().replyOnce("*", "/forget_pwd", okReply({{"type", 0}, {"msg", "该账号不存在"}}));
    server().replyOnce("*", "/forget_pwd", okReply({{"type", 1}}));
    UiDriver ui;
    auto find = openFind(ui);
    EXPECT_TRUE(find->userNameInput->isEditing()) << "the field takes the input focus";
    // A short digit string is neither a mobile number nor an e-mail address: button and return key.
    find->userNameInput->setText("12345");
    ASSERT_TRUE(ui.tapText("下一步"));
    EXPECT_EQ(find->errorMsg->text(), "帐号输入有误!");
    EXPECT_TRUE(ui.isVisible(find->errorMsg));
    // Emptied so that the same message below can only come from the return key, not from the tap
    // before it.
    find->errorMsg->setText("");
    // One more digit still leaves a text of digits only that is too short for a mobile number, so
    // the same error is due.
    ASSERT_TRUE(ui.typeInto(find->userNameInput, "6"));
    ui.pressReturn();
    EXPECT_EQ(find->errorMsg->text(), "帐号输入有误!");
    // Lets work that is still queued run first; otherwise a request sent a little late would
    // escape the check that nothing went out.
    ui.runUntilIdle();
    EXPECT_TRUE(sent("/forget_pwd").empty());

    find->userNameInput->setText("lu@quvela.com");
    ASSERT_TRUE(ui.tapText("下一步"));
    // This message comes with the server's reply, hence the wait, while the format error above is
    // there right after the tap. The screen stays open, so the next tap uses the second reply.
    ASSERT_TRUE(waitFor([&] { return find->errorMsg->text() == "该账号不存在"; }));
    EXPECT_EQ(sent("/forget_pwd").at(0).param("account"), "lu@quvela.com");
    ASSERT_TRUE(ui.tapText("下一步"));
    // The predicate drives the UI itself, because the reset screen becomes visible only once the
    // reply has been handled and the push has been carried out.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return std::dynamic_pointer_cast<ResetPasswordViewController>(ui.visibleController()) != nullptr;
    }));
    settle(ui);
    auto reset = std::dynamic_pointer_cast<ResetPasswordViewController>(ui.visibleController());
    EXPECT_EQ(reset->account, "lu@quvela.com");
    EXPECT_EQ(reset->accountTextField->text(), "lu@quvela.com");
    // Back from the reset goes one screen, back from the find screen to the root.
    ASSERT_TRUE(ui.tap(reset->headView()->backBt.lock()));
    settle(ui);
    EXPECT_EQ(ui.visibleController(), find);
    ASSERT_TRUE(ui.tap(find->headView()->backBt.lock()));
    settle(ui);
    EXPECT_EQ(ui.visibleController(), root_);
}

TEST_F(PasswordTest, AResetNeedsACodeAndSixCharactersBeforeAnythingIsSent) {
    server().reply("*", "/get_verified_code", okReply());
    // The one-shot refusal is taken by the first reset request; the standing reply on the next
    // line then answers the second.
    server().replyOnce("*", "/reset_password", refusal("验证码不正确"));
    server().reply("*", "/reset_password", okReply());
    UiDriver ui;
    // The find screen lies between the root and the reset screen on purpose: the end of the test
    // shows that a successful reset goes back past both.
    openFind(ui);
    auto reset = std::make_shared<ResetPasswordViewController>();
    reset->init();
    // The reset screen is made directly here, not opened by the find screen's check, so the test
    // has to hand over the account itself.
    reset->account = "13900003333";
    root_->navigationController()->pushViewController(reset, true);
    settle(ui);
    struct Case {
        const char* code;
        const char* password;
        const char* message;
    };
    // A missing code and a missing password give the same message, and the length counts only when
    // both are filled in: "12345" has five characters, one too few.
    for (const Case& c : {Case{"", "secret-pw", "输入有误!"}, Case{"123456", "", "输入有误!"},
                          Case{"123456", "12345", "密码输入至少6位"}}) {
        reset->validateCodeText->setText(c.code);
        reset->passwordText->setText(c.password);
        ASSERT_TRUE(ui.tapText("确 定"));
        EXPECT_EQ(reset->errorLable->text(), c.message) << c.code << "/" << c.password;
        reset->errorLable->setText("");
        // Typing an empty text leaves the code as the case set it. The call is there to put the
        // input in this field, so that the return key has somewhere to go.
        ASSERT_TRUE(ui.typeInto(reset->validateCodeText, ""));
        ui.pressReturn();
        EXPECT_EQ(reset->errorLable->text(), c.message) << "the return key";
    }
    ui.runUntilIdle();
    EXPECT_TRUE(sent("/reset_password").empty());

    // The code goes to the account of step one, as "forget"; a second after the countdown.
    ASSERT_TRUE(ui.tap(reset->validateCodeBt));
    // The wait for "119s" is what countDown relies on: it expects 118 after its first second.
    ASSERT_TRUE(waitFor([&] { return reset->validateCodeBt->currentTitle() == "119s"; }));
    // The result of the tap is left unchecked on purpose; the request count after the countdown
    // shows that it sent nothing.
    ui.tap(reset->validateCodeBt);  // disabled while counting
    ASSERT_TRUE(countDown(ui, *reset->validateCodeBt));
    EXPECT_EQ(sent("/get_verified_code").size(), 1u);
    ASSERT_TRUE(ui.tap(reset->validateCodeBt));
    ASSERT_TRUE(waitFor([&] { return sent("/get_verified_code").size() == 2; }));
    for (const auto& r : sent("/get_verified_code")) {
        EXPECT_EQ(r.param("phone_number"), "13900003333");
        EXPECT_EQ(r.param("type"), "forget");
    }

    reset->validateCodeText->setText("000000");
    reset->passwordText->setText("new-secret");
    ASSERT_TRUE(ui.tapText("确 定"));
    ASSERT_TRUE(waitFor([&] { return reset->errorLable->text() == "验证码不正确"; })) << "the server's reason";
    // The refusal leaves the fields as they were, so the second tap sends the same code and
    // password without typing them again.
    EXPECT_EQ(reset->passwordText->text(), "new-secret");
    ASSERT_TRUE(ui.tapText("确 定"));
    ASSERT_TRUE(waitFor([&] { return reset->errorLable->text() == "密码修改成功,请重新登录"; }));
    // The refused request is in the list too, so the accepted one is taken from the back.
    auto sentReset = sent("/reset_password").back();
    EXPECT_EQ(sentReset.method, "POST");
    EXPECT_EQ(sentReset.field("account"), "13900003333");
    EXPECT_EQ(sentReset.field("password"), "new-secret");
    // 1.9 s and then 0.2 s more, 2.1 s in all, put the two checks on either side of the 2-second
    // mark.
    ui.advance(1.9);
    EXPECT_EQ(ui.visibleController(), reset) << "the message stays for 2 seconds";
    ui.advance(0.2);
    settle(ui);
    EXPECT_EQ(ui.visibleController(), root_);
    EXPECT_FALSE(signedIn());
}

// The account page as the phone binding sees it.
class BindOwner : public BaseViewController, public BindPhoneViewControllerDelegate {
public:
    // Keeps each call in order, so that one list shows both that a refusal told nothing and that
    // the success told exactly one true.
    std::vector<bool> told;
    void updatePhoneBindStatus(bool bound) override { told.push_back(bound); }
};

TEST_F(PasswordTest, PhoneBindingChecksBindsAndTellsItsDelegate) {
    auto& me = QvCurrentUserInfo::sharedInstance();
    // The user has to be stored before the binding starts, since the request is checked below for
    // this id and token.
    me.quvelaUserId = "u-bind";
    me.quvelaToken = "bind-token";
    me.saveUserInfo();
    server().reply("*", "/get_verified_code", okReply());
    server().replyOnce("*", "/bind_account", refusal("该手机号已绑定其他账号"));
    server().reply("*", "/bind_account", okReply());
    UiDriver ui;
    auto owner = std::make_shared<BindOwner>();
    ui.setRoot(kit::NavigationController::make(owner));
    settle(ui);
    auto bind = std::make_shared<BindPhoneViewController>();
    bind->init();
    bind->delegate = owner;
    owner->navigationController()->pushViewController(bind, true);
    settle(ui);
    // The screen gives out its controls as weak pointers. They are locked after the push has
    // settled, when the view and its controls exist.
    auto phone = bind->phoneTextField.lock();
    auto code = bind->validateCodeTextField.lock();
    auto getCode = bind->getValidateCodeBt.lock();
    auto finish = [&] { return ui.tap(bind->headView()->rightBt.lock()); };
    struct Case {
        const char* phone;
        const char* code;
        bool viaFinish;
        const char* toast;
    };
    // Without viaFinish the get-code button is tapped, which asks for the phone number only; with
    // it the finish button asks for both. "1390000444" has ten digits, one short of a mobile
    // number.
    const Case cases[] = {
        {"", "", false, "请输入您的电话号码"},
        {"1390000444", "", false, "请输入您的电话号码格式不对"},
        {"", "", true, "请输入验证码"},  // the code is checked first
        {"1390000444", "123456", true, "请输入您的电话号码格式不对"},
    };
    for (const auto& c : cases) {
        phone->setText(c.phone);
        code->setText(c.code);
        ASSERT_TRUE(c.viaFinish ? finish() : ui.tap(getCode));
        // The whole list is compared, so a toast left over from the case before would fail here;
        // the 3.5 s below let each one go.
        EXPECT_EQ(ui.toasts(), std::vector<std::string>{c.toast}) << c.phone << "/" << c.code;
        ui.advance(3.5);
    }
    ui.runUntilIdle();
    EXPECT_TRUE(sent("/get_verified_code").empty());
    EXPECT_TRUE(sent("/bind_account").empty());

    phone->setText("13900004444");
    ASSERT_TRUE(ui.tap(getCode));
    ASSERT_TRUE(waitFor([&] { return !ui.toasts().empty(); }));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"验证码发送成功！"});
    EXPECT_EQ(sent("/get_verified_code").at(0).param("type"), "bind");
    ASSERT_TRUE(waitFor([&] { return getCode->currentTitle() == "119s"; }));
    // Clears the toast of the sent code, or the next wait would be met by it at once. The
    // countdown is still running, and finishing does not depend on its end.
    ui.advance(3.5);
    code->setText("123456");
    ASSERT_TRUE(finish());
    ASSERT_TRUE(waitFor([&] { return !ui.toasts().empty(); }));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"该手机号已绑定其他账号"});
    EXPECT_EQ(ui.visibleController(), bind) << "a refusal keeps the screen";
    EXPECT_TRUE(owner->told.empty());
    ui.advance(3.5);
    ASSERT_TRUE(finish());
    ASSERT_TRUE(waitFor([&] { return !owner->told.empty(); }));
    // Compares the full list, so a second call to the delegate before this point would fail as
    // well.
    EXPECT_EQ(owner->told, std::vector<bool>{true});
    settle(ui);
    EXPECT_EQ(ui.visibleController(), owner);
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"手机号绑定成功"}) << "in sight after the screen left";
    auto bound = sent("/bind_account").back();
    EXPECT_EQ(bound.param("third_type"), "phone");
    EXPECT_EQ(bound.param("third_id"), "13900004444");
    EXPECT_EQ(bound.param("user_id"), "u-bind");
    EXPECT_EQ(bound.param("verification_code"), "123456");
    // Searches the raw query for the name, so even a third_token with an empty value would be
    // found.
    EXPECT_EQ(bound.query.find("third_token"), std::string::npos);
    EXPECT_EQ(bound.header("Quvela-Token"), "bind-token");
}

class CountdownTest : public AccountsTest {};

TEST_F(CountdownTest, TheButtonCountsFrom119sTo01sAndIsUsableAgainAfter119Seconds) {
    UiDriver ui;
    auto screen = std::make_shared<New_RegisterViewController>();
    screen->isRegisterView = true;
    screen->init();
    ui.setRoot(kit::NavigationController::make(screen));
    settle(ui);
    auto button = screen->sendCodeButton;
    // Started directly, so the count runs without a phone number, a tap or a server reply.
    screen->timingStart();
    auto shows = [&](const std::string& title) {
        return waitFor([&] { return button->currentTitle() == title; });
    };
    ASSERT_TRUE(shows("119s")) << "the first value at once";
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->layer().borderColor, kit::Color::gray()) << "this copy recolours the button";
    // The index in this list is the number of seconds gone: seen[0] is "119s", seen[10] is 119 -
    // 10 = "109s" and seen[118] is "01s", with a leading zero.
    std::vector<std::string> seen = {button->currentTitle()};
    for (int second = 1; second <= 119; ++second) {
        ui.advance(1);
        std::string expected = second < 119 ? VerifiedCodeCountdown::secondsText(119 - second) : "获取验证码";
        ASSERT_TRUE(shows(expected)) << "after " << second << " s: " << button->currentTitle();
        seen.push_back(expected);
    }
    EXPECT_EQ(seen[10], "109s");
    EXPECT_EQ(seen[118], "01s");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->titleLabel()->text(), "获取验证码");
    EXPECT_EQ(button->layer().borderColor, shell_style::accentColor());
    EXPECT_EQ(button->titleColorForState(kit::ControlState::Normal), shell_style::accentColor());
    // A timer still running would change the title again within these five seconds.
    ui.advance(5);
    ui.runUntilIdle();
    EXPECT_EQ(button->currentTitle(), "获取验证码") << "the timer ended";
}

TEST_F(CountdownTest, AClosedScreenLivesOnUntilTheEndUnlessHeldWeakly) {
    auto registration = std::make_shared<New_RegisterViewController>();
    registration->init();
    // Loads the view without a window, which is enough to create the button that the countdown
    // writes to.
    registration->loadViewIfNeeded();
    auto binding = std::make_shared<BindPhoneViewController>();
    binding->init();
    binding->loadViewIfNeeded();
    // The test keeps only weak pointers from here on, so after the two resets below just the
    // countdown can keep a screen alive.
    std::weak_ptr<kit::ViewController> heldStrongly = registration, heldWeakly = binding;
    std::weak_ptr<kit::Button> button = registration->sendCodeButton;
    registration->timingStart();
    binding->timingStart();
    registration.reset();
    binding.reset();
    EXPECT_TRUE(heldWeakly.expired()) << "the phone binding lets go at once";
    auto shows = [&](const std::string& title) {
        return waitFor([&] { return button.lock() && button.lock()->currentTitle() == title; });
    };
    ASSERT_TRUE(shows("119s"));
    // Stops at 1 and leaves the last second to the end of the test, so the screen can be checked
    // as still alive just before the count ends and as released just after.
    for (int left = 118; left >= 1; --left) {
        advance(1);
        ASSERT_TRUE(shows(VerifiedCodeCountdown::secondsText(left)));
    }
    EXPECT_FALSE(heldStrongly.expired()) << "kept for the whole count";
    advance(1);
    EXPECT_TRUE(waitFor([&] { return heldStrongly.expired(); })) << "let go at its end";
}

}  // namespace
}  // namespace accountstest
