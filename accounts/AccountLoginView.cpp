/*
 * Builds the password sign-in card in code under its nib name and then runs it. A tap on one of
 * its buttons reaches clickPageBt; the sign-in button leads on to validateLoginInfo, and input
 * that passes the checks goes to sendLogin. The answer comes back through dealWithServerData,
 * which shows the failure text or stores the user, or through onReceiveException, which shows a
 * toast. The request object in loginReq ties the two halves together: it is sent from one and its
 * outcome is read in the other.
 */
#include "accounts/AccountLoginView.h"

#include <nlohmann/json.hpp>

#include "accounts/SignInSupport.h"
#include "core/requests/LoginReq.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Toast.h"
#include "shell/base/Palette.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

// The panel to show again is found by position, as the parent's first subview, so whoever fills
// the popup must keep that panel at the front. The parent is looked up before the removal, which
// cuts the link to it.
void LoginPanel_goBack(View& panel) {
    if (auto parent = panel.superview(); parent && !parent->subviews().empty()) parent->subviews().front()->setHidden(false);
    panel.removeFromSuperview();
}

// A card: "账号登录" on top; the account and password fields, the message line, the
// sign-in button, and "返回" and "忘记密码?" under it.
static const bool accountLoginNib = Nib::registerNib("AccountLoginView", [](NibContext& nib) {
    const double w = SignInLook::kCardWidth;
    auto panel = View::create<AccountLoginView>({0, 0, w, SignInLook::kCardHeight});
    auto top = SignInLook::cardTop("账号登录");
    auto content = SignInLook::cardContent();
    auto phone = SignInLook::boxedField("手机号/邮箱", {20, 18, w - 40, 40}, KeyboardType::ASCIICapable);
    auto password = SignInLook::boxedField("密码", {20, 68, w - 40, 40}, KeyboardType::ASCIICapable, true);
    auto message = SignInLook::messageLabel({20, 114, w - 40, 20});
    auto login = Button::make(ButtonType::Custom, {20, 140, w - 40, 40});
    login->setTitle("登 录");
    login->titleLabel()->setFont(Font::boldSystem(16));
    login->setTitleColor(Color::white());
    login->setBackgroundColor(SignInLook::pink());
    login->setTag(AccountLoginView::kLoginTag);
    auto back = SignInLook::outlineButton("返回", {20, 198, 80, 32});
    back->setTag(AccountLoginView::kBackTag);
    auto find = Button::make(ButtonType::Custom, {w - 120, 198, 100, 32});
    find->setTitle("忘记密码?");
    find->titleLabel()->setFont(Font::system(13));
    find->setTitleColor(shell_style::secondaryTextColor());
    find->contentHorizontalAlignment = ContentHorizontalAlignment::Right;
    // This button has no outlet, so its tag is all that clickPageBt can tell it by.
    find->setTag(AccountLoginView::kFindPasswordTag);
    for (auto& v : std::vector<ViewPtr>{phone, password, message, login, back, find}) content->addSubview(v);
    panel->addSubview(top);
    panel->addSubview(content);
    nib.connect(panel, "topView", top);
    nib.connect(panel, "contentView", content);
    nib.connect(panel, "phoneUtf", phone);
    nib.connect(panel, "passwordUtf", password);
    nib.connect(panel, "errorUl", message);
    nib.connect(panel, "loginBt", login);
    nib.connect(panel, "backPage", back);
    // The actions hold the panel weakly: the panel keeps the content view, which keeps the
    // buttons, which keep their actions, and a strong pointer here would close that ring and keep
    // the panel alive for good.
    std::weak_ptr<AccountLoginView> weak = panel;
    for (auto& bt : {login, back, find}) {
        bt->addAction([weak](Control& sender) {
            if (auto p = weak.lock()) p->clickPageBt(dynamic_cast<Button*>(&sender));
        }, ControlEvent::TouchUpInside);
    }
    return std::vector<ObjectPtr>{panel};
});

std::shared_ptr<AccountLoginView> AccountLoginView::loadFromXib() { return kit::loadFromXib<AccountLoginView>("AccountLoginView"); }

