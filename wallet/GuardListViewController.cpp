/*
 * Builds and runs two ranked user lists, guards and gift senders, from one template that holds the
 * paging, row, follow and failure logic. A refresh header or footer calls sendPage with
 * nextCursor; the answer comes to dealWithServerData, which hops to the main queue, where
 * applyPage replaces or extends items(), stores the next cursor and reloads the table. Rows draw
 * from items() by index, and a tap on a follow button comes back through the cell's delegate as
 * that index. The concrete controllers supply the request, table outlet, titles and storage. The
 * request object has to exist before the first refresh, since sendPage uses it unchecked.
 */
#include "wallet/GuardListViewController.h"

#include <nlohmann/json.hpp>

#include "core/models/BeanMapper.h"
#include "core/requests/FollowUserReq.h"
#include "core/requests/GetGuardListReq.h"
#include "core/requests/SendGiftUserListReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "shell/base/HeadView.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Openers.h"
#include "shell/base/Palette.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvUtil_Views.h"
#include "shell/util/QvMessageUi.h"
#include "shell/base/QvRequestReply.h"
#include "wallet/WalletUi.h"

using namespace kit;

KIT_REGISTER_CLASS(GuardListViewController);
KIT_REGISTER_CLASS(SendGiftListViewController);
// init() loads the nib here because this controller's initWithVideoAndUserId only stores the ids;
// the gift list's method of the same name loads its own nib, so the opener below makes no separate
// call.
QV_PROVIDE_OPENER(guardList, [](const std::string& videoId, const std::string& userId) {
    auto guards = std::make_shared<GuardListViewController>();
    guards->init();
    guards->initWithVideoAndUserId(videoId, userId);
    return std::static_pointer_cast<kit::ViewController>(guards);
});
QV_PROVIDE_OPENER(giftSenders, [](const std::string& userId) {
    auto senders = std::make_shared<SendGiftListViewController>();
    senders->initWithVideoAndUserId(userId);
    return std::static_pointer_cast<kit::ViewController>(senders);
});

// ---- the row ------------------------------------------------------------------------------

bool GuardTableViewCell::setOutlet(std::string_view name, const ObjectPtr& object) {
    // The || chain stops at the first outlet whose name matches; names not known here go on to the
    // base class. The strings must match those passed to nib.connect in guardListCell.
    return bindOutlet(name, object, "numberLabel", numberLabel) || bindOutlet(name, object, "logoIv", logoIv) ||
           bindOutlet(name, object, "vipIv", vipIv) || bindOutlet(name, object, "nicknameLabel", nicknameLabel) ||
           bindOutlet(name, object, "coinsLabel", coinsLabel) || bindOutlet(name, object, "focusBt", focusBt) ||
           bindOutlet(name, object, "bgView", bgView) || TableViewCell::setOutlet(name, object);
}

void GuardTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (logoIv) {
        QvUtil_Views::setHeadViewShadow(logoIv, std::nullopt, 20, 1, Color::hex("#dadaed"));
        logoIv->setClipsToBounds(true);
    }
    if (focusBt) {
        focusBt->layer().borderWidth = 1;
        focusBt->layer().borderColor = palette::accent;
        focusBt->layer().cornerRadius = 5;
        focusBt->setClipsToBounds(true);
        // The button belongs to the cell, so a strong capture in its handler would be a cycle that
        // keeps the cell alive.
        std::weak_ptr<GuardTableViewCell> weak = self<GuardTableViewCell>();
        focusBt->addTarget(self<View>(), [weak](Control&) {
            auto cell = weak.lock();
            if (!cell) return;
            // The tag is read at the moment of the tap, not when the handler is set up, so a
            // reused cell reports the row it shows now.
            if (auto d = cell->delegate.lock()) d->clickFocusBt(cell->tag());
        }, ControlEvent::TouchUpInside);
    }
    if (bgView) {
        bgView->layer().borderColor = Color::white();
        bgView->layer().borderWidth = 1;
        bgView->layer().cornerRadius = 10;
    }
    // The badge spans x 66 to 81 and the avatar x 38 to 78, so they overlap and the badge has to
    // be in front to be seen whole.
    if (vipIv && vipIv->superview()) vipIv->superview()->bringSubviewToFront(vipIv);
}

