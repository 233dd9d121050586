/*
 * Runs the paged user lists: it loads users page by page, shows them in a table and sends the
 * action of a row's button. viewDidLoad builds the screen and calls sendReq, which leaves the
 * request itself to each list's sendPage; the reply returns through dealWithServerData or
 * onReceiveException, and both release listReq so that another page can be asked for. A button tap
 * goes through followOperationButton to startAction, and its answer reaches finishAction by
 * callback. Both paths meet in hotUsersArray, whose shared beans let an answer find its user after
 * rows have moved. The nibs are built in code and registered during static initialisation.
 */
#include "social/UserLists.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/models/BeanMapper.h"
#include "core/requests/BlackAction.h"
#include "core/requests/BlackListReq.h"
#include "core/requests/FollowUserReq.h"
#include "core/requests/HotUserReq.h"
#include "core/requests/SearchUserReq.h"
#include "core/requests/UserFansReq.h"
#include "core/requests/UserFollowsReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Openers.h"
#include "shell/base/Palette.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvUtil_Views.h"
#include "social/BlackListViewController.h"
#include "shell/util/QvMessageUi.h"
#include "shell/base/QvRequestReply.h"
#include "social/UserListSupport.h"

using namespace kit;

KIT_REGISTER_CLASS(FansAndFollowListViewController);
KIT_REGISTER_CLASS(AllHotUserList);
KIT_REGISTER_CLASS(AllSearchUserList);
KIT_REGISTER_CLASS(BlackListViewController);
// Gives other screens a list without their needing its class. The user and type are set before the
// page is handed out because viewDidLoad reads both, for the title and the first request.
QV_PROVIDE_OPENER(userList, [](const std::string& userId, bool fans) {
    auto list = std::make_shared<FansAndFollowListViewController>();
    list->init();
    list->setUserId(userId);
    list->setType(fans ? 1 : 0);
    return std::static_pointer_cast<kit::ViewController>(list);
});

namespace {
constexpr const char* kUserListCellId = "CellIdentifier";
}  // namespace

// ---- the row ----------------------------------------------------------------------------

bool UserListTableViewCell::setOutlet(std::string_view name, const ObjectPtr& object) {
    // The chain stops at the first name that binds, and names unknown here fall through to the
    // base class. These strings must match those the nib passes to connect().
    return bindOutlet(name, object, "bgView", bgView) || bindOutlet(name, object, "avatarView", avatarView) ||
           bindOutlet(name, object, "userVipIcon", userVipIcon) || bindOutlet(name, object, "nickname", nickname) ||
           bindOutlet(name, object, "detailText", detailText) ||
           bindOutlet(name, object, "operationButton", operationButton) || TableViewCell::setOutlet(name, object);
}

void UserListTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (bgView) bgView->layer().cornerRadius = 8;
    if (avatarView) {
        // The radius of 20 is half the avatar's 40-point side in the nib, which is what makes it a
        // circle; change the two together.
        QvUtil_Views::setHeadViewShadow(avatarView, std::nullopt, 20, 1, Color::hex("#dadaed"));
        avatarView->setClipsToBounds(true);
    }
    if (operationButton) {
        operationButton->layer().cornerRadius = 3;
        operationButton->layer().borderWidth = 1;
        operationButton->layer().borderColor = palette::accentDeep;
    }
}

void UserListTableViewCell::styleFollowButton(Button& button, const std::optional<std::string>& followState) {
    // A missing state compares unequal to "1", so a user without follow_state gets the "关注" look.
    const bool followed = followState == "1";
    button.setTitle(followed ? "已关注" : "关注");
    button.setTitleColor(followed ? Color::white() : palette::accentDeep);
    button.setBackgroundColor(followed ? palette::accentDeep : Color::white());
}

