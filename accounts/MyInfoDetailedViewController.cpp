/*
 * Builds and runs the page of one user, from its views made in code to the replies that fill them.
 * viewDidLoad settles whose page it is, sends the home request, then dresses the bar and wires the
 * views; the reply comes through dealWithServerData to updateUserInfo, which keeps it in dataDic
 * for the table, the counters and the greeting. Requests with the page as delegate are told apart
 * by their type string, while follow and report carry callbacks that hold the page weakly. Frames
 * are worked out in viewDidLayoutSubviews from two constraint constants, so a change to either
 * must be followed by a request for layout.
 */
#include "accounts/MyInfoDetailedViewController.h"

#include <algorithm>

#include "accounts/SignInSupport.h"
#include "accounts/VideoList_ViewController.h"
#include "core/requests/FollowUserReq.h"
#include "core/requests/LoginReq.h"
#include "core/requests/ReportReq.h"
#include "core/requests/UserHomeReq.h"
#include "core/requests/UserInfoReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Controls.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "platform/ui/Window.h"
#include "shell/base/ClassNames.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Openers.h"
#include "shell/base/Palette.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/base/ShellStyle.h"
#include "shell/widgets/Advertisement.h"
#include "shell/util/QvMessageUi.h"
#include "shell/base/QvRequestReply.h"

using namespace kit;

KIT_REGISTER_CLASS(MyInfoDetailedViewController);
// The id and the flag both have to be in place before viewDidLoad, where initData picks the rows
// from them.
QV_PROVIDE_OPENER(userPage, [](const std::string& userId, bool isMine) {
    auto page = std::make_shared<MyInfoDetailedViewController>();
    page->initWithUserId(userId);
    page->setIsMyInfo(isMine);
    return std::static_pointer_cast<kit::ViewController>(page);
});

namespace {

constexpr const char* kMyInfoCellId = "userInfoCell";
constexpr const char* kMyInfoPhotoCellId = "userAvatarCell";
// These strings are the sheet's button titles and also the reason sent with the report, so
// rewording one changes what the server receives.
const std::vector<std::string> kMyInfoReportReasons = {"广告欺诈", "淫秽色情", "骚扰谩骂", "反动政治", "其他内容"};

double myInfoWidth() { return Screen::width(); }

}  // namespace

// The page below the top bar: the photo wall, the table under it, and the bottom bar
// (hidden until the page shows another user) with the follow and greet buttons.
static const bool myInfoDetailedNib = Nib::registerNib("MyInfoDetailedViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(shell_style::screenBackground());
    auto layout = CollectionViewFlowLayout::make();
    // Four squares fit across: 5 + 5 of side insets and three gaps of 5 make the 25. A width of
    // 320 gives (320 - 25) / 4 = 73.75. photoWallHeight reads these layout values back, so a
    // change here carries over to the wall's height.
    const double item = (w - 25) / 4;
    layout->itemSize = {item, item};
    layout->sectionInset = {5, 5, 5, 5};
    layout->minimumInteritemSpacing = 5;
    layout->minimumLineSpacing = 5;
    // No wall until the user's photos came (a user without photos has none).
    auto wall = CollectionView::make({0, New_BaseNavigationView::kHeight, w, 0}, layout);
    wall->setBackgroundColor(Color::white());
    wall->setHidden(true);
    // The height of 100 only lasts until the first layout pass, which sizes the table to the room
    // left over.
    auto table = TableView::make({0, New_BaseNavigationView::kHeight, w, 100});
    table->setBackgroundColor(shell_style::screenBackground());
    table->separatorColor = shell_style::screenBackground();
    // Scales with the screen: 50 at a width of 320, 60 at 384. The same formula stands in
    // initUserInterface for the table's bottom gap and in viewDidLayoutSubviews for the bar's
    // frame; the three must stay equal or the bar covers rows or leaves a gap.
    const double barHeight = w * 50 / 320;
    auto bar = View::create({0, h - barHeight, w, barHeight});
    bar->setBackgroundColor(Color::white());
    bar->setHidden(true);
    // The two buttons stand 10 to either side of the middle: this one ends at w / 2 - 10, the
    // greet button starts at w / 2 + 10. The radius of 17 is half the height of 34, which makes
    // the ends round.
    auto follow = Button::make(ButtonType::Custom, {w / 2 - 140, (barHeight - 34) / 2, 130, 34});
    follow->setTitle("关注");
    follow->setTitle("已关注", ControlState::Selected);
    follow->setTitleColor(Color::white());
    follow->setTitleColor(palette::accentDeep, ControlState::Selected);
    // The background is not set per state as the title and its colour are, so refreshFollowButton
    // swaps it by hand. The border keeps the outline visible once the background turns white.
    follow->setBackgroundColor(palette::accentDeep);
    follow->layer().cornerRadius = 17;
    follow->layer().borderWidth = 1;
    follow->layer().borderColor = palette::accentDeep;
    auto greet = Button::make(ButtonType::Custom, {w / 2 + 10, (barHeight - 34) / 2, 130, 34});
    greet->setTitle("打招呼");
    greet->setTitleColor(palette::accentDeep);
    greet->layer().cornerRadius = 17;
    greet->layer().borderWidth = 1;
    greet->layer().borderColor = palette::accentDeep;
    for (const auto& b : {follow, greet}) b->titleLabel()->setFont(shell_style::textFont(15));
    bar->addSubview(follow);
    bar->addSubview(greet);
    root->addSubview(wall);
    root->addSubview(table);
    root->addSubview(bar);
    // The names must match those in setOutlet letter for letter, odd spellings included; the code
    // there tests each pointer before use, so an outlet left unbound shows up only as a missing
    // part of the page.
    nib.outlet("phoneWallConllection", wall);
    nib.outlet("infoTable", table);
    nib.outlet("attentionBackView", bar);
    nib.outlet("attentionButton", follow);
    nib.outlet("chatButton", greet);
    // Both constraints serve as holders of a number: viewDidLayoutSubviews reads their constants
    // and sets the frames itself. At 0 there is no wall and no room kept for the bar.
    nib.outlet("phoneWallHeight", Constraint::make(0, root, "phoneWallHeight"));
    nib.outlet("tableBottom", Constraint::make(0, root, "tableBottom"));
    return std::vector<ObjectPtr>{root};
});

