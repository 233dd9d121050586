/*
 * Builds the overlay in code under a nib name and wires its one action. The registration below
 * runs during static initialisation, so the builder is in place before loadFromXib asks for it by
 * name. The builder makes the box and connects it as viewWrap, awakeFromNib rounds that box, and a
 * tap on the button ends in closeLayer.
 */
#include "shell/widgets/ExChangeSuccessLayer.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

std::shared_ptr<ExChangeSuccessLayer> ExChangeSuccessLayer::loadFromXib() {
    return kit::loadFromXib<ExChangeSuccessLayer>("ExChangeSuccessLayer");
}

// Tries this class's own outlet first and passes other names to the base class.
bool ExChangeSuccessLayer::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "viewWrap", viewWrap) || View::setOutlet(name, o);
}

void ExChangeSuccessLayer::awakeFromNib() {
    View::awakeFromNib();
    // viewWrap is weak, since the box belongs to the overlay's subviews; without a connected box
    // the rounding is skipped.
    if (auto wrap = viewWrap.lock()) {
        wrap->layer().cornerRadius = 10;
        wrap->setClipsToBounds(true);
    }
}

void ExChangeSuccessLayer::closeLayer(Button*) { removeFromSuperview(); }

// A white box in the middle of a dimmed screen: a check mark, "兑换成功", a line on when
// the money arrives and the close button.
static const bool exchangeSuccessNib = Nib::registerNib("ExChangeSuccessLayer", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto layer = View::create<ExChangeSuccessLayer>({0, 0, w, h});
    layer->setBackgroundColor(Color(0, 0, 0, 0.5));
    layer->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    const double bw = 270, bh = 220;
    // Centred by halving the space left over; the four flexible margins keep it centred when the
    // overlay is resized.
    auto wrap = View::create({(w - bw) / 2, (h - bh) / 2, bw, bh});
    wrap->setBackgroundColor(Color::white());
    wrap->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
                              Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin);
    auto check = ImageView::make(Image::named("qv_exchange_success"));
    check->setFrame({bw / 2 - 28, 24, 56, 56});
    auto title = Label::make("兑换成功", Font::boldSystem(18));
    title->setFrame({0, 92, bw, 26});
    title->setTextAlignment(TextAlignment::Center);
    title->setTextColor(shell_style::titleColor());
    auto note = Label::make("金额将在1-3个工作日内到账", shell_style::textFont(13));
    note->setFrame({0, 122, bw, 20});
    note->setTextAlignment(TextAlignment::Center);
    note->setTextColor(shell_style::secondaryTextColor());
    auto close = Button::make(ButtonType::Custom, {0, bh - 50, bw, 50});
    close->setTitle("知道了");
    close->titleLabel()->setFont(Font::system(16));
    close->setTitleColor(shell_style::accentColor());
    close->setTitleColor(shell_style::accentColor().withAlpha(0.5), ControlState::Highlighted);
    // A half-point rule along the button's top edge, parting it from the note above.
    auto line = View::create({0, bh - 50, bw, 0.5});
    line->setBackgroundColor(shell_style::hairlineColor());
    close->addTarget(layer, &ExChangeSuccessLayer::closeLayer, ControlEvent::TouchUpInside);
    // Later views lie on top, so the button covers the rule and takes the taps in its whole
    // 50-point strip.
    for (auto& v : std::vector<ViewPtr>{check, title, note, line, close}) wrap->addSubview(v);
    layer->addSubview(wrap);
    nib.connect(layer, "viewWrap", wrap);
    nib.name(close, "closeButton");
    return std::vector<ObjectPtr>{layer};
});
