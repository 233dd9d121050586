#include "social/FriendChatListViewController.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/requests/BlackAction.h"
#include "core/store/QvChatUserService.h"
#include "core/store/QvDBMessageService.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/ui/BadgeView.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Palette.h"
#include "shell/base/ShellStyle.h"
#include "social/ChatListViewController.h"
#include "social/FriendListViewController.h"
#include "social/QvMessageBadge.h"
#include "social/QvMessageService.h"
#include "shell/util/QvMessageUi.h"
#include "shell/base/QvRequestReply.h"

using namespace kit;

KIT_REGISTER_CLASS(FriendChatListViewController);

namespace {

constexpr double kFriendChatListRowHeight = 69;

std::string friendChatListUserId() { return QvCurrentUserInfo::getQvUserId().value_or(""); }

}  // namespace

// ---- the row ----------------------------------------------------------------------------

bool FriendChatListTableViewCell::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "logoIv", logoIv) || bindOutlet(name, object, "logoView", logoView) ||
           bindOutlet(name, object, "vipIv", vipIv) || bindOutlet(name, object, "nameLabel", nameLabel) ||
           bindOutlet(name, object, "descLabel", descLabel) || bindOutlet(name, object, "timeLabel", timeLabel) ||
           bindOutlet(name, object, "bgView", bgView) || SwipeableTableViewCell::setOutlet(name, object);
}

void FriendChatListTableViewCell::awakeFromNib() {
    SwipeableTableViewCell::awakeFromNib();
    if (bgView) {
        bgView->layer().cornerRadius = 8;
        bgView->setClipsToBounds(true);
    }
    if (logoIv) {
        logoIv->layer().cornerRadius = 20;
        logoIv->setClipsToBounds(true);
    }
}

void FriendChatListTableViewCell::setUnreadCount(int64_t count) {
    if (!logoView) return;
    auto badge = BadgeView::badgeFor(logoView);
    badge->setBadgeValue(long(count));
}

// A white card: the avatar (its badge on the view around it), name and time on the top
// line, the latest message under them.
static const bool friendChatListCellNib = Nib::registerNib("FriendChatListTableViewCell", [](NibContext& nib) {
    const double w = Screen::width(), h = kFriendChatListRowHeight;
    auto cell = View::create<FriendChatListTableViewCell>({0, 0, w, h});
    cell->setBackgroundColor(Color::clear());
    cell->selectionStyle = TableViewCellSelectionStyle::None;
    auto card = View::create({10, 4, w - 20, h - 8});
    card->setBackgroundColor(Color::white());
    card->setAutoresizingMask(Autoresizing::FlexibleWidth);
    auto logoHolder = View::create({10, (h - 8 - 40) / 2, 40, 40});
    auto logo = ImageView::make(Image::named("avatar"));
    logo->setFrame({0, 0, 40, 40});
    logo->setContentMode(ContentMode::ScaleAspectFill);
    logoHolder->addSubview(logo);
    auto vip = ImageView::make(Image::named("qv_vip_badge"));
    vip->setFrame({28, 28, 14, 14});
    vip->setHidden(true);  // the list does not show it
    logoHolder->addSubview(vip);
    auto name = Label::make("", shell_style::textFont(15));
    name->setTextColor(shell_style::titleColor());
    name->setFrame({62, 10, w - 20 - 62 - 80, 20});
    auto time = Label::make("", shell_style::textFont(11));
    time->setTextColor(shell_style::secondaryTextColor());
    time->setTextAlignment(TextAlignment::Right);
    time->setFrame({w - 20 - 80, 10, 70, 20});  // room for "yyyy-MM-dd"
    time->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    auto desc = Label::make("", shell_style::textFont(13));
    desc->setTextColor(shell_style::secondaryTextColor());
    desc->setLineBreakMode(LineBreakMode::TruncateTail);
    desc->setFrame({62, 33, w - 20 - 62 - 12, 18});
    desc->setAutoresizingMask(Autoresizing::FlexibleWidth);
    for (const ViewPtr& v : std::vector<ViewPtr>{logoHolder, name, time, desc}) card->addSubview(v);
    cell->contentView()->addSubview(card);
    nib.connect(cell, "logoIv", logo);
    nib.connect(cell, "logoView", logoHolder);
    nib.connect(cell, "vipIv", vip);
    nib.connect(cell, "nameLabel", name);
    nib.connect(cell, "descLabel", desc);
    nib.connect(cell, "timeLabel", time);
    nib.connect(cell, "bgView", card);
    return std::vector<ObjectPtr>{cell};
});

static const bool friendChatListNib = Nib::registerNib("FriendChatListViewController", [](NibContext& nib) {
    std::vector<ObjectPtr> objects;
    QvMessageUi::listScreen(nib, objects, "chatListTableView", HeadView::kHeight);
    return objects;
});

