/*
 * Builds and runs a form that registers an account or, with isRegisterView false, sets a new
 * password. The nib block makes the views and gives outlets and actions names, which setOutlet and
 * actionNamed turn into members and handlers, so the strings on both sides must agree. A tap
 * passes a check, then goes out through a request object kept as a member; the answer returns to
 * dealWithServerData, which picks its branch by the request type and reads the outcome from that
 * member. The mode is read at load for the wording and again at each send, so it has to be set
 * before the view loads and then stay put.
 */
#include "accounts/New_RegisterViewController.h"

#include <nlohmann/json.hpp>

#include "UtilHelper/Other/QvUtil.h"
#include "accounts/SignInSupport.h"
#include "accounts/VerifiedCodeCountdown.h"
#include "core/requests/GetVerifiedCodeReq.h"
#include "core/requests/RegistReq.h"
#include "core/requests/ResetPasswordReq.h"
#include "core/requests/UserInfoReq.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/RootSwitch.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/ICAlert_Views.h"

KIT_REGISTER_CLASS(New_RegisterViewController);

using namespace kit;

// Under the bar: the panel with the phone, code (with the get-code button at its right)
// and password rows and the main button; the agreement line at the foot of the screen;
// between them the place of the prompts, which so lie over nothing of the form.
static const bool newRegisterNib = Nib::registerNib("New_RegisterViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    const double top = New_BaseNavigationView::kHeight;
    const double row = SignInLook::kRowHeight;
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(Color::white());
    // Frames below are in this view's coordinates, which start under the bar: y 40 here is top +
    // 40 on the screen.
    auto content = View::create({0, top, w, h - top});
    content->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    auto phone = SignInLook::field("手机号", KeyboardType::NumberPad);
    auto code = SignInLook::field("验证码", KeyboardType::NumberPad);
    auto password = SignInLook::field("密码(至少6位)", KeyboardType::ASCIICapable, true);
    const double panelW = w - 40;
    auto panel = SignInLook::panel({20, 40, panelW, 3 * row}, {phone, code, password}, {0, 104, 0});
    // Sits in the second row, 9 below its top, and ends 15 short of the panel's right edge: on a
    // screen 375 wide panelW is 335, so x is 224 and the right end 320.
    auto sendCode = SignInLook::outlineButton(VerifiedCodeCountdown::kIdleTitle, {panelW - 15 - 96, row + 9, 96, 30});
    sendCode->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    panel->addSubview(sendCode);
    auto main = SignInLook::mainButton("注 册", {20, 40 + 3 * row + 30, panelW, 44});
    auto agreement = Button::make(ButtonType::Custom, {(w - 260) / 2, h - top - 24 - 20, 260, 24});
    const double promptTop = main->frame().maxY() + 8;
    // Runs from 8 under the main button to 8 above the agreement line, so its height follows from
    // both frames, and they must be laid out first.
    auto prompts = View::create({0, promptTop, w, agreement->frame().minY() - 8 - promptTop});
    prompts->setBackgroundColor(Color::clear());
    // The clear view takes no touches, so it can't swallow taps.
    prompts->setUserInteractionEnabled(false);
    // When the content grows, this view stretches while the agreement moves down by the same
    // amount, which keeps the gap of 8 between them.
    prompts->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    agreement->setAutoresizingMask(Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleLeftMargin |
                                   Autoresizing::FlexibleRightMargin);
    agreement->setTitle("注册即表示同意《Quvela用户协议》");
    agreement->titleLabel()->setFont(Font::system(12));
    agreement->setTitleColor(shell_style::secondaryTextColor());
    for (auto& v : std::vector<ViewPtr>{panel, main, prompts, agreement}) content->addSubview(v);
    root->addSubview(content);
    // "view" is the one outlet that setOutlet below doesn't bind itself; it goes on to the base
    // class.
    nib.outlet("view", root);
    nib.outlet("contentView", content);
    nib.outlet("inputBackView", panel);
    nib.outlet("phoneNumberTextfield", phone);
    nib.outlet("codeTextfield", code);
    nib.outlet("passwordTextfield", password);
    nib.outlet("sendCodeButton", sendCode);
    nib.outlet("registerButton", main);
    nib.outlet("delegateButton", agreement);
    nib.outlet("promptView", prompts);
    nib.outlet("delegateButtonWidth", Constraint::make(260, agreement, "delegateButtonWidth"));
    nib.action(sendCode, ControlEvent::TouchUpInside, "clickSendCodeButton:");
    nib.action(main, ControlEvent::TouchUpInside, "clickRegisterButton:");
    nib.action(agreement, ControlEvent::TouchUpInside, "clickDelegateButton:");
    return std::vector<ObjectPtr>{root};
});

std::shared_ptr<New_RegisterViewController> New_RegisterViewController::me() {
    return self<New_RegisterViewController>();
}