MyInfoDetailedViewController::~MyInfoDetailedViewController() = default;

std::shared_ptr<MyInfoDetailedViewController> MyInfoDetailedViewController::me() {
    return self<MyInfoDetailedViewController>();
}

bool MyInfoDetailedViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    // The chain ends at the first binding that returns true; the base class is asked only when
    // none of the page's own names did.
    return bindOutlet(name, o, "phoneWallConllection", phoneWallConllection) ||
           bindOutlet(name, o, "infoTable", infoTable) || bindOutlet(name, o, "attentionBackView", attentionBackView) ||
           bindOutlet(name, o, "attentionButton", attentionButton) || bindOutlet(name, o, "chatButton", chatButton) ||
           bindOutlet(name, o, "phoneWallHeight", phoneWallHeight) || bindOutlet(name, o, "tableBottom", tableBottom) ||
           New_BaseViewController::setOutlet(name, o);
}

void MyInfoDetailedViewController::initWithUserId(const std::string& id) {
    initWithNibName("MyInfoDetailedViewController");
    userId = id;
}

void MyInfoDetailedViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    // Has to come first: it settles isMyInfo, which the next two steps read to choose the right
    // button, the bottom bar and the header's time label. It also sends the home request, so an
    // early failure can arrive while the header is still missing.
    initData();
    initNavigation();
    initUserInterface();
    // A sign-in anywhere while the page lives (the popup's panels, an outside account)
    // asks for the follow relation again.
    std::weak_ptr<MyInfoDetailedViewController> weak = me();
    // The block holds the page weakly, so waiting for a sign-in does not keep a closed page alive.
    signInObservation_ = NotificationCenter::defaultCenter().addObserverForName(
        SignInSupport::kLoginSuccessNotification, nullptr, [weak](const Notification&) {
            if (auto page = weak.lock()) page->loadUserHomeData();
        });
}

void MyInfoDetailedViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}

void MyInfoDetailedViewController::initData() {
    const auto me = QvCurrentUserInfo::getQvUserId();
    // The flag is raised here but never lowered: with a different, non-empty id the page keeps
    // what its opener set.
    if (userId.empty() || (me && userId == *me)) {
        userId = QvCurrentUserInfo::sharedInstance().quvelaUserId.value_or("");
        isMyInfo = true;
    }
    // The own page lacks the videos row, so "守护榜单" is row 0 there and row 1 on another user's
    // page; didSelectRowAtIndexPath relies on this. The titles also serve as keys in
    // cellForRowAtIndexPath, so a renamed title has to be changed there too.
    titleArray = {isMyInfo ? std::vector<std::string>{"守护榜单"} : std::vector<std::string>{"个人Quvela", "守护榜单"},
                  {"属性", "故乡", "性格"},
                  {"外形", "兴趣爱好", "自我介绍"}};
    userHomeReq = std::make_shared<UserHomeReq>();
    // The local variable me hides the method of the same name, hence the explicit this.
    userHomeReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(this->me()));
    userHomeReq->cacheType = RequestCacheTypeNone;
    loadUserHomeData();
}

