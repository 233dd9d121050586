#include "shell/base/QvWebViewController.h"

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

void QvWebViewController::initWithAddress(const std::string& address) { address_ = address; }

namespace {
std::string hostOf(const std::string& address) {
    auto start = address.find("://");
    if (start == std::string::npos) return address;
    start += 3;
    auto end = address.find_first_of("/?#", start);
    return address.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
}  // namespace

void QvWebViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setCustomViewWithTitle(title.empty() ? hostOf(address_) : title, std::nullopt, nullptr, nullptr);

    const double w = Screen::width();
    const double top = HeadView::kHeight;
    const double barH = hidesNavigationButtons ? 0 : 44;
    page_ = View::create({0, top, w, Screen::height() - top - barH});
    page_->setBackgroundColor(Color::white());
    page_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    auto addressLabel = Label::make(address_, shell_style::textFont(12));
    addressLabel->setFrame({16, 16, w - 32, 40});
    addressLabel->setNumberOfLines(2);
    addressLabel->setTextColor(shell_style::secondaryTextColor());
    addressLabel->setOutletName("addressLabel");
    page_->addSubview(addressLabel);
    view()->insertSubview(page_, 0);

    if (hidesNavigationButtons) return;
    buttons_ = View::create({0, Screen::height() - barH, w, barH});
    buttons_->setBackgroundColor(Color::white());
    buttons_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    // The page opens in the desktop's browser through the platform's open-address call.
    auto open = Button::make(ButtonType::Custom, {w - 120, 0, 110, barH});
    open->setTitle("在浏览器中打开");
    open->titleLabel()->setFont(Font::system(14));
    open->setTitleColor(shell_style::accentColor());
    std::string address = address_;
    open->addAction([address](Control&) { Application::shared().openURL(address); }, ControlEvent::TouchUpInside);
    buttons_->addSubview(open);
    view()->addSubview(buttons_);
}