void New_RegisterViewController::loadView() {
    // The class name is also the name the nib is registered under. A nib name given earlier is
    // kept, and the default has to be in place before the base class loads the view.
    if (nibName().empty()) initWithNibName(className());
    New_BaseViewController::loadView();
}

// The chain stops at the first call that returns true; a name that no member here takes is left to
// the base class.
bool New_RegisterViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "contentView", contentView) || bindOutlet(name, o, "inputBackView", inputBackView) ||
           bindOutlet(name, o, "phoneNumberTextfield", phoneNumberTextfield) ||
           bindOutlet(name, o, "passwordTextfield", passwordTextfield) ||
           bindOutlet(name, o, "codeTextfield", codeTextfield) || bindOutlet(name, o, "sendCodeButton", sendCodeButton) ||
           bindOutlet(name, o, "registerButton", registerButton) || bindOutlet(name, o, "delegateButton", delegateButton) ||
           bindOutlet(name, o, "delegateButtonWidth", delegateButtonWidth) || bindOutlet(name, o, "promptView", promptView) ||
           New_BaseViewController::setOutlet(name, o);
}

std::function<void(Object&)> New_RegisterViewController::actionNamed(std::string_view name) {
    using Handler = void (New_RegisterViewController::*)(Button*);
    // One member pointer type serves the three handlers; an unknown name gives null and is passed
    // to the base class.
    Handler handler = name == "clickSendCodeButton:"    ? &New_RegisterViewController::clickSendCodeButton
                      : name == "clickRegisterButton:" ? &New_RegisterViewController::clickRegisterButton
                      : name == "clickDelegateButton:" ? &New_RegisterViewController::clickDelegateButton
                                                       : nullptr;
    if (!handler) return New_BaseViewController::actionNamed(name);
    // Held weakly, so a button's handler doesn't keep the screen alive; once the screen is gone a
    // tap does nothing.
    std::weak_ptr<New_RegisterViewController> weak = me();
    return [weak, handler](Object& sender) {
        if (auto screen = weak.lock()) ((*screen).*handler)(dynamic_cast<Button*>(&sender));
    };
}

void New_RegisterViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    // The bar (no right button) and the form's look.
    SignInLook::setUpPhoneScreen(*this, std::nullopt, contentView, inputBackView, registerButton);
    if (sendCodeButton) sendCodeButton->layer().cornerRadius = 5;
    auto delegate = std::static_pointer_cast<TextFieldDelegate>(me());
    for (auto& f : {phoneNumberTextfield, codeTextfield, passwordTextfield})
        if (f) f->delegate = delegate;
    // The nib is built with the registration wording, so only the other mode has anything to
    // change.
    if (!isRegisterView) {
        if (registerButton) registerButton->setTitle("确 认");
        if (delegateButton) delegateButton->setHidden(true);
        if (passwordTextfield) passwordTextfield->placeholder = "新密码(至少6位)";
    }
}

void New_RegisterViewController::sendValidateCode() {
    const std::string phone = phoneNumberTextfield ? phoneNumberTextfield->text() : "";
    // A number that fails the check ends here with a prompt: no request is made and no countdown
    // starts.
    if (!QvUtil::isMobileNumber(phone)) {
        showErrorMessage("请输入正确手机号码");
        return;
    }
    // Made on the first send and used again for later ones, so the delegate is set once.
    if (!getVerifiedCodeReq) {
        getVerifiedCodeReq = std::make_shared<GetVerifiedCodeReq>();
        getVerifiedCodeReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    }
    // A cached answer would report a code as sent when no message went out, so caching is off for
    // each send.
    getVerifiedCodeReq->cacheType = RequestCacheTypeNone;
    getVerifiedCodeReq->getVerifiedCodeWithPhoneNumber(phone, isRegisterView ? "reg" : "forget");
}

// No message from the check means that the input passed. A field that isn't bound counts as empty
// text. The check takes phone, password, code, while the form shows the code before the password.
bool New_RegisterViewController::validateRegistInfo() {
    auto message = SignInSupport::registrationCheck(phoneNumberTextfield ? phoneNumberTextfield->text() : "",
                                                    passwordTextfield ? passwordTextfield->text() : "",
                                                    codeTextfield ? codeTextfield->text() : "");
    if (message) showErrorMessage(*message);
    return !message;
}

void New_RegisterViewController::clickRegisterButton(Button*) {
    if (validateRegistInfo()) sendRegistReq();
}

// Reads the three fields without a null check, so they must be bound; both callers here run
// validateRegistInfo first. The request object stays in its member because dealWithServerData
// later reads the result from it.
void New_RegisterViewController::sendRegistReq() {
    const std::string phone = phoneNumberTextfield->text();
    const std::string password = passwordTextfield->text();
    const std::string code = codeTextfield->text();
    auto delegate = std::static_pointer_cast<RequestDelegate>(me());
    if (isRegisterView) {
        if (!registReq) {
            registReq = std::make_shared<RegistReq>();
            registReq->initWithDelegate(delegate);
        }
        registReq->registTid(phone, password, code);
    } else {
        if (!resetPasswordReq) {
            resetPasswordReq = std::make_shared<ResetPasswordReq>();
            resetPasswordReq->initWithDelegate(delegate);
        }
        // The code comes before the password here but after it in registTid. All are strings, so
        // the compiler wouldn't notice a swap.
        resetPasswordReq->resetPasswordWithAccount(phone, code, password);
    }
}

