/*
 * Builds a list's section header, a strip with one title label, from a nib registered at start-up.
 * There is no layout method: the frames are set once in the builder, and the autoresizing masks
 * adapt them to a new width.
 */
#include "shell/widgets/RechargeTableHeader.h"

#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

std::shared_ptr<RechargeTableHeader> RechargeTableHeader::loadFromXib() {
    return kit::loadFromXib<RechargeTableHeader>("RechargeTableHeader");
}

bool RechargeTableHeader::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "title", title) || View::setOutlet(name, o);
}

// A 36-point strip in the screens' grey with the title at the left.
static const bool rechargeHeaderNib = Nib::registerNib("RechargeTableHeader", [](NibContext& nib) {
    const double w = Screen::width();
    auto header = View::create<RechargeTableHeader>({0, 0, w, 36});
    header->setBackgroundColor(shell_style::screenBackground());
    header->setAutoresizingMask(Autoresizing::FlexibleWidth);
    auto title = Label::make("充值时间", shell_style::textFont(13));
    // Margins of 15 points on both sides: on a screen 375 points wide the title is 345 wide.
    title->setFrame({15, 0, w - 30, 36});
    title->setTextColor(shell_style::secondaryTextColor());
    // Only the width stretches, so both margins stay when the header is resized.
    title->setAutoresizingMask(Autoresizing::FlexibleWidth);
    header->addSubview(title);
    nib.connect(header, "title", title);
    return std::vector<ObjectPtr>{header};
});
