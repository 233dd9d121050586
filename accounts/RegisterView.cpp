/*
 * Builds the registration card in code, registers it under a nib name, and takes the user through
 * two requests: one for a texted code, one for the registration. The builder connects views by
 * name, setOutlet turns those names into members, and awakeFromNib styles them. Button taps meet
 * in clickPageBt, while Return in the password field goes straight to the registration. Both
 * requests answer through dealWithServerData, which tells them apart by type.
 */
#include "accounts/RegisterView.h"

#include <nlohmann/json.hpp>

#include "UtilHelper/Other/QvUtil.h"
#include "accounts/AccountLoginView.h"
#include "accounts/SignInSupport.h"
#include "accounts/VerifiedCodeCountdown.h"
#include "core/requests/GetVerifiedCodeReq.h"
#include "core/requests/RegistReq.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Toast.h"
#include "shell/base/Palette.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

// A card: "手机注册" on top; the phone field, the code field with the get-code button at
// its right, the password field, the message line, the register button and "已有账号,
// 返回登录" under it.
static const bool registerViewNib = Nib::registerNib("RegisterView", [](NibContext& nib) {
    const double w = SignInLook::kCardWidth;
    auto panel = View::create<RegisterView>({0, 0, w, SignInLook::kCardHeight});
    auto top = SignInLook::cardTop("手机注册");
    auto content = SignInLook::cardContent();
    auto phone = SignInLook::boxedField("手机号", {20, 12, w - 40, 38}, KeyboardType::NumberPad);
    // The field ends 126 from the card's right edge and the button starts at 118, which leaves a
    // gap of 8; the button's right end lines up with the phone field's.
    auto code = SignInLook::boxedField("验证码", {20, 58, w - 40 - 106, 38}, KeyboardType::NumberPad);
    auto getCode = SignInLook::outlineButton(VerifiedCodeCountdown::kIdleTitle, {w - 20 - 98, 58, 98, 38});
    getCode->setTag(RegisterView::kCodeTag);
    auto password = SignInLook::boxedField("密码(至少6位)", {20, 104, w - 40, 38}, KeyboardType::ASCIICapable, true);
    auto message = SignInLook::messageLabel({20, 146, w - 40, 18});
    auto reg = Button::make(ButtonType::Custom, {20, 168, w - 40, 38});
    reg->setTitle("注 册");
    reg->titleLabel()->setFont(Font::boldSystem(16));
    reg->setTitleColor(Color::white());
    reg->setBackgroundColor(SignInLook::pink());
    reg->setTag(RegisterView::kRegisterTag);
    auto back = SignInLook::outlineButton("已有账号,返回登录", {20, 216, w - 40, 32});
    back->setTag(RegisterView::kBackTag);
    for (auto& v : std::vector<ViewPtr>{phone, code, getCode, password, message, reg, back}) content->addSubview(v);
    panel->addSubview(top);
    panel->addSubview(content);
    // The names have to match those in setOutlet letter for letter: a name that is not matched
    // there goes on to View and the member stays null.
    nib.connect(panel, "topView", top);
    nib.connect(panel, "contentView", content);
    nib.connect(panel, "phoneUtf", phone);
    nib.connect(panel, "validateCodeUtf", code);
    nib.connect(panel, "getValidateCodeBt", getCode);
    nib.connect(panel, "passwordUtf", password);
    nib.connect(panel, "errorUl", message);
    nib.connect(panel, "registerBt", reg);
    nib.connect(panel, "loginBt", back);
    // The panel holds the buttons through contentView and the buttons hold these actions, so a
    // strong capture would keep the panel alive for good.
    std::weak_ptr<RegisterView> weak = panel;
    for (auto& bt : {getCode, reg, back}) {
        bt->addAction([weak](Control& sender) {
            if (auto p = weak.lock()) p->clickPageBt(dynamic_cast<Button*>(&sender));
        }, ControlEvent::TouchUpInside);
    }
    return std::vector<ObjectPtr>{panel};
});

std::shared_ptr<RegisterView> RegisterView::loadFromXib() { return kit::loadFromXib<RegisterView>("RegisterView"); }

bool RegisterView::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "topView", topView) || bindOutlet(name, o, "contentView", contentView) ||
           bindOutlet(name, o, "registerBt", registerBt) || bindOutlet(name, o, "getValidateCodeBt", getValidateCodeBt) ||
           bindOutlet(name, o, "phoneUtf", phoneUtf) || bindOutlet(name, o, "validateCodeUtf", validateCodeUtf) ||
           bindOutlet(name, o, "passwordUtf", passwordUtf) || bindOutlet(name, o, "loginBt", loginBt) ||
           bindOutlet(name, o, "errorUl", errorUl) || View::setOutlet(name, o);
}

void RegisterView::awakeFromNib() {
    View::awakeFromNib();
    SignInLook::roundCard(topView, contentView);
    const Color accent = palette::accent;
    if (registerBt) {
        registerBt->layer().borderWidth = 1;
        registerBt->layer().borderColor = accent;
        registerBt->layer().cornerRadius = 5;
    }
    if (auto code = getValidateCodeBt.lock()) {
        code->layer().borderWidth = 1;
        code->layer().borderColor = accent;
        code->setTitleColor(accent);
        code->layer().cornerRadius = 5;
    }
    if (loginBt) {
        loginBt->layer().borderWidth = 1;
        loginBt->layer().borderColor = Color::hex("ff06d8");
        loginBt->layer().cornerRadius = 5;
    }
    for (auto& f : {phoneUtf, validateCodeUtf}) {
        if (!f) continue;
        f->keyboard = KeyboardType::NumberPad;
        f->autocapitalizationType = AutocapitalizationType::Words;
        f->clearButtonMode = TextFieldViewMode::WhileEditing;
    }
    if (passwordUtf) {
        SignInLook::setUpPasswordField(*passwordUtf);
        // Of the three fields only this one is given the panel as delegate here, so Return in it
        // reaches textFieldShouldReturn and may register at once.
        passwordUtf->delegate = std::static_pointer_cast<TextFieldDelegate>(self<RegisterView>());
    }
    hideErrorMessage();
}