void New_RegisterViewController::timingStart() {
    // Called when the server has accepted the code request, not at the tap, so a refused request
    // starts no countdown.
    VerifiedCodeCountdown::start(me(), sendCodeButton, /*holdOwner=*/true, /*recolour=*/true);
}

void New_RegisterViewController::showErrorMessage(const std::string& text) {
    replaceCodeSent();
    // Without a prompt area the message is shown over the whole view.
    ICAlert_Views::prompt(text, promptView ? promptView : view());
}

void New_RegisterViewController::replaceCodeSent() {
    // The toast is held weakly because it may already have gone by itself; then there is nothing
    // to hide.
    if (auto toast = codeSent_.lock()) toast->hide();
    codeSent_.reset();
}

// The return key in each of the three fields submits the form just as the main button does. When
// the check fails it returns false and sends nothing.
bool New_RegisterViewController::textFieldShouldReturn(TextField&) {
    if (!validateRegistInfo()) return false;
    sendRegistReq();
    if (passwordTextfield) passwordTextfield->resignFirstResponder();
    return true;
}

bool New_RegisterViewController::shouldChangeCharactersInRange(TextField&, TextRange range,
                                                               const std::string& replacement) {
    if (registerButton)
        SignInSupport::recolourForEdit(*registerButton, phoneNumberTextfield ? phoneNumberTextfield->text() : "", range,
                                       replacement);
    // No edit is refused here; the rules for the input are applied on submitting.
    return true;
}

// Each branch needs both the matching type and its request member. A failed request shows the
// server's message, or the default one if there is none, and stops. The user info reply has no
// branch here and is ignored.
void New_RegisterViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    std::weak_ptr<New_RegisterViewController> weak = me();
    if (type == GetVerifiedCodeReq::getRequestType() && getVerifiedCodeReq) {
        if (!getVerifiedCodeReq->isSucess) {
            showErrorMessage(getVerifiedCodeReq->failMessage.value_or(kRequestDefaultFailMessage));
            return;
        }
        // Runs on a later turn of the main queue, when the screen may already be gone, hence the
        // weak pointer.
        dispatch::main().async([weak] {
            auto screen = weak.lock();
            if (!screen) return;
            if (screen->passwordTextfield) screen->passwordTextfield->resignFirstResponder();
            // The toast of an earlier send goes first, so that repeated sends don't stack their
            // messages.
            screen->replaceCodeSent();
            screen->codeSent_ = Toast::makeToast(screen->view(), "验证码发送成功!");
            screen->timingStart();
        });
    } else if (type == RegistReq::getRequestType() && registReq) {
        if (!registReq->isSucess) {
            showErrorMessage(registReq->failMessage.value_or(kRequestDefaultFailMessage));
            return;
        }
        // The account has to be stored first: getUserInfo asks for the current user and then moves
        // to the home.
        SignInSupport::storeSignedInUser(data, me());
        getUserInfo();
        SignInSupport::count("quvela_regist_success_count", "注册成功次数");
    } else if (type == ResetPasswordReq::getRequestType() && resetPasswordReq) {
        if (!resetPasswordReq->isSucess) {
            showErrorMessage(resetPasswordReq->failMessage.value_or(kRequestDefaultFailMessage));
            return;
        }
        // The toast is given the same time as the wait before going back, so the message can be
        // read until the screen leaves.
        Toast::makeToast(view(), "密码修改成功,请重新登录", kReturnDelay);
        dispatch::main().after(kReturnDelay, [weak] {
            auto screen = weak.lock();
            if (!screen) return;
            // The user may have gone back during the wait. Popping only while this screen is still
            // on top keeps a late pop from removing the screen beneath it.
            if (auto nav = screen->navigationController(); nav && nav->topViewController() == screen)
                nav->popViewControllerAnimated(true);
        });
    }
}

void New_RegisterViewController::onReceiveException(const RequestError& error, const std::string&) {
    // An error code that has no text passes silently and leaves the code-sent toast alone.
    if (auto text = SignInSupport::failureText(error.code)) {
        replaceCodeSent();
        Toast::makeToast(view(), *text);
    }
}

void New_RegisterViewController::getUserInfo() {
    userInfoReq = std::make_shared<UserInfoReq>();
    userInfoReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    userInfoReq->cacheType = RequestCacheTypeNone;
    userInfoReq->getCurrentUserInfo();
    // Doesn't wait for the reply: the home opens as soon as the request is out, whether or not the
    // user info arrives.
    loginSuccess();
}

void New_RegisterViewController::loginSuccess() { RootSwitch::toHome(); }
