/*
 * Builds the about page from a nib registered in code and gives it its behaviour. The nib builder
 * lays out the views and publishes them by name; setOutlet and actionNamed match those names to
 * members and handlers, and viewDidLoad then fills in the version, shadow, link and line spacing.
 * The hotline button goes through an alert whose answer returns to clickedButtonAtIndex. The names
 * are plain strings, so a rename has to be made on both sides.
 */
#include "app/AboutViewController.h"

#include "core/user/QvConfigPlist.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Object.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "app/UserAgreementViewController.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

namespace {
const Color kLinkColor = Color::rgb(246, 0, 210);
}

// Made by class name: no screen of the application opens the page, the developer
// scripts do ("open AboutViewController").
static const bool aboutRegistered = ClassRegistry::add<AboutViewController>("AboutViewController");

std::string AboutViewController::hotline() { return QvConfigPlist::text("customerHotline"); }

// The chain stops at the first name that matches, and names not listed here, such as "view", go on
// to the base class. The members are weak: the view tree keeps the views alive, so each use locks
// first.
bool AboutViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "versionLabel", versionLabel) ||
           bindOutlet(name, object, "shadowView", shadowView) ||
           bindOutlet(name, object, "userAgreementBtn", userAgreementBtn) ||
           bindOutlet(name, object, "aboutText", aboutText) || BaseViewController::setOutlet(name, object);
}

// The string must equal the one the nib passes for the call button, colon included. The returned
// handler holds the page weakly. A sender that is not a Button arrives as null, which callQuvela
// allows because it ignores its argument.
std::function<void(Object& sender)> AboutViewController::actionNamed(std::string_view name) {
    if (name != "callQuvela:") return BaseViewController::actionNamed(name);
    std::weak_ptr<AboutViewController> weakMe = self<AboutViewController>();
    return [weakMe](Object& sender) {
        if (auto me = weakMe.lock()) me->callQuvela(dynamic_cast<Button*>(&sender));
    };
}

void AboutViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setCustomViewWithTitleNoShade("关于Quvela", std::nullopt, nullptr, nullptr);

    if (auto label = versionLabel.lock()) label->setText("V" + Bundle::main().shortVersion());
    if (auto shadow = shadowView.lock()) {
        shadow->layer().shadowColor = Color::black();
        shadow->layer().shadowOffset = {0, 1};
        shadow->layer().shadowOpacity = 0.2;
        shadow->layer().shadowRadius = 0.5;
    }
    if (auto button = userAgreementBtn.lock()) {
        const std::string title = "用户协议";
        // The nib leaves this button without a title, so its text comes from here. The attributes
        // cover the range from 0 to the full length, underlining and colouring the whole title.
        AttributedString underlined(title);
        TextAttributes attributes;
        attributes.underline = true;
        attributes.color = kLinkColor;
        underlined.addAttributes({0, underlined.length()}, attributes);
        button->setAttributedTitle(underlined);
        button->setTintColor(kLinkColor);
        auto me = self<AboutViewController>();
        button->addTarget(me, &AboutViewController::skipUserAgreement, ControlEvent::TouchUpInside);
    }
    if (auto label = aboutText.lock()) {
        // The wording is read back from the label the nib filled, so it is kept in one place and
        // only the spacing is added here.
        AttributedString spaced(label->text());
        spaced.lineSpacing = 5;
        label->setAttributedText(spaced);
    }
}

void AboutViewController::skipUserAgreement(Button*) {
    auto page = std::make_shared<UserAgreementViewController>();
    page->init();
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}

void AboutViewController::callQuvela(Button*) {
    auto me = self<AboutViewController>();
    // The number itself is the alert's title and the message is empty. Passing this page as
    // delegate is what brings the answer to clickedButtonAtIndex.
    AlertView::make(hotline(), "", std::static_pointer_cast<AlertViewDelegate>(me), "取消", {"呼叫"})->show();
}

void AboutViewController::clickedButtonAtIndex(AlertView&, int index) {
    // Index 1 is the call button, the first after cancel; other indexes do nothing. The number is
    // read from the setting again, not taken from the alert.
    if (index == 1) Application::shared().openURL("tel://" + hotline());
}

// Under the top bar: the application's name and version in a white card with a soft
// shadow, the about text, the agreement link and the hotline button at the bottom.
static const bool aboutNib = Nib::registerNib("AboutViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(shell_style::screenBackground());

    // The card spans 66 to 216, so the about text at 236 starts 20 points below it. The two labels
    // are placed in the card's own coordinates: 40 to 74 for the name, 84 to 104 for the version.
    auto card = View::create({0, 66, w, 150});
    card->setBackgroundColor(Color::white());
    root->addSubview(card);

    auto name = Label::make("Quvela", Font::boldSystem(26));
    name->setTextColor(shell_style::titleColor());
    name->setTextAlignment(TextAlignment::Center);
    name->setFrame({0, 40, w, 34});
    card->addSubview(name);

    auto version = Label::make("", Font::system(14));
    version->setTextColor(shell_style::secondaryTextColor());
    version->setTextAlignment(TextAlignment::Center);
    version->setFrame({0, 84, w, 20});
    card->addSubview(version);

    auto text = Label::make("Quvela 是一个短视频社区:拍下生活里的精彩片段,配上滤镜和音乐,分享给喜欢你的人。",
                            shell_style::textFont(14));
    text->setTextColor(shell_style::titleColor());
    text->setNumberOfLines(0);
    text->setFrame({20, 236, w - 40, 80});
    root->addSubview(text);

    // Half the width is subtracted from the middle to centre the button: on a 320-point screen it
    // runs from 110 to 210. It ends at h - 80, 10 points above the call button.
    auto agreement = Button::make(ButtonType::Custom, {w / 2 - 50, h - 110, 100, 30});
    agreement->titleLabel()->setFont(Font::system(14));
    root->addSubview(agreement);

    auto call = Button::make(ButtonType::Custom, {w / 2 - 80, h - 70, 160, 36});
    call->setTitle(std::string("联系客服"));
    call->titleLabel()->setFont(Font::system(15));
    call->setTitleColor(shell_style::accentColor());
    // Half of the 36-point height, which makes the ends fully round. A change of height needs a
    // matching radius.
    call->layer().cornerRadius = 18;
    call->layer().borderWidth = 1;
    call->layer().borderColor = shell_style::accentColor();
    root->addSubview(call);

    nib.outlet("view", root);
    // Each name from here to "aboutText" has to be one that setOutlet compares against; otherwise
    // the member stays empty and viewDidLoad silently skips its part.
    nib.outlet("versionLabel", version);
    nib.outlet("shadowView", card);
    nib.outlet("userAgreementBtn", agreement);
    nib.outlet("aboutText", text);
    nib.name(call, "callButton");
    nib.action(call, ControlEvent::TouchUpInside, "callQuvela:");
    return std::vector<ObjectPtr>{root};
});
