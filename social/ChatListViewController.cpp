/*
 * Runs a one-to-one chat on top of the local message store. Two nibs build mirrored bubble cells
 * whose shared base measures the text for both the row height and the layout. The screen keeps
 * messageArray as the stretch of the conversation from offset nextCursor to the newest row, so
 * paging back and clearing must change both together. A sent row is shown at once and gets its
 * final state from the send's callback, matched by row id. Notifications reload the rows, refresh
 * the partner and move the input bar through bottomConstraint, which the layout pass reads.
 */
#include "social/ChatListViewController.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "UtilHelper/Other/QvUtil.h"
#include "core/requests/FollowUserReq.h"
#include "core/store/QvChatUserService.h"
#include "core/store/QvDBMessageService.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toast.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Openers.h"
#include "shell/base/Palette.h"
#include "shell/base/ShellStyle.h"
#include "social/QvMessageBadge.h"
#include "social/QvMessageSend.h"
#include "social/QvMessageService.h"
#include "shell/util/QvMessageUi.h"

using namespace kit;

KIT_REGISTER_CLASS(ChatListViewController);

namespace {

// Used by the nib's first frames and again by viewDidLayoutSubviews, so the bar keeps one height
// in both.
constexpr double kChatListInputHeight = 50;
// The least height of a row, the table's estimate, and the height the cell nibs are built with.
constexpr double kChatListRowHeight = 69;
// Text heights up to these fit the plain row: the own bubble sits lower than the
// partner's, which has the room of the avatar column beside it.
constexpr double kChatListOwnTextLimit = 31;
// With the bubble's top and padding from layoutSubviews, an own text of 31 ends at 20 + 31 + 14 =
// 65 and a partner's of 52 at 3 + 52 + 12 = 67, both inside 69. Change those paddings and these
// limits together.
constexpr double kChatListPartnerTextLimit = 52;
constexpr double kChatListAvatar = 40;

// Asked anew for each store call; with no user id it gives an empty string rather than failing.
std::string chatListUserId() { return QvCurrentUserInfo::getQvUserId().value_or(""); }

}  // namespace

// ---- cells ------------------------------------------------------------------------------

bool ChatBubbleCell::setOutlet(std::string_view name, const ObjectPtr& object) {
    // The names are tried in turn and the chain stops at the first that binds; a name none of them
    // takes goes on to the base cell.
    return bindOutlet(name, object, "logoIv", logoIv) || bindOutlet(name, object, "contentBgBt", contentBgBt) ||
           bindOutlet(name, object, "contentLabel", contentLabel) || bindOutlet(name, object, "timeLabel", timeLabel) ||
           bindOutlet(name, object, "vipIv", vipIv) || bindOutlet(name, object, "stateLabel", stateLabel) ||
           TableViewCell::setOutlet(name, object);
}

// Styling that does not depend on the message is set once per cell here, so setMessage need not
// repeat it when a cell is reused. The clipping is what makes the corner radius cut the image.
void ChatBubbleCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (contentBgBt) {
        contentBgBt->layer().cornerRadius = 8;
        contentBgBt->setClipsToBounds(true);
    }
    if (logoIv) {
        logoIv->layer().cornerRadius = kChatListAvatar / 2;
        logoIv->layer().borderWidth = 1;
        logoIv->layer().borderColor = Color::white();
        logoIv->setClipsToBounds(true);
    }
}

// The badge overlaps the avatar's lower right corner, so it has to be the front view to be seen
// there.
void ChatListLeftTableViewCell::awakeFromNib() {
    ChatBubbleCell::awakeFromNib();
    if (vipIv && vipIv->superview()) vipIv->superview()->bringSubviewToFront(vipIv);
}

// Only the part of the text above the limit adds height: a text 62 points tall gives 69 + 31 = 100
// for an own message and 69 + 10 = 79 for the partner's. The width less 120 must match the one in
// layoutSubviews, or the text would wrap differently from what the row was sized for.
double ChatBubbleCell::heightForText(const std::string& text, bool own) {
    const double limit = own ? kChatListOwnTextLimit : kChatListPartnerTextLimit;
    const double textHeight = measureText(text, textFont(), Screen::width() - 120).height;
    return textHeight <= limit ? kChatListRowHeight : kChatListRowHeight + (textHeight - limit);
}