// A white card 8 points in from the sides: avatar, VIP mark at its foot, nickname over
// the intro, the button at the right.
static const bool userListCellNib = Nib::registerNib("UserListTableViewCell", [](NibContext& nib) {
    // The layout follows from the screen width. At 375 points the card is 359 by 55, the avatar's
    // top is (55 - 40) / 2 = 7.5, and the labels run from 60 to 279, which leaves 8 points before
    // the button at 287.
    const double w = Screen::width(), h = UserListTableViewCell::kRowHeight;
    auto cell = View::create<UserListTableViewCell>({0, 0, w, h});
    cell->setBackgroundColor(Color::clear());
    cell->selectionStyle = TableViewCellSelectionStyle::None;
    auto card = View::create({8, 4, w - 16, h - 8});
    card->setBackgroundColor(Color::white());
    card->setAutoresizingMask(Autoresizing::FlexibleWidth);
    const double cw = w - 16, ch = h - 8;
    auto avatar = ImageView::make(Image::named("avatar"));
    avatar->setFrame({10, (ch - 40) / 2, 40, 40});
    avatar->setContentMode(ContentMode::ScaleAspectFill);
    auto vip = ImageView::make(Image::named("qv_vip_badge"));
    // Ends 2 points beyond the avatar's right and bottom edges (38 + 14 = 52 against 10 + 40 =
    // 50), so the mark overhangs the corner.
    vip->setFrame({38, (ch - 40) / 2 + 28, 14, 14});
    auto name = Label::make("", shell_style::textFont(15));
    name->setTextColor(shell_style::titleColor());
    name->setFrame({60, 8, cw - 60 - 80, 20});
    name->setLineBreakMode(LineBreakMode::TruncateTail);
    auto detail = Label::make("", shell_style::textFont(12));
    detail->setTextColor(shell_style::secondaryTextColor());
    detail->setFrame({60, 30, cw - 60 - 80, 18});
    detail->setLineBreakMode(LineBreakMode::TruncateTail);
    auto button = Button::make(ButtonType::Custom, {cw - 72, (ch - 28) / 2, 62, 28});
    button->titleLabel()->setFont(shell_style::textFont(13));
    button->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    // The order is the stacking order: the VIP mark has to come after the avatar to be drawn over
    // it.
    for (const ViewPtr& v : std::vector<ViewPtr>{avatar, vip, name, detail, button}) card->addSubview(v);
    cell->contentView()->addSubview(card);
    nib.connect(cell, "bgView", card);
    nib.connect(cell, "avatarView", avatar);
    nib.connect(cell, "userVipIcon", vip);
    nib.connect(cell, "nickname", name);
    nib.connect(cell, "detailText", detail);
    nib.connect(cell, "operationButton", button);
    return std::vector<ObjectPtr>{cell};
});

// The screens' nibs: one table under the top bar.
static bool registerUserListNib(const char* name) {
    // The lambda keeps the bare pointer, not a copy of the text, so the name must outlive the
    // registration; the callers pass string literals.
    return Nib::registerNib(name, [](NibContext& nib) {
        std::vector<ObjectPtr> objects;
        auto table = QvMessageUi::listScreen(nib, objects, "tableView", HeadView::kHeight);
        table->setBackgroundColor(shell_style::screenBackground());
        return objects;
    });
}
// init() loads the nib named by className(), so each name here must equal its class's. The chain
// short-circuits: a false result would leave the later names unregistered.
static const bool userListNibs = registerUserListNib("FansAndFollowListViewController") &&
                                 registerUserListNib("AllHotUserList") && registerUserListNib("AllSearchUserList") &&
                                 registerUserListNib("BlackListViewController");

// ---- the shared screen ---------------------------------------------------------------------

template <class Bean>
std::shared_ptr<QvUserListScreen<Bean>> QvUserListScreen<Bean>::me() {
    return this->template self<QvUserListScreen>();
}

template <class Bean>
bool QvUserListScreen<Bean>::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "tableView", tableView) || BaseViewController::setOutlet(name, object);
}