void RegisterView::clickPageBt(Button* sender) {
    if (!sender) return;
    switch (sender->tag()) {
    case kBackTag: LoginPanel_goBack(*this); break;
    case kRegisterTag:
        if (validateRegistInfo()) sendRegistReq();
        break;
    case kCodeTag: sendValidateCode(); break;
    default: break;
    }
}

// Only the number is checked, since the code and the password may still be empty at this point.
void RegisterView::sendValidateCode() {
    const std::string phone = phoneUtf ? phoneUtf->text() : "";
    if (!QvUtil::isMobileNumber(phone)) {
        showErrorMessage("请输入正确手机号码");
        return;
    }
    hideErrorMessage();
    if (!getVerifiedCodeReq) {
        getVerifiedCodeReq = std::make_shared<GetVerifiedCodeReq>();
        getVerifiedCodeReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(self<RegisterView>()));
    }
    // A stored answer would start the countdown although no new text message was asked for.
    getVerifiedCodeReq->cacheType = RequestCacheTypeNone;
    // "reg" asks for a registration code; the password reset screen sends "forget" through the
    // same kind of request.
    getVerifiedCodeReq->getVerifiedCodeWithPhoneNumber(phone, "reg");
}

// registrationCheck returns the message of a failed check, or nothing when the entries pass. A
// field that is not connected is checked as empty text.
bool RegisterView::validateRegistInfo() {
    auto message = SignInSupport::registrationCheck(phoneUtf ? phoneUtf->text() : "", passwordUtf ? passwordUtf->text() : "",
                                                    validateCodeUtf ? validateCodeUtf->text() : "");
    if (message) {
        showErrorMessage(*message);
        return false;
    }
    hideErrorMessage();
    return true;
}

// Expects connected, checked fields: both callers run validateRegistInfo first. The request object
// is made once and used again for later tries.
void RegisterView::sendRegistReq() {
    if (!registReq) {
        registReq = std::make_shared<RegistReq>();
        registReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(self<RegisterView>()));
    }
    registReq->registTid(phoneUtf->text(), passwordUtf->text(), validateCodeUtf->text());
}

void RegisterView::timingStart() {
    VerifiedCodeCountdown::start(self<RegisterView>(), getValidateCodeBt, /*holdOwner=*/true, /*recolour=*/false);
}

void RegisterView::showErrorMessage(const std::string& text) {
    replaceCodeSent();
    SignInLook::setMessage(errorUl, text);
}

void RegisterView::replaceCodeSent() {
    if (auto toast = codeSent_.lock()) toast->hide();
    codeSent_.reset();
}

void RegisterView::hideErrorMessage() { SignInLook::setMessage(errorUl, std::nullopt); }

// On a failed check the keyboard stays up, so the user can correct the entry; it goes only after
// the request is sent.
bool RegisterView::textFieldShouldReturn(TextField&) {
    if (!validateRegistInfo()) return false;
    sendRegistReq();
    if (passwordUtf) passwordUtf->resignFirstResponder();
    return true;
}

void RegisterView::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    if (type == GetVerifiedCodeReq::getRequestType() && getVerifiedCodeReq) {
        if (!getVerifiedCodeReq->isSucess) {
            showErrorMessage(getVerifiedCodeReq->failMessage.value_or(kRequestDefaultFailMessage));
            return;
        }
        std::weak_ptr<RegisterView> weak = self<RegisterView>();
        // Runs in a later turn of the main loop and holds the panel weakly, so a panel gone in
        // between gets neither toast nor countdown.
        dispatch::main().async([weak] {
            auto panel = weak.lock();
            if (!panel) return;
            if (panel->passwordUtf) panel->passwordUtf->resignFirstResponder();
            // Comes before the assignment below: codeSent_ remembers one toast, and a second code
            // would otherwise leave the first one on screen with nothing pointing to it.
            panel->replaceCodeSent();
            panel->codeSent_ = Toast::makeToast(panel, "验证码发送成功!");
            panel->timingStart();
        });
    } else if (type == RegistReq::getRequestType() && registReq) {
        if (!registReq->isSucess) {
            showErrorMessage(registReq->failMessage.value_or(kRequestDefaultFailMessage));
            return;
        }
        // Done before the handler runs, so that whatever it goes on to finds the new user stored.
        SignInSupport::storeSignedInUser(data, self<RegisterView>());
        SignInSupport::count("quvela_regist_success_count", "注册成功次数");
        // Once: the popup tells its owner, which goes on to the first profile set-up.
        if (auto handler = std::move(registerHandler)) {
            // A moved-from std::function is valid but its content is unspecified, so it is emptied
            // explicitly; otherwise a second answer could run the handler again.
            registerHandler = nullptr;
            // Called last and from the local copy: no member is read afterwards, so the handler
            // may let go of the panel.
            handler();
        }
    }
}

void RegisterView::onReceiveException(const RequestError& error, const std::string&) {
    // When the error code has no text, nothing is shown and the code-sent toast stays.
    if (auto text = SignInSupport::failureText(error.code)) {
        replaceCodeSent();
        Toast::makeToast(self<View>(), *text);
    }
}