void ChatBubbleCell::setMessage(const DBMessage& message) {
    if (contentLabel) contentLabel->setText(message.content.value_or(""));
    if (timeLabel) timeLabel->setText(QvUtil::formatLongDate(message.sendTime, "MM-dd HH:mm"));
    // Only the own cell has this label. Text and colour are both set for each message, because a
    // reused cell may still show the red "发送失败" of another row; a state that is neither failed nor
    // sending leaves it blank.
    if (stateLabel) {
        const bool failed = message.sendState == MessageSendStateFailed;
        stateLabel->setText(failed ? "发送失败" : message.sendState == MessageSendStateSending ? "发送中" : "");
        stateLabel->setTextColor(failed ? palette::alertRed : shell_style::secondaryTextColor());
    }
    // The bubble's frame follows from the text, so new text needs a new layout even when the
    // cell's size stays the same.
    setNeedsLayout();
}

// Own messages: the time over the bubble, which stands left of the avatar at the right.
// The partner's: the bubble from the top of the row beside the avatar and the time right
// of the bubble at its foot (on two lines where one does not fit), so that a text of up
// to 52 points fits the plain row.
void ChatBubbleCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const double w = bounds().width();
    const bool own = isOwn();
    const std::string text = contentLabel ? contentLabel->text() : "";
    Size textSize = measureText(text, textFont(), w - 120);
    // Rounded up so that a fraction lost in the label's frame cannot force another line. The
    // minimum of 10 by 16 keeps a bubble visible for an empty text.
    textSize.width = std::ceil(std::max(textSize.width, 10.0));
    textSize.height = std::ceil(std::max(textSize.height, 16.0));
    const double padX = own ? 10 : 8, padY = own ? 7 : 6;
    const double bubbleW = textSize.width + 2 * padX, bubbleH = std::max(textSize.height + 2 * padY, 36.0);
    const double avatarX = own ? w - 10 - kChatListAvatar : 10, avatarY = own ? 8 : 3;
    // The own bubble grows leftwards from the avatar. With w = 375 and a text 100 wide, the avatar
    // starts at 325, the bubble is 120 wide and starts at 325 - 10 - 120 = 195. The partner's
    // always starts at 60.
    const double bubbleX = own ? avatarX - 10 - bubbleW : 10 + kChatListAvatar + 10, bubbleY = own ? 20 : 3;
    if (logoIv) logoIv->setFrame({avatarX, avatarY, kChatListAvatar, kChatListAvatar});
    // Puts the 14-point badge flush with the avatar's lower right corner.
    if (vipIv) vipIv->setFrame({avatarX + kChatListAvatar - 14, avatarY + kChatListAvatar - 14, 14, 14});
    if (timeLabel) {
        if (own) {
            timeLabel->setNumberOfLines(1);
            timeLabel->setFrame({60, 2, w - 120, 16});
            timeLabel->setTextAlignment(TextAlignment::Right);
        } else {
            // The room left of the row's right edge after the bubble. At w = 375 the widest
            // partner bubble is 255 + 16 = 271, so x is 337 and 34 points remain, which is why two
            // lines are allowed. The floor of 0 keeps the width from going negative.
            const double x = bubbleX + bubbleW + 6, room = std::max(0.0, w - 4 - x);
            timeLabel->setNumberOfLines(2);
            timeLabel->setTextAlignment(TextAlignment::Left);
            // Line count and text are already set at this point, and the fitted size depends on
            // both.
            const Size fit = timeLabel->sizeThatFits({room, 40});
            const double tw = std::min(room, std::ceil(fit.width)), th = std::ceil(fit.height);
            // Measured up from the bubble's bottom edge, so one line or two end level with the
            // bubble.
            timeLabel->setFrame({x, bubbleY + bubbleH - th, tw, th});
        }
    }
    if (contentBgBt) contentBgBt->setFrame({bubbleX, bubbleY, bubbleW, bubbleH});
    if (contentLabel)
        contentLabel->setFrame(
            {bubbleX + padX, bubbleY + (bubbleH - textSize.height) / 2, textSize.width, textSize.height});
    // 52 points wide and starting 58 left of the bubble, which leaves a gap of 6; the
    // right-aligned text stays next to the bubble.
    if (stateLabel) stateLabel->setFrame({bubbleX - 58, bubbleY + (bubbleH - 16) / 2, 52, 16});
}