void GuardTableViewCell::show(int row, const std::optional<std::string>& avatar,
                              const std::optional<std::string>& nickname, const std::optional<std::string>& coins,
                              bool vip, bool followed, bool own) {
    // clickFocusBt receives this tag as its index into the list, so it must be the row number and
    // be set again at each reuse.
    setTag(row);
    QvMessageUi::loadImage(logoIv, avatar);
    if (nicknameLabel) nicknameLabel->setText(nickname.value_or(""));
    if (coinsLabel) coinsLabel->setText(coins.value_or(""));
    if (vipIv) vipIv->setHidden(!vip);
    // Title, colours and visibility are set for both states, since a reused cell still carries
    // those of its former row.
    if (focusBt) {
        focusBt->setHidden(own);
        const Color accent = wallet_ui::accent();
        focusBt->setTitle(followed ? "已关注" : "关注");
        focusBt->setTitleColor(followed ? Color::white() : accent);
        focusBt->setBackgroundColor(followed ? accent : Color::white());
    }
    if (numberLabel) {
        // The number is the zero-based row plus one: row 0 shows "1", row 9 shows "10", and row 10
        // clears the text a reused cell may still hold.
        numberLabel->setText(row < 10 ? std::to_string(row + 1) : std::string());
        numberLabel->setTextColor(row < 3 ? palette::accent : Color::rgb(121, 120, 120));
    }
}

namespace {

// A white card: rank number, avatar with the VIP mark, nickname and coins, follow button.
std::vector<ObjectPtr> guardListCell(NibContext& nib, const std::shared_ptr<GuardTableViewCell>& cell) {
    // Widths are worked out from the screen width. At 375 the card is 355 wide, the follow button
    // runs from 285 to 343, and nickname and coins both end at 275, which leaves a gap of 10
    // before the button. The 80 taken off their widths is that gap, the button's 58 and its right
    // margin of 12, so a change to the button's size must be carried over to both.
    const double w = Screen::width(), h = GuardTableViewCell::kHeight;
    cell->setFrame({0, 0, w, h});
    cell->setBackgroundColor(Color::clear());
    cell->selectionStyle = TableViewCellSelectionStyle::None;
    auto card = View::create({10, 4, w - 20, h - 8});
    card->setBackgroundColor(Color::white());
    card->setAutoresizingMask(Autoresizing::FlexibleWidth);
    auto number = Label::make("", shell_style::textFont(16));
    number->setTextAlignment(TextAlignment::Center);
    number->setFrame({4, 14, 30, 27});
    auto logo = ImageView::make(Image::named("avatar"));
    logo->setFrame({38, 7, 40, 40});
    logo->setContentMode(ContentMode::ScaleAspectFill);
    auto vip = ImageView::make(Image::named("qv_vip_badge"));
    vip->setFrame({66, 33, 15, 15});
    auto name = Label::make("", shell_style::textFont(15));
    name->setTextColor(shell_style::titleColor());
    name->setFrame({88, 8, w - 20 - 88 - 80, 20});
    name->setLineBreakMode(LineBreakMode::TruncateTail);
    auto coinsCaption = Label::make("贡献金币", shell_style::textFont(12));
    coinsCaption->setTextColor(shell_style::secondaryTextColor());
    coinsCaption->setFrame({88, 30, 52, 17});
    auto coins = Label::make("", shell_style::textFont(12));
    coins->setTextColor(palette::accent);
    coins->setFrame({140, 30, w - 20 - 140 - 80, 17});
    auto focus = Button::make();
    focus->setFrame({w - 20 - 12 - 58, 13, 58, 28});
    focus->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    focus->titleLabel()->setFont(shell_style::textFont(13));
    for (const ViewPtr& v : std::vector<ViewPtr>{number, logo, vip, name, coinsCaption, coins, focus}) card->addSubview(v);
    cell->contentView()->addSubview(card);
    // The cell reaches its subviews only through these outlets. The caption "贡献金币" has none
    // because its text stays the same for all rows.
    nib.connect(cell, "numberLabel", number);
    nib.connect(cell, "logoIv", logo);
    nib.connect(cell, "vipIv", vip);
    nib.connect(cell, "nicknameLabel", name);
    nib.connect(cell, "coinsLabel", coins);
    nib.connect(cell, "focusBt", focus);
    nib.connect(cell, "bgView", card);
    return {cell};
}

}  // namespace

// The bool is there for its initializer, which registers the nib during static initialization. The
// name must equal what cellNib() returns, as that is used both to register with the table and to
// dequeue.
static const bool guardTableViewCellNib = Nib::registerNib("GuardTableViewCell", [](NibContext& nib) {
    return guardListCell(nib, View::create<GuardTableViewCell>({}));
});

