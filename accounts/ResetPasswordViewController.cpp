/*
 * Sets a new password for one fixed account, confirmed by a texted code. account must be set
 * before the view loads: viewDidLoad shows it and both requests send it, while its field is not
 * read back. The button and the Return key lead through checkInput to sendResetPassword. Answers
 * reach dealWithServerData, which starts the countdown after a code and leaves for the root screen
 * after a reset.
 */
#include "accounts/ResetPasswordViewController.h"

#include <nlohmann/json.hpp>

#include "accounts/SignInSupport.h"
#include "accounts/VerifiedCodeCountdown.h"
#include "core/requests/GetVerifiedCodeReq.h"
#include "core/requests/ResetPasswordReq.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/HeadView.h"
#include "shell/base/Palette.h"
#include "shell/base/ShellStyle.h"

KIT_REGISTER_CLASS(ResetPasswordViewController);

using namespace kit;

// Below the top bar: the white panel with the account (shown, not editable), the code
// with the get-code button at its right and the new password; the message line and the
// "确定" button.
static const bool resetPasswordNib = Nib::registerNib("ResetPasswordViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    const double top = HeadView::kHeight + 24;
    const double row = SignInLook::kRowHeight;
    auto root = View::create({0, 0, w, h});
    auto account = SignInLook::field("");
    account->setEnabled(false);
    auto code = SignInLook::field("验证码", KeyboardType::NumberPad);
    auto password = SignInLook::field("新密码(至少6位)", KeyboardType::ASCIICapable, true);
    const double panelW = w - 40;
    auto panel = SignInLook::panel({20, top, panelW, 3 * row}, {account, code, password}, {0, 104, 0});
    // The button sits in the second row, 15 points short of the panel's right edge: on a screen
    // 320 wide the panel is 280, so it runs from 169 to 265.
    auto getCode = SignInLook::outlineButton("", {panelW - 15 - 96, row + 9, 96, 30});
    // Keeps those 15 points at the right when the panel changes width.
    getCode->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    panel->addSubview(getCode);
    // The line starts 8 below the panel and is 20 high, so 12 points remain above the button,
    // which starts at 40.
    auto message = SignInLook::messageLabel({20, top + 3 * row + 8, panelW, 20});
    auto done = SignInLook::mainButton("确 定", {20, top + 3 * row + 40, panelW, 44});
    done->setBackgroundColor(SignInLook::pink());
    done->setTitleColor(Color::white());
    done->layer().cornerRadius = 8;
    for (auto& v : std::vector<ViewPtr>{panel, message, done}) root->addSubview(v);
    nib.outlet("view", root);
    nib.outlet("accountTextField", account);
    nib.outlet("validateCodeText", code);
    nib.outlet("passwordText", password);
    nib.outlet("validateCodeBt", getCode);
    nib.outlet("errorLable", message);
    nib.outlet("bgView", panel);
    // The string is resolved by actionNamed, which must know exactly this name. The get-code
    // button has no action here; viewDidLoad adds it.
    nib.action(done, ControlEvent::TouchUpInside, "nextPage:");
    return std::vector<ObjectPtr>{root};
});

std::shared_ptr<ResetPasswordViewController> ResetPasswordViewController::me() {
    return self<ResetPasswordViewController>();
}

bool ResetPasswordViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "accountTextField", accountTextField) ||
           bindOutlet(name, o, "validateCodeText", validateCodeText) || bindOutlet(name, o, "passwordText", passwordText) ||
           bindOutlet(name, o, "validateCodeBt", validateCodeBt) || bindOutlet(name, o, "errorLable", errorLable) ||
           bindOutlet(name, o, "bgView", bgView) || BaseViewController::setOutlet(name, o);
}

std::function<void(Object&)> ResetPasswordViewController::actionNamed(std::string_view name) {
    if (name != "nextPage:") return BaseViewController::actionNamed(name);
    std::weak_ptr<ResetPasswordViewController> weak = me();
    // The action holds the screen weakly: the button is part of the screen's own view, and a
    // strong capture would close a cycle.
    return [weak](Object&) {
        if (auto screen = weak.lock()) screen->nextPage();
    };
}

void ResetPasswordViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setCustomViewWithTitle("重置密码", std::nullopt, Action(&ResetPasswordViewController::backPage), nullptr);
    if (accountTextField) accountTextField->setText(account);
    // Return in the code field submits the form through textFieldShouldReturn.
    if (validateCodeText) validateCodeText->delegate = std::static_pointer_cast<TextFieldDelegate>(me());
    returnKeyHandler = KeyboardReturnKeyHandler::make(me(), ReturnKeyType::Done, ToolbarManageBehaviour::ByPosition);
    KeyboardManager::shared().enableAutoToolbar = false;
    if (passwordText) {
        passwordText->secureTextEntry = true;
        passwordText->keyboard = KeyboardType::ASCIICapable;
    }
    // The account is fixed, so typing starts with the code.
    if (validateCodeText) validateCodeText->becomeFirstResponder();
    if (bgView) SignInLook::shadePanel(*bgView);
    if (errorLable) errorLable->setTextColor(palette::accent);
    hideErrorMessage();
    if (validateCodeBt) {
        validateCodeBt->layer().borderWidth = 1;
        validateCodeBt->layer().borderColor = palette::mutedGrey;
        validateCodeBt->layer().cornerRadius = 5;
        validateCodeBt->setTitleColor(palette::mutedGrey);
        std::weak_ptr<ResetPasswordViewController> weak = me();
        validateCodeBt->addAction([weak](Control& sender) {
            if (auto screen = weak.lock()) screen->sendValidateCode(dynamic_cast<Button*>(&sender));
        }, ControlEvent::TouchUpInside);
        // The nib builds this button without a title; the idle one comes from the countdown's
        // constant.
        validateCodeBt->setTitle(VerifiedCodeCountdown::kIdleTitle);
    }
}