// Avatar, bubble, text and time; the own cell also shows the send state left of its bubble.
static std::vector<ObjectPtr> chatListBuildCell(NibContext& nib, const std::shared_ptr<ChatBubbleCell>& cell,
                                                bool own) {
    // Both cell nibs come through here; `own` picks the colours and whether a state label exists.
    // The views get no frames, since layoutSubviews places them from the message text.
    cell->setBackgroundColor(Color::clear());
    cell->selectionStyle = TableViewCellSelectionStyle::None;
    auto content = cell->contentView();
    auto logo = ImageView::make(Image::named("avatar"));
    logo->setContentMode(ContentMode::ScaleAspectFill);
    auto bubble = Button::make(ButtonType::Custom);
    bubble->setBackgroundColor(own ? palette::accentDeep : Color::white());
    // The button serves only as a coloured background and must not take touches meant for the row.
    bubble->setUserInteractionEnabled(false);
    auto text = Label::make("", ChatBubbleCell::textFont());
    text->setNumberOfLines(0);
    text->setTextColor(own ? Color::white() : shell_style::titleColor());
    auto time = Label::make("", shell_style::textFont(10));
    time->setTextColor(shell_style::secondaryTextColor());
    auto vip = ImageView::make(Image::named("qv_vip_badge"));
    vip->setHidden(true);  // the chat does not show it
    // The order is the stacking order: the text has to come after the bubble to be drawn over it,
    // and the badge after the avatar.
    for (const ViewPtr& v : std::vector<ViewPtr>{time, bubble, text, logo, vip}) content->addSubview(v);
    nib.connect(cell, "logoIv", logo);
    nib.connect(cell, "contentBgBt", bubble);
    nib.connect(cell, "contentLabel", text);
    nib.connect(cell, "timeLabel", time);
    nib.connect(cell, "vipIv", vip);
    // The partner's cell leaves stateLabel null, which setMessage and layoutSubviews check for.
    if (own) {
        auto state = Label::make("", shell_style::textFont(10));
        state->setTextAlignment(TextAlignment::Right);
        content->addSubview(state);
        nib.connect(cell, "stateLabel", state);
    }
    return {cell};
}

// The bool exists only so that its initializer registers the nib at start-up. The name must equal
// the one given to the table in viewDidLoad; the builder itself runs when a cell is loaded.
static const bool chatListRightCellNib = Nib::registerNib("ChatListRightTableViewCell", [](NibContext& nib) {
    return chatListBuildCell(nib, View::create<ChatListRightTableViewCell>({0, 0, Screen::width(), kChatListRowHeight}),
                             true);
});

// Same builder with `own` false; the cell class must agree with that flag, as its isOwn() decides
// the layout while the flag decides the colours.
static const bool chatListLeftCellNib = Nib::registerNib("ChatListLeftTableViewCell", [](NibContext& nib) {
    return chatListBuildCell(nib, View::create<ChatListLeftTableViewCell>({0, 0, Screen::width(), kChatListRowHeight}),
                             false);
});

// The conversation under the top bar and the input bar at the bottom: a rounded text
// field and the send button.
static const bool chatListNib = Nib::registerNib("ChatListViewController", [](NibContext& nib) {
    // These frames are a starting point. Once the view is laid out, viewDidLayoutSubviews sets the
    // table and the bar anew from the real view size.
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    auto table = TableView::make({0, 66, w, h - 66 - kChatListInputHeight});
    table->setBackgroundColor(Color::clear());
    table->separatorStyle = TableViewCellSeparatorStyle::None;
    auto bar = View::create({0, h - kChatListInputHeight, w, kChatListInputHeight});
    bar->setBackgroundColor(Color::white());
    auto line = View::create({0, 0, w, 0.5});
    line->setBackgroundColor(shell_style::hairlineColor());
    bar->addSubview(line);
    // At a width of 375 the field spans 10 to 295 and the button 303 to 365, leaving 8 points
    // between them and 10 at the edge.
    auto field = TextField::make({10, 8, w - 90, 34});
    field->font = Font::system(15);
    field->borderStyle = TextBorderStyle::RoundedRect;
    field->returnKey = ReturnKeyType::Send;
    field->placeholder = "说点什么吧";
    auto send = Button::make(ButtonType::Custom, {w - 72, 8, 62, 34});
    send->setTitle("发送");
    send->titleLabel()->setFont(Font::system(15));
    send->setTitleColor(Color::white());
    send->setBackgroundColor(shell_style::accentColor());
    send->layer().cornerRadius = 4;
    bar->addSubview(field);
    bar->addSubview(send);
    root->addSubview(table);
    root->addSubview(bar);
    nib.outlet("messageTableView", table);
    nib.outlet("inputBar", bar);
    nib.outlet("contentTf", field);
    nib.outlet("sendBt", send);
    // Serves as the store for the bar's lift: keyboardWillChange writes its constant and
    // viewDidLayoutSubviews subtracts it from the bar's position.
    nib.outlet("bottomConstraint", Constraint::make(0, root, "bottomConstraint"));
    return std::vector<ObjectPtr>{root};
});