// Same layout under another class; SendGiftUserCell derives from GuardTableViewCell, so the cast
// in cellForRowAtIndexPath accepts both.
static const bool sendGiftUserCellNib = Nib::registerNib("SendGiftUserCell", [](NibContext& nib) {
    return guardListCell(nib, View::create<SendGiftUserCell>({}));
});

// The outlet name given to listScreen has to be the one setOutlet binds; otherwise listTable()
// stays null and viewDidLoad stops before it sets up paging.
static const bool guardListViewControllerNib = Nib::registerNib("GuardListViewController", [](NibContext& nib) {
    std::vector<ObjectPtr> objects;
    QvMessageUi::listScreen(nib, objects, "guardTableView", HeadView::kHeight);
    return objects;
});

static const bool sendGiftListViewControllerNib = Nib::registerNib("SendGiftListViewController", [](NibContext& nib) {
    std::vector<ObjectPtr> objects;
    QvMessageUi::listScreen(nib, objects, "giftsTableView", HeadView::kHeight);
    return objects;
});

// ---- the shared screen ------------------------------------------------------------------------

namespace {

// The follow state of a guard ("1" as text) and of a gift sender (1 as a number), and its flip.
bool followed(const std::optional<std::string>& flag) { return flag == "1"; }
// These overloads let the template handle both bean types without knowing how the flag is stored.
bool followed(int32_t flag) { return flag == 1; }
// Anything but "1" counts as not followed, a missing flag included: nullopt becomes "1", and the
// next flip makes it "0".
void flipFollowed(std::optional<std::string>& flag) { flag = followed(flag) ? "0" : "1"; }
void flipFollowed(int32_t& flag) { flag = followed(flag) ? 0 : 1; }

}  // namespace

template <class Bean>
std::shared_ptr<GiftUserListScreen<Bean>> GiftUserListScreen<Bean>::me() {
    return this->template self<GiftUserListScreen>();
}

template <class Bean>
void GiftUserListScreen<Bean>::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setCustomViewWithTitle(screenTitle(), std::nullopt, nullptr, nullptr);
    auto screen = me();
    // Made before the refresh controls, whose blocks call sendPage and need the request object.
    makeListRequest();
    emptyView = QvEmptyView::loadFromXib();
    if (emptyView) {
        emptyView->setDelegate(std::static_pointer_cast<QvEmptyViewDelegate>(screen));
        showEmptyView(emptyView);
        emptyView->setCurrentStatus(QvEmptyViewStatusLoading);
    }
    const auto event = openingEvent();
    sdk::Analytics::event(event.first, event.second);
    auto table = listTable();
    // Without a table there are no refresh controls, and so no first page is requested.
    if (!table) return;
    table->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
    table->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
    table->registerNib(cellNib(), cellNib());
    // The screen holds the table, which holds the header and footer with their blocks; a strong
    // capture would close that circle and keep the screen alive.
    std::weak_ptr<GiftUserListScreen> weak = screen;
    auto header = RefreshHeader::make([weak] {
        auto s = weak.lock();
        auto t = s ? s->listTable() : nullptr;
        if (!t) return;
        // An earlier last page may have marked the footer as finished; starting over has to undo
        // that, or the later pages could not be pulled in.
        if (auto footer = t->refreshFooter(); footer && footer->isNoMoreData()) footer->resetNoMoreData();
        // The empty cursor has two effects: the request asks from the start, and applyPage
        // replaces the rows instead of adding to them. The old rows stay visible until the answer
        // comes.
        s->nextCursor.clear();
        s->sendPage();
        // Ended as soon as the request is handed over, so the spinner does not wait for the answer
        // and also stops when sendPage sent nothing.
        if (auto h = t->refreshHeader()) h->endRefreshing();
    });
    auto footer = RefreshAutoFooter::make([weak] {
        auto s = weak.lock();
        auto t = s ? s->listTable() : nullptr;
        if (!t) return;
        s->sendPage();
        if (auto f = t->refreshFooter()) f->endRefreshing();
    });
    footer->setHidden(true);  // until there are rows
    table->setRefreshHeader(header);
    table->setRefreshFooter(footer);
    // Starts the first load through the same path as a pull down.
    header->beginRefreshing();
}

template <class Bean>
void GiftUserListScreen<Bean>::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}