// ---- the screen --------------------------------------------------------------------------

std::shared_ptr<FriendChatListViewController> FriendChatListViewController::me() {
    return self<FriendChatListViewController>();
}

bool FriendChatListViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "chatListTableView", chatListTableView) ||
           BaseViewController::setOutlet(name, object);
}

void FriendChatListViewController::initWithGroupType(int32_t groupType) {
    initWithNibName("FriendChatListViewController");
    mGroupType = groupType == ConversationGroupFriends ? ConversationGroupFriends : ConversationGroupGreetings;
}

int32_t FriendChatListViewController::typeCode() const { return isFriends() ? PmTypeChatQuery : PmTypeGreeting; }

void FriendChatListViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    if (isFriends()) {
        title = "好友消息列表";
        setCustomViewWithTitle(title, std::string("好友列表"), nullptr,
                               Action(&FriendChatListViewController::skipAllFriendList));
    } else {
        title = "打招呼";
        setCustomViewWithTitle(title, std::string("全部忽略"), nullptr,
                               Action(&FriendChatListViewController::deleteHiList));
    }
    messageArray = QvDBMessageService::sharedInstance()->getNewMessageList(friendChatListUserId(), typeCode());
    auto screen = me();
    emptyView = QvEmptyView::loadFromXib();
    if (emptyView) {
        emptyView->setDelegate(std::static_pointer_cast<QvEmptyViewDelegate>(screen));
        showWhetherEmpty();
        showEmptyView(emptyView);
    }
    if (chatListTableView) {
        chatListTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
        chatListTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
        chatListTableView->setRowHeight(kFriendChatListRowHeight);
        chatListTableView->registerNib("FriendChatListTableViewCell", "FriendChatListTableViewCell");
        chatListTableView->reloadData();
    }
}

void FriendChatListViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
    std::weak_ptr<FriendChatListViewController> weak = me();
    dispatch::main().async([weak] {
        // Back from a chat begun meanwhile (from the contact list, say), the list holds its
        // conversation too.
        if (auto screen = weak.lock()) screen->reloadConversations();
    });
}

void FriendChatListViewController::reloadConversations() {
    messageArray = QvDBMessageService::sharedInstance()->getNewMessageList(friendChatListUserId(), typeCode());
    recount();
}

void FriendChatListViewController::clickEmptyView() { reloadConversations(); }

void FriendChatListViewController::recount() {
    const std::string user = friendChatListUserId();
    auto store = QvDBMessageService::sharedInstance();
    auto partners = QvChatUserService::sharedInstance();
    int64_t total = 0;
    for (auto& row : messageArray) {
        const std::string partner = row->targetUserId.value_or("");
        row->unReadCount = int64_t(store->getUnreadeMessageWithTargetTotal(user, partner, typeCode()));
        if (auto stored = partners->getUserInfoByUserId(partner)) row->targetChatUser = stored;
        total += row->unReadCount;
    }
    const int64_t video = QvMessageBadge::count(QvMessageBadge::kVideoBadgeKey);
    if (isFriends()) {
        QvMessageBadge::setCount(QvMessageBadge::kChatBadgeKey, total);
        QvMessageBadge::setIconBadge(total + video + QvMessageBadge::count(QvMessageBadge::kHiBadgeKey));
    } else {
        QvMessageBadge::setCount(QvMessageBadge::kHiBadgeKey, total);
        QvMessageBadge::setIconBadge(total + video + QvMessageBadge::count(QvMessageBadge::kChatBadgeKey));
    }
    if (chatListTableView) chatListTableView->reloadData();
    showWhetherEmpty();
}

void FriendChatListViewController::showWhetherEmpty() {
    if (!emptyView) return;
    if (!messageArray.empty()) return emptyView->setCurrentStatus(QvEmptyViewStatusHidden);
    // Nothing failed: the list has no conversation yet, and says only that.
    emptyView->showNothingYet(isFriends() ? kNoFriendConversations : kNoGreetingConversations);
}

void FriendChatListViewController::skipAllFriendList() {
    auto nav = navigationController();
    if (!nav) return;
    auto contacts = std::make_shared<FriendListViewController>();
    contacts->init();
    nav->pushViewController(contacts, true);
}

void FriendChatListViewController::deleteHiList() { confirm("您确定要忽略所有打招呼信息", kDeleteAllTag); }

void FriendChatListViewController::confirm(const std::string& message, int tag) {
    auto alert = AlertView::make("温馨提示:", message, std::static_pointer_cast<AlertViewDelegate>(me()), "取消",
                                 {"确定"});
    alert->setTag(tag);
    alert->show();
}

int FriendChatListViewController::numberOfRowsInSection(TableView&, int) { return int(messageArray.size()); }

