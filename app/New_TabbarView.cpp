/*
 * Builds the tab bar in code under a nib name and keeps its buttons' looks in step with their
 * selected state. The nib block makes the bar, sizes each button, lets setup add the icon and
 * caption, and connects the button to an outlet by name, which ends in setOutlet. Later selection
 * changes reach stateDidChange, which swaps the image and caption colour.
 */
#include "app/New_TabbarView.h"

#include <string>

#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

void New_TabbarButton::setup(const std::string& iconName, const std::string& captionText) {
    normal_ = Image::named(iconName);
    selected_ = Image::named(iconName + "_s");
    const Rect b = bounds();
    const double captionH = captionText.empty() ? 0 : 14;
    // A missing image still reserves a 24 by 24 box, so the caption keeps its usual place.
    Size is = normal_.isEmpty() ? Size{24, 24} : normal_.size();
    // Centres icon and caption as one block. In a button 49 high with a 24-point icon and a
    // caption, top is (49 - 24 - 14) / 2 = 5.5 and the caption starts at 30.5. The max keeps a
    // tall icon from starting above the button.
    const double top = std::max(0.0, (b.height() - is.height - captionH) / 2);

    icon = ImageView::make(normal_);
    icon->setFrame({(b.width() - is.width) / 2, top, is.width, is.height});
    icon->setUserInteractionEnabled(false);
    icon->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin);
    addSubview(icon);

    if (!captionText.empty()) {
        caption = Label::make(captionText, shell_style::textFont(10));
        caption->setTextAlignment(TextAlignment::Center);
        caption->setFrame({0, top + is.height + 1, b.width(), captionH});
        caption->setUserInteractionEnabled(false);
        caption->setAutoresizingMask(Autoresizing::FlexibleWidth);
        addSubview(caption);
    }
    // Gives the new caption its first colour, as no selection change has happened yet.
    stateDidChange();
}

void New_TabbarButton::stateDidChange() {
    Button::stateDidChange();
    const bool on = isSelected();
    // Without a "_s" image the normal one stays, and only the caption colour marks the selection.
    if (icon) icon->setImage(on && !selected_.isEmpty() ? selected_ : normal_);
    if (caption) caption->setTextColor(on ? shell_style::accentColor() : shell_style::secondaryTextColor());
}

bool New_TabbarView::setOutlet(std::string_view name, const ObjectPtr& object) {
    // The chain stops at the first name that matches; names not listed here go up to View.
    return bindOutlet(name, object, "squareButton", squareButton) ||
           bindOutlet(name, object, "chatButton", chatButton) ||
           bindOutlet(name, object, "videoButton", videoButton) ||
           bindOutlet(name, object, "attentionButton", attentionButton) ||
           bindOutlet(name, object, "myInfoButton", myInfoButton) || View::setOutlet(name, object);
}

// A white strip with a hairline along its top; four captioned buttons around the camera
// button, a round accent-coloured disc that stands a little above the strip.
static const bool tabbarNib = Nib::registerNib("New_TabbarView", [](NibContext& nib) {
    const double w = Screen::width();
    const double h = New_TabbarView::kHeight;
    auto bar = View::create<New_TabbarView>({0, 0, w, h});
    bar->setBackgroundColor(Color::white());
    bar->setAutoresizingMask(Autoresizing::FlexibleWidth);

    auto line = View::create({0, 0, w, 0.5});
    line->setBackgroundColor(shell_style::hairlineColor());
    line->setAutoresizingMask(Autoresizing::FlexibleWidth);
    bar->addSubview(line);

    struct Tab {
        const char* outlet;
        const char* icon;
        const char* caption;
    };
    const Tab tabs[] = {
        {"squareButton", "tab_square", "广场"},
        {"chatButton", "tab_rank", "榜单"},
        {"videoButton", "tab_camera", ""},
        {"attentionButton", "tab_message", "消息"},
        {"myInfoButton", "tab_mine", "我的"},
    };
    // On a screen 320 wide each button gets 64 points, so the camera button starts at 128.
    const double cellW = w / 5;
    for (int i = 0; i < 5; ++i) {
        const Tab& t = tabs[i];
        auto bt = std::make_shared<New_TabbarButton>();
        // The frame must come before setup, which lays out the icon and caption from bounds().
        bt->initWithFrame({cellW * i, 0, cellW, h});
        bt->setup(t.icon, t.caption);
        bt->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin);
        bar->addSubview(bt);
        nib.connect(bar, t.outlet, bt);
    }
    return std::vector<ObjectPtr>{bar};
});