template <class Bean>
void GiftUserListScreen<Bean>::clickEmptyView() {
    // A tap on the empty view reloads through the header, so cursor and footer are reset as in a
    // pull down.
    if (auto t = listTable(); t && t->refreshHeader()) t->refreshHeader()->beginRefreshing();
}

template <class Bean>
void GiftUserListScreen<Bean>::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    auto* request = listRequest();
    // Only answers of this list's own request type are taken as rows.
    if (type != listType() || !request) return;
    if (!wallet_ui::listAnswered(viewIfLoaded(), *request, count() == 0, emptyView)) return;
    std::weak_ptr<GiftUserListScreen> weak = me();
    // The JSON is captured by copy, because the reference need not outlive this call; the weak
    // pointer lets the screen close before the block runs.
    dispatch::main().async([weak, data] {
        if (auto screen = weak.lock()) screen->applyPage(data);
    });
}

template <class Bean>
void GiftUserListScreen<Bean>::applyPage(const nlohmann::json& data) {
    const nlohmann::json* list = kit::member(data, "defender_list");
    // Must be tested before nextCursor is overwritten below, as it still holds the cursor this
    // page was asked with. For example, "" clears the rows and loads page one; if that answer
    // brings "abc", the next page is appended.
    if (nextCursor.empty()) items().clear();
    // A missing "defender_list" counts as an empty page, so on a first page it leaves the list
    // empty.
    auto page = BeanMapper::list<Bean>(list ? *list : nlohmann::json::array());
    items().insert(items().end(), page.begin(), page.end());
    nextCursor = kit::jsonScalarText(data, "next_cursor").value_or("");
    if (auto t = listTable()) {
        // An answer without a cursor is the last page. Sending again with the empty cursor would
        // ask for the first page, so the footer is told that there is no more.
        if (auto footer = t->refreshFooter(); footer && nextCursor.empty()) footer->endRefreshingWithNoMoreData();
    }
    reloadTable();
}

template <class Bean>
void GiftUserListScreen<Bean>::reloadTable() {
    auto t = listTable();
    if (!t) return;
    // With no rows the footer stays hidden, which leaves the header and the empty view as the ways
    // to load.
    if (auto footer = t->refreshFooter()) footer->setHidden(count() == 0);
    t->reloadData();
}

template <class Bean>
void GiftUserListScreen<Bean>::onReceiveException(const RequestError& error, const std::string&) {
    QvMessageUi::showListFailure(viewIfLoaded(), error.code, count() > 0, emptyView);
}

template <class Bean>
int GiftUserListScreen<Bean>::numberOfRowsInSection(TableView&, int) { return int(count()); }

template <class Bean>
std::optional<double> GiftUserListScreen<Bean>::heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return GuardTableViewCell::kHeight;
}

template <class Bean>
TableViewCellPtr GiftUserListScreen<Bean>::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<GuardTableViewCell>(table.dequeueReusableCell(cellNib(), indexPath));
    if (!cell) return table.dequeueReusableCell(cellNib(), indexPath);
    cell->delegate = std::static_pointer_cast<GuardTableViewCellDelegate>(me());
    // The row is not checked against the list, so whoever changes items() must reload the table
    // before it asks for cells again.
    const Bean& item = *items()[size_t(indexPath.row)];
    cell->show(indexPath.row, item.avatar, item.nickname, item.s_spend, item.is_vip == "1", followed(item.is_foucs),
               QvCurrentUserInfo::isSignedInUser(item.uid));
    return cell;
}

template <class Bean>
void GiftUserListScreen<Bean>::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
    // The list may have changed since the row was drawn, so the index is checked before use.
    if (indexPath.row < 0 || size_t(indexPath.row) >= count()) return;
    const auto uid = items()[size_t(indexPath.row)]->uid;
    auto nav = navigationController();
    if (kit::isMissing(uid) || !nav) return;
    if (auto page = Openers::userPage(*uid, false)) nav->pushViewController(page, true);
}

