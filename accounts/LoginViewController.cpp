/*
 * Shows the sign-in popup and passes its results to an owner. The nib builds one card with four
 * outside accounts and two buttons; a tap either starts an outside login or replaces the card with
 * the account sign-in or registration view. Button names in the nib are turned into handlers by
 * actionNamed, and the tag on a logo selects the outside account. The popup does not navigate
 * itself: success, registration and password recovery are reported through the weakly held
 * delegate, so nothing follows when the owner is gone.
 */
#include "accounts/LoginViewController.h"

#include "accounts/AccountLoginView.h"
#include "accounts/RegisterView.h"
#include "accounts/SignInSupport.h"
#include "platform/foundation/Object.h"
#include "platform/sdk/SocialShare.h"
#include "platform/sdk/WXApi.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Toast.h"
#include "shell/base/Openers.h"
#include "shell/base/ShellStyle.h"

KIT_REGISTER_CLASS(LoginViewController);
// The delegate is set before the popup is handed out, so a result can reach the owner from the
// first tap on.
QV_PROVIDE_OPENER(signInPopup, [](const std::weak_ptr<LoginViewControllerDelegate>& delegate) {
    auto popup = std::make_shared<LoginViewController>();
    popup->init();
    popup->setDelegate(delegate);
    return std::static_pointer_cast<kit::ViewController>(popup);
});

using namespace kit;

// A card (290 × 310): "登录Quvela" on top; the four outside-account buttons with their
// names, the line "或用已有账号登录", and the account sign-in and registration buttons.
static const bool loginPopupNib = Nib::registerNib("LoginViewController", [](NibContext& nib) {
    const double w = SignInLook::kCardWidth, h = SignInLook::kCardHeight;
    auto root = View::create({0, 0, w, h});
    auto choice = View::create({0, 0, w, h});
    auto top = SignInLook::cardTop("登录Quvela");
    auto content = SignInLook::cardContent();
    struct Way {
        const char* outlet;
        const char* name;
        const char* image;
        int tag;
        double x;
    };
    // The buttons are 60 wide and 68 apart, which leaves gaps of 8. Each outlet name must match
    // setOutlet, and the tags must stay within the 1001 to 1004 that clickThirdPlatformBt accepts.
    const Way ways[] = {{"weixinBt", "微信", "share_wx", 1001, 18},
                        {"weiboBt", "微博", "share_weibo", 1002, 86},
                        {"qqView", "QQ", "share_qq", 1003, 154},
                        {"fbBt", "Facebook", "QVP_New_Login_facebook", 1004, 222}};
    for (const auto& way : ways) {
        auto bt = QvTextButton::loadFromXib();
        bt->setFrame({way.x, 34, 60, 76});
        bt->setTag(way.tag);
        if (auto logo = bt->logoBt.lock()) {
            logo->setImage(Image::named(way.image));
            // The logo carries the tag as well, because the action is attached to it: it is the
            // sender whose tag clickThirdPlatformBt reads.
            logo->setTag(way.tag);
            nib.action(logo, ControlEvent::TouchUpInside, "clickThirdPlatformBt:");
        }
        if (auto caption = bt->mTextLabel.lock()) caption->setText(way.name);
        content->addSubview(bt);
        nib.outlet(way.outlet, bt);
    }
    auto line = AttributedLabel::make("或用已有账号登录", shell_style::textFont(13));
    line->setFrame({0, 134, w, 22});
    line->setTextAlignment(TextAlignment::Center);
    line->setTextColor(shell_style::secondaryTextColor());
    // On the 290 wide card each button is (290 − 52) / 2 = 119 wide. The 52 is two margins of 20
    // plus a gap of 12, so this one spans 20 to 139 and the registration button 151 to 270.
    auto account = Button::make(ButtonType::Custom, {20, 176, (w - 52) / 2, 40});
    account->setTitle("账号登录");
    account->titleLabel()->setFont(Font::boldSystem(15));
    account->setTitleColor(Color::white());
    account->setBackgroundColor(SignInLook::pink());
    account->layer().cornerRadius = 5;
    auto reg = Button::make(ButtonType::Custom, {32 + (w - 52) / 2, 176, (w - 52) / 2, 40});
    reg->setTitle("注册");
    reg->titleLabel()->setFont(Font::boldSystem(15));
    reg->setTitleColor(shell_style::accentColor());
    content->addSubview(line);
    content->addSubview(account);
    content->addSubview(reg);
    choice->addSubview(top);
    choice->addSubview(content);
    root->addSubview(choice);
    nib.outlet("view", root);
    nib.outlet("loginView", choice);
    nib.outlet("topView", top);
    nib.outlet("contentView", content);
    nib.outlet("loginUl", line);
    nib.outlet("accountBt", account);
    nib.outlet("registerBt", reg);
    nib.action(account, ControlEvent::TouchUpInside, "clickLoginBt:");
    nib.action(reg, ControlEvent::TouchUpInside, "clickRegisterBt:");
    return std::vector<ObjectPtr>{root};
});

