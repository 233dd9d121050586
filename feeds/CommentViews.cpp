/*
 * Builds the comment page's header and row in code, lays them out and computes their heights. For
 * each view a registered nib builder creates the subviews and connects them by name, setOutlet
 * stores them in the fields, awakeFromNib adds styling and, in the header, the taps, and
 * layoutSubviews sets the frames. The height functions rest on the same margins and text widths as
 * layoutSubviews, so a change to one needs the same change in the other. Guards come in separately
 * through setGuardData, which rebuilds the strip. The header's taps end at its weakly held
 * delegate.
 */
#include <algorithm>
#include <cmath>

#include "UtilHelper/Other/QvUtil.h"
#include "feeds/CommentHeader.h"
#include "feeds/FeedSupport.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvUtil_Views.h"
#include "shell/util/UIView_Extension.h"

using namespace kit;

namespace {

// This is the sum of the header's layout for a one-line description: 58 above the text, 15 of
// text, a gap of 8, 20 for the comment count and 4 left below.
constexpr double kCommentHeaderBaseHeight = 105;
constexpr double kCommentHeaderDescTop = 58;
constexpr double kCommentHeaderStripWidth = 200;
// With 58 points, layoutSubviews gives the message 58 - 29 - 13 = 16 points, enough for the
// 14-point line that heightForComment takes as its base.
constexpr double kCommentRowBaseHeight = 58;
constexpr double kCommentRowMessageX = 45;

Color commentHeaderBorderColor() { return Color::rgb(218, 218, 237); }

}  // namespace

// ---- the header ----------------------------------------------------------------------------

std::shared_ptr<CommentHeader> CommentHeader::loadFromXib() { return kit::loadFromXib<CommentHeader>("CommentHeader"); }

// The chain stops at the first bindOutlet that returns true, and a name none of them takes goes on
// to the base class. The strings must equal those the nib builder passes to connect, otherwise the
// field stays null and the code below skips that view.
bool CommentHeader::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "logoIv", logoIv) || bindOutlet(name, o, "logoBt", logoBt) ||
           bindOutlet(name, o, "nameLabel", nameLabel) || bindOutlet(name, o, "vipIv", vipIv) ||
           bindOutlet(name, o, "videoDescLabel", videoDescLabel) ||
           bindOutlet(name, o, "commentCountLabel", commentCountLabel) || bindOutlet(name, o, "focusBt", focusBt) ||
           bindOutlet(name, o, "guardView", guardView) || bindOutlet(name, o, "noticeLabel", noticeLabel) ||
           View::setOutlet(name, o);
}

void CommentHeader::awakeFromNib() {
    View::awakeFromNib();
    // The tap closures are held by subviews that this header owns, so a strong pointer in them
    // would form a cycle and keep the header alive for good.
    std::weak_ptr<CommentHeader> weak = self<CommentHeader>();
    if (focusBt) {
        focusBt->setBackgroundColor(shell_style::accentColor());
        focusBt->layer().cornerRadius = 5;
    }
    if (logoIv) {
        // The 20 is half of the avatar's 40-point side set in layoutSubviews; change the two
        // together to keep it round.
        QvUtil_Views::setHeadViewShadow(logoIv, std::nullopt, 20, 1, commentHeaderBorderColor());
        logoIv->setClipsToBounds(true);
        logoIv->setUserInteractionEnabled(true);
        logoIv->addGestureRecognizer(TapGestureRecognizer::make([weak](GestureRecognizer&) {
            if (auto me = weak.lock()) me->clickAuthorImage();
        }));
    }
    // The button lies over the avatar and takes its touches: it opens the same page.
    if (logoBt) {
        logoBt->addAction(
            [weak](Control&) {
                if (auto me = weak.lock()) me->clickAuthorImage();
            },
            ControlEvent::TouchUpInside);
    }
    // updatePageView indexes this list by guard position, so it must be filled before guards are
    // drawn and hold a title for every slot.
    guardTitleList = {"至尊守护", "金牌守护", "银牌守护"};
    if (noticeLabel) {
        noticeLabel->setUserInteractionEnabled(true);
        noticeLabel->addGestureRecognizer(TapGestureRecognizer::make([weak](GestureRecognizer&) {
            if (auto me = weak.lock()) me->showGiftView();
        }));
    }
}