template <class Bean>
void QvUserListScreen<Bean>::viewDidLoad() {
    BaseViewController::viewDidLoad();
    title = listTitle();
    setCustomViewWithTitle(title, std::nullopt, nullptr, nullptr);
    // Settles whose list this is before the first request, since sendPage passes userId on. An
    // opener's id is kept only by lists that ask for it and only when it isn't empty; otherwise
    // the signed-in user's id is taken, or "" when there is none.
    if (!keepsOpenerUserId() || userId.empty())
        userId = QvCurrentUserInfo::sharedInstance().quvelaUserId.value_or("");
    auto screen = me();
    emptyView = QvEmptyView::loadFromXib();
    if (emptyView) {
        emptyView->setDelegate(std::static_pointer_cast<QvEmptyViewDelegate>(screen));
        showEmptyView(emptyView);
    }
    if (tableView) {
        tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
        tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
        tableView->setRowHeight(UserListTableViewCell::kRowHeight);
        tableView->separatorColor = shell_style::screenBackground();
        // The screen holds the table and the table its footer, so a strong capture here would form
        // a cycle and keep the screen alive.
        std::weak_ptr<QvUserListScreen> weak = screen;
        auto footer = RefreshAutoFooter::make([weak] {
            if (auto s = weak.lock()) s->sendReq();
        });
        footer->setHidden(true);  // until there are rows
        tableView->setRefreshFooter(footer);
    }
    // Comes last because a stored reply can be answered within the send, and its handling needs
    // the table, footer and empty view in place.
    sendReq();
}

template <class Bean>
void QvUserListScreen<Bean>::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}

template <class Bean>
void QvUserListScreen<Bean>::sendReq() {
    // The footer may have started refreshing to get here, so it is settled even though nothing is
    // sent; otherwise it would go on spinning.
    if (listReq || ended_) {
        endFooter();
        return;
    }
    // The loading state is for a list without rows; later pages leave the rows in view and show
    // progress in the footer.
    if (hotUsersArray.empty() && emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusLoading);
    sendPage();
}

template <class Bean>
void QvUserListScreen<Bean>::endFooter() {
    auto footer = tableView ? tableView->refreshFooter() : nullptr;
    if (!footer) return;
    // Reads ended_, so callers must update that first. The no-more-data state is set once, and a
    // footer that isn't refreshing is left alone.
    if (ended_) {
        if (!footer->isNoMoreData()) footer->endRefreshingWithNoMoreData();
    } else if (footer->isRefreshing()) {
        footer->endRefreshing();
    }
}

template <class Bean>
void QvUserListScreen<Bean>::clickEmptyView() {
    sendReq();
}

template <class Bean>
int QvUserListScreen<Bean>::numberOfRowsInSection(TableView& table, int) {
    // The table asks for its row count on each reload, which makes this the place where the footer
    // appears with the first rows and hides again when the list empties.
    if (auto footer = table.refreshFooter()) footer->setHidden(hotUsersArray.empty());
    return int(hotUsersArray.size());
}