// ---- the screen --------------------------------------------------------------------------

std::shared_ptr<ChatListViewController> ChatListViewController::me() {
    return self<ChatListViewController>();
}

bool ChatListViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "messageTableView", messageTableView) ||
           bindOutlet(name, object, "inputBar", inputBar) || bindOutlet(name, object, "contentTf", contentTf) ||
           bindOutlet(name, object, "sendBt", sendBt) || bindOutlet(name, object, "bottomConstraint", bottomConstraint) ||
           BaseViewController::setOutlet(name, object);
}

// The fields and nicknameGiven_ must be set before the lookup, which searches by targetUserId and
// replaces the name only when none was given. Nothing is on screen yet, hence `false`.
void ChatListViewController::initWithNickname(const std::optional<std::string>& nickname,
                                              const std::string& userId, int32_t type) {
    initWithNibName("ChatListViewController");
    targetUserId = userId;
    pmType = type;
    targetNickname = nickname.value_or("");
    nicknameGiven_ = !kit::isMissing(nickname);
    lookUpPartner(false);
}

// May come before or after the view is loaded; only in the latter case are there rows to refresh.
void ChatListViewController::setKnownAvatar(const std::optional<std::string>& avatar) {
    knownAvatar_ = avatar;
    lookUpPartner(isViewLoaded());
}

// The store's avatar wins over the known one, and a given nickname wins over the store's name. Old
// values are kept for comparison, so the title and the rows are redrawn only on a real change;
// without `show` the new values wait for viewDidLoad to use them.
void ChatListViewController::lookUpPartner(bool show) {
    auto partner = QvChatUserService::sharedInstance()->getUserInfoByUserId(targetUserId);
    const std::optional<std::string> before = targetUserAvatar;
    targetUserAvatar = partner && !kit::isMissing(partner->targetUserImage) ? partner->targetUserImage : knownAvatar_;
    const std::string title = targetNickname;
    if (partner && !nicknameGiven_) targetNickname = partner->targetUserName.value_or("");
    if (!show) return;
    if (targetNickname != title) {
        // The local `title` hides the member, so `this` is needed here.
        this->title = targetNickname;
        if (auto head = headView(); head && head->titleLabel.lock()) head->titleLabel.lock()->setText(targetNickname);
    }
    if (targetUserAvatar != before && messageTableView) messageTableView->reloadData();
}

void ChatListViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    title = targetNickname;
    setCustomViewWithTitle(targetNickname, std::nullopt, Image::named("message_more"), nullptr,
                           Action(&ChatListViewController::popOperateActionSheet), true);
    auto screen = me();
    if (messageTableView) {
        messageTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
        messageTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
        messageTableView->setEstimatedRowHeight(kChatListRowHeight);
        messageTableView->setPinsToBottom(true);
        messageTableView->registerNib("ChatListRightTableViewCell", "ChatListRightTableViewCell");
        messageTableView->registerNib("ChatListLeftTableViewCell", "ChatListLeftTableViewCell");
    }
    if (sendBt) sendBt->addTarget(screen, &ChatListViewController::clickSendMessageBt, ControlEvent::TouchUpInside);
    if (contentTf) {
        std::weak_ptr<ChatListViewController> weak = screen;
        // The keyboard's send key takes the same path as the button. The action is stored in a
        // field the screen itself owns, so a strong capture would form a cycle and keep the screen
        // alive.
        contentTf->addAction([weak](Control&) {
            if (auto s = weak.lock()) s->clickSendMessageBt(nullptr);
        }, ControlEvent::EditingDidEndOnExit);
    }

    // The newest page of the conversation.
    const int64_t total = int64_t(
        QvDBMessageService::sharedInstance()->getMessageCount(chatListUserId(), targetUserId, pmType));
    // Offsets count from the oldest message: with 250 stored, the cursor is 150 and rows 150 to
    // 249 are shown; with 40 it is 0. It must be set before loadOldMessageList, which reads from
    // it.
    nextCursor = std::max<int64_t>(0, total - kPageSize);
    loadOldMessageList();

    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<ChatListViewController> weak = screen;
    // Reading from the unchanged cursor picks up the new message and keeps any older pages already
    // pulled in.
    center.addObserver(screen, QVPNewPrivateMessageNotificaton, [weak](const Notification&) {
        if (auto s = weak.lock()) s->loadOldMessageList();
    });
    // The partner's profile usually comes in after the message that brought the partner.
    center.addObserver(screen, QvChatUserDidChangeNotification, [weak](const Notification& n) {
        auto s = weak.lock();
        // The notification may concern another partner, so the id is compared before looking
        // anything up.
        if (s && kit::jsonText(n.userInfo(), "targetUserId") == s->targetUserId) s->lookUpPartner(true);
    });
    center.addObserver(screen, UIKeyboardWillShowNotification, [weak](const Notification& n) {
        if (auto s = weak.lock()) s->keyboardWillChange(n.userInfo(), true);
    });
    center.addObserver(screen, UIKeyboardWillHideNotification, [weak](const Notification& n) {
        if (auto s = weak.lock()) s->keyboardWillChange(n.userInfo(), false);
    });
    // Scrolls only once the keyboard is fully up, when the table has its reduced height and the
    // last row's place is final.
    center.addObserver(screen, UIKeyboardDidShowNotification, [weak](const Notification&) {
        if (auto s = weak.lock()) s->scrollToBottom(true);
    });
}

void ChatListViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}

void ChatListViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    // The handle keeps the fast rate for as long as it is held; the check avoids taking a second
    // one if the screen appears again without having disappeared.
    if (!fastPolling_) fastPolling_ = QvMessageService::sharedInstance()->keepFast();
}

void ChatListViewController::viewDidDisappear(bool animated) {
    BaseViewController::viewDidDisappear(animated);
    // Dropping the handle gives the fast rate back, so a chat covered by another page does not
    // keep it.
    fastPolling_.reset();
}

void ChatListViewController::viewDidLayoutSubviews() {
    BaseViewController::viewDidLayoutSubviews();
    auto v = viewIfLoaded();
    if (!v || !inputBar || !messageTableView) return;
    const double lift = bottomConstraint ? bottomConstraint->constant() : 0;
    // In a view 667 tall with a lift of 258 the bar starts at 667 - 50 - 258 = 359, and the table
    // ends there. On a very short view the table's height stops at 0.
    const double barY = v->height() - kChatListInputHeight - lift;
    inputBar->setFrame({0, barY, v->width(), kChatListInputHeight});
    const double top = HeadView::kHeight;
    messageTableView->setFrame({0, top, v->width(), std::max(0.0, barY - top)});
}

// Showing takes the height from the keyboard's end frame; hiding, or a notification without that
// frame, leaves 0 and brings the bar back down. The duration falls back to 0.25 s.
void ChatListViewController::keyboardWillChange(const nlohmann::json& info, bool showing) {
    if (!bottomConstraint) return;
    double height = 0;
    if (showing) {
        if (const auto* end = kit::member(info, UIKeyboardFrameEndUserInfoKey)) height = kit::jsonDouble(*end, "height");
    }
    const double duration = kit::jsonDouble(info, UIKeyboardAnimationDurationUserInfoKey, 0.25);
    std::weak_ptr<ChatListViewController> weak = me();
    ViewAnimation::animate(duration, [weak, height] {
        auto s = weak.lock();
        if (!s || !s->bottomConstraint) return;
        s->bottomConstraint->setConstant(height);
        // Laying out inside the block is what makes the bar and table move with the keyboard
        // instead of jumping.
        if (auto v = s->viewIfLoaded()) v->layoutIfNeeded();
    });
}

void ChatListViewController::loadOldMessageList() {
    // The limit is the largest possible number, so the result runs to the newest row however many
    // have arrived. The row objects are replaced, so a send in progress may hold one that is no
    // longer in the array.
    messageArray = QvDBMessageService::sharedInstance()->getMessageList(
        chatListUserId(), targetUserId, pmType, std::numeric_limits<uint64_t>::max(), nextCursor);
    QvMessageBadge::changed();  // the conversation is read now
    if (!messageTableView) return;
    messageTableView->reloadData();
    scrollToBottom(true);
}

