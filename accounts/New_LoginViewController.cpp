/*
 * Runs the password sign-in from the form to the switch to the home. The nib's buttons reach their
 * handlers by name through actionNamed(); validateLoginInfo() checks the fields and sends LoginReq
 * with this screen as its delegate. The answer arrives in dealWithServerData(), which stores the
 * user and calls getUserInfo(); that sends UserInfoReq and switches to the home at once. Both
 * requests answer to the same method and are told apart by their type, and they are kept in fields
 * because that method reads their success flags.
 */
#include "accounts/New_LoginViewController.h"

#include <nlohmann/json.hpp>

#include "accounts/New_RegisterViewController.h"
#include "accounts/SignInSupport.h"
#include "core/requests/LoginReq.h"
#include "core/requests/UserInfoReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/RootSwitch.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/ICAlert_Views.h"

KIT_REGISTER_CLASS(New_LoginViewController);

using namespace kit;

// Under the bar: the panel with the account and password rows, the sign-in button and,
// under it at the right, the find-password button.
static const bool newLoginNib = Nib::registerNib("New_LoginViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    const double top = New_BaseNavigationView::kHeight;
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(Color::white());
    auto content = View::create({0, top, w, h - top});
    content->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    auto account = SignInLook::field("手机号/邮箱", KeyboardType::ASCIICapable);
    auto password = SignInLook::field("密码", KeyboardType::ASCIICapable, true);
    auto panel = SignInLook::panel({20, 40, w - 40, 2 * SignInLook::kRowHeight}, {account, password});
    // The button starts 30 points below the panel, and the find-password button takes its place
    // from this one's frame. Another row in the panel means changing the factor 2 here as well as
    // in the panel's height.
    auto login = SignInLook::mainButton("登 录", {20, 40 + 2 * SignInLook::kRowHeight + 30, w - 40, 44});
    auto find = Button::make(ButtonType::Custom, {w - 120, login->frame().maxY() + 12, 100, 28});
    find->setTitle("忘记密码?");
    find->titleLabel()->setFont(Font::system(13));
    find->setTitleColor(shell_style::secondaryTextColor());
    find->contentHorizontalAlignment = ContentHorizontalAlignment::Right;
    find->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    for (auto& v : std::vector<ViewPtr>{panel, login, find}) content->addSubview(v);
    root->addSubview(content);
    // The screen itself receives these outlets: setOutlet() binds the other names and passes
    // "view" on to the base class.
    nib.outlet("view", root);
    nib.outlet("contentView", content);
    nib.outlet("inputBackView", panel);
    nib.outlet("phoneNumberTextfield", account);
    nib.outlet("passwordTextfield", password);
    nib.outlet("loginButton", login);
    nib.outlet("findPasswordButton", find);
    // The action names, colon included, must match the strings compared in actionNamed().
    nib.action(login, ControlEvent::TouchUpInside, "clickLoginButton:");
    nib.action(find, ControlEvent::TouchUpInside, "clickFindPasswordButton:");
    return std::vector<ObjectPtr>{root};
});

std::shared_ptr<New_LoginViewController> New_LoginViewController::me() {
    return self<New_LoginViewController>();
}

void New_LoginViewController::loadView() {
    // The nib above is registered under the class name, so that is the fallback when no name was
    // given. It has to be set before the base loadView() runs.
    if (nibName().empty()) initWithNibName(className());
    New_BaseViewController::loadView();
}

bool New_LoginViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "contentView", contentView) || bindOutlet(name, o, "inputBackView", inputBackView) ||
           bindOutlet(name, o, "phoneNumberTextfield", phoneNumberTextfield) ||
           bindOutlet(name, o, "passwordTextfield", passwordTextfield) || bindOutlet(name, o, "loginButton", loginButton) ||
           bindOutlet(name, o, "findPasswordButton", findPasswordButton) || New_BaseViewController::setOutlet(name, o);
}

std::function<void(Object&)> New_LoginViewController::actionNamed(std::string_view name) {
    // The screen owns the buttons that hold these actions, so a strong capture would keep the
    // screen alive in a cycle.
    std::weak_ptr<New_LoginViewController> weak = me();
    if (name == "clickLoginButton:") {
        return [weak](Object& sender) {
            // The cast gives null for a sender that is not a Button; the handlers here do not use
            // the argument.
            if (auto screen = weak.lock()) screen->clickLoginButton(dynamic_cast<Button*>(&sender));
        };
    }
    if (name == "clickFindPasswordButton:") {
        return [weak](Object& sender) {
            if (auto screen = weak.lock()) screen->clickFindPasswordButton(dynamic_cast<Button*>(&sender));
        };
    }
    return New_BaseViewController::actionNamed(name);
}