// The number is not checked here, as it comes from account and not from a field the user can edit.
void ResetPasswordViewController::sendValidateCode(Button*) {
    if (!getVerifiedCodeReq) {
        getVerifiedCodeReq = std::make_shared<GetVerifiedCodeReq>();
        getVerifiedCodeReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    }
    getVerifiedCodeReq->cacheType = RequestCacheTypeNone;
    getVerifiedCodeReq->getVerifiedCodeWithPhoneNumber(account, "forget");
}

// True also means that both fields are connected, which nextPage, textFieldShouldReturn and
// sendResetPassword rely on when they dereference them.
bool ResetPasswordViewController::isValidate() {
    return validateCodeText && passwordText && !validateCodeText->text().empty() && !passwordText->text().empty();
}

// Empty entries are refused before the length is looked at: code "1234" with password "abc" passes
// the first test and stops at the second, while "abcdef" passes both.
bool ResetPasswordViewController::checkInput() {
    if (!isValidate()) {
        showErrorMessage("输入有误!");
        return false;
    }
    // A reset password must do for a later sign-in, which takes no fewer than 6.
    if (!SignInSupport::isLongEnough(passwordText->text())) {
        showErrorMessage("密码输入至少6位");
        return false;
    }
    return true;
}

// Opens no screen, whatever the name: it sends the reset, and moving on is left to
// dealWithServerData once the server has agreed.
void ResetPasswordViewController::nextPage() {
    if (!checkInput()) return;
    passwordText->resignFirstResponder();
    sendResetPassword();
}

void ResetPasswordViewController::backPage() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void ResetPasswordViewController::sendResetPassword() {
    if (!resetPasswordReq) {
        resetPasswordReq = std::make_shared<ResetPasswordReq>();
        resetPasswordReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
        resetPasswordReq->cacheType = RequestCacheTypeNone;
    }
    resetPasswordReq->resetPasswordWithAccount(account, validateCodeText->text(), passwordText->text());
}

void ResetPasswordViewController::timingStart() {
    VerifiedCodeCountdown::start(me(), validateCodeBt, /*holdOwner=*/true, /*recolour=*/false);
}

// Goes past the screens in between, where backPage goes back by one.
void ResetPasswordViewController::redirectRootVC() {
    if (auto nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

void ResetPasswordViewController::showErrorMessage(const std::string& text) { SignInLook::setMessage(errorLable, text); }

void ResetPasswordViewController::hideErrorMessage() { SignInLook::setMessage(errorLable, std::nullopt); }

// Takes the same steps as nextPage; false means that the entries were refused and the keyboard
// stays.
bool ResetPasswordViewController::textFieldShouldReturn(TextField&) {
    if (!checkInput()) return false;
    passwordText->resignFirstResponder();
    sendResetPassword();
    return true;
}

void ResetPasswordViewController::dealWithServerData(const nlohmann::json&, const std::string& type) {
    std::weak_ptr<ResetPasswordViewController> weak = me();
    // Stays null for a type that is neither of the two, or when that request was never made; the
    // answer is then ignored.
    std::shared_ptr<RequestBase> request;
    if (type == GetVerifiedCodeReq::getRequestType()) request = getVerifiedCodeReq;
    if (type == ResetPasswordReq::getRequestType()) request = resetPasswordReq;
    if (!request) return;
    if (!request->isSucess) {
        showErrorMessage(request->failMessage.value_or(kRequestDefaultFailMessage));
        return;
    }
    // request is not null here, so this comparison cannot match by way of a getVerifiedCodeReq
    // that was never made.
    if (request == getVerifiedCodeReq) {
        dispatch::main().async([weak] {
            if (auto screen = weak.lock()) screen->timingStart();
        });
        return;
    }
    dispatch::main().async([weak] {
        auto screen = weak.lock();
        if (!screen) return;
        screen->showErrorMessage("密码修改成功,请重新登录");
        // The wait leaves the message, which here reports success, on screen for a while. The
        // screen is looked up again afterwards, so one that has gone by then pops nothing.
        dispatch::main().after(kReturnDelay, [weak] {
            if (auto s = weak.lock()) s->redirectRootVC();
        });
    });
}

void ResetPasswordViewController::onReceiveException(const RequestError& error, const std::string&) {
    ProgressHUD::hideHUDForView(view(), true);
    // An error code without a text shows nothing; the HUD is hidden either way.
    if (auto text = SignInSupport::failureText(error.code)) Toast::makeToast(view(), *text);
}
