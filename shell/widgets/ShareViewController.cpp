/*
 * Builds a card of six share buttons and reports a tap as a number. The nib builder places the
 * buttons for the case that both apps are installed and gives each its tag and the same named
 * action. After loading, viewDidLoad rounds the card and calls initView, which hides the targets
 * of missing apps and moves others into the gaps. A tap goes through the closure from actionNamed
 * to clickPageBt and on to the delegate.
 */
#include "shell/widgets/ShareViewController.h"

#include "platform/sdk/SocialShare.h"
#include "platform/sdk/WXApi.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

bool ShareViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "topView", topView) || bindOutlet(name, o, "contentView", contentView) ||
           bindOutlet(name, o, "weixinBt", weixinBt) || bindOutlet(name, o, "weixinLabel", weixinLabel) ||
           bindOutlet(name, o, "weixinFriendBt", weixinFriendBt) ||
           bindOutlet(name, o, "weixinFriendLabel", weixinFriendLabel) || bindOutlet(name, o, "sinaBt", sinaBt) ||
           bindOutlet(name, o, "sinaLabel", sinaLabel) || bindOutlet(name, o, "qqBt", qqBt) ||
           bindOutlet(name, o, "qqLabel", qqLabel) || bindOutlet(name, o, "qqZoneBt", qqZoneBt) ||
           bindOutlet(name, o, "qqZoneLabel", qqZoneLabel) || bindOutlet(name, o, "mCopyBt", mCopyBt) ||
           bindOutlet(name, o, "mCopyLabel", mCopyLabel) || BaseViewController::setOutlet(name, o);
}

// Turns the action name used in the nib into a closure. It holds the controller weakly, since the
// controller's own buttons keep the closure and a strong pointer would form a cycle. A sender that
// is not a Button becomes null in the cast, and clickPageBt ignores it.
std::function<void(Object&)> ShareViewController::actionNamed(std::string_view name) {
    if (name != "clickPageBt:") return BaseViewController::actionNamed(name);
    std::weak_ptr<ShareViewController> me = self<ShareViewController>();
    return [me](Object& sender) {
        if (auto panel = me.lock()) panel->clickPageBt(dynamic_cast<Button*>(&sender));
    };
}

void ShareViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // The top part and the body touch, so each rounds only its outer corners and the two look like
    // one card.
    if (auto top = topView.lock()) {
        top->layer().cornerRadius = 8;
        top->layer().maskedCorners = Corner::TopLeft | Corner::TopRight;
        top->setClipsToBounds(true);
    }
    if (auto body = contentView.lock()) {
        body->layer().cornerRadius = 8;
        body->layer().maskedCorners = Corner::BottomLeft | Corner::BottomRight;
        body->setClipsToBounds(true);
    }
    initView();
}

namespace {

void hide(std::initializer_list<std::shared_ptr<View>> views) {
    for (auto& v : views)
        if (v) v->setHidden(true);
}

// Moves a view's origin; a missing coordinate stays as it is.
void move(const std::shared_ptr<View>& v, std::optional<double> x, std::optional<double> y = std::nullopt) {
    if (!v) return;
    Rect f = v->frame();
    if (x) f.origin.x = *x;
    if (y) f.origin.y = *y;
    v->setFrame(f);
}

}  // namespace

// Starts from the nib's positions and only hides or moves views, never shows or restores them, so
// it relies on a freshly loaded panel. The x values are the nib's columns 35, 120 and 207;
// captions in the first column sit at 37.
void ShareViewController::initView() {
    const bool chat = sdk::WXApi::isWXAppInstalled();
    const bool qq = sdk::QQApiInterface::isQQInstalled();
    auto wx = weixinBt.lock();
    auto wxL = weixinLabel.lock();
    auto wxf = weixinFriendBt.lock();
    auto wxfL = weixinFriendLabel.lock();
    auto sina = sinaBt.lock();
    auto sinaL = sinaLabel.lock();
    auto q = qqBt.lock();
    auto qL = qqLabel.lock();
    auto qz = qqZoneBt.lock();
    auto qzL = qqZoneLabel.lock();
    auto copy = mCopyBt.lock();
    auto copyL = mCopyLabel.lock();
    // The nib's layout already fits this case.
    if (chat && qq) return;
    // The first row stays full. The copy button takes the start of the second row, from x 207 to
    // 35, and keeps its y of 96.
    if (chat) {
        hide({q, qL, qz, qzL});
        move(copy, 35);
        move(copyL, 37);
    } else if (qq) {
        // The microblog and both QQ targets fill the first row. Those two come up from the second
        // row, so their y changes too: buttons to 12, captions to 12 + 52 = 64. Copy keeps y 96
        // and moves to the first column.
        hide({wx, wxL, wxf, wxfL});
        move(sina, 35);
        move(sinaL, 37);
        move(q, 120, 12);
        move(qL, 120, 64);
        move(qz, 207, 12);
        move(qzL, 207, 64);
        move(copy, 35);
        move(copyL, 37);
    } else {
        // Two targets remain, side by side in the first row; the card keeps its height.
        hide({wx, wxL, wxf, wxfL, q, qL, qz, qzL});
        move(sina, 35);
        move(sinaL, 37);
        move(copy, 120, 12);
        move(copyL, 120, 64);
    }
}

