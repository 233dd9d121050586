#include "social/GreetViewController.h"

#include "core/store/QvChatUserService.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toast.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Openers.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/base/ShellStyle.h"
#include "social/QvMessageSend.h"
#include "social/QvMessageService.h"
#include "shell/util/QvMessageUi.h"

using namespace kit;

KIT_REGISTER_CLASS(GreetViewController);
QV_PROVIDE_OPENER(greeting, [](const std::string& userId, const std::optional<std::string>& nickname,
                             const std::optional<std::string>& avatar, const std::optional<std::string>& vip) {
    auto greet = std::make_shared<GreetViewController>();
    greet->init();
    greet->setTargetNickname(nickname);
    greet->setTargetUserId(userId);
    greet->setTargetImageUrl(avatar);
    greet->setTargetVip(vip);
    return std::static_pointer_cast<kit::ViewController>(greet);
});

// A framed text area under the top bar with its placeholder.
static const bool greetNib = Nib::registerNib("GreetViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    auto frame = ImageView::make();
    frame->setFrame({15, 66 + 15, w - 30, 150});
    frame->setBackgroundColor(Color::white());
    auto text = TextView::make({20, 66 + 20, w - 40, 140});
    text->font = Font::system(15);
    text->textColor = shell_style::titleColor();
    text->setBackgroundColor(Color::clear());
    auto placeholder = Label::make("打个招呼吧,说说你对Ta的印象~", Font::system(15));
    placeholder->setTextColor(shell_style::secondaryTextColor());
    placeholder->setFrame({26, 66 + 27, w - 52, 20});
    placeholder->setUserInteractionEnabled(false);
    root->addSubview(frame);
    root->addSubview(text);
    root->addSubview(placeholder);
    nib.outlet("bgIv", frame);
    nib.outlet("textView", text);
    nib.outlet("plactContentTv", placeholder);
    return std::vector<ObjectPtr>{root};
});

bool GreetViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "textView", textView) || bindOutlet(name, object, "plactContentTv", plactContentTv) ||
           bindOutlet(name, object, "bgIv", bgIv) || BaseViewController::setOutlet(name, object);
}

void GreetViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    title = "打招呼";
    setCustomViewWithTitle(title, std::string("发送"), nullptr, Action(&GreetViewController::sendGreet));
    if (bgIv) {
        bgIv->layer().borderWidth = 1;
        bgIv->layer().borderColor = Color::rgb(128, 128, 134);
        bgIv->layer().cornerRadius = 5;
        bgIv->setClipsToBounds(true);
    }
    if (textView) textView->delegate = self<GreetViewController>();
    automaticallyAdjustsScrollViewInsets = false;
}

void GreetViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}

bool GreetViewController::shouldChangeTextInRange(TextView& view, TextRange range, const std::string& replacement) {
    auto changed = text::replace(view.text(), range, replacement);
    if (!changed) return true;
    if (text::utf16Length(*changed) <= kMaxLength) return true;
    // Typed or pasted, the text keeps its first 120 characters.
    view.setText(text::prefixUtf16(*changed, kMaxLength));
    textViewDidChange(view);
    return false;
}

void GreetViewController::textViewDidChange(TextView& view) {
    if (plactContentTv) plactContentTv->setHidden(!view.text().empty());
}

void GreetViewController::sendGreet() {
    const std::string text = textView ? textView->text() : std::string();
    if (text.empty()) {
        Toast::makeToast(view(), "请输入内容");
        return;
    }
    auto row = QvMessageSend::makeRow(QvCurrentUserInfo::getQvUserId().value_or(""), targetUserId, text,
                                      PmTypeGreeting);
    auto partner = std::make_shared<ChatUser>();
    partner->targetUserId = targetUserId;
    partner->targetUserVip = targetVip;
    partner->targetUserName = targetNickname;
    partner->targetUserImage = targetImageUrl;
    QvChatUserService::sharedInstance()->saveUserInfo(partner);
    QvProgressHUD::showHUDAddedTo(view(), true);
    std::weak_ptr<GreetViewController> weak = self<GreetViewController>();
    sendMessage = QvMessageSend::send(row, targetNickname, [weak](const QvMessageSend& send) {
        if (auto screen = weak.lock()) screen->greetAnswered(send);
    });
}

void GreetViewController::greetAnswered(const QvMessageSend& send) {
    if (textView) textView->resignFirstResponder();
    ProgressHUD::hideHUDForView(viewIfLoaded(), true);
    if (send.ok) {
        sdk::Analytics::event("quvela_greet_count", "Quvela_打招呼次数");
        std::weak_ptr<GreetViewController> weak = self<GreetViewController>();
        dispatch::main().async([weak] {
            auto screen = weak.lock();
            if (!screen) return;
            if (auto nav = screen->navigationController()) nav->popViewControllerAnimated(true);
        });
    } else if (send.errorCode != 0) {
        QvMessageUi::toastRequestError(viewIfLoaded(), send.errorCode);
    } else {
        QvMessageUi::toastFailure(viewIfLoaded(), send.failMessage);
    }
}