template <class Bean>
TableViewCellPtr QvUserListScreen<Bean>::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    if (!table.isRegistered(kUserListCellId)) table.registerNib("UserListTableViewCell", kUserListCellId);
    auto cell = table.dequeueReusableCellAs<UserListTableViewCell>(kUserListCellId);
    // A row outside the array gets an unfilled cell instead of an out-of-range read, and a plain
    // cell stands in if the nib gave none.
    if (!cell || indexPath.row < 0 || size_t(indexPath.row) >= hotUsersArray.size())
        return cell ? cell : table.dequeueReusableCell("UserListPlainCell", indexPath);
    const Bean& user = *hotUsersArray[size_t(indexPath.row)];
    QvMessageUi::loadImage(cell->avatarView, user.avatar_url);
    if (cell->nickname) cell->nickname->setText(user.nickname.value_or(""));
    if (cell->detailText) cell->detailText->setText(user.intro.value_or(""));
    if (cell->userVipIcon) cell->userVipIcon->setHidden(!showsVip(user));
    if (auto& button = cell->operationButton) {
        // Cells are reused, so each property is set in both directions here. The signed-in user's
        // own row has no button, even where the list shows buttons.
        button->setHidden(!showsButton() || QvCurrentUserInfo::isSignedInUser(user.user_id));
        // Ties the button to its row: row 3 gets tag 103, and followOperationButton subtracts 100
        // again. Rows that shift need a reload, or their tags would point at the wrong user.
        button->setTag(startTagValue + indexPath.row);
        styleButton(*button, user);
        button->setEnabled(!isBusy(hotUsersArray[size_t(indexPath.row)]));
        // A reused cell already has its target; adding another on each fill would run the action
        // several times for one tap.
        if (button->actionCount(ControlEvent::TouchUpInside) == 0) {
            button->addTarget(me(), &QvUserListScreen::followOperationButton, ControlEvent::TouchUpInside);
        }
    }
    return cell;
}

template <class Bean>
void QvUserListScreen<Bean>::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
    if (!opensUserPage() || indexPath.row < 0 || size_t(indexPath.row) >= hotUsersArray.size()) return;
    const auto& user = hotUsersArray[size_t(indexPath.row)];
    auto nav = navigationController();
    if (!nav || isMissing(user->user_id)) return;
    if (auto page = Openers::userPage(*user->user_id, false)) nav->pushViewController(page, true);
}

// Compares bean addresses, not user ids, so a list reloaded with new beans for the same people
// gives -1 for an old one.
template <class Bean>
int QvUserListScreen<Bean>::rowOf(const Bean* user) const {
    for (size_t i = 0; i < hotUsersArray.size(); ++i)
        if (hotUsersArray[i].get() == user) return int(i);
    return -1;
}

template <class Bean>
std::shared_ptr<Button> QvUserListScreen<Bean>::buttonOf(const Bean* user) const {
    const int row = rowOf(user);
    if (row < 0 || !tableView) return nullptr;
    // The cell may be missing, for instance when the row is scrolled out of view, so callers must
    // handle null. Nothing is lost then: cellForRowAtIndexPath sets the look and enabled state
    // from the bean when the row returns.
    auto cell = std::dynamic_pointer_cast<UserListTableViewCell>(tableView->cellForRowAtIndexPath({0, row}));
    return cell ? cell->operationButton : nullptr;
}

template <class Bean>
void QvUserListScreen<Bean>::followOperationButton(Button* sender) {
    if (!sender) return;
    const long index = sender->tag() - startTagValue;
    if (index < 0 || size_t(index) >= hotUsersArray.size()) return;
    auto user = hotUsersArray[size_t(index)];
    // Stops a second request for a user whose first is unanswered, which would otherwise be built
    // from the same old state.
    if (isBusy(user)) return;
    auto reply = startAction(user);
    if (!reply) return;
    // From here isBusy holds for the user, so a cell filled again before the answer also comes up
    // disabled.
    actions_[user.get()] = reply;
    if (auto button = buttonOf(user.get())) button->setEnabled(false);
}

template <class Bean>
std::shared_ptr<QvRequestReply> QvUserListScreen<Bean>::startAction(const std::shared_ptr<Bean>& user) {
    // The state held now picks the request: "1" sends "delete", anything else, missing included,
    // sends "add".
    const bool followed = user->follow_state == "1";
    auto hud = QvProgressHUD::showHUDAddedTo(view(), true);
    hud->setLabelText(followed ? "取消中" : "关注中");
    huds_[user.get()] = hud;
    std::weak_ptr<QvUserListScreen> weak = me();
    auto request = std::make_shared<FollowUserReq>();
    // The callback holds the screen weakly, so an answer after the screen has gone is dropped. It
    // holds the user strongly, which keeps alive the bean whose address is the key in actions_ and
    // huds_.
    auto reply = QvRequestReply::make(request, [weak, user](QvRequestReply& r, const nlohmann::json* data,
                                                            const RequestError* error) {
        if (auto s = weak.lock()) s->finishAction(user, *r.request, data, error);
    });
    // userId is the acting user here. That holds because the fans and follows lists show their
    // button only when userId is the signed-in user's, and the hot and search lists take that id
    // in viewDidLoad.
    request->followUserType(std::string(followed ? "delete" : "add"), userId, user->user_id);
    return reply;
}

