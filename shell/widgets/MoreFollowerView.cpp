/*
 * Builds a panel of tagged user slots, fills them from a JSON array and passes taps on to a weakly
 * held delegate. The nib builder and setFollowerDate share one tag scheme, four tags per slot, so
 * a change to the stride or the base tags has to be made in both, and in followerBtn, which
 * computes the slot back from the tag. Follow buttons get their target only when a slot is filled,
 * while the background and the user areas are wired at build time.
 */
#include "shell/widgets/MoreFollowerView.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Url.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/Palette.h"

using namespace kit;

std::shared_ptr<MoreFollowerView> MoreFollowerView::loadFromXib() { return kit::loadFromXib<MoreFollowerView>("MoreFollowerView"); }

// Each bindOutlet call handles one name, and the first match ends the chain; the rest fall through
// to the base class.
bool MoreFollowerView::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "moreFollowerBg", moreFollowerBg) ||
           bindOutlet(name, o, "moreFollowerWrap", moreFollowerWrap) ||
           bindOutlet(name, o, "moreFollower", moreFollower) || bindOutlet(name, o, "userNick", userNick) ||
           bindOutlet(name, o, "userAvatar", userAvatar) || View::setOutlet(name, o);
}

void MoreFollowerView::awakeFromNib() {
    View::awakeFromNib();
    // The builder turns clipping on for the panel, so the rounded corners also cut its contents.
    if (moreFollowerWrap) moreFollowerWrap->layer().cornerRadius = 5;
}

void MoreFollowerView::setFollowerDate(const nlohmann::json& users) {
    // Anything but an array, such as null from a failed reply, leaves the slots as they were.
    if (!users.is_array()) return;
    const std::weak_ptr<MoreFollowerView> weak = self<MoreFollowerView>();
    for (size_t i = 0; i < users.size(); ++i) {
        const nlohmann::json& user = users[i];
        // Entry 1 gives base 4, so its views are looked up at 1005 to 1008. A tag with no view of
        // the expected type fails the cast and is skipped.
        const int base = 4 * int(i);
        if (auto avatar = std::dynamic_pointer_cast<ImageView>(viewWithTag(kAvatarTag + base))) {
            // Half of the avatar's 34-point side, which makes it a circle.
            avatar->layer().cornerRadius = 17;
            avatar->setClipsToBounds(true);
            std::string address = kit::jsonText(user, "avatar_url");
            // Only web addresses reach the image loader.
            setImageWithURL(avatar, kit::isWebAddress(address) ? address : std::string(), Image::named("avatar"));
        }
        if (auto nick = std::dynamic_pointer_cast<Label>(viewWithTag(kNicknameTag + base)))
            nick->setText(kit::jsonText(user, "nickname"));
        if (auto intro = std::dynamic_pointer_cast<Label>(viewWithTag(kIntroTag + base)))
            intro->setText(kit::jsonText(user, "intro"));
        if (auto follow = std::dynamic_pointer_cast<Button>(viewWithTag(kFollowTag + base))) {
            follow->layer().cornerRadius = 3;
            // Removes the earlier registration first, so filling the slots again does not make one
            // tap report twice.
            follow->removeTarget(this, ControlEvent::TouchUpInside);
            follow->addTarget(self<MoreFollowerView>(), &MoreFollowerView::followerBtn, ControlEvent::TouchUpInside);
        }
    }
}

// The delegate is weak: once its owner is gone, taps do nothing.
void MoreFollowerView::clickFollowBg(Button*) {
    if (auto d = delegate.lock()) d->clickFollowBg();
}

void MoreFollowerView::followerBtn(Button* sender) {
    if (!sender) return;
    const long tag = sender->tag();
    // Undoes the tag scheme: 1004 gives 4 / 4 - 1 = 0, and 1012 gives 12 / 4 - 1 = 2.
    if (auto d = delegate.lock()) d->followerUserForIndex(tag, (tag - 1000) / 4 - 1);
}

// The index is the slot's position and is not compared with the number of users last shown.
void MoreFollowerView::redirectUserCenter(long index) {
    if (auto d = delegate.lock()) d->redirectUserCenter(index);
}

