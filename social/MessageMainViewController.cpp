#include "social/MessageMainViewController.h"

#include "core/store/DBMessage.h"
#include "core/store/QvDBMessageService.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/ui/BadgeView.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/ShellStyle.h"
#include "social/ChatListViewController.h"
#include "social/FriendChatListViewController.h"
#include "social/MsgVideoListViewController.h"
#include "social/QvMessageBadge.h"
#include "social/QvMessageService.h"
#include "shell/util/QvMessageUi.h"

using namespace kit;

KIT_REGISTER_CLASS(MessageMainViewController);

namespace {

constexpr double kMessageMainRowHeight = 76;
constexpr double kMessageMainTabbarHeight = 49;

struct MessageMainGroup {
    const char* icon;
    const char* label;
};
constexpr MessageMainGroup kMessageMainGroups[] = {
    {"message_friend", "好友"}, {"message_news", "打招呼"}, {"video_sys", "系统"}, {"message_video", "视频"}};

}  // namespace

// ---- the row ----------------------------------------------------------------------------

bool MessageGroupTableViewCell::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "logoIv", logoIv) || bindOutlet(name, object, "contentLabel", contentLabel) ||
           bindOutlet(name, object, "bgView", bgView) || TableViewCell::setOutlet(name, object);
}

void MessageGroupTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (bgView) bgView->layer().cornerRadius = 8;
}

void MessageGroupTableViewCell::setCount(int64_t count) {
    if (!logoIv) return;
    auto badge = BadgeView::badgeFor(logoIv);
    badge->badgeBackgroundColor = Color::red();
    badge->badgePositionAdjustment = {-10, 5};
    badge->setBadgeValue(long(count));
}

// A white card with the icon at the left, the name, and an arrow at the right.
static const bool messageGroupCellNib = Nib::registerNib("MessageGroupTableViewCell", [](NibContext& nib) {
    const double w = Screen::width();
    auto cell = View::create<MessageGroupTableViewCell>({0, 0, w, kMessageMainRowHeight});
    cell->setBackgroundColor(Color::clear());
    cell->selectionStyle = TableViewCellSelectionStyle::None;
    auto card = View::create({10, 8, w - 20, kMessageMainRowHeight - 8});
    card->setBackgroundColor(Color::white());
    card->setAutoresizingMask(Autoresizing::FlexibleWidth);
    auto icon = ImageView::make();
    icon->setFrame({14, 12, 44, 44});
    auto name = Label::make("", shell_style::textFont(16));
    name->setTextColor(shell_style::titleColor());
    name->setFrame({72, 0, w - 140, kMessageMainRowHeight - 8});
    auto arrow = ImageView::make(Image::named("qv_cell_arrow"));
    arrow->setFrame({w - 20 - 30, (kMessageMainRowHeight - 8 - 16) / 2, 16, 16});
    arrow->setContentMode(ContentMode::ScaleAspectFit);
    card->addSubview(icon);
    card->addSubview(name);
    card->addSubview(arrow);
    cell->contentView()->addSubview(card);
    nib.connect(cell, "logoIv", icon);
    nib.connect(cell, "contentLabel", name);
    nib.connect(cell, "bgView", card);
    return std::vector<ObjectPtr>{cell};
});

// The rows under the navigation bar, above the tab bar.
static const bool messageMainNib = Nib::registerNib("MessageMainViewController", [](NibContext& nib) {
    std::vector<ObjectPtr> objects;
    QvMessageUi::listScreen(nib, objects, "messageTableView", New_BaseNavigationView::kHeight,
                            kMessageMainTabbarHeight);
    return objects;
});

// ---- the screen --------------------------------------------------------------------------

bool MessageMainViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "messageTableView", messageTableView) ||
           New_BaseViewController::setOutlet(name, object);
}

void MessageMainViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    view()->setBackgroundColor(shell_style::screenBackground());
    title = "消息中心";
    if (titleButton) {
        titleButton->setTitle("消息中心");
        titleButton->titleLabel()->setFont(Font::boldSystem(16));
    }
    if (leftButton) leftButton->setHidden(true);
    if (rightButton) rightButton->setHidden(true);
    if (messageTableView) {
        auto me = self<MessageMainViewController>();
        messageTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(me));
        messageTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(me));
        messageTableView->setRowHeight(kMessageMainRowHeight);
        messageTableView->registerNib("MessageGroupTableViewCell", "MessageGroupTableViewCell");
    }
    // The rows follow the same changes as the message tab's badge.
    std::weak_ptr<MessageMainViewController> weak = self<MessageMainViewController>();
    NotificationCenter::defaultCenter().addObserver(self<MessageMainViewController>(),
                                                    QvMessageBadgeDidChangeNotification, [weak](const Notification&) {
                                                        if (auto screen = weak.lock()) screen->readCounts();
                                                    });
}

void MessageMainViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(false);
    std::weak_ptr<MessageMainViewController> weak = self<MessageMainViewController>();
    dispatch::main().async([weak] {
        if (auto screen = weak.lock()) screen->recount();
    });
}

void MessageMainViewController::recount() {
    readCounts();
    QvMessageBadge::changed();
}

void MessageMainViewController::readCounts() {
    const std::string user = QvCurrentUserInfo::getQvUserId().value_or("");
    auto store = QvDBMessageService::sharedInstance();
    friendMessageCount = int64_t(store->getUnreadeMessageTotal(user));
    newsMessageCount = int64_t(store->getUnreadeHiMessageTotal(user));
    sysMessageCount = int64_t(store->getUnreadeAdminMessageTotal(user));
    videoMessageCount = QvMessageBadge::count(QvMessageBadge::kVideoBadgeKey);
    if (messageTableView) messageTableView->reloadData();
}

TableViewCellPtr MessageMainViewController::cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    auto cell = tableView.dequeueReusableCellAs<MessageGroupTableViewCell>("MessageGroupTableViewCell");
    if (!cell) return tableView.dequeueReusableCell("MessageGroupCell", indexPath);
    const int row = std::clamp(indexPath.row, 0, 3);
    const int64_t counts[] = {friendMessageCount, newsMessageCount, sysMessageCount, videoMessageCount};
    if (cell->logoIv) cell->logoIv->setImage(Image::named(kMessageMainGroups[row].icon));
    if (cell->contentLabel) cell->contentLabel->setText(kMessageMainGroups[row].label);
    cell->setCount(counts[row]);
    cell->setTag(100 + row);
    return cell;
}

void MessageMainViewController::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    tableView.deselectRow(indexPath, true);
    auto nav = navigationController();
    if (!nav) return;
    switch (indexPath.row) {
    case 0:
    case 1: {
        auto list = std::make_shared<FriendChatListViewController>();
        list->initWithGroupType(indexPath.row == 0 ? ConversationGroupFriends : ConversationGroupGreetings);
        nav->pushViewController(list, true);
        break;
    }
    case 2: {
        if (auto cell = std::dynamic_pointer_cast<MessageGroupTableViewCell>(tableView.cellForRowAtIndexPath(indexPath)))
            cell->setCount(0);
        QvDBMessageService::sharedInstance()->clearMessageUnreadNum(QvCurrentUserInfo::getQvUserId().value_or(""),
                                                                    systemAccountUserId(), PmTypeChat);
        auto chat = std::make_shared<ChatListViewController>();
        chat->initWithNickname(std::string("Quvela小秘书"), systemAccountUserId(), PmTypeChatQuery);
        nav->pushViewController(chat, true);
        break;
    }
    case 3: {
        auto list = std::make_shared<MsgVideoListViewController>();
        list->init();
        nav->pushViewController(list, true);
        break;
    }
    default:
        break;
    }
}
