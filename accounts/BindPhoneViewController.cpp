/*
 * Builds the binding form and the bound-account row in code, and takes a phone number through two
 * requests. The get-code button checks the number, asks for a code and, once that succeeds, starts
 * the countdown; "完成" checks the code and the number, sends both and, on success, tells the
 * delegate and pops the screen. Both answers arrive in onReceiveResponse, where the type tells
 * them apart. Each request object is made at its first use and kept, since the outcome is read
 * from it.
 */
#include "accounts/BindPhoneViewController.h"

#include <nlohmann/json.hpp>

#include "UtilHelper/Other/QvUtil.h"
#include "accounts/SignInSupport.h"
#include "accounts/VerifiedCodeCountdown.h"
#include "core/requests/BindThirdAccountReq.h"
#include "core/requests/GetVerifiedCodeReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/HeadView.h"
#include "shell/base/ShellStyle.h"

KIT_REGISTER_CLASS(BindPhoneViewController);

using namespace kit;

// Below the top bar: the white panel with the phone (the get-code button at its right),
// the code and the password rows.
static const bool bindPhoneNib = Nib::registerNib("BindPhoneViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    const double top = HeadView::kHeight + 24;
    const double row = SignInLook::kRowHeight;
    auto root = View::create({0, 0, w, h});
    auto phone = SignInLook::field("手机号", KeyboardType::NumberPad);
    auto code = SignInLook::field("验证码", KeyboardType::NumberPad);
    auto password = SignInLook::field("密码", KeyboardType::ASCIICapable, true);
    const double panelW = w - 40;
    auto panel = SignInLook::panel({20, top, panelW, 3 * row}, {phone, code, password}, {104, 0, 0});
    // The button ends 15 short of the panel's right edge: on a screen 375 wide the panel is 335
    // wide and the button runs from 335 - 15 - 96 = 224 to 320. The flexible left margin keeps
    // that gap when the panel changes width.
    auto getCode = SignInLook::outlineButton(VerifiedCodeCountdown::kIdleTitle, {panelW - 15 - 96, 9, 96, 30});
    getCode->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    panel->layer().cornerRadius = 8;
    panel->setClipsToBounds(true);
    // Added after the panel has been built with its rows, so that the button lies above the phone
    // row.
    panel->addSubview(getCode);
    root->addSubview(panel);
    nib.outlet("view", root);
    nib.outlet("phoneTextField", phone);
    nib.outlet("validateCodeTextField", code);
    nib.outlet("pwdTextField", password);
    nib.outlet("getValidateCodeBt", getCode);
    // This text must stay the same as the one actionNamed compares with.
    nib.action(getCode, ControlEvent::TouchUpInside, "clickValidateBt:");
    return std::vector<ObjectPtr>{root};
});

// 375 × 50: the icon at the left, the kind's name beside it, the button at the right.
static const bool bindingCellNib = Nib::registerNib("BindingListViewCell", [](NibContext& nib) {
    const double w = Screen::width();
    auto cell = View::create<BindingListViewCell>({0, 0, w, 50});
    auto icon = ImageView::make();
    icon->setFrame({15, 10, 30, 30});
    auto title = Label::make("", shell_style::textFont(15));
    // The name and the button keep clear of each other: on a width of 375 the name runs from 55 to
    // 270 and the button from 280 to 360. The button's top of 11 centres its height of 28 in the
    // row's 50.
    title->setFrame({55, 0, w - 160, 50});
    title->setTextColor(shell_style::titleColor());
    auto button = SignInLook::outlineButton("", {w - 15 - 80, 11, 80, 28});
    button->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    for (auto& v : std::vector<ViewPtr>{icon, title, button}) cell->contentView()->addSubview(v);
    nib.connect(cell, "bindIcon", icon);
    nib.connect(cell, "title", title);
    nib.connect(cell, "bindButton", button);
    return std::vector<ObjectPtr>{cell};
});

// These names are the ones the cell's nib connects; the chain ends at the first that is taken, and
// the rest go to TableViewCell.
bool BindingListViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "title", title) || bindOutlet(name, o, "bindIcon", bindIcon) ||
           bindOutlet(name, o, "bindButton", bindButton) || TableViewCell::setOutlet(name, o);
}

std::shared_ptr<BindPhoneViewController> BindPhoneViewController::me() {
    return self<BindPhoneViewController>();
}

bool BindPhoneViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "phoneTextField", phoneTextField) ||
           bindOutlet(name, o, "validateCodeTextField", validateCodeTextField) ||
           bindOutlet(name, o, "pwdTextField", pwdTextField) || bindOutlet(name, o, "getValidateCodeBt", getValidateCodeBt) ||
           BaseViewController::setOutlet(name, o);
}

// Turns the action name from the nib into a handler. It holds the screen weakly, because the
// button that keeps the handler belongs to the screen's own view. Other names are left to the base
// class.
std::function<void(Object&)> BindPhoneViewController::actionNamed(std::string_view name) {
    if (name != "clickValidateBt:") return BaseViewController::actionNamed(name);
    std::weak_ptr<BindPhoneViewController> weak = me();
    return [weak](Object& sender) {
        if (auto screen = weak.lock()) screen->clickValidateBt(dynamic_cast<Button*>(&sender));
    };
}

void BindPhoneViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setCustomViewWithTitle("手机绑定", "完成", nullptr, Action(&BindPhoneViewController::clickFinishBt));
    returnKeyHandler = KeyboardReturnKeyHandler::make(me(), ReturnKeyType::Done, ToolbarManageBehaviour::ByPosition);
    // This is a setting of the shared manager and not of this screen alone.
    KeyboardManager::shared().enableAutoToolbar = false;
    if (auto bt = getValidateCodeBt.lock()) {
        bt->layer().cornerRadius = 5;
        bt->setTitle(VerifiedCodeCountdown::kIdleTitle);
    }
    for (auto& weak : {phoneTextField, validateCodeTextField}) {
        auto f = weak.lock();
        if (!f) continue;
        f->keyboard = KeyboardType::NumberPad;
        f->autocapitalizationType = AutocapitalizationType::Words;
        f->clearButtonMode = TextFieldViewMode::WhileEditing;
    }
    if (auto f = pwdTextField.lock()) {
        f->keyboard = KeyboardType::ASCIICapable;
        f->clearButtonMode = TextFieldViewMode::WhileEditing;
        f->secureTextEntry = true;
        f->autocorrectionType = AutocorrectionType::No;
        f->returnKey = ReturnKeyType::Done;
    }
}

void BindPhoneViewController::toast(const std::string& text) { Toast::makeToast(view(), text); }

// The empty field is tested first so that it gets its own message and not the one about the
// format. A field that is gone reads as empty and fails too, so after true the callers use
// phoneTextField.lock() without testing it again.
bool BindPhoneViewController::validateData() {
    auto f = phoneTextField.lock();
    const std::string phone = f ? f->text() : "";
    if (isMissing(phone)) {
        toast("请输入您的电话号码");
        return false;
    }
    if (!QvUtil::isMobileNumber(phone)) {
        toast("请输入您的电话号码格式不对");
        return false;
    }
    return true;
}

void BindPhoneViewController::clickValidateBt(Button*) {
    if (!validateData()) return;
    if (!getVerifiedCodeReq) {
        getVerifiedCodeReq = std::make_shared<GetVerifiedCodeReq>();
        getVerifiedCodeReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
        // Without caching, a new tap asks the server for a new code and is not answered from an
        // earlier reply.
        getVerifiedCodeReq->cacheType = RequestCacheTypeNone;
    }
    getVerifiedCodeReq->getVerifiedCodeWithPhoneNumber(phoneTextField.lock()->text(), "bind");
}

// The code is checked before the number, so with both fields empty the toast asks for the code.
// The number is checked again here because it may have been edited since the code was requested.
void BindPhoneViewController::clickFinishBt() {
    auto code = validateCodeTextField.lock();
    if (!code || isMissing(code->text())) {
        toast("请输入验证码");
        return;
    }
    if (!validateData()) return;
    if (!bindThirdAccountReq) {
        bindThirdAccountReq = std::make_shared<BindThirdAccountReq>();
        bindThirdAccountReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
        bindThirdAccountReq->cacheType = RequestCacheTypeNone;
    }
    // The account kind is "phone", with the number as its account and the signed-in user's id to
    // bind it to; the code goes last.
    bindThirdAccountReq->bindThirdAccount("phone", phoneTextField.lock()->text(), "", QvCurrentUserInfo::getQvUserId(),
                                          code->text());
}

void BindPhoneViewController::timingStart() {
    VerifiedCodeCountdown::start(me(), getValidateCodeBt, /*holdOwner=*/false, /*recolour=*/false);
}

// Each branch also needs its request object, as success and the failure text are read from there
// and not from the data. A failure without a text of its own shows the default one.
void BindPhoneViewController::onReceiveResponse(const nlohmann::json&, const std::string& type) {
    if (type == GetVerifiedCodeReq::getRequestType() && getVerifiedCodeReq) {
        if (!getVerifiedCodeReq->isSucess) {
            toast(getVerifiedCodeReq->failMessage.value_or(kRequestDefaultFailMessage));
            return;
        }
        // The countdown starts only after the server has reported success, so a refused request
        // does not start it. The queued block holds the screen weakly and does nothing if it has
        // been closed meanwhile.
        std::weak_ptr<BindPhoneViewController> weak = me();
        dispatch::main().async([weak] {
            auto screen = weak.lock();
            if (!screen) return;
            screen->timingStart();
            screen->toast("验证码发送成功！");
        });
    } else if (type == BindThirdAccountReq::getRequestType() && bindThirdAccountReq) {
        if (!bindThirdAccountReq->isSucess) {
            toast(bindThirdAccountReq->failMessage.value_or(kRequestDefaultFailMessage));
            return;
        }
        toast("手机号绑定成功");
        // The delegate is told before the pop, so it has the new state when its page comes back
        // into view. It is held weakly, and one that is gone is skipped.
        if (auto d = delegate.lock()) d->updatePhoneBindStatus(true);
        if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    }
}

// The expired sign-in goes first: when tellOn returns true it has dealt with the error, and no
// second message follows. Of the remaining codes, those without a failure text show nothing.
void BindPhoneViewController::onReceiveException(const RequestError& error, const std::string&) {
    if (ExpiredSignIn::tellOn(error.code, view())) return;
    if (auto text = SignInSupport::failureText(error.code)) toast(*text);
}