template <class Bean>
void QvUserListScreen<Bean>::finishAction(const std::shared_ptr<Bean>& user, RequestBase& request,
                                          const nlohmann::json* data, const RequestError* error) {
    // Holds the reply until the method returns: the map may be its last owner, and `request` is
    // reached through it.
    auto keep = actions_[user.get()];
    actions_.erase(user.get());
    if (auto it = huds_.find(user.get()); it != huds_.end()) {
        if (it->second) it->second->hide(true);
        huds_.erase(it);
    }
    if (error) {
        if (!hotUsersArray.empty()) QvMessageUi::toastRequestError(view(), error->code);
    } else if (!request.isSucess) {
        QvMessageUi::toastFailure(view(), request.failMessage);
    } else if (data) {
        // updateUserFollowState: the answer goes to the user it was asked for.
        user->follow_state = jsonText(*data, "follow_state");
        // Checked after the new state is stored, so follows are counted and unfollows are not.
        if (user->follow_state == "1") sdk::Analytics::event("quvela_follow_user_count", "Quvela_关注用户次数");
    }
    // Looked up afresh, since the row may have moved or gone while the request ran. After a
    // failure the state is unchanged and the button gets its former look back.
    if (auto button = buttonOf(user.get())) {
        button->setEnabled(true);
        styleButton(*button, *user);
    }
}

template <class Bean>
void QvUserListScreen<Bean>::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    // Ignores a reply when no page is awaited or when its type is not that of the awaited request.
    if (!listReq || type != listReq->requestType()) return;
    // Moving empties listReq, which lets sendReq work again, while the local pointer keeps the
    // request for the checks below.
    auto request = std::move(listReq);
    // A refused page leaves nextCursor and the rows as they were, so the next try asks for the
    // same page.
    if (!request->isSucess) {
        endFooter();
        if (toastsFailedList()) QvMessageUi::toastFailure(view(), request->failMessage);
        if (hotUsersArray.empty() && emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusNoData);
        return;
    }
    const nlohmann::json* list = member(data, "user_list");
    auto users = BeanMapper::list<Bean>(list ? *list : nlohmann::json());
    // Must run before nextCursor is overwritten: here it is still the cursor this page was asked
    // with, and empty means the first page.
    if (firstPageReplaces() && nextCursor.empty()) hotUsersArray.clear();
    hotUsersArray.insert(hotUsersArray.end(), users.begin(), users.end());
    nextCursor = jsonText(data, "next_cursor");
    // Set before endFooter, which reads it. For example, 20 users with cursor "abc" leave the list
    // open; a next page of 5 with "0" makes 25 rows and ends it.
    ended_ = UserListSupport::endsPaging(data);
    endFooter();
    if (hotUsersArray.empty()) showNobody();
    else if (emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusHidden);
    if (tableView) tableView->reloadData();
}

template <class Bean>
void QvUserListScreen<Bean>::showNobody() {
    if (!emptyView) return;
    if (const char* nobody = nobodyText()) emptyView->showNothingYet(nobody);
    else emptyView->setCurrentStatus(QvEmptyViewStatusNoData);
}

template <class Bean>
void QvUserListScreen<Bean>::onReceiveException(const RequestError& error, const std::string& type) {
    if (!listReq || type != listReq->requestType()) return;
    // Releases the failed request so that a retry can be sent; the cursor and the rows loaded so
    // far stay.
    listReq.reset();
    endFooter();
    QvMessageUi::showListFailure(view(), error.code, !hotUsersArray.empty(), emptyView);
}