// Clears the strip and draws it anew, so repeated calls don't stack pictures. On an empty list the
// early return keeps what is drawn, be it earlier guards or the notice.
void CommentHeader::setGuardData(const std::vector<std::shared_ptr<Guard>>& guards) {
    if (guards.empty() || !guardView) return;
    // The list is copied first, because removing a view changes the strip's own list of subviews.
    // The notice stays in the strip and is hidden instead of removed.
    const std::vector<ViewPtr> shown = guardView->subviews();
    for (const auto& v : shown)
        if (v != noticeLabel) v->removeFromSuperview();
    if (noticeLabel) noticeLabel->setHidden(true);
    updatePageView(int(std::min<size_t>(guards.size(), 3)), guards);
}

// Adds views without removing earlier ones, so the strip has to be cleared first, as setGuardData
// does. `slots` may be 3 at most, the number of titles, and the guards drawn must not be null.
void CommentHeader::updatePageView(int slots, const std::vector<std::shared_ptr<Guard>>& guards) {
    if (!guardView) return;
    if (noticeLabel) noticeLabel->setHidden(true);
    // The spacing follows the strip's current width, so layoutSubviews should have sized it
    // before. At 200 points, s = trunc(80 / 3) = 26 and step = 56: the 120 taken off are three
    // guards and the "more" picture at 30 points each.
    const double w = guardView->width();
    const double s = std::trunc((w - 120) / 3);
    const double step = s + 30;
    // Fewer guards start further right, so the last one always stands beside the "more" picture.
    // With step 56, three guards stand at 0, 56 and 112, two at 56 and 112, and one at 112. The
    // start is worked out from the number asked for, before that number is cut to the guards
    // present.
    const double firstX = step * (3 - slots);
    slots = std::min<int>(slots, int(guards.size()));
    for (int i = 0; i < slots; ++i) {
        const Guard& guard = *guards[size_t(i)];
        const double x = firstX + i * step;
        auto avatar = ImageView::make(Image::named("avatar"));
        avatar->setFrame({x, 0, 30, 30});
        avatar->layer().cornerRadius = 15;
        avatar->setClipsToBounds(true);
        avatar->setContentMode(ContentMode::ScaleAspectFill);
        // The stock picture is already in place, so a guard without a usable address simply keeps
        // it and no load is started.
        const std::string address = shell_text::webAddress(guard.avatar);
        if (!address.empty()) setImageWithURL(avatar, address, Image::named("avatar"));
        // Medal pictures are numbered from 1 while the guards count from 0. The medal and the VIP
        // mark below it share the right-hand 10 points of the 30-point avatar.
        auto medal = ImageView::make(Image::named("video_guard_" + std::to_string(i + 1)));
        medal->setFrame({x + 20, 0, 10, 20});
        medal->setContentMode(ContentMode::Top);
        auto vip = ImageView::make(Image::named("vip"));
        vip->setFrame({x + 20, 20, 10, 10});
        vip->setHidden(guard.is_vip.value_or("") != "1");
        auto title = Label::make(guardTitleList[size_t(i)], shell_style::textFont(9));
        // Five points wider than the avatar on either side, so the centred title has the avatar's
        // middle, x + 15, as its own.
        title->setFrame({x - 5, 30, 40, 20});
        title->setTextAlignment(TextAlignment::Center);
        title->setTextColor(shell_style::secondaryTextColor());
        for (const ViewPtr& v : std::vector<ViewPtr>{avatar, medal, vip, title}) guardView->addSubview(v);
    }
    auto more = ImageView::make(Image::named("video_guard_more_n"));
    more->setFrame({3 * step, 0, 30, 30});
    guardView->addSubview(more);
    // The clear button is added last and so lies over the pictures, which makes the guards and the
    // "more" picture one single tap target. It goes away with them at the next setGuardData.
    auto cover = Button::make();
    cover->setFrame({0, 0, 300, 43});
    cover->setBackgroundColor(Color::clear());
    std::weak_ptr<CommentHeader> weak = self<CommentHeader>();
    cover->addAction(
        [weak](Control&) {
            if (auto me = weak.lock()) me->clickUserImage();
        },
        ControlEvent::TouchUpInside);
    guardView->addSubview(cover);
}

void CommentHeader::showGiftView() {
    if (auto d = delegate.lock()) d->showVideoGiftView();
}

void CommentHeader::clickAuthorImage() {
    if (auto d = delegate.lock()) d->redirectAuthorUserCenter();
}

void CommentHeader::clickUserImage() {
    if (auto d = delegate.lock()) d->redirectToUserCenter("");
}

// Measures at the label's present width, which layoutSubviews sets to the header's width less 20,
// so the result fits the layout once that has run. A text 45 points high gives 45 - 15 + 105 =
// 135; the count label then ends at 58 + 45 + 8 + 20 = 131, with the same 4 points below as for
// one line.
double CommentHeader::heightForDescription() {
    if (!videoDescLabel) return kCommentHeaderBaseHeight;
    const double d = UILabel_StringFrame::boundingRectWithSize(*videoDescLabel, {videoDescLabel->width(), 0}).height;
    return d <= 15 ? kCommentHeaderBaseHeight : d - 15 + kCommentHeaderBaseHeight;
}