void MyInfoDetailedViewController::loadUserHomeData() {
    // One request object, made in initData, serves the first load and each later one: the empty
    // view's retry, a sign-in and a saved profile.
    if (!userHomeReq) return;
    userHomeReq->getUserHomeUserId(userId, std::string("0"), std::string("0"), std::string("after"),
                                   std::string("1"));
}

void MyInfoDetailedViewController::initNavigation() {
    // Until the user's page comes, the own page is titled with the signed-in user's
    // nickname; another user's page only with a name its opener gave.
    if (isMissing(userName) && isMyInfo) userName = QvCurrentUserInfo::sharedInstance().quvelaNickname;
    if (titleButton) titleButton->setTitle(userName.value_or(""));
    if (isMyInfo && rightButton) {
        rightButton->setImage(Image());
        rightButton->setTitle("编辑");
        rightButton->setTitleColor(shell_style::titleColor());
        rightButton->setHidden(false);
    } else if (rightButton) {
        // The base bar's right button has no picture of its own: the report's "more" mark.
        rightButton->setImage(Image::named("message_more"));
        rightButton->setHidden(false);
    }
}

void MyInfoDetailedViewController::initUserInterface() {
    const double w = myInfoWidth();
    auto page = me();
    // Only another user's page shows the bar. The constant lifts the table's lower edge by the
    // bar's height, so the last rows are not hidden behind it.
    if (!isMyInfo) {
        if (attentionBackView) attentionBackView->setHidden(false);
        if (tableBottom) tableBottom->setConstant(w * 50 / 320);
    }
    if (attentionButton)
        attentionButton->addTarget(page, &MyInfoDetailedViewController::clickAttentionButton, ControlEvent::TouchUpInside);
    if (chatButton) chatButton->addTarget(page, &MyInfoDetailedViewController::clickChatButton, ControlEvent::TouchUpInside);
    // While no relation has come, this leaves the button disabled, so a tap cannot send a follow
    // before it is known whether to add or delete.
    refreshFollowButton();
    if (phoneWallConllection) {
        phoneWallConllection->registerClass<EditUserAvatarCell>(kMyInfoPhotoCellId);
        phoneWallConllection->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(page));
        phoneWallConllection->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(page));
    }
    if (infoTable) {
        infoTable->setDataSource(std::static_pointer_cast<TableViewDataSource>(page));
        infoTable->setDelegate(std::static_pointer_cast<TableViewDelegate>(page));
        // getHeadView: the header in a holder of the screen's width × (width × 80 / 320).
        auto holder = View::create({0, 0, w, w * 80 / 320});
        // If the header cannot be loaded, the empty holder still becomes the table's header and
        // keeps its height; later uses of infoHeadView therefore test for null.
        infoHeadView = Nib::loadLast<MyInfoTableHeadView>("MyInfoTableHeadView");
        if (infoHeadView) {
            infoHeadView->setFrame(holder->bounds());
            infoHeadView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
            infoHeadView->setDelegate(std::static_pointer_cast<MyInfoTableHeadViewDelegate>(page));
            if (isMyInfo && infoHeadView->timeLabel) infoHeadView->timeLabel->setHidden(true);
            holder->addSubview(infoHeadView);
        }
        infoTable->setTableHeaderView(holder);
    }
    view()->setNeedsLayout();
}

void MyInfoDetailedViewController::viewDidLayoutSubviews() {
    New_BaseViewController::viewDidLayoutSubviews();
    const double w = view()->width(), h = view()->height();
    const double top = New_BaseNavigationView::kHeight;
    // From top to bottom come the bar, the wall, the table and the bottom gap. At a width of 320
    // with one row of photos and the follow bar, the table gets h - top - 85 - 50; the max keeps
    // that from going negative on a very low view.
    const double wall = phoneWallHeight ? phoneWallHeight->constant() : 0;
    const double bottom = tableBottom ? tableBottom->constant() : 0;
    if (phoneWallConllection) phoneWallConllection->setFrame({0, top, w, wall});
    if (infoTable) infoTable->setFrame({0, top + wall, w, std::max(0.0, h - top - wall - bottom)});
    if (attentionBackView) attentionBackView->setFrame({0, h - w * 50 / 320, w, w * 50 / 320});
    // The empty view lies exactly where the table is, leaving the top bar and its buttons within
    // reach.
    if (emptyView && infoTable) emptyView->setFrame(infoTable->frame());
}