// The tag is the only thing that tells the targets apart. Without a living delegate the tap has no
// effect.
void ShareViewController::clickPageBt(Button* sender) {
    if (!sender) return;
    if (auto d = delegate.lock()) d->shareWithType(sender->tag());
}

// A card 292 points wide centred at the bottom of the screen: the top part with the
// heading "分享到", then the body with two rows of three round icons and their captions
// (buttons at x 35, 120 and 207; button tops at y 12 and 96, caption tops 52 points
// lower).
static const bool shareNib = Nib::registerNib("ShareViewController", [](NibContext& nib) {
    const double screenW = Screen::width();
    const double cardW = 292, topH = 44, bodyH = 176, gap = 10;
    // 44 + 176 + 10 = 230 points high; the last 10 stay empty below the card.
    auto root = View::create({0, 0, screenW, topH + bodyH + gap});
    root->setAutoresizingMask(Autoresizing::FlexibleWidth);
    // On a screen 375 points wide this is (375 - 292) / 2 = 41.5.
    const double cardX = (screenW - cardW) / 2;
    // With both side margins flexible the card stays centred at a fixed width when the root is
    // resized.
    const unsigned centred = Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin;

    auto top = View::create({cardX, 0, cardW, topH});
    top->setBackgroundColor(Color::white());
    top->setAutoresizingMask(centred);
    auto heading = Label::make("分享到", shell_style::textFont(15));
    heading->setFrame({0, 0, cardW, topH});
    heading->setTextAlignment(TextAlignment::Center);
    heading->setTextColor(shell_style::titleColor());
    auto line = View::create({16, topH - 0.5, cardW - 32, 0.5});
    line->setBackgroundColor(shell_style::hairlineColor());
    top->addSubview(heading);
    top->addSubview(line);

    auto body = View::create({cardX, topH, cardW, bodyH});
    body->setBackgroundColor(Color::white());
    body->setAutoresizingMask(centred);

    struct Target {
        const char* button;
        const char* label;
        const char* caption;
        const char* image;
        int tag;
        double x, y;
    };
    // The tags must equal the ShareType values in the header, since the delegate gets them
    // unchanged. The positions are also the ones initView counts on: moving a column or row here
    // means changing its numbers there.
    const Target targets[] = {
        {"weixinBt", "weixinLabel", "朋友圈", "share_wxtimeline", 3001, 35, 12},
        {"weixinFriendBt", "weixinFriendLabel", "微信好友", "share_wx", 3002, 120, 12},
        {"sinaBt", "sinaLabel", "微博", "share_weibo", 3003, 207, 12},
        {"qqBt", "qqLabel", "QQ", "share_qq", 3004, 35, 96},
        {"qqZoneBt", "qqZoneLabel", "QQ空间", "share_qzone", 3005, 120, 96},
        {"mCopyBt", "mCopyLabel", "复制链接", "share_copy", 3006, 207, 96},
    };
    for (const auto& t : targets) {
        auto bt = Button::make(ButtonType::Custom, {t.x, t.y, 50, 50});
        bt->setImage(Image::named(t.image));
        bt->setTag(t.tag);
        // Captions of the first column start 2 points in; moved captions keep their width.
        auto caption = Label::make(t.caption, shell_style::textFont(11));
        // The second row's captions run from y 148 to 164, which leaves 12 points to the body's
        // bottom edge of 176.
        caption->setFrame({t.x == 35 ? 37 : t.x, t.y + 52, 50, 16});
        caption->setTextAlignment(TextAlignment::Center);
        caption->setTextColor(shell_style::secondaryTextColor());
        body->addSubview(bt);
        body->addSubview(caption);
        // These names must be known to setOutlet, or initView finds no view to hide or move.
        nib.outlet(t.button, bt);
        nib.outlet(t.label, caption);
        // The name has to match the one actionNamed compares with, to the last colon.
        nib.action(bt, ControlEvent::TouchUpInside, "clickPageBt:");
    }

    root->addSubview(top);
    root->addSubview(body);
    nib.outlet("view", root);
    nib.outlet("topView", top);
    nib.outlet("contentView", body);
    return std::vector<ObjectPtr>{root};
});