// The author's row at the top (avatar, name with the VIP mark, follow button), the
// guard strip at its right, the description under them and the comment count last.
void CommentHeader::layoutSubviews() {
    View::layoutSubviews();
    const double W = width();
    if (logoIv) logoIv->setFrame({10, 9, 40, 40});
    if (logoBt) logoBt->setFrame({10, 9, 40, 40});
    if (vipIv) vipIv->setFrame({38, 37, 13, 13});
    // At a width of 320 the strip starts at 114, and the name gets 114 - 62 = 52 points, from 58
    // to 110, which leaves a gap of 4. The max keeps the name's width from going negative on a
    // narrow header.
    const double stripX = W - kCommentHeaderStripWidth - 6;
    if (nameLabel) nameLabel->setFrame({58, 8, std::max(0.0, stripX - 62), 20});
    if (focusBt) focusBt->setFrame({58, 31, 52, 22});
    if (guardView) guardView->setFrame({stripX, 6, kCommentHeaderStripWidth, 50});
    if (noticeLabel && guardView) noticeLabel->setFrame({0, 5, guardView->width(), 30});
    double descHeight = 15;
    if (videoDescLabel) {
        // The floor of 15 keeps the count label in its place when the description is empty, and
        // matches the one-line case of heightForDescription.
        descHeight = std::max(15.0, UILabel_StringFrame::boundingRectWithSize(*videoDescLabel, {W - 20, 0}).height);
        videoDescLabel->setFrame({10, kCommentHeaderDescTop, W - 20, descHeight});
    }
    if (commentCountLabel) commentCountLabel->setFrame({10, kCommentHeaderDescTop + descHeight + 8, W - 20, 20});
}

// The variable exists for its initializer, which registers the builder during static
// initialization. Apart from the hairline the subviews get no frame here; layoutSubviews places
// them.
static const bool commentHeaderNib = Nib::registerNib("CommentHeader", [](NibContext& nib) {
    const double w = Screen::width();
    auto header = View::create<CommentHeader>({0, 0, w, kCommentHeaderBaseHeight});
    header->setBackgroundColor(Color::white());
    auto logo = ImageView::make(Image::named("avatar"));
    logo->setContentMode(ContentMode::ScaleAspectFill);
    auto logoButton = Button::make();  // clear, over the avatar
    logoButton->setBackgroundColor(Color::clear());
    auto vip = ImageView::make(Image::named("vip"));
    auto name = Label::make("", shell_style::textFont(15));
    name->setTextColor(shell_style::titleColor());
    auto follow = Button::make();
    follow->setTitle("关注");
    follow->setTitleColor(Color::white());
    follow->titleLabel()->setFont(shell_style::textFont(12));
    auto strip = View::create();
    auto notice = Label::make("送礼物,成为TA的守护", shell_style::textFont(12));
    notice->setTextColor(shell_style::accentColor());
    notice->setTextAlignment(TextAlignment::Right);
    strip->addSubview(notice);
    auto desc = Label::make("", shell_style::textFont(13));
    desc->setTextColor(shell_style::titleColor());
    // Zero means no line limit; with a limit the label would not fill the extra height that
    // heightForDescription allows.
    desc->setNumberOfLines(0);
    auto count = Label::make("", shell_style::textFont(12));
    count->setTextColor(shell_style::secondaryTextColor());
    auto line = View::create({0, kCommentHeaderBaseHeight - 0.5, w, 0.5});
    line->setBackgroundColor(shell_style::hairlineColor());
    // The flexible top margin keeps the hairline on the bottom edge when a long description makes
    // the header taller than its base height.
    line->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    // Order is depth: the button must come after the avatar to receive its touches, and the VIP
    // mark after both to show on the avatar's lower right corner.
    for (const ViewPtr& v : std::vector<ViewPtr>{logo, logoButton, vip, name, follow, strip, desc, count, line})
        header->addSubview(v);
    nib.connect(header, "logoIv", logo);
    nib.connect(header, "logoBt", logoButton);
    nib.connect(header, "nameLabel", name);
    nib.connect(header, "vipIv", vip);
    nib.connect(header, "videoDescLabel", desc);
    nib.connect(header, "commentCountLabel", count);
    nib.connect(header, "focusBt", follow);
    nib.connect(header, "guardView", strip);
    nib.connect(header, "noticeLabel", notice);
    return std::vector<ObjectPtr>{header};
});