std::shared_ptr<LoginViewController> LoginViewController::me() {
    return self<LoginViewController>();
}

bool LoginViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "weixinBt", weixinBt) || bindOutlet(name, o, "weiboBt", weiboBt) ||
           bindOutlet(name, o, "qqView", qqView) || bindOutlet(name, o, "fbBt", fbBt) ||
           bindOutlet(name, o, "registerBt", registerBt) || bindOutlet(name, o, "accountBt", accountBt) ||
           bindOutlet(name, o, "loginUl", loginUl) || bindOutlet(name, o, "topView", topView) ||
           bindOutlet(name, o, "contentView", contentView) || bindOutlet(name, o, "loginView", loginView) ||
           BaseViewController::setOutlet(name, o);
}

std::function<void(Object&)> LoginViewController::actionNamed(std::string_view name) {
    using Handler = void (LoginViewController::*)(Button*);
    // The strings must equal those given to nib.action. A name not listed leaves the handler null
    // and goes on to the base class.
    Handler handler = name == "clickThirdPlatformBt:" ? &LoginViewController::clickThirdPlatformBt
                      : name == "clickLoginBt:"       ? &LoginViewController::clickLoginBt
                      : name == "clickRegisterBt:"    ? &LoginViewController::clickRegisterBt
                                                      : nullptr;
    if (!handler) return BaseViewController::actionNamed(name);
    // The returned function may be kept by the popup's own buttons, so it holds the popup weakly
    // and does nothing once that is gone. A sender that is not a Button arrives as null, which
    // clickThirdPlatformBt checks and the other two handlers do not use.
    std::weak_ptr<LoginViewController> weak = me();
    return [weak, handler](Object& sender) {
        if (auto popup = weak.lock()) ((*popup).*handler)(dynamic_cast<Button*>(&sender));
    };
}

void LoginViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // A clear background lets whatever lies under the popup show around the card.
    view()->setBackgroundColor(Color::clear());
    if (auto reg = registerBt.lock()) {
        reg->layer().borderWidth = 1;
        reg->layer().borderColor = Color::hex("ff06d8");
        reg->layer().cornerRadius = 5;
    }
    SignInLook::roundCard(topView.lock(), contentView.lock());
    if (auto line = loginUl.lock()) {
        const std::string text = "或用已有账号登录";
        // The range is a start and a length in characters, not bytes: "或用" takes 0 and 1, and the
        // accented part covers 2 to 5. It has to be adjusted whenever the text changes.
        const TextRange link{2, 4};  // "已有账号"
        line->linkAttributes.color = Color::red();
        line->linkAttributes.underline = false;
        line->setUserInteractionEnabled(true);
        line->addLinkToURL("", link);
        AttributedString styled(text);
        TextAttributes accent;
        accent.color = Color::hex("ff06d8");
        styled.addAttributes(link, accent);
        line->setAttributedText(styled);
        line->delegate = std::static_pointer_cast<AttributedLabelDelegate>(me());
    }
    initView();
}