void ChatListViewController::loadEarlierMessages() {
    // A cursor of 0 means the oldest message is already loaded. The flag stops a scroll event
    // raised during the insertion from starting another page.
    if (nextCursor <= 0 || loadingEarlier_ || !messageTableView) return;
    loadingEarlier_ = true;
    // From a cursor of 150 this reads 100 rows at offset 50, and the next time 50 rows at offset
    // 0. Asking for the difference, not a full page, keeps the last read from repeating rows
    // already shown.
    const int64_t from = std::max<int64_t>(0, nextCursor - kPageSize);
    auto older = QvDBMessageService::sharedInstance()->getMessageList(chatListUserId(), targetUserId, pmType,
                                                                      uint64_t(nextCursor - from), from);
    nextCursor = from;
    if (!older.empty()) {
        // The array has to grow before the table is told, because the table takes its row count
        // from it.
        messageArray.insert(messageArray.begin(), older.begin(), older.end());
        std::vector<IndexPath> rows;
        for (int i = 0; i < int(older.size()); ++i) rows.push_back({0, i});
        // The rows on screen stay where they are; the older ones lie above them.
        messageTableView->insertRows(rows);
    }
    loadingEarlier_ = false;
}

void ChatListViewController::scrollToBottom(bool animated) {
    if (messageArray.empty() || !messageTableView) return;
    messageTableView->scrollToRow({0, int(messageArray.size()) - 1}, TableViewScrollPosition::Bottom, animated);
}

void ChatListViewController::scrollViewDidScroll(ScrollView& scrollView) {
    if (&scrollView != messageTableView.get()) return;
    // Only movement by the user's finger, or its after-run, may load older rows; scrolling done by
    // the code itself, as in scrollToBottom, must not.
    if (!scrollView.isDragging() && !scrollView.isDecelerating()) return;
    if (scrollView.contentOffset().y <= -scrollView.contentInset().top) loadEarlierMessages();
}

// Also called with null from the keyboard's send key, so the argument is not used. An empty text
// sends nothing and leaves the keyboard up.
void ChatListViewController::clickSendMessageBt(Button*) {
    if (!contentTf) return;
    const std::string text = contentTf->text();
    contentTf->setText("");
    if (text.empty()) return;
    contentTf->resignFirstResponder();
    if (bottomConstraint) bottomConstraint->setConstant(0);

    auto row = QvMessageSend::makeRow(chatListUserId(), targetUserId, text, PmTypeChat);
    // Shown before any answer arrives. The same row object goes to the send, and sendFinished
    // later sets its state on whichever row then has its id.
    messageArray.push_back(row);
    if (messageTableView) messageTableView->reloadData();
    std::weak_ptr<ChatListViewController> weak = me();
    // The answer may come after the chat was closed; the weak pointer then makes the callback do
    // nothing.
    QvMessageSend::send(row, targetNickname, [weak](const QvMessageSend& send) {
        if (auto s = weak.lock()) s->sendFinished(send);
    });
    currentMsgId = row->rowid;
    scrollToBottom(true);
}

void ChatListViewController::sendFinished(const QvMessageSend& send) {
    // The partner may answer at once: ask now rather than at the next tick.
    QvMessageService::read();
    // The rows on screen may have been read again from the store since: find it by id.
    for (size_t i = 0; i < messageArray.size(); ++i) {
        // If the conversation was cleared meanwhile, no row matches and only the toast below
        // remains.
        if (messageArray[i]->rowid != send.row->rowid) continue;
        messageArray[i]->sendState = send.row->sendState;
        if (messageTableView) messageTableView->reloadRows({{0, int(i)}});
        break;
    }
    if (send.ok) return;
    // A non-zero code is shown as a request error; with code 0 the failure carries its own message
    // instead.
    if (send.errorCode != 0) {
        QvMessageUi::toastRequestError(viewIfLoaded(), send.errorCode);
    } else {
        QvMessageUi::toastFailure(viewIfLoaded(), send.failMessage);
    }
}