template <class Bean>
void GiftUserListScreen<Bean>::clickFocusBt(int index) {
    if (index < 0 || size_t(index) >= count()) return;
    // A shared pointer to the bean, not the index, goes into the reply: a refresh may clear or
    // reorder items() before the answer, and the flip must still reach the bean that was tapped.
    std::shared_ptr<Bean> item = items()[size_t(index)];
    tapped() = item;
    const bool wasFollowed = followed(item->is_foucs);
    followUserReq = std::make_shared<FollowUserReq>();
    std::weak_ptr<GiftUserListScreen> weak = me();
    // The screen is captured weakly because it holds the reply in follows_, and the reply holds
    // this block.
    auto reply = QvRequestReply::make(followUserReq, [weak, item](QvRequestReply& r, const nlohmann::json*,
                                                                  const RequestError* error) {
        auto s = weak.lock();
        if (!s) return;
        std::erase_if(s->follows_, [&r](const auto& p) { return p.get() == &r; });
        if (error) {
            // A failed follow leaves the flag as it was, and is shown as a toast only while there
            // are rows.
            if (s->count() > 0) wallet_ui::toastRequestError(s->viewIfLoaded(), error->code);
            return;
        }
        // The request was answered but not granted: the failure message is shown and the button
        // keeps its state.
        if (!r.request->isSucess) return wallet_ui::toastFailure(s->viewIfLoaded(), r.request->failMessage);
        // The row this follow was made for, whatever was tapped since.
        flipFollowed(item->is_foucs);
        // Tested after the flip, so only a new follow is counted, not an unfollow.
        if (followed(item->is_foucs)) sdk::Analytics::event("quvela_follow_user_count", "Quvela_关注用户次数");
        s->reloadTable();
    });
    // Stored before sending, so the entry is there for the block above to remove when the answer
    // comes. followUserReq holds just the latest request, while this list lets several follows be
    // under way at once.
    follows_.push_back(reply);
    // The operation comes from the state before the request: a followed user gives "delete", any
    // other "add". The flag itself changes only on success.
    followUserReq->followUserType(std::string(wasFollowed ? "delete" : "add"), QvCurrentUserInfo::getQvUserId(),
                                  item->uid);
}

// The template's bodies are in this file and the header declares these instances extern, so
// another bean type needs a line in both places, the fields cellForRowAtIndexPath reads, and
// followed and flipFollowed overloads that fit its is_foucs.
template class GiftUserListScreen<Guard>;
template class GiftUserListScreen<SendGiftUser>;

// ---- the guards ---------------------------------------------------------------------------

bool GuardListViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "guardTableView", guardTableView) || BaseViewController::setOutlet(name, object);
}

// Stores the ids without sending anything; they are read at each sendPage, so they must be set
// before the view loads and starts its first refresh.
void GuardListViewController::initWithVideoAndUserId(const std::string& video, const std::string& user) {
    vId = video;
    this->videoId = video;
    userId = user;
}

// dealWithServerData compares an answer's type with this, so it must name the request that
// makeListRequest creates.
std::string GuardListViewController::listType() const { return GetGuardListReq::getRequestType(); }
RequestBase* GuardListViewController::listRequest() const { return getGuardListReq.get(); }

void GuardListViewController::makeListRequest() {
    // One request object serves all pages of the screen; sendPage passes the current cursor on
    // each call.
    getGuardListReq = std::make_shared<GetGuardListReq>();
    getGuardListReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(self<GuardListViewController>()));
    getGuardListReq->cacheType = RequestCacheTypeServerFirst;
}

bool GuardListViewController::sendPage() {
    getGuardListReq->getGuardList(userId, vId, nextCursor);
    return true;
}

// ---- the gift senders ---------------------------------------------------------------------

bool SendGiftListViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "giftsTableView", giftsTableView) || BaseViewController::setOutlet(name, object);
}

void SendGiftListViewController::initWithVideoAndUserId(const std::string& user) {
    initWithNibName("SendGiftListViewController");
    userId = user;
}

std::string SendGiftListViewController::listType() const { return SendGiftUserListReq::getRequestType(); }
RequestBase* SendGiftListViewController::listRequest() const { return sendGiftUserListReq.get(); }

void SendGiftListViewController::makeListRequest() {
    sendGiftUserListReq = std::make_shared<SendGiftUserListReq>();
    sendGiftUserListReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(
        self<SendGiftListViewController>()));
    sendGiftUserListReq->cacheType = RequestCacheTypeServerFirst;
}

bool SendGiftListViewController::sendPage() {
    // The refresh blocks ignore this result and end their spinner either way, so a missing user
    // leaves the list without an answer.
    if (kit::isMissing(userId)) return false;  // nobody to list
    sendGiftUserListReq->getSendGiftUserList(userId, std::nullopt, nextCursor);
    return true;
}