void New_LoginViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    // The bar (with "注册" at the right) and the form's look.
    SignInLook::setUpPhoneScreen(*this, "注册", contentView, inputBackView, loginButton);
    // Both fields share this screen as their delegate, so the delegate methods below are called
    // for either field.
    auto delegate = std::static_pointer_cast<TextFieldDelegate>(me());
    if (phoneNumberTextfield) phoneNumberTextfield->delegate = delegate;
    if (passwordTextfield) passwordTextfield->delegate = delegate;
}

void New_LoginViewController::clickRightButton(Button*) { pushRegister(true); }

void New_LoginViewController::clickFindPasswordButton(Button*) { pushRegister(false); }

void New_LoginViewController::pushRegister(bool isRegisterView) {
    auto screen = std::make_shared<New_RegisterViewController>();
    // The mode is set before init() and the push, so the new screen has it before it is set up or
    // shown.
    screen->isRegisterView = isRegisterView;
    screen->init();
    if (auto nav = navigationController()) nav->pushViewController(screen, true);
}

void New_LoginViewController::validateLoginInfo() {
    const std::string account = phoneNumberTextfield ? phoneNumberTextfield->text() : "";
    const std::string password = passwordTextfield ? passwordTextfield->text() : "";
    // loginCheck() yields a message only when a rule is broken. In that case nothing is sent and
    // accountType keeps its earlier value.
    if (auto message = SignInSupport::loginCheck(account, password)) {
        showErrorMessage(*message);
        return;
    }
    accountType = SignInSupport::accountTypeOf(account);
    sendLogin(accountType, account, password);
}

void New_LoginViewController::sendLogin(int32_t type, const std::string& account, const std::string& password) {
    // The request object is made on the first attempt and used again for later ones, so the
    // delegate is set only once.
    if (!loginReq) {
        loginReq = std::make_shared<LoginReq>();
        loginReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    }
    SignInSupport::sendPasswordLogin(*loginReq, type, account, password);
}

void New_LoginViewController::showErrorMessage(const std::string& text) { ICAlert_Views::prompt(text, view()); }

bool New_LoginViewController::textFieldShouldReturn(TextField&) {
    if (passwordTextfield) passwordTextfield->becomeFirstResponder();
    return true;
}

bool New_LoginViewController::shouldChangeCharactersInRange(TextField&, TextRange range, const std::string& replacement) {
    if (loginButton)
        SignInSupport::recolourForEdit(*loginButton, phoneNumberTextfield ? phoneNumberTextfield->text() : "", range,
                                       replacement);
    return true;
}

void New_LoginViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    // The type alone is not enough: the branch reads the request's own flags, so the object must
    // exist too.
    if (type == LoginReq::getRequestType() && loginReq) {
        if (!loginReq->isSucess) {
            // A refusal without a message of its own falls back to the default text.
            showErrorMessage(loginReq->failMessage.value_or(kRequestDefaultFailMessage));
            return;
        }
        std::weak_ptr<New_LoginViewController> weak = me();
        // The block runs after this call may have returned, so it copies data instead of keeping
        // the reference. It holds the screen weakly: if the screen is gone by then, no user is
        // stored, no home is opened and nothing is counted.
        dispatch::main().async([weak, data] {
            auto screen = weak.lock();
            if (!screen) return;
            // The user is stored first, because getUserInfo() asks for the current user's profile
            // and then leaves for the home. The locked pointer keeps this screen alive to the end
            // of the block, even if the switch of root lets go of it.
            SignInSupport::storeSignedInUser(data, screen);
            screen->getUserInfo();
            SignInSupport::count("quvela_login_success_count", "登录成功次数");
        });
    } else if (type == UserInfoReq::getRequestType() && userInfoReq) {
        // A failed profile answer does not undo the sign-in: the user is already stored, and the
        // switch to the home does not depend on this result.
        if (userInfoReq->isSucess) {
            CurrentUserProfileCopy(data);
        } else {
            showErrorMessage("获取用户数据失败");
        }
    }
}

void New_LoginViewController::onReceiveException(const RequestError& error, const std::string&) {
    // An error code without a text passes silently. The request type is not looked at, so a failed
    // sign-in and a failed profile request show the same text for the same code.
    if (auto text = SignInSupport::failureText(error.code)) Toast::makeToast(view(), *text);
}

void New_LoginViewController::getUserInfo() {
    // Unlike loginReq, this request is made anew on each call. Its delegate and cache type must be
    // in place before getCurrentUserInfo() sends it.
    userInfoReq = std::make_shared<UserInfoReq>();
    userInfoReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    userInfoReq->cacheType = RequestCacheTypeNone;
    userInfoReq->getCurrentUserInfo();
    loginSuccess();
}

void New_LoginViewController::loginSuccess() { RootSwitch::toHome(); }