// ---- the reply -----------------------------------------------------------------------------

void MyInfoDetailedViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    // Each branch also tests its request pointer, because the success flag and the failure message
    // are read from the request object and not from the data.
    if (type == UserHomeReq::getRequestType() && userHomeReq) {
        ProgressHUD::hideHUDForView(view(), true);
        setEmptyViewStatus(QvEmptyViewStatusHidden);
        // A reply that reports failure leaves dataDic and the views filled from it as they were;
        // the user only gets the message.
        if (!userHomeReq->isSucess) {
            QvMessageUi::toastFailure(view(), userHomeReq->failMessage);
            return;
        }
        updateUserInfo(data);
    } else if (type == LoginReq::getRequestType() && loginReq) {
        if (!loginReq->isSucess) {
            QvMessageUi::toastFailure(view(), loginReq->failMessage);
            return;
        }
        // Second step of a sign-in begun in authSuccess: the login reply is stored as the
        // signed-in user, then that user's profile is requested, and its reply ends in the last
        // branch. The request object is made at the first sign-in and used again afterwards.
        if (!userInfoReq) {
            userInfoReq = std::make_shared<UserInfoReq>();
            userInfoReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
            userInfoReq->cacheType = RequestCacheTypeNone;
        }
        SignInSupport::storeSignedInUser(data, me());
        userInfoReq->getCurrentUserInfo();
    } else if (type == UserInfoReq::getRequestType() && userInfoReq) {
        if (!userInfoReq->isSucess) {
            QvMessageUi::toastFailure(view(), userInfoReq->failMessage);
            return;
        }
        CurrentUserProfileCopy(data, "intro");
    }
}

void MyInfoDetailedViewController::toastError(int code) {
    ProgressHUD::hideHUDForView(view(), true);
    QvMessageUi::toastRequestError(view(), code);
}

void MyInfoDetailedViewController::onReceiveException(const RequestError& error, const std::string& type) {
    // Only a failed load of the page may bring up the empty view; a failed login or profile
    // request just shows a toast and leaves the content alone.
    if (type != UserHomeReq::getRequestType()) return toastError(error.code);
    ProgressHUD::hideHUDForView(view(), true);
    // Before the user's page came there is nothing to keep: the empty view says why (a
    // load that fails at once, offline, does so before the page's views are all made).
    if (!emptyView && dataDic.empty()) {
        emptyView = QvEmptyView::loadFromXib();
        if (emptyView) {
            emptyView->setDelegate(std::static_pointer_cast<QvEmptyViewDelegate>(me()));
            emptyView->setCurrentStatus(QvEmptyViewStatusHidden);
            view()->addSubview(emptyView);
            view()->setNeedsLayout();
        }
    }
    QvMessageUi::showListFailure(view(), error.code, !dataDic.empty(), emptyView);
    // The status -1 changes nothing in the empty view itself; the call is made for its second
    // half, which hides or shows the table to match the state the view has after showListFailure.
    setEmptyViewStatus(-1);
}

void MyInfoDetailedViewController::clickEmptyView() {
    // The loading state stays until the answer: a reply hides the view and brings the table back,
    // another failure goes through onReceiveException again.
    setEmptyViewStatus(QvEmptyViewStatusLoading);
    loadUserHomeData();
}

void MyInfoDetailedViewController::setEmptyViewStatus(int status) {
    if (!emptyView) return;
    emptyView->setCurrentStatus(status);
    // In the table's place: no header of empty counters nor rows without values under it.
    if (infoTable) infoTable->setHidden(!emptyView->isHidden());
}

void MyInfoDetailedViewController::updateUserInfo(const nlohmann::json& reply) {
    // Stored before anything else, since showCounters and the table's cells read dataDic and would
    // otherwise show the previous values.
    dataDic = reply;
    if (titleButton) titleButton->setTitle(jsonText(reply, "nickname"));
    showCounters();
    if (infoHeadView) {
        infoHeadView->initSexyAndAge(jsonText(reply, "gender"), long(jsonInt(reply, "age")));
        infoHeadView->initTime(jsonText(reply, "last_active_time"), jsonText(reply, "last_active_location"));
        if (infoHeadView->conLabel) infoHeadView->conLabel->setText(jsonText(reply, "constellation"));
    }
    if (infoTable) infoTable->reloadData();
    // A reply without a relation counts as "0", so after a successful load isFollower has a value
    // and the follow button can be used.
    updateUserFollowState(jsonOptText(reply, "relation").value_or("0"));
    initPhotoBg(jsonOptText(reply, "photos"));
    currentUserImage = jsonOptText(reply, "avatar");
    currentUserVip = jsonOptText(reply, "is_vip");
}

