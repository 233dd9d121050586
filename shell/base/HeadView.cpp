/*
 * Builds a top bar in code and registers it under a nib name during static initialisation. Loading
 * that name runs the builder, which makes the controls and connects them by outlet name; setOutlet
 * stores them under the same names. Texts and button actions are left to the screen that loads the
 * bar.
 */
#include "shell/base/HeadView.h"

#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

std::shared_ptr<HeadView> HeadView::loadFromXib() { return kit::loadFromXib<HeadView>("HeadView"); }

bool HeadView::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "backBt", backBt) || bindOutlet(name, object, "titleLabel", titleLabel) ||
           bindOutlet(name, object, "rightBt", rightBt) || View::setOutlet(name, object);
}

// A white bar: the back arrow at the left, the title centred in dark text, the right
// button's text in the accent colour; everything below the 20-point status bar.
static const bool headViewNib = Nib::registerNib("HeadView", [](NibContext& nib) {
    const double w = Screen::width();
    const double top = Screen::statusBarHeight();
    const double barH = HeadView::kHeight - top;
    auto head = View::create<HeadView>({0, 0, w, HeadView::kHeight});
    head->setBackgroundColor(Color::white());
    head->setAutoresizingMask(Autoresizing::FlexibleWidth);

    auto back = Button::make(ButtonType::Custom, {0, top, 54, barH});
    back->setImage(Image::named("qv_nav_back"));
    back->setImage(Image::named("qv_nav_back_h"), ControlState::Highlighted);
    back->adjustsImageWhenHighlighted = false;

    auto title = Label::make("", Font::boldSystem(17));
    // The same 64 points stay free on both sides, which keeps the text centred on the bar: 64 to
    // 256 at a width of 320.
    title->setFrame({64, top, w - 128, barH});
    title->setTextAlignment(TextAlignment::Center);
    title->setTextColor(shell_style::titleColor());
    title->setAutoresizingMask(Autoresizing::FlexibleWidth);

    auto right = Button::make(ButtonType::Custom, {w - 74, top, 64, barH});
    right->titleLabel()->setFont(Font::system(15));
    right->setTitleColor(shell_style::accentColor());
    right->setTitleColor(shell_style::accentColor().withAlpha(0.5), ControlState::Highlighted);
    right->contentHorizontalAlignment = ContentHorizontalAlignment::Right;
    right->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);

    // The outlets are weak pointers, so it is the subview list that keeps the three controls alive
    // once the builder's own references are gone.
    head->addSubview(back);
    head->addSubview(title);
    head->addSubview(right);
    nib.connect(head, "backBt", back);
    nib.connect(head, "titleLabel", title);
    nib.connect(head, "rightBt", right);
    return std::vector<ObjectPtr>{head};
});