// The names must match those given to nib.connect; the chain stops at the first one taken, and a
// name unknown here goes on to View.
bool AccountLoginView::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "topView", topView) || bindOutlet(name, o, "contentView", contentView) ||
           bindOutlet(name, o, "phoneUtf", phoneUtf) || bindOutlet(name, o, "passwordUtf", passwordUtf) ||
           bindOutlet(name, o, "loginBt", loginBt) || bindOutlet(name, o, "backPage", backPage) ||
           bindOutlet(name, o, "errorUl", errorUl) || View::setOutlet(name, o);
}

void AccountLoginView::awakeFromNib() {
    View::awakeFromNib();
    SignInLook::roundCard(topView, contentView);
    if (loginBt) {
        loginBt->layer().borderWidth = 1;
        loginBt->layer().borderColor = palette::accent;
        loginBt->layer().cornerRadius = 5;
        loginBt->setClipsToBounds(true);
    }
    if (backPage) {
        backPage->layer().borderWidth = 1;
        backPage->layer().borderColor = Color::hex("ff06d8");
        backPage->layer().cornerRadius = 5;
    }
    if (passwordUtf) SignInLook::setUpPasswordField(*passwordUtf);
    if (phoneUtf) {
        phoneUtf->keyboard = KeyboardType::ASCIICapable;
        phoneUtf->clearButtonMode = TextFieldViewMode::WhileEditing;
        phoneUtf->autocorrectionType = AutocorrectionType::No;
    }
}

// The sender is null when the action's dynamic_cast meets a control that is not a Button. Tags
// other than the three do nothing.
void AccountLoginView::clickPageBt(Button* sender) {
    if (!sender) return;
    switch (sender->tag()) {
    case kBackTag: LoginPanel_goBack(*this); break;
    case kFindPasswordTag:
        if (findPasswordHandler) findPasswordHandler(sender);
        break;
    case kLoginTag: validateLoginInfo(); break;
    default: break;
    }
}

// A field that is not set counts as empty text, so loginCheck decides about it like any other
// input. Only when it returns no message is the kind of account worked out and the request sent.
void AccountLoginView::validateLoginInfo() {
    const std::string account = phoneUtf ? phoneUtf->text() : "";
    const std::string password = passwordUtf ? passwordUtf->text() : "";
    if (auto message = SignInSupport::loginCheck(account, password)) {
        showErrorMessage(*message);
        return;
    }
    accountType = SignInSupport::accountTypeOf(account);
    sendLogin(accountType, account, password);
}

// The request is made at the first sign-in and used again for later attempts. It has to stay in
// loginReq until the answer arrives, because dealWithServerData reads the result from it.
void AccountLoginView::sendLogin(int32_t type, const std::string& account, const std::string& password) {
    if (!loginReq) {
        loginReq = std::make_shared<LoginReq>();
        loginReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(self<AccountLoginView>()));
    }
    SignInSupport::sendPasswordLogin(*loginReq, type, account, password);
}

void AccountLoginView::showErrorMessage(const std::string& text) {
    if (auto label = errorUl.lock()) label->setText(text);
}

void AccountLoginView::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    if (type != LoginReq::getRequestType() || !loginReq) return;
    if (!loginReq->isSucess) {
        showErrorMessage(loginReq->failMessage.value_or(kRequestDefaultFailMessage));
        return;
    }
    // The work is queued on the main queue, so it captures its own copy of data, as the reference
    // may not outlive this call. If the panel is gone by the time the block runs, the user is not
    // stored and the success is not counted.
    std::weak_ptr<AccountLoginView> weak = self<AccountLoginView>();
    dispatch::main().async([weak, data] {
        auto panel = weak.lock();
        if (!panel) return;
        SignInSupport::storeSignedInUser(data, panel);
        SignInSupport::count("quvela_login_success_count", "登录成功次数");
    });
}

// Only codes for which failureText has a text are shown; the others pass silently.
void AccountLoginView::onReceiveException(const RequestError& error, const std::string&) {
    if (auto text = SignInSupport::failureText(error.code)) Toast::makeToast(self<View>(), *text);
}