void MyInfoDetailedViewController::showCounters() {
    if (!infoHeadView) return;
    // Reads dataDic and not the reply, so that followChanged can call it again after altering the
    // stored fan count.
    infoHeadView->setDataWithHotNum(long(jsonInt(dataDic, "hotNum")), long(jsonInt(dataDic, "send")),
                                    long(jsonInt(dataDic, "fans_num")), long(jsonInt(dataDic, "level")));
}

void MyInfoDetailedViewController::followChanged(const std::string& before) {
    // Must run after isFollower has taken its new value. From "0" to "1" gives 1 - 0 = 1, from "1"
    // to "0" gives -1, and an unchanged relation gives 0 and ends here, as does a user whose data
    // has no fan count.
    const int delta = int(isFollower == "1") - int(before == "1");
    if (delta == 0 || !dataDic.is_object() || !dataDic.contains("fans_num")) return;
    // Never below zero: a stored count of 0 with a delta of -1 stays 0.
    const int64_t fans = std::max<int64_t>(0, jsonInt(dataDic, "fans_num") + delta);
    auto& stored = dataDic["fans_num"];
    // Keeps the type the server used: a number 128 becomes 129, a string "128" becomes "129".
    stored = stored.is_number() ? nlohmann::json(fans) : nlohmann::json(std::to_string(fans));
    showCounters();
}

void MyInfoDetailedViewController::updateUserFollowState(const std::optional<std::string>& relation) {
    isFollower = relation.value_or("0");
    if (*isFollower == "1") {
        SignInSupport::count("quvela_follow_user_count", "关注用户次数");
        SignInSupport::count("quvela_video_follow_user_count", "播放页关注次数");
    }
    refreshFollowButton();
}

void MyInfoDetailedViewController::refreshFollowButton() {
    if (!attentionButton) return;
    // An unset isFollower compares unequal to "1", so an unknown relation looks like not followed;
    // it is the enabled state below that tells the two apart.
    const bool followed = isFollower == "1";
    attentionButton->setSelected(followed);
    attentionButton->setBackgroundColor(followed ? Color::white() : palette::accentDeep);
    // Waits for the relation, and for the answer of a follow under way.
    attentionButton->setEnabled(isFollower.has_value() && !followUnderWay_);
}

