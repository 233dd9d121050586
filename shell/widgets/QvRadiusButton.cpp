/*
 * Builds two controls that look alike, a round logo over a one-line caption, on two different
 * roots: a button and a plain view. Static initializers register one nib builder per class, and
 * loadFromXib asks for it by the class's name. The builder makes the views and connects them as
 * outlets, and awakeFromNib then rounds the logo through its outlet, so the outlets have to be set
 * before it runs.
 */
#include "shell/widgets/QvRadiusButton.h"

#include "platform/ui/Nib.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

namespace {

// Half of the 50-point logo is 25, so the corners meet in a full circle; another logo size needs
// another radius here. A logo that was not connected or is already gone is skipped.
void roundLogo(const std::weak_ptr<Button>& logo) {
    auto bt = logo.lock();
    if (!bt) return;
    bt->layer().borderColor = Color::white();
    bt->layer().borderWidth = 1;
    bt->layer().cornerRadius = 25;
    bt->setClipsToBounds(true);
}

// 60 × 76: the 50-point logo centred at the top, the caption under it.
template <class T>
std::vector<ObjectPtr> buildLogoButton(NibContext& nib, std::shared_ptr<T> root) {
    // x is 5 because (60 - 50) / 2 centres the logo in the 60-point root.
    auto logo = Button::make(ButtonType::Custom, {5, 0, 50, 50});
    logo->setBackgroundColor(Color::rgb(0xf2, 0xf0, 0xf5));
    auto caption = Label::make("", shell_style::textFont(12));
    caption->setFrame({0, 54, 60, 20});
    caption->setTextAlignment(TextAlignment::Center);
    caption->setTextColor(shell_style::titleColor());
    // The outlets are weak pointers and keep nothing alive, so the logo and caption need the root
    // as their superview.
    root->addSubview(logo);
    root->addSubview(caption);
    // These names must match the strings in both setOutlet methods.
    nib.connect(root, "logoBt", logo);
    nib.connect(root, "mTextLabel", caption);
    return {root};
}

}  // namespace

std::shared_ptr<QvRadiusButton> QvRadiusButton::loadFromXib() { return kit::loadFromXib<QvRadiusButton>("QvRadiusButton"); }
std::shared_ptr<QvTextButton> QvTextButton::loadFromXib() { return kit::loadFromXib<QvTextButton>("QvTextButton"); }

void QvRadiusButton::awakeFromNib() {
    Button::awakeFromNib();
    roundLogo(logoBt);
}

void QvTextButton::awakeFromNib() {
    View::awakeFromNib();
    roundLogo(logoBt);
}

// The chain stops at the first name that binds; other names go on to the base class.
bool QvRadiusButton::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "logoBt", logoBt) || bindOutlet(name, o, "mTextLabel", mTextLabel) ||
           Button::setOutlet(name, o);
}

bool QvTextButton::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "logoBt", logoBt) || bindOutlet(name, o, "mTextLabel", mTextLabel) ||
           View::setOutlet(name, o);
}

static const bool radiusButtonNib = Nib::registerNib("QvRadiusButton", [](NibContext& nib) {
    return buildLogoButton(nib, View::create<QvRadiusButton>({0, 0, 60, 76}));
});
static const bool textButtonNib = Nib::registerNib("QvTextButton", [](NibContext& nib) {
    return buildLogoButton(nib, View::create<QvTextButton>({0, 0, 60, 76}));
});
