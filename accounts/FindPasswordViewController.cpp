/*
 * Builds the account form in code and drives one round trip to the server from it. Both the button
 * and the keyboard's return key pass the typed text through isValidate before
 * sendValidateAccountReq sends it. The answer comes back in dealWithServerData, which either
 * pushes the next screen or fills the message line, while onReceiveException turns request errors
 * into a toast. The request object and the outlets are the state these steps share, and the
 * outlets have to be bound before viewDidLoad uses them.
 */
#include "accounts/FindPasswordViewController.h"

#include <nlohmann/json.hpp>

#include "UtilHelper/Other/QvUtil.h"
#include "accounts/ResetPasswordViewController.h"
#include "accounts/SignInSupport.h"
#include "core/requests/ForgetPwdReq.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/HeadView.h"
#include "shell/base/Openers.h"
#include "shell/base/Palette.h"
#include "shell/base/ShellStyle.h"

KIT_REGISTER_CLASS(FindPasswordViewController);
// The opener returns the screen as a plain ViewController that is built but not shown; pushing it
// is left to the caller.
QV_PROVIDE_OPENER(findPassword, [] {
    auto find = std::make_shared<FindPasswordViewController>();
    find->initWithNibName("FindPasswordViewController");
    return std::static_pointer_cast<kit::ViewController>(find);
});

using namespace kit;

// Below the top bar: a hint, the white panel with the account field, the message line
// and the "下一步" button.
static const bool findPasswordNib = Nib::registerNib("FindPasswordViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    // Everything below is placed from top. With a row height R, the panel spans top + 28 to top +
    // 28 + R, the message top + 36 + R to top + 56 + R, and the button starts at top + 68 + R,
    // which leaves 12 points between message and button. A change to one offset has to be carried
    // through the others.
    const double top = HeadView::kHeight + 24;
    auto root = View::create({0, 0, w, h});
    auto hint = Label::make("请输入注册时使用的手机号或邮箱", shell_style::textFont(13));
    hint->setFrame({20, top, w - 40, 20});
    hint->setTextColor(shell_style::secondaryTextColor());
    auto account = SignInLook::field("手机号/邮箱");
    auto panel = SignInLook::panel({20, top + 28, w - 40, SignInLook::kRowHeight}, {account});
    auto message = SignInLook::messageLabel({20, top + 28 + SignInLook::kRowHeight + 8, w - 40, 20});
    auto next = SignInLook::mainButton("下一步", {20, top + 28 + SignInLook::kRowHeight + 40, w - 40, 44});
    next->setBackgroundColor(SignInLook::pink());
    next->setTitleColor(Color::white());
    next->layer().cornerRadius = 8;
    for (auto& v : std::vector<ViewPtr>{hint, panel, message, next}) root->addSubview(v);
    nib.outlet("view", root);
    nib.outlet("userNameInput", account);
    nib.outlet("errorMsg", message);
    nib.outlet("bgView", panel);
    // The string must match the one tested in actionNamed, just as the outlet names above must
    // match those in setOutlet.
    nib.action(next, ControlEvent::TouchUpInside, "nextPage:");
    return std::vector<ObjectPtr>{root};
});

std::shared_ptr<FindPasswordViewController> FindPasswordViewController::me() {
    return self<FindPasswordViewController>();
}

// The chain stops at the first name that binds. "view" is none of the three names here, so it goes
// on to the base class.
bool FindPasswordViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "userNameInput", userNameInput) || bindOutlet(name, o, "errorMsg", errorMsg) ||
           bindOutlet(name, o, "bgView", bgView) || BaseViewController::setOutlet(name, o);
}

std::function<void(Object&)> FindPasswordViewController::actionNamed(std::string_view name) {
    if (name != "nextPage:") return BaseViewController::actionNamed(name);
    // The button keeps this closure and the screen keeps the button through its view, so a strong
    // pointer here would form a cycle and the screen would never be freed.
    std::weak_ptr<FindPasswordViewController> weak = me();
    return [weak](Object&) {
        if (auto screen = weak.lock()) screen->nextPage();
    };
}

void FindPasswordViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    title = "找回密码";
    setCustomViewWithTitle(title, std::nullopt, Action(&FindPasswordViewController::backPage), nullptr);
    dismissPopupViewController(PopupAnimation::SlideFromBottom);
    initStyle();
    if (userNameInput) {
        userNameInput->keyboard = KeyboardType::ASCIICapable;
        userNameInput->clearButtonMode = TextFieldViewMode::WhileEditing;
        userNameInput->autocorrectionType = AutocorrectionType::No;
        userNameInput->delegate = std::static_pointer_cast<TextFieldDelegate>(me());
    }
    // The return-key handler hears the fields' calls and hands them on to their delegates.
    returnKeyHandler = KeyboardReturnKeyHandler::make(me(), ReturnKeyType::Done, ToolbarManageBehaviour::ByPosition);
    KeyboardManager::shared().enableAutoToolbar = false;
    if (userNameInput) userNameInput->becomeFirstResponder();
}

void FindPasswordViewController::initStyle() {
    if (errorMsg) errorMsg->setTextColor(palette::accent);
    // Clears the message line, so the screen opens without an error.
    hideErrorMessage();
    if (bgView) SignInLook::shadePanel(*bgView);
}

void FindPasswordViewController::backPage() {
    // Goes past any screens between this one and the root, not just one step back.
    if (auto nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

void FindPasswordViewController::nextPage() {
    if (isValidate()) {
        sendValidateAccountReq();
    } else {
        showErrorMessage("帐号输入有误!");
    }
}

// Either format is enough. Success also clears an earlier error, so this is more than a plain
// test; on failure the message is left to the callers, nextPage and textFieldShouldReturn, which
// both show the same text. A missing field counts as empty text.
bool FindPasswordViewController::isValidate() {
    const std::string account = userNameInput ? userNameInput->text() : "";
    if (!QvUtil::isMobileNumber(account) && !QvUtil::isEmail(account)) return false;
    hideErrorMessage();
    return true;
}

void FindPasswordViewController::sendValidateAccountReq() {
    // The request is created on first use and kept, so a second try after an error goes through
    // the same object with the text the field holds by then.
    if (!forgetPwdReq) {
        forgetPwdReq = std::make_shared<ForgetPwdReq>();
        forgetPwdReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
        // No caching, so a repeated try is not answered from a stored reply.
        forgetPwdReq->cacheType = RequestCacheTypeNone;
    }
    forgetPwdReq->forgetPwdWithAccount(userNameInput ? userNameInput->text() : "");
}

void FindPasswordViewController::redirectResetPW() {
    auto reset = std::make_shared<ResetPasswordViewController>();
    reset->init();
    // The account is set before the push, so the reset screen already has it when its view loads.
    reset->account = userNameInput ? userNameInput->text() : "";
    if (auto nav = navigationController()) nav->pushViewController(reset, true);
}

void FindPasswordViewController::showErrorMessage(const std::string& text) { SignInLook::setMessage(errorMsg, text); }

void FindPasswordViewController::hideErrorMessage() { SignInLook::setMessage(errorMsg, std::nullopt); }

bool FindPasswordViewController::textFieldShouldReturn(TextField& field) {
    // An invalid account returns before resignFirstResponder, so the keyboard stays up and the
    // user can correct the text at once.
    if (!isValidate()) {
        showErrorMessage("帐号输入有误!");
        return false;
    }
    field.resignFirstResponder();
    sendValidateAccountReq();
    return true;
}

void FindPasswordViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    // Answers of other request types are ignored, and the null check protects the reads of
    // forgetPwdReq below.
    if (type != ForgetPwdReq::getRequestType() || !forgetPwdReq) return;
    // There are two ways to be refused. A failed request shows its own failMessage or the default
    // text; a successful one can still carry a type other than "1", and then the server's msg is
    // shown. For example, type "1" opens the reset screen, while type "0" with a msg shows that
    // msg and stays here.
    if (!forgetPwdReq->isSucess) {
        showErrorMessage(forgetPwdReq->failMessage.value_or(kRequestDefaultFailMessage));
        return;
    }
    std::weak_ptr<FindPasswordViewController> weak = me();
    // The block runs later, so it holds its own copy of data rather than the reference, and does
    // nothing if the screen has gone by then.
    dispatch::main().async([weak, data] {
        auto screen = weak.lock();
        if (!screen) return;
        if (jsonText(data, "type") == "1") {
            screen->redirectResetPW();
        } else {
            screen->showErrorMessage(jsonText(data, "msg"));
        }
    });
}

void FindPasswordViewController::onReceiveException(const RequestError& error, const std::string&) {
    ProgressHUD::hideHUDForView(view(), true);
    // failureText may give nothing for a code, and then no toast appears.
    if (auto text = SignInSupport::failureText(error.code)) Toast::makeToast(view(), *text);
}