// The member definitions live in this .cpp, so a list with another bean type needs its own line
// here to link.
template class QvUserListScreen<MyFollowBean>;
template class QvUserListScreen<HotUserBean>;

// ---- the four lists ----------------------------------------------------------------------

void FansAndFollowListViewController::sendPage() {
    // Both branches ask for 20 users after nextCursor, which is empty for the first page; the type
    // is read again for each page, so it has to stay the same while the list is open.
    if (type != 0) {
        auto req = pageRequest<UserFansReq>();
        req->cacheType = RequestCacheTypeServerFirst;
        req->getUserFansReqWithUserId(userId, nextCursor, std::string("after"), std::string("20"));
        return;
    }
    auto req = pageRequest<UserFollowsReq>();
    req->cacheType = RequestCacheTypeServerFirst;
    req->getUserFollowsReqWithUserId(userId, nextCursor, std::string("after"), std::string("20"));
}

bool FansAndFollowListViewController::showsButton() const {
    // The empty check matters when nobody is signed in: both sides would be "" and compare equal,
    // and the buttons would show.
    return !userId.empty() && userId == QvCurrentUserInfo::getQvUserId().value_or("");
}

void AllHotUserList::sendPage() {
    auto req = pageRequest<HotUserReq>();
    req->cacheTime = 1;  // asked while online; the stored page serves offline
    req->getHotUserList(std::string("top"), std::string("20"), nextCursor, std::string("0"), std::string("after"));
}

void AllSearchUserList::sendPage() {
    auto req = pageRequest<SearchUserReq>();
    req->cacheTime = 1;
    req->SearchUserForKey(keyword, std::string("20"), nextCursor, std::string("after"));
}

void BlackListViewController::sendPage() {
    auto req = pageRequest<BlackListReq>();
    req->cacheTime = 1;
    req->blackListCount(std::string("20"), userId, nextCursor, std::string("after"));
}

// The look doesn't depend on the user, since a successful action removes the row instead of
// switching its button.
void BlackListViewController::styleButton(Button& button, const HotUserBean&) const {
    button.setTitle("解除");
    button.setTitleColor(palette::accentDeep);
    button.setBackgroundColor(Color::white());
}

std::shared_ptr<QvRequestReply> BlackListViewController::startAction(const std::shared_ptr<HotUserBean>& user) {
    // The base pointer is enough: finishAction is virtual, so the answer still reaches this
    // class's override.
    std::weak_ptr<QvUserListScreen> weak = me();
    auto request = std::make_shared<BlackAction>();
    auto reply = QvRequestReply::make(request, [weak, user](QvRequestReply& r, const nlohmann::json* data,
                                                            const RequestError* error) {
        if (auto s = weak.lock()) s->finishAction(user, *r.request, data, error);
    });
    request->blackActionType(std::string("0"), userId, user->user_id);
    return reply;
}

void BlackListViewController::finishAction(const std::shared_ptr<HotUserBean>& user, RequestBase& request,
                                           const nlohmann::json*, const RequestError*) {
    actions_.erase(user.get());
    // The row is found now, not remembered from the tap: a user tapped at row 5 sits at row 4 once
    // row 2 has been removed. It is -1 if the list no longer holds the user.
    const int row = rowOf(user.get());
    if (request.isSucess && row >= 0) {
        hotUsersArray.erase(hotUsersArray.begin() + row);
        // The reload also renews the tags of the rows below, which have each moved up by one.
        if (tableView) tableView->reloadData();
        if (hotUsersArray.empty()) showNobody();
        return;
    }
    // Reached when the row stays or is already gone; in the second case buttonOf gives null and
    // nothing happens.
    if (auto button = buttonOf(user.get())) button->setEnabled(true);
}
