/*
 * Builds the cells of the price pages in code and registers each builder as a nib under its cell's
 * class name. The static constants exist only to run those registrations during static
 * initialisation. A builder creates the views, sets their frames and connects them by name, and
 * setOutlet turns each name into a typed member. The names passed to connect and those in
 * setOutlet must therefore match exactly. Code that uses the members later checks them for null,
 * so a cell without its outlets stays usable.
 */
#include "wallet/WalletPriceCells.h"

#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/ShellStyle.h"
#include "wallet/WalletUi.h"

using namespace kit;

// ---- rechargeCell ----------------------------------------------------------------------

bool rechargeCell::setOutlet(std::string_view name, const ObjectPtr& object) {
    // The chain stops at the first outlet that takes the name; a name unknown here goes on to the
    // base class.
    return bindOutlet(name, object, "goldNumber", goldNumber) || bindOutlet(name, object, "descriptLabel", descriptLabel) ||
           bindOutlet(name, object, "rechargeButton", rechargeButton) || TableViewCell::setOutlet(name, object);
}

std::shared_ptr<rechargeCell> rechargeCell::loadFromXib() { return Nib::loadFirst<rechargeCell>("rechargeCell"); }

void rechargeCell::fill(long index, const std::string& descript, const std::string& price) {
    if (goldNumber) goldNumber->setImage(Image::named("recharge" + std::to_string(index + 1)));
    if (descriptLabel) descriptLabel->setText(descript);
    if (rechargeButton) {
        // The tag keeps the index counted from zero, while the picture's name counts from one:
        // index 2 shows "recharge3" and carries tag 2. Code that reads the tag must not subtract
        // one.
        rechargeButton->setTag(int(index));
        rechargeButton->setTitle("￥" + price);
    }
}

// The package's picture and description at the left, the price button at the right.
static const bool rechargeCellNib = Nib::registerNib("rechargeCell", [](NibContext& nib) {
    // On a screen 320 wide the cell is 300: the description runs from 58 to 200 and the button
    // from 208 to 288, which leaves 12 at the right edge.
    const double w = Screen::width() - 20, h = rechargeCell::kHeight;
    auto cell = View::create<rechargeCell>({0, 0, w, h});
    cell->setBackgroundColor(Color::white());
    cell->selectionStyle = TableViewCellSelectionStyle::None;
    auto picture = ImageView::make();
    picture->setFrame({12, 7, 36, 36});
    picture->setContentMode(ContentMode::ScaleAspectFit);
    auto descript = Label::make("", shell_style::textFont(15));
    descript->setTextColor(shell_style::titleColor());
    // The 100 taken off at the right is the button's 80, its margin of 12 and a gap of 8; a wider
    // button needs a larger number here.
    descript->setFrame({58, 14, w - 58 - 100, 22});
    auto button = Button::make();
    button->setFrame({w - 12 - 80, 10, 80, 30});
    // The left margin gives way when the cell's width changes, so the button keeps its distance
    // from the right edge.
    button->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    wallet_ui::stylePriceButton(button);
    // The separator takes the cell's last point of height, at y 49 of 50, and stretches with the
    // width.
    auto line = View::create({12, h - 1, w - 24, 1});
    line->setBackgroundColor(shell_style::hairlineColor());
    line->setAutoresizingMask(Autoresizing::FlexibleWidth);
    for (const ViewPtr& v : std::vector<ViewPtr>{picture, descript, button, line}) cell->contentView()->addSubview(v);
    nib.connect(cell, "goldNumber", picture);
    nib.connect(cell, "descriptLabel", descript);
    nib.connect(cell, "rechargeButton", button);
    // loadFirst picks its cell from this list, so the cell itself has to be in it.
    return std::vector<ObjectPtr>{cell};
});

// ---- VipPriceViewCell ----------------------------------------------------------------

bool VipPriceViewCell::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "vipPriceIcon", vipPriceIcon) || bindOutlet(name, object, "vipDescribe", vipDescribe) ||
           bindOutlet(name, object, "priceButton", priceButton) || bindOutlet(name, object, "collBg", collBg) ||
           TableViewCell::setOutlet(name, object);
}

// Works on the connected outlets, so it has to run after the builder's connect calls. A missing
// card is skipped, and stylePriceButton ignores a missing button.
void VipPriceViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (collBg) {
        collBg->layer().cornerRadius = 5;
        // Clipping keeps the card's subviews inside the rounded corners.
        collBg->setClipsToBounds(true);
    }
    wallet_ui::stylePriceButton(priceButton);
}