// A dimmed background over the whole screen and, in its middle, a white panel: a header
// row (avatar and nickname), then three slots of avatar, nickname, intro and a "关注"
// button, each slot's user area a button of its own.
static const bool moreFollowerNib = Nib::registerNib("MoreFollowerView", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto strip = View::create<MoreFollowerView>({0, 0, w, h});
    auto bg = Button::make(ButtonType::Custom, {0, 0, w, h});
    bg->setBackgroundColor(Color::black().withAlpha(0.4));
    bg->addTarget(strip, &MoreFollowerView::clickFollowBg, ControlEvent::TouchUpInside);

    // With three slots the height is 56 + 192 + 8 = 256: header row, slots and bottom padding.
    const double panelW = w - 30, rowH = 64, panelH = 56 + MoreFollowerView::kSlots * rowH + 8;
    auto wrap = View::create({15, (h - panelH) / 2, panelW, panelH});
    wrap->setBackgroundColor(Color::white());
    wrap->setClipsToBounds(true);
    auto avatar = ImageView::make(Image::named("avatar"));
    avatar->setFrame({14, 12, 32, 32});
    avatar->layer().cornerRadius = 16;
    avatar->setClipsToBounds(true);
    auto nick = Label::make("为你推荐", Font::boldSystem(15));
    nick->setFrame({54, 12, panelW - 68, 32});
    nick->setTextColor(Color::rgb(0x2b, 0x21, 0x38));
    wrap->addSubview(avatar);
    wrap->addSubview(nick);

    auto slots = View::create({0, 56, panelW, MoreFollowerView::kSlots * rowH});
    // One action per slot, in slot order, because the user areas carry no tag that could tell them
    // apart. The table needs as many entries as kSlots.
    void (MoreFollowerView::*opens[])(Button*) = {&MoreFollowerView::recommentOne, &MoreFollowerView::recommentTwo,
                                                  &MoreFollowerView::recommentThree};
    for (int i = 0; i < MoreFollowerView::kSlots; ++i) {
        const double y = i * rowH;
        // Ends 80 points short of the panel's right edge, while the follow button starts 74 short,
        // so the two never compete for a tap.
        auto area = Button::make(ButtonType::Custom, {0, y, panelW - 80, rowH});
        area->addTarget(strip, opens[i], ControlEvent::TouchUpInside);
        auto face = ImageView::make(Image::named("avatar"));
        face->setFrame({14, y + 15, 34, 34});
        face->setContentMode(ContentMode::ScaleAspectFill);
        face->setTag(MoreFollowerView::kAvatarTag + 4 * i);
        // The avatar lies over the user area, so it has to let touches through to the button
        // beneath.
        face->setUserInteractionEnabled(false);
        auto name = Label::make("", Font::system(14));
        name->setFrame({58, y + 12, panelW - 150, 20});
        name->setTextColor(Color::rgb(0x2b, 0x21, 0x38));
        name->setTag(MoreFollowerView::kNicknameTag + 4 * i);
        name->setUserInteractionEnabled(false);  // a tap on the texts is one on the user area
        auto intro = Label::make("", Font::system(12));
        intro->setFrame({58, y + 34, panelW - 150, 18});
        intro->setTextColor(Color::rgb(0x8a, 0x85, 0x93));
        intro->setTag(MoreFollowerView::kIntroTag + 4 * i);
        intro->setUserInteractionEnabled(false);
        auto follow = Button::make(ButtonType::Custom, {panelW - 74, y + 18, 60, 28});
        follow->setTitle("关注");
        follow->titleLabel()->setFont(Font::system(13));
        follow->setTitleColor(Color::white());
        follow->setBackgroundColor(palette::accent);
        follow->setTag(MoreFollowerView::kFollowTag + 4 * i);
        // The area goes in first to lie under the avatar and texts, which would otherwise be
        // covered by it.
        for (ViewPtr v : std::vector<ViewPtr>{area, face, name, intro, follow}) slots->addSubview(v);
    }
    wrap->addSubview(slots);
    strip->addSubview(bg);
    strip->addSubview(wrap);
    nib.connect(strip, "moreFollowerBg", bg);
    nib.connect(strip, "moreFollowerWrap", wrap);
    nib.connect(strip, "moreFollower", slots);
    nib.connect(strip, "userNick", nick);
    nib.connect(strip, "userAvatar", avatar);
    return std::vector<ObjectPtr>{strip};
});