void ChatListViewController::popOperateActionSheet() {
    // Built on first use and shown again afterwards. The order of the two titles fixes the indexes
    // 0 and 1 that clickedButtonAtIndex tests.
    if (!actionSheet) {
        actionSheet = ActionSheet::make("请选择操作", std::static_pointer_cast<ActionSheetDelegate>(me()), "取消",
                                        std::nullopt, {"清空聊天", "解除好友"});
        actionSheet->buttonFont = shell_style::textFont(14);
        actionSheet->titleFont = shell_style::textFont(14);
        actionSheet->buttonTitleColor = palette::darkText;
        actionSheet->titleColor = palette::accent;
    }
    actionSheet->showInView(view());
}

void ChatListViewController::clickedButtonAtIndex(ActionSheet& sheet, int index) {
    if (index == sheet.cancelButtonIndex()) return;
    if (index == 0) {
        deleteConversation();
    } else if (index == 1) {
        // Kept in a member because onReceiveResponse reads the result from it. The messages are
        // deleted only after that answer reports success, so a refused request leaves the chat
        // intact.
        followUserReq = std::make_shared<FollowUserReq>();
        followUserReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
        followUserReq->cacheType = RequestCacheTypeNone;
        followUserReq->followUserType(std::string("delete"), QvCurrentUserInfo::sharedInstance().quvelaUserId,
                                      targetUserId);
    }
}

void ChatListViewController::deleteConversation() {
    QvDBMessageService::sharedInstance()->deleteMessagesByUserId(chatListUserId(), targetUserId, PmTypeChatQuery);
    messageArray.clear();
    // The offsets start over with an empty store. A cursor left at 150 would make
    // loadOldMessageList skip the first 150 messages that come after the clearing.
    nextCursor = 0;
    if (messageTableView) messageTableView->reloadData();
    QvMessageBadge::changed();
}

void ChatListViewController::redirectUserCenter() {
    auto nav = navigationController();
    if (!nav) return;
    // Without a navigation controller, or when no page is returned, the tap has no effect.
    if (auto page = Openers::userPage(targetUserId, false)) nav->pushViewController(page, true);
}

int ChatListViewController::numberOfRowsInSection(TableView&, int) { return int(messageArray.size()); }

TableViewCellPtr ChatListViewController::cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    const auto& message = messageArray[size_t(indexPath.row)];
    // "s" marks a message the user sent; heightForRowAtIndexPath makes the same test, and the two
    // must agree or the bubble would not fit its row.
    const bool own = message->sendOrReceive == "s";
    auto cell = std::dynamic_pointer_cast<ChatBubbleCell>(
        tableView.dequeueReusableCell(own ? "ChatListRightTableViewCell" : "ChatListLeftTableViewCell"));
    if (!cell) return tableView.dequeueReusableCell("ChatListCell", indexPath);
    cell->setMessage(*message);
    if (own) {
        QvMessageUi::loadImage(cell->logoIv, QvCurrentUserInfo::sharedInstance().quvelaAvatar);
    } else {
        QvMessageUi::loadImage(cell->logoIv, targetUserAvatar);
        // A reused cell keeps its recognizer, so it is added only when there is none; otherwise
        // one tap would push the page several times.
        if (cell->logoIv && cell->logoIv->gestureRecognizers().empty()) {
            std::weak_ptr<ChatListViewController> weak = me();
            cell->logoIv->setUserInteractionEnabled(true);
            cell->logoIv->addGestureRecognizer(TapGestureRecognizer::make([weak](GestureRecognizer&) {
                if (auto s = weak.lock()) s->redirectUserCenter();
            }));
        }
    }
    return cell;
}

std::optional<double> ChatListViewController::heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    const DBMessage& message = *messageArray[size_t(indexPath.row)];
    return ChatBubbleCell::heightForText(message.content.value_or(""), message.sendOrReceive == "s");
}

void ChatListViewController::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    tableView.deselectRow(indexPath, true);
}

void ChatListViewController::onReceiveResponse(const nlohmann::json&, const std::string& type) {
    // Ignores answers of other request types, and any that arrive before a request was made.
    if (type != FollowUserReq::getRequestType() || !followUserReq) return;
    if (followUserReq->isSucess) {
        deleteConversation();
    } else {
        QvMessageUi::toastFailure(viewIfLoaded(), followUserReq->failMessage);
    }
}

// Here the request itself failed, so the conversation stays as it is and only the error is shown.
void ChatListViewController::onReceiveException(const RequestError& error, const std::string&) {
    QvMessageUi::toastRequestError(viewIfLoaded(), error.code);
}