void MyInfoDetailedViewController::initPhotoBg(const std::optional<std::string>& photos) {
    // Emptied first, so a reload replaces the photos instead of adding to them, and a missing
    // value leaves none.
    userAvatarArray.clear();
    if (!isMissing(photos)) {
        size_t start = 0;
        const std::string& text = *photos;
        // Splits at commas and skips empty parts. For "a,,b" the parts are "a", an empty one that
        // is dropped, and "b", after which no comma is found and the loop breaks. With "a," the
        // start reaches the text's length, where substr still gives an empty string and does not
        // throw.
        while (start <= text.size()) {
            const size_t end = text.find(',', start);
            std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!part.empty()) userAvatarArray.push_back(std::move(part));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    // One row up to four photos, two from five; no wall at all without photos.
    const size_t count = userAvatarArray.size();
    // No photos give 0, three give one row, seven give two; nine or more still get the height of
    // two. The constant is set before the layout request, which is what turns it into a frame.
    if (phoneWallHeight) phoneWallHeight->setConstant(count == 0 ? 0 : photoWallHeight(count < 5 ? 1 : 2));
    if (phoneWallConllection) phoneWallConllection->setHidden(count == 0);
    view()->setNeedsLayout();
    if (phoneWallConllection) phoneWallConllection->reloadData();
}

double MyInfoDetailedViewController::photoWallHeight(int rows) const {
    // width × 85 / 320 for one row, width × 70 / 320 + 85 for two; never less than the
    // rows of squares with their insets and spacing take, so that no row is cut (two rows
    // of a wall as wide as the screen need more than that second figure).
    const double w = myInfoWidth();
    // At a width of 320 one row gives 85, above the 83.75 that the squares and insets need, so 85
    // stands. Two rows give 70 + 85 = 155, but 10 of insets, 2 × 73.75 of squares and 5 of spacing
    // need 162.5, so the max below returns 162.5.
    double height = rows < 2 ? w * 85 / 320 : w * 70 / 320 + 85;
    auto flow = phoneWallConllection
                    ? std::dynamic_pointer_cast<CollectionViewFlowLayout>(phoneWallConllection->collectionViewLayout())
                    : nullptr;
    // Without a wall, or with another kind of layout, the proportional figure is used as it is.
    if (flow) {
        const double rowsHeight = flow->sectionInset.top + flow->sectionInset.bottom + rows * flow->itemSize.height +
                                  (rows - 1) * flow->minimumLineSpacing;
        height = std::max(height, rowsHeight);
    }
    return height;
}

// ---- the table ------------------------------------------------------------------------------

int MyInfoDetailedViewController::numberOfRowsInSection(TableView&, int section) {
    // The sign is tested before the cast, since a negative section turned into size_t would become
    // a huge number. A section outside the list has no rows.
    return section >= 0 && size_t(section) < titleArray.size() ? int(titleArray[size_t(section)].size()) : 0;
}

std::optional<double> MyInfoDetailedViewController::heightForRowAtIndexPath(TableView&, const IndexPath&) {
    // 44 at a width of 320, growing in proportion: 55 at 400.
    return myInfoWidth() * 44 / 320;
}

std::optional<double> MyInfoDetailedViewController::heightForHeaderInSection(TableView&, int section) {
    // The first section follows the header directly; the later ones are set apart by a gap of 8.
    return section == 0 ? 0 : 8;
}

TableViewCellPtr MyInfoDetailedViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // The nib is registered when the first cell is asked for; without it the dequeue below would
    // have nothing to build the cell from.
    if (!table.isRegistered(kMyInfoCellId)) table.registerNib("MyInfoDetaiTableViewCell", kMyInfoCellId);
    auto cell = table.dequeueReusableCellAs<MyInfoDetaiTableViewCell>(kMyInfoCellId);
    if (!cell) return table.dequeueReusableCell("MyInfoPlainCell", indexPath);
    // Not range-checked: the indices are good because the section and row counts come from the
    // same titleArray, which must not change without a reload of the table.
    const std::string& title = titleArray[size_t(indexPath.section)][size_t(indexPath.row)];
    if (cell->titleLabel) cell->titleLabel->setText(title);
    const bool videos = title == "个人Quvela";
    if (cell->numLabel) {
        // The count with its word, once the user's page has told it (not while it loads,
        // nor after a failed load).
        const auto count = jsonOptText(dataDic, "video_num");
        const bool counted = videos && !isMissing(count);
        // Cells are reused, so the hidden flag and the text are both set for each row, also when
        // there is nothing to show; otherwise a count could turn up on a row that has none. A
        // video_num of 12 reads "12条动态".
        cell->numLabel->setHidden(!counted);
        cell->numLabel->setText(counted ? *count + "条动态" : "");
    }
    // The mark at the right appears only in the first section, whose rows are the ones that open
    // another page when tapped.
    if (cell->rightImage) cell->rightImage->setHidden(indexPath.section != 0);
    if (cell->describeLabel) {
        // Leads from a row's title to its field in dataDic. A title without an entry, such as
        // those of the first section, gets an empty text, so a new profile row needs a line here
        // as well.
        static const std::map<std::string, const char*> keys = {{"属性", "attribute"},  {"故乡", "city"},
                                                                {"性格", "character"},  {"外形", "appearance"},
                                                                {"兴趣爱好", "interest"}, {"自我介绍", "self_intro"}};
        auto key = keys.find(title);
        cell->describeLabel->setHidden(indexPath.section == 0);
        cell->describeLabel->setText(key == keys.end() ? "" : jsonText(dataDic, key->second));
    }
    return cell;
}

void MyInfoDetailedViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // Done before the checks, so that rows which open nothing also lose their highlight.
    table.deselectRow(indexPath, false);
    auto nav = navigationController();
    if (indexPath.section != 0 || !nav) return;
    // Row 0 is the videos row only on another user's page. The own page's row 0 and the other
    // page's row 1 both fall through to the guard list.
    if (!isMyInfo && indexPath.row == 0) {
        auto videos = std::make_shared<VideoList_ViewController>();
        videos->setUserId(userId);
        nav->pushViewController(videos, true);
        return;
    }
    if (auto guards = Openers::guardList("", userId)) nav->pushViewController(guards, true);
}