// ---- the comment row -----------------------------------------------------------------------

bool CommentTableViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "logoIv", logoIv) || bindOutlet(name, o, "nameLabel", nameLabel) ||
           bindOutlet(name, o, "timeLabel", timeLabel) || bindOutlet(name, o, "messageLabel", messageLabel) ||
           bindOutlet(name, o, "videoCommentBt", videoCommentBt) || TableViewCell::setOutlet(name, o);
}

void CommentTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (logoIv) {
        QvUtil_Views::setHeadViewShadow(logoIv, std::nullopt, 15, 1, commentHeaderBorderColor());
        logoIv->setClipsToBounds(true);
    }
}

// Shared by the nib's message label and heightForComment, so that the height is measured in the
// font the row draws with.
static Font commentMessageFont() { return shell_style::textFont(13); }

// Works on a temporary label, so a row's height can be known before any cell exists. The 50 points
// off the width are those layoutSubviews takes off the message label. A text 42 points high gives
// 42 - 14 + 58 = 86, and the layout then leaves the message 86 - 42 = 44 points.
double CommentTableViewCell::heightForComment(const std::string& text) {
    auto label = Label::make(shell_text::trimmed(text), commentMessageFont());
    label->setNumberOfLines(0);
    const double m = UILabel_StringFrame::boundingRectWithSize(*label, {Screen::width() - 50, 0}).height;
    return m <= 14 ? kCommentRowBaseHeight : m - 14 + kCommentRowBaseHeight;
}

std::string CommentTableViewCell::timeText(const std::optional<std::string>& commentTime) {
    int64_t seconds = 0;
    if (commentTime) {
        try {
            // Reading as a double accepts a fraction and cuts it off: "1500000000.7" becomes
            // 1500000000. Text that doesn't start with a number makes stod throw, and the row then
            // shows the time for 0 instead of failing.
            seconds = int64_t(std::stod(*commentTime));
        } catch (...) {
            seconds = 0;
        }
    }
    return QvUtil::formatLongDate(seconds, "MM-dd HH:mm");
}

// The avatar at the left, name and time on top, the text under them, the row's action
// button at the right end of the name row.
void CommentTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const double W = width(), H = height();
    if (logoIv) logoIv->setFrame({8, 10, 30, 30});
    // The 150 points kept free at the right hold the time and the button. At a width of 320 the
    // name runs from 45 to 170, the time from 170 to 270 and the button from 274 to 318.
    if (nameLabel) nameLabel->setFrame({kCommentRowMessageX, 8, std::max(0.0, W - kCommentRowMessageX - 150), 18});
    if (timeLabel) timeLabel->setFrame({W - 150, 8, 100, 18});
    if (videoCommentBt) videoCommentBt->setFrame({W - 46, 0, 44, 32});
    if (messageLabel) messageLabel->setFrame({kCommentRowMessageX, 29, W - 50, std::max(14.0, H - 29 - 13)});
}

static const bool commentCellNib = Nib::registerNib("CommentTableViewCell", [](NibContext& nib) {
    const double w = Screen::width();
    auto cell = View::create<CommentTableViewCell>({0, 0, w, kCommentRowBaseHeight});
    cell->setBackgroundColor(Color::white());
    cell->selectionStyle = TableViewCellSelectionStyle::Gray;
    auto logo = ImageView::make(Image::named("avatar"));
    logo->setContentMode(ContentMode::ScaleAspectFill);
    auto name = Label::make("", shell_style::textFont(13));
    name->setTextColor(shell_style::accentColor());
    auto time = Label::make("", shell_style::textFont(11));
    time->setTextColor(shell_style::secondaryTextColor());
    time->setTextAlignment(TextAlignment::Right);
    auto message = Label::make("", commentMessageFont());
    message->setTextColor(shell_style::titleColor());
    message->setNumberOfLines(0);
    auto action = Button::make();
    action->setImage(Image::named("video_comment_more"));
    // Subviews go into the content view, not the cell itself, as is usual for table cells;
    // layoutSubviews nevertheless computes their frames from the cell's own width and height.
    for (const ViewPtr& v : std::vector<ViewPtr>{logo, name, time, message, action}) cell->contentView()->addSubview(v);
    nib.connect(cell, "logoIv", logo);
    nib.connect(cell, "nameLabel", name);
    nib.connect(cell, "timeLabel", time);
    nib.connect(cell, "messageLabel", message);
    nib.connect(cell, "videoCommentBt", action);
    return std::vector<ObjectPtr>{cell};
});