void LoginViewController::initView() {
    auto root = view();
    auto subviews = root->subviews();
    if (!subviews.empty()) subviews[0]->setHidden(false);
    if (root->subviews().size() > 1) {
        auto second = root->subviews()[1];
        second->setHidden(true);
        second->removeFromSuperview();
    }
    if (root->subviews().size() > 2) {
        auto third = root->subviews()[2];
        third->setHidden(true);
        third->removeFromSuperview();
    }
    // Moves a button sideways only; its height on the card and its size stay as the nib set them.
    auto place = [](const std::weak_ptr<QvTextButton>& weak, double x) {
        if (auto bt = weak.lock()) bt->setFrame({x, bt->frame().y(), bt->width(), bt->height()});
    };
    // Without the WeChat app its button is hidden and the other three are spread out: steps of 85
    // in place of 68, so the gaps between the 60 wide buttons grow from 8 to 25.
    if (sdk::WXApi::isWXAppInstalled()) {
        place(weixinBt, 18);
        place(weiboBt, 86);
        place(qqView, 154);
        place(fbBt, 222);
    } else {
        if (auto chat = weixinBt.lock()) chat->setHidden(true);
        place(weiboBt, 35);
        place(qqView, 120);
        place(fbBt, 205);
    }
}

void LoginViewController::clickThirdPlatformBt(Button* sender) {
    if (!sender) return;
    const int tag = sender->tag();
    if (tag >= 1001 && tag <= 1004) loginThirdPlatform(tag);
}

void LoginViewController::loginThirdPlatform(long platformTag) {
    // The result keeps the popup alive until it has run.
    auto popup = me();
    // The name is worked out before the login starts and is captured, so the owner is told which
    // kind of account succeeded.
    const std::string name = SignInSupport::thirdTypeForTag(platformTag);
    SignInSupport::startOutsideLogin(platformTag, [popup, name](int state) {
        // Success goes to the owner and is counted even if the owner no longer exists. Failure and
        // cancelling show a toast and leave the popup open for another try; other states are
        // ignored.
        if (state == sdk::ShareResponseStateSuccess) {
            if (auto d = popup->delegate.lock()) d->authSuccess(name);
            SignInSupport::count("quvela_login_success_count", "登录成功次数");
        } else if (state == sdk::ShareResponseStateFail) {
            Toast::makeToast(popup->view(), "第三方登录失败，请重试");
        } else if (state == sdk::ShareResponseStateCancel) {
            Toast::makeToast(popup->view(), "您取消了登录操作");
        }
    });
}

void LoginViewController::clickLoginBt(Button*) {
    if (auto choice = loginView.lock()) choice->setHidden(true);
    accountLoginView = AccountLoginView::loadFromXib();
    if (!accountLoginView) return;
    // The popup holds the sign-in view and the view holds this handler, so a strong pointer here
    // would close a cycle and neither would be freed.
    std::weak_ptr<LoginViewController> weak = me();
    accountLoginView->findPasswordHandler = [weak](Button*) {
        SignInSupport::count("quvela_find_password_count", "找回密码次数");
        if (auto popup = weak.lock()) popup->redirectToFindPwVC();
    };
    // Cleared so that only the view's own card is seen, as with the popup itself.
    accountLoginView->setBackgroundColor(Color::clear());
    view()->addSubview(accountLoginView);
}

void LoginViewController::clickRegisterBt(Button*) {
    if (auto choice = loginView.lock()) choice->setHidden(true);
    registerView = RegisterView::loadFromXib();
    if (!registerView) return;
    // Weak for the same reason as in clickLoginBt: registerView is a member of the popup and owns
    // the handler.
    std::weak_ptr<LoginViewController> weak = me();
    registerView->registerHandler = [weak] {
        if (auto popup = weak.lock()) popup->redirectToUpdateUserVc();
    };
    registerView->setBackgroundColor(Color::clear());
    view()->addSubview(registerView);
}

void LoginViewController::redirectToFindPwVC() {
    // The owner decides how the password page is opened.
    if (auto d = delegate.lock()) d->findPasswordVC();
}

void LoginViewController::redirectToUpdateUserVc() {
    // Runs when the registration view reports that it is done; what comes next for the new user is
    // up to the owner.
    if (auto d = delegate.lock()) d->registerSuccess();
}