// A white card with the membership's picture, its description and the price button.
static const bool vipPriceViewCellNib = Nib::registerNib("VipPriceViewCell", [](NibContext& nib) {
    const double w = Screen::width(), h = VipPriceViewCell::kHeight;
    auto cell = View::create<VipPriceViewCell>({0, 0, w, h});
    cell->setBackgroundColor(Color::clear());
    cell->selectionStyle = TableViewCellSelectionStyle::None;
    // The card leaves 10 at each side and 5 above and below, so two neighbouring rows show a gap
    // of 10. Its height is 60, which centres the icon (8 + 44 + 8) and the button (15 + 30 + 15).
    auto card = View::create({10, 5, w - 20, h - 10});
    card->setBackgroundColor(Color::white());
    card->setAutoresizingMask(Autoresizing::FlexibleWidth);
    auto icon = ImageView::make();
    icon->setFrame({12, 8, 44, 44});
    icon->setContentMode(ContentMode::ScaleAspectFit);
    auto describe = Label::make("", shell_style::textFont(16));
    describe->setTextColor(shell_style::titleColor());
    // Frames from here on are relative to the card, hence the extra 20 taken off. On a screen 320
    // wide the card is 300, the description runs from 68 to 196 and the button from 204 to 288.
    describe->setFrame({68, 19, w - 20 - 68 - 104, 22});
    auto price = Button::make();
    price->setFrame({w - 20 - 12 - 84, 15, 84, 30});
    price->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    for (const ViewPtr& v : std::vector<ViewPtr>{icon, describe, price}) card->addSubview(v);
    cell->contentView()->addSubview(card);
    nib.connect(cell, "vipPriceIcon", icon);
    nib.connect(cell, "vipDescribe", describe);
    nib.connect(cell, "priceButton", price);
    // The card goes out as collBg so that awakeFromNib can round it.
    nib.connect(cell, "collBg", card);
    return std::vector<ObjectPtr>{cell};
});

// ---- VIPPrivilegeCell ----------------------------------------------------------------

bool VIPPrivilegeCell::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "privilegeIcon", privilegeIcon) ||
           bindOutlet(name, object, "privilegeTitle", privilegeTitle) || CollectionViewCell::setOutlet(name, object);
}

std::shared_ptr<VIPPrivilegeCell> VIPPrivilegeCell::make(const Rect& frame) {
    auto cell = Nib::loadFirst<VIPPrivilegeCell>("VIPPrivilegeCell");
    // The fallback cell has no picture or title; layoutSubviews passes over both.
    if (!cell) cell = View::create<VIPPrivilegeCell>(frame);
    // Replaces the 50 by 70 size that the builder gives.
    cell->setFrame(frame);
    return cell;
}

void VIPPrivilegeCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    const double w = width(), h = height();
    // The picture is the largest square that leaves 22 for the title. At 50 by 70 the side is
    // min(50, 48) = 48, set at x 1, and the title takes y 50 to 68.
    const double side = std::min(w, h - 22);
    if (privilegeIcon) privilegeIcon->setFrame({(w - side) / 2, 0, side, side});
    // The title reaches 6 past the cell on both sides, which gives longer text more room; clipping
    // the cell would cut that part off.
    if (privilegeTitle) privilegeTitle->setFrame({-6, h - 20, w + 12, 18});
}

// The privilege's picture over its title.
static const bool vipPrivilegeCellNib = Nib::registerNib("VIPPrivilegeCell", [](NibContext& nib) {
    // The picture and the title get no frames here, because layoutSubviews derives them from the
    // cell's current size.
    auto cell = View::create<VIPPrivilegeCell>({0, 0, 50, 70});
    auto icon = ImageView::make();
    icon->setContentMode(ContentMode::ScaleAspectFit);
    auto title = Label::make("", shell_style::textFont(12));
    title->setTextColor(shell_style::titleColor());
    title->setTextAlignment(TextAlignment::Center);
    cell->contentView()->addSubview(icon);
    cell->contentView()->addSubview(title);
    nib.connect(cell, "privilegeIcon", icon);
    nib.connect(cell, "privilegeTitle", title);
    return std::vector<ObjectPtr>{cell};
});