// ---- header counters, photo wall ------------------------------------------------------------

void MyInfoDetailedViewController::clickMyInfoView(long index) {
    // Counters 1 and 2 only explain how gifts sent and gifts received raise their values; 3 opens
    // the list of fans. Any other index does nothing.
    if (isMissing(userId)) return;
    if (index == 1 || index == 2) {
        auto alert = AlertView::make("温馨提示",
                                     index == 1 ? "送出的礼物越多，富豪值越高，等级也越高"
                                                : "收到的礼物越多，人气值越高哦，等级也越高",
                                     {}, "知道了", {});
        alert->show();
    } else if (index == 3) {
        auto fans = Openers::userList(userId, true);
        if (auto nav = navigationController(); nav && fans) nav->pushViewController(fans, true);
    }
}

CollectionViewCellPtr MyInfoDetailedViewController::cellForItemAtIndexPath(CollectionView& cv,
                                                                          const IndexPath& indexPath) {
    auto cell = cv.dequeueReusableCellAs<EditUserAvatarCell>(kMyInfoPhotoCellId, indexPath);
    if (!cell) return cv.dequeueReusableCell(kMyInfoPhotoCellId, indexPath);
    // An index beyond the photo list returns the cell without loading a picture.
    if (indexPath.item() >= 0 && size_t(indexPath.item()) < userAvatarArray.size())
        QvMessageUi::loadImage(cell->avatarImage, userAvatarArray[size_t(indexPath.item())]);
    return cell;
}

void MyInfoDetailedViewController::didSelectItemAtIndexPath(CollectionView&, const IndexPath& indexPath) {
    // The viewer is laid over the whole window, top bar included, so a page that is not in a
    // window cannot open it.
    auto window = view()->window();
    const long index = indexPath.item();
    if (!window || index < 0 || size_t(index) >= userAvatarArray.size()) return;
    const Rect bounds = Screen::bounds();
    auto viewer = Advertisement::make(bounds, long(userAvatarArray.size()), true, false);
    if (viewer->scrollView) {
        viewer->scrollView->setBackgroundColor(Color::black());
        // Each photo takes one screen width: the third one (index 2) at a width of 375 starts at
        // 750. The page control gets the same index, so both agree on the tapped photo.
        viewer->scrollView->setContentOffset({bounds.width() * double(index), 0});
    }
    viewer->setImageName(userAvatarArray);
    if (viewer->pageControl) viewer->pageControl->setCurrentPage(int(index));
    viewer->setImageToImageView(false);
    window->addSubview(viewer);
}

// ---- follow, greet, report -------------------------------------------------------------------

void MyInfoDetailedViewController::showLoginPopup() {
    if (!loginVc) {
        loginVc = std::make_shared<LoginViewController>();
        loginVc->init();
        // As delegate the page hears of a successful sign-in through authSuccess. The popup is
        // kept in loginVc and shown again on the next call.
        loginVc->setDelegate(std::static_pointer_cast<LoginViewControllerDelegate>(me()));
        loginVc->view()->setBackgroundColor(Color::clear());
    }
    presentPopupViewController(loginVc, PopupAnimation::SlideFromBottom);
}

void MyInfoDetailedViewController::followerAction() {
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
        showLoginPopup();
        return;
    }
    // Without a known relation there is no telling add from delete, and a second tap while a
    // request is out would send the same change twice.
    if (!isFollower || followUnderWay_) return;
    const bool add = *isFollower != "1";
    auto hud = QvProgressHUD::showHUDAddedTo(view(), true);
    hud->setLabelText(add ? "关注中" : "取消中");
    // Raised before the refresh, which reads it to disable the button until the callback lowers
    // it.
    followUnderWay_ = true;
    refreshFollowButton();
    std::weak_ptr<MyInfoDetailedViewController> weak = me();
    auto request = std::make_shared<FollowUserReq>();
    followUserReq = QvRequestReply::make(request, [weak](QvRequestReply& r, const nlohmann::json* data,
                                                        const RequestError* error) {
        auto page = weak.lock();
        if (!page) return;
        // Lowered whatever the outcome. The refresh at the callback's end is what enables the
        // button again after an error or a refusal, since those branches do not update the
        // relation.
        page->followUnderWay_ = false;
        ProgressHUD::hideHUDForView(page->view(), true);
        if (error) {
            page->toastError(error->code);
        } else if (!r.request->isSucess) {
            QvMessageUi::toastFailure(page->view(), r.request->failMessage);
        } else if (data) {
            // Taken before updateUserFollowState overwrites it. The new relation is the one the
            // server answers, not the one asked for: with "0" before and "1" in the reply the fan
            // count rises by one, and with "0" again it stays.
            const std::string before = page->isFollower.value_or("0");
            page->updateUserFollowState(jsonText(*data, "follow_state"));
            page->followChanged(before);
        }
        page->refreshFollowButton();
    });
    // Sent only after the callback has been attached, so the answer finds it in place however
    // early it comes. "add" goes with any relation other than "1", "delete" with "1".
    request->followUserType(std::string(add ? "add" : "delete"), QvCurrentUserInfo::sharedInstance().quvelaUserId,
                            userId);
}