TableViewCellPtr FriendChatListViewController::cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    auto cell = tableView.dequeueReusableCellAs<FriendChatListTableViewCell>("FriendChatListTableViewCell");
    if (!cell) return tableView.dequeueReusableCell("FriendChatListCell", indexPath);
    const auto& row = messageArray[size_t(indexPath.row)];
    if (const auto& partner = row->targetChatUser) {
        if (cell->nameLabel) cell->nameLabel->setText(partner->targetUserName.value_or(""));
        QvMessageUi::loadImage(cell->logoIv, partner->targetUserImage);
    } else {
        if (cell->nameLabel) cell->nameLabel->setText("保密");
        QvMessageUi::loadImage(cell->logoIv, std::nullopt);
    }
    if (cell->descLabel) cell->descLabel->setText(row->content.value_or(""));
    if (cell->timeLabel) cell->timeLabel->setText(QvMessageUi::timeText(row->sendTime));
    cell->setTag(kRowTag + indexPath.row);
    cell->setUnreadCount(row->unReadCount);
    std::vector<UtilityButton> buttons{{"删除", palette::alertRed}};
    if (!isFriends()) buttons.push_back({"拉黑", Color::rgb(123, 123, 123)});
    cell->setRightUtilityButtons(buttons);
    cell->delegate = std::static_pointer_cast<SwipeableTableViewCellDelegate>(me());
    return cell;
}

void FriendChatListViewController::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    tableView.deselectRow(indexPath, true);
    if (indexPath.row < 0 || size_t(indexPath.row) >= messageArray.size()) return;
    if (auto cell = std::dynamic_pointer_cast<FriendChatListTableViewCell>(tableView.cellForRowAtIndexPath(indexPath)))
        cell->setUnreadCount(0);
    auto nav = navigationController();
    if (!nav) return;
    auto chat = std::make_shared<ChatListViewController>();
    chat->initWithNickname(std::string(), messageArray[size_t(indexPath.row)]->targetUserId.value_or(""), typeCode());
    nav->pushViewController(chat, true);
}

bool FriendChatListViewController::canSwipeToState(SwipeableTableViewCell&, SwipeCellState state) {
    return state != SwipeCellState::Left;
}

void FriendChatListViewController::didTriggerRightUtilityButtonWithIndex(SwipeableTableViewCell& cell, int index) {
    if (index == 0) {
        confirm("您确定要删除这组对话吗?", cell.tag());
    } else if (index == 1) {
        confirm("您确定要将此用户拉黑吗?", cell.tag() + (kBlackTag - kRowTag));
    }
    cell.hideUtilityButtons(true);
}

void FriendChatListViewController::clickedButtonAtIndex(AlertView& alert, int index) {
    if (index != 1) return;
    const int tag = alert.tag();
    if (tag == kDeleteAllTag) {
        QvDBMessageService::sharedInstance()->deleteHiMessage(friendChatListUserId());
        messageArray.clear();
        recount();
        return;
    }
    const bool black = tag >= kBlackTag;
    const int row = tag - (black ? kBlackTag : kRowTag);
    if (row < 0 || size_t(row) >= messageArray.size()) return;
    const std::string partner = messageArray[size_t(row)]->targetUserId.value_or("");
    if (black) {
        currentBlackIndex = row;
        blackList(partner);
        return;
    }
    QvDBMessageService::sharedInstance()->deleteMessagesByUserId(friendChatListUserId(), partner, typeCode());
    messageArray.erase(messageArray.begin() + row);
    recount();
}

void FriendChatListViewController::blackList(const std::string& partnerId) {
    blackActionReq = std::make_shared<BlackAction>();
    std::weak_ptr<FriendChatListViewController> weak = me();
    auto reply = QvRequestReply::make(blackActionReq, [weak, partnerId](QvRequestReply& r, const nlohmann::json* data,
                                                                         const RequestError* error) {
        auto screen = weak.lock();
        if (!screen) return;
        std::erase_if(screen->pending_, [&r](const auto& p) { return p.get() == &r; });
        screen->blackListAnswered(partnerId, *r.request, error);
    });
    pending_.push_back(reply);
    blackActionReq->blackActionType(std::string("1"), QvCurrentUserInfo::getQvUserId(), partnerId);
}

void FriendChatListViewController::blackListAnswered(const std::string& partnerId, const RequestBase& request,
                                                     const RequestError* error) {
    if (error) {
        QvMessageUi::toastRequestError(viewIfLoaded(), error->code);
        return;
    }
    if (!request.isSucess) {
        QvMessageUi::toastFailure(viewIfLoaded(), request.failMessage);
        return;
    }
    QvDBMessageService::sharedInstance()->deleteMessagesByUserId(friendChatListUserId(), partnerId, PmTypeGreeting);
    removePartner(partnerId);
    recount();
}

void FriendChatListViewController::removePartner(const std::string& partnerId) {
    std::erase_if(messageArray, [&](const auto& row) { return row->targetUserId.value_or("") == partnerId; });
}