void MyInfoDetailedViewController::clickChatButton(Button*) {
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
        showLoginPopup();
        return;
    }
    auto nav = navigationController();
    if (!nav) return;
    // The greeting can be opened before the user's page has loaded; the picture and the vip value
    // are then still unset and are passed on that way.
    if (auto greet = Openers::greeting(userId, jsonOptText(dataDic, "nickname"), currentUserImage, currentUserVip))
        nav->pushViewController(greet, true);
}

void MyInfoDetailedViewController::clickRightButton(Button*) {
    auto nav = navigationController();
    if (isMyInfo) {
        // The profile editor, when this build has one. What it saves is shown here at
        // once: the page asks for the user again.
        auto editor = std::dynamic_pointer_cast<EditUserProfile>(ClassRegistry::make(class_name::EditUserProfile));
        if (!editor || !nav) return;
        editor->initWithNibName("EditUserProfile");
        std::weak_ptr<MyInfoDetailedViewController> weak = me();
        // The weak pointer lets the page go away while an editor still holds this callback; a save
        // then does nothing here.
        editor->onProfileSaved = [weak] {
            if (auto page = weak.lock()) page->loadUserHomeData();
        };
        nav->pushViewController(editor, true);
        return;
    }
    // The report needs a signed-in user, and the sheet does not open by itself after the sign-in:
    // the button has to be tapped again.
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
        showLoginPopup();
        return;
    }
    reportSheet = ActionSheet::make("请选择举报类型", std::static_pointer_cast<ActionSheetDelegate>(me()), "取消",
                                    std::nullopt, kMyInfoReportReasons);
    reportSheet->titleFont = reportSheet->buttonFont = Font::named("FZLTHJW--GB1-0", 14);
    reportSheet->buttonTitleColor = palette::darkText;
    reportSheet->titleColor = palette::accent;
    reportSheet->showInView(view());
}

void MyInfoDetailedViewController::clickedButtonAtIndex(ActionSheet& sheet, int index) {
    if (index == sheet.cancelButtonIndex()) return;
    const std::string reason = sheet.buttonTitleAtIndex(index);
    // Matched by title and not by index, so the way the sheet numbers its buttons does not matter.
    // The reasons all differ, so at most one report is sent, and an unknown title sends none.
    for (const auto& r : kMyInfoReportReasons)
        if (r == reason) sendReport(reason);
}

void MyInfoDetailedViewController::sendReport(const std::string& reason) {
    std::weak_ptr<MyInfoDetailedViewController> weak = me();
    auto request = std::make_shared<ReportReq>();
    // One of three messages follows: a request error by its code, the success toast, or the
    // server's own failure message. If the page has gone by then, nothing is shown.
    reportReq = QvRequestReply::make(request, [weak](QvRequestReply& r, const nlohmann::json*, const RequestError* error) {
        auto page = weak.lock();
        if (!page) return;
        if (error) {
            page->toastError(error->code);
        } else if (r.request->isSucess) {
            Toast::makeToast(page->view(), "举报成功");
        } else {
            QvMessageUi::toastFailure(page->view(), r.request->failMessage);
        }
    });
    request->report(std::string("user"), userId, reason);
}

void MyInfoDetailedViewController::authSuccess(const std::string& platform) {
    auto request = std::make_shared<LoginReq>();
    request->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    request->cacheType = RequestCacheTypeNone;
    // When the login cannot be sent, the popup stays open and loginReq keeps its earlier value.
    // Otherwise the popup closes without waiting for the reply, so a refused login is reported by
    // a toast on the page.
    if (!SignInSupport::sendOutsideLogin(*request, platform)) return;
    loginReq = request;
    dismissPopupViewController(PopupAnimation::SlideFromBottom);
}
