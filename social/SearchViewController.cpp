/*
 * Runs the search screen: a strip of hot users before a search, then a grid of videos under a
 * header panel of matching users. search sends a video and a user request side by side;
 * videoAnswer and userAnswer fill the arrays, and halfDone closes the wait when both first answers
 * are in. generation_ ties an answer to its search, so late ones are dropped. Later video pages
 * come through the refresh footer and nextCursor. Positions are not fixed in the nibs: two
 * constraint objects and the strip's frame hold heights that the layout methods read, so changing
 * one needs a new layout pass.
 */
#include "social/SearchViewController.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/config/QvConfigService.h"
#include "core/models/BeanMapper.h"
#include "core/requests/RecommentHotUser.h"
#include "core/requests/SearchUserReq.h"
#include "core/requests/SearchVideoReq.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Text.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Openers.h"
#include "shell/base/Palette.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvMessageUi.h"
#include "shell/base/QvRequestReply.h"
#include "social/UserListSupport.h"
#include "social/UserLists.h"

using namespace kit;

KIT_REGISTER_CLASS(SearchViewController);
// Lets other code open the screen as a plain view controller; init has already run when it is
// handed out.
QV_PROVIDE_OPENER(search, [] {
    auto search = std::make_shared<SearchViewController>();
    search->init();
    return std::static_pointer_cast<kit::ViewController>(search);
});

namespace {

constexpr const char* kSearchHeaderId = "SearchResUserViewCell";
constexpr const char* kSearchCellId = "SearchResViewCell";
constexpr const char* kSearchUserRowId = "userListCell";
// The height of the bar area: the back button is 44 high and starts at 20, and 20 + 44 = 64. The
// strip, the no-result image and the grid are placed from here down.
constexpr double kSearchBarTop = 64;

}  // namespace

// ---- the matched users --------------------------------------------------------------------

bool SearchUserListCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "userAvatar", userAvatar) || bindOutlet(name, o, "userVip", userVip) ||
           bindOutlet(name, o, "nickname", nickname) || bindOutlet(name, o, "detailText", detailText) ||
           TableViewCell::setOutlet(name, o);
}

static const bool searchUserListCellNib = Nib::registerNib("SearchUserListCell", [](NibContext& nib) {
    // The panel stands 10 points in from each side, so a row is 20 narrower than the screen. The
    // row height of 46 is repeated in awakeFromNib and in the header size; change them together.
    const double w = Screen::width() - 20;
    auto cell = View::create<SearchUserListCell>({0, 0, w, 46});
    cell->setBackgroundColor(Color::white());
    auto avatar = ImageView::make(Image::named("avatar"));
    avatar->setFrame({12, 6, 34, 34});
    avatar->setContentMode(ContentMode::ScaleAspectFill);
    auto vip = ImageView::make(Image::named("qv_vip_badge"));
    // Spans 36 to 48 across and 28 to 40 down, over the lower right corner of the avatar, which
    // ends at 46 and 40.
    vip->setFrame({36, 28, 12, 12});
    auto name = Label::make("", shell_style::textFont(14));
    name->setTextColor(shell_style::titleColor());
    name->setFrame({56, 5, w - 70, 19});
    auto detail = Label::make("", shell_style::textFont(11));
    detail->setTextColor(Color::gray());
    detail->setFrame({56, 25, w - 70, 16});
    detail->setLineBreakMode(LineBreakMode::TruncateTail);
    for (const ViewPtr& v : std::vector<ViewPtr>{avatar, vip, name, detail}) cell->contentView()->addSubview(v);
    nib.connect(cell, "userAvatar", avatar);
    nib.connect(cell, "userVip", vip);
    nib.connect(cell, "nickname", name);
    nib.connect(cell, "detailText", detail);
    return std::vector<ObjectPtr>{cell};
});

CollectionReusableViewPtr SearchUserView::make() { return loadFromXib<SearchUserView>("SearchUserView"); }

bool SearchUserView::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "searchUserWrap", searchUserWrap) ||
           bindOutlet(name, o, "searchResUserList", searchResUserList) ||
           bindOutlet(name, o, "lookAllUserbtn", lookAllUserbtn) ||
           bindOutlet(name, o, "lookUserBtnHeight", lookUserBtnHeight) || CollectionReusableView::setOutlet(name, o);
}

void SearchUserView::awakeFromNib() {
    CollectionReusableView::awakeFromNib();
    if (searchUserWrap) {
        searchUserWrap->layer().cornerRadius = 10;
        searchUserWrap->setClipsToBounds(true);
    }
    // The view serves its own table as data source and delegate; the rows come from userListData,
    // which setResUserData fills.
    auto me = self<SearchUserView>();
    if (searchResUserList) {
        searchResUserList->setDataSource(std::static_pointer_cast<TableViewDataSource>(me));
        searchResUserList->setDelegate(std::static_pointer_cast<TableViewDelegate>(me));
        searchResUserList->setRowHeight(46);
    }
    if (lookAllUserbtn) lookAllUserbtn->addTarget(me, &SearchUserView::lookAllUser, ControlEvent::TouchUpInside);
}

// The rounded panel 10 points in from the sides and 12 from the top; in it the table over
// the look-all button. The table shows whole rows (the fourth user scrolls in rather than
// showing cut in half over the button), and the button stands right under them.
void SearchUserView::layoutSubviews() {
    CollectionReusableView::layoutSubviews();
    const double w = width(), h = height();
    // The constraint is used as a stored number: setResUserData writes 30 or 0 into it, and this
    // pass turns it into the button's height.
    const double button = lookUserBtnHeight ? lookUserBtnHeight->constant() : 0;
    if (searchUserWrap) searchUserWrap->setFrame({10, 12, w - 20, std::max(0.0, h - 20)});
    const double inner = std::max(0.0, h - 20);
    const double row = searchResUserList ? searchResUserList->rowHeight() : 0;
    // At a height of 200 the panel is 180 high. With the 30-point button 150 are left, and
    // floor(150 / 46) = 3 rows take 138, so the button starts at 138. With three users and no
    // button, 180 also gives 3 rows.
    double rows = std::max(0.0, inner - button);
    if (row > 0) rows = std::floor(rows / row) * row;
    if (searchResUserList) searchResUserList->setFrame({0, 0, w - 20, rows});
    if (lookAllUserbtn) lookAllUserbtn->setFrame({0, rows, w - 20, button});
}

// Replaces the users and decides about the look-all button: up to three fit as whole rows and need
// none, from four on it shows with 30 points. The new height takes effect in the layout pass
// requested here.
void SearchUserView::setResUserData(std::vector<std::shared_ptr<HotUserBean>> users) {
    userListData = std::move(users);
    if (lookAllUserbtn) lookAllUserbtn->setHidden(userListData.size() <= 3);
    if (lookUserBtnHeight) lookUserBtnHeight->setConstant(userListData.size() > 3 ? 30 : 0);
    setNeedsLayout();
    if (searchResUserList) searchResUserList->reloadData();
}

void SearchUserView::lookAllUser(Button*) {
    // The delegate is held weakly, since the search screen keeps this header in a member and is
    // itself the delegate.
    if (auto d = searchUserViewDelegate.lock()) d->lookAllUser();
}

TableViewCellPtr SearchUserView::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // The row nib is registered when the first cell is asked for, and the test skips it for later
    // ones.
    if (!table.isRegistered(kSearchUserRowId)) table.registerNib("SearchUserListCell", kSearchUserRowId);
    auto cell = table.dequeueReusableCellAs<SearchUserListCell>(kSearchUserRowId);
    if (!cell || size_t(indexPath.row) >= userListData.size()) return table.dequeueReusableCell("SearchUserPlain", indexPath);
    const HotUserBean& user = *userListData[size_t(indexPath.row)];
    if (cell->nickname) cell->nickname->setText(user.nickname.value_or(""));
    if (cell->detailText) cell->detailText->setText(user.intro.value_or(""));
    // An explicit "0" hides the mark; with any other value it stays visible.
    if (cell->userVip) cell->userVip->setHidden(user.is_vip == "0");
    if (cell->userAvatar) {
        QvMessageUi::loadImage(cell->userAvatar, user.avatar_url);
        // Half of the 34-point side, which makes the avatar a circle.
        cell->userAvatar->layer().cornerRadius = 17;
        cell->userAvatar->setClipsToBounds(true);
    }
    return cell;
}

void SearchUserView::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
    if (size_t(indexPath.row) >= userListData.size()) return;
    auto d = searchUserViewDelegate.lock();
    // A user without an id is passed on as an empty string, which the search screen's
    // clickUserForUid ignores.
    if (d) d->clickUserForUid(userListData[size_t(indexPath.row)]->user_id.value_or(""));
}

static const bool searchUserViewNib = Nib::registerNib("SearchUserView", [](NibContext& nib) {
    const double w = Screen::width();
    // The frames here are provisional: the grid sizes the header by
    // referenceSizeForHeaderInSection, and layoutSubviews then places the panel, the table and the
    // button.
    auto header = View::create<SearchUserView>({0, 0, w, 200});
    auto wrap = View::create();
    wrap->setBackgroundColor(Color::white());
    auto table = TableView::make({0, 0, w - 20, 150});
    table->separatorColor = shell_style::hairlineColor();
    auto all = Button::make(ButtonType::Custom);
    all->setTitle("查看全部");
    all->setTitleColor(palette::accentDeep);
    all->titleLabel()->setFont(shell_style::textFont(13));
    wrap->addSubview(table);
    wrap->addSubview(all);
    header->addSubview(wrap);
    nib.connect(header, "searchUserWrap", wrap);
    nib.connect(header, "searchResUserList", table);
    nib.connect(header, "lookAllUserbtn", all);
    // Starts at 0, so the button takes no room until setResUserData finds more than three users.
    nib.connect(header, "lookUserBtnHeight", Constraint::make(0, header, "lookUserBtnHeight"));
    return std::vector<ObjectPtr>{header};
});

// ---- a result -----------------------------------------------------------------------------

CollectionViewCellPtr SearchResViewCell::make() { return loadFromXib<SearchResViewCell>("SearchResViewCell"); }

bool SearchResViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "bgView", bgView) || bindOutlet(name, o, "VideoImage", VideoImage) ||
           bindOutlet(name, o, "videoIntro", videoIntro) || bindOutlet(name, o, "userAvatar", userAvatar) ||
           bindOutlet(name, o, "vipIcon", vipIcon) || bindOutlet(name, o, "userNick", userNick) ||
           CollectionViewCell::setOutlet(name, o);
}

void SearchResViewCell::awakeFromNib() {
    CollectionViewCell::awakeFromNib();
    if (bgView) {
        bgView->layer().cornerRadius = 3;
        bgView->setClipsToBounds(true);
    }
    if (userAvatar) {
        // Half of the 20-point side that layoutSubviews gives the avatar.
        userAvatar->layer().cornerRadius = 10;
        userAvatar->layer().borderWidth = 1;
        userAvatar->layer().borderColor = Color::white();
        userAvatar->setClipsToBounds(true);
    }
}

// The picture as a square at the top, the description under it, the author at the foot.
void SearchResViewCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    const double w = contentView()->width(), h = contentView()->height();
    if (bgView) bgView->setFrame({0, 0, w, h});
    if (VideoImage) VideoImage->setFrame({0, 0, w, w});
    if (videoIntro) {
        // Top-aligned: as high as its lines, at most the room above the author.
        const double room = std::max(0.0, h - w - 34);
        // The text starts at w + 6 and has at most h - w - 34 points, so it ends at h - 28 or
        // earlier, 2 points above the author row at h - 26. A 170 by 273 cell leaves 69 points for
        // it.
        const double fit = videoIntro->sizeThatFits({w - 12, room}).height;
        videoIntro->setFrame({6, w + 6, w - 12, std::min(room, fit)});
    }
    if (userAvatar) userAvatar->setFrame({6, h - 26, 20, 20});
    if (vipIcon) vipIcon->setFrame({18, h - 14, 10, 10});
    if (userNick) userNick->setFrame({32, h - 26, w - 38, 20});
}

// Colours the first match of the search text, ignoring case, and returns the description plain
// when nothing matches or the search is empty. The empty case has to be caught, as find would
// report an empty text at position 0.
AttributedString SearchResViewCell::highlighted(const std::string& description, const std::string& search) {
    AttributedString text(description);
    if (search.empty()) return text;
    auto lower = [](std::string s) {
        // The lowering replaces byte by byte, so the copy keeps its length and a position found in
        // it holds for the original. The cast is needed because tolower must not be given a
        // negative char.
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const size_t at = lower(description).find(lower(search));
    if (at == std::string::npos) return text;
    // The position found counts UTF-8 bytes, while the attribute range counts UTF-16 units. For
    // "cat" in "你好Cat" the byte position is 6, the range starts at 2 and is 3 long.
    const size_t start = text::utf16Length(std::string_view(description).substr(0, at));
    TextAttributes accent;
    accent.color = palette::accentDeep;
    text.addAttributes({start, text::utf16Length(search)}, accent);
    return text;
}

static const bool searchResViewCellNib = Nib::registerNib("SearchResViewCell", [](NibContext& nib) {
    // About the size sizeForItemAtIndexPath gives on a screen 375 wide; the parts get their frames
    // in layoutSubviews.
    auto cell = View::create<SearchResViewCell>({0, 0, 170, 273});
    auto card = View::create();
    card->setBackgroundColor(Color::white());
    auto picture = ImageView::make(Image::named("default_big"));
    picture->setContentMode(ContentMode::ScaleAspectFill);
    picture->setClipsToBounds(true);
    auto intro = Label::make("", shell_style::textFont(12));
    intro->setTextColor(shell_style::titleColor());
    // No limit on lines here; layoutSubviews limits the height instead, and a longer text is cut
    // at its tail.
    intro->setNumberOfLines(0);
    intro->setLineBreakMode(LineBreakMode::TruncateTail);
    auto avatar = ImageView::make(Image::named("avatar"));
    avatar->setContentMode(ContentMode::ScaleAspectFill);
    auto vip = ImageView::make(Image::named("qv_vip_badge"));
    auto nick = Label::make("", shell_style::textFont(11));
    nick->setTextColor(shell_style::secondaryTextColor());
    // Everything on the card, which rounds and clips it.
    for (const ViewPtr& v : std::vector<ViewPtr>{picture, intro, avatar, vip, nick}) card->addSubview(v);
    cell->contentView()->addSubview(card);
    nib.connect(cell, "bgView", card);
    nib.connect(cell, "VideoImage", picture);
    nib.connect(cell, "videoIntro", intro);
    nib.connect(cell, "userAvatar", avatar);
    nib.connect(cell, "vipIcon", vip);
    nib.connect(cell, "userNick", nick);
    return std::vector<ObjectPtr>{cell};
});

// An item of the hot-user strip: the avatar (tag 1), the VIP mark (tag 3) and the
// nickname (tag 2) under it.
static const bool hotUserViewNib = Nib::registerNib("HotUserView", [](NibContext& nib) {
    // The parts have no frames yet: clearHotUserList finds them by their tags and sizes them from
    // the screen width, keeping this 50 to 70 proportion.
    auto item = View::create({0, 0, 50, 70});
    auto avatar = ImageView::make(Image::named("avatar"));
    avatar->setTag(1);
    avatar->setContentMode(ContentMode::ScaleAspectFill);
    auto name = Label::make("", shell_style::textFont(11));
    name->setTag(2);
    name->setTextColor(shell_style::titleColor());
    name->setTextAlignment(TextAlignment::Center);
    name->setLineBreakMode(LineBreakMode::TruncateTail);
    auto vip = ImageView::make(Image::named("qv_vip_badge"));
    vip->setTag(3);
    item->addSubview(avatar);
    item->addSubview(name);
    // Added last so that the mark lies over the avatar.
    item->addSubview(vip);
    return std::vector<ObjectPtr>{item};
});

// ---- the screen nib -------------------------------------------------------------------------

// The bar area at the top (the back arrow, then the search bar), the no-result image, the
// hot-user strip ("热门用户" and "全部" over the items) and the results grid.
static const bool searchViewNib = Nib::registerNib("SearchViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    auto barView = View::create({0, 0, w, kSearchBarTop});
    barView->setBackgroundColor(Color::white());
    auto back = Button::make(ButtonType::Custom, {0, 20, 40, 44});
    back->setImage(Image::named("qv_nav_back"));
    barView->addSubview(back);
    auto noResult = ImageView::make(Image::named("search_no_result"));
    noResult->setContentMode(ContentMode::Center);
    noResult->setHidden(true);
    // The height of 0 is a start value; updateHotViewHeight sets the real one once the hot users
    // have come.
    auto wrap = View::create({10, kSearchBarTop + 10, w - 20, 0});
    wrap->setBackgroundColor(Color::white());
    auto title = Label::make("热门用户", shell_style::textFont(14));
    title->setTextColor(shell_style::titleColor());
    title->setFrame({18, 10, 120, 24});
    auto all = Button::make(ButtonType::Custom, {w - 20 - 70, 10, 60, 24});
    all->setTitle("全部");
    all->setTitleColor(palette::accentDeep);
    all->titleLabel()->setFont(shell_style::textFont(13));
    auto items = View::create({0, 44, w - 20, 0});
    wrap->addSubview(title);
    wrap->addSubview(all);
    wrap->addSubview(items);
    auto layout = CollectionViewFlowLayout::make();
    auto grid = CollectionView::make({0, kSearchBarTop, w, h - kSearchBarTop}, layout);
    grid->setBackgroundColor(Color::clear());
    // The order decides what covers what: the grid at the bottom, then the image and the strip,
    // and the bar last, so that its shadow falls over the content.
    root->addSubview(grid);
    root->addSubview(noResult);
    root->addSubview(wrap);
    root->addSubview(barView);
    nib.outlet("searchBarView", barView);
    nib.outlet("noResult", noResult);
    nib.outlet("hotUserWrap", wrap);
    nib.outlet("hotUserView", items);
    nib.outlet("searchResView", grid);
    // Holds the height of the no-result image as a number: 60 while it shows, 0 otherwise.
    // viewDidLayoutSubviews reads it to move everything below.
    nib.outlet("noResultHeight", Constraint::make(0, root, "noResultHeight"));
    nib.name(back, "backButton");
    nib.name(all, "hotUserAllButton");
    return std::vector<ObjectPtr>{root};
});

// ---- the screen -------------------------------------------------------------------------------

std::shared_ptr<SearchViewController> SearchViewController::me() {
    return self<SearchViewController>();
}

bool SearchViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "searchBarView", searchBarView) || bindOutlet(name, o, "hotUserView", hotUserView) ||
           bindOutlet(name, o, "hotUserWrap", hotUserWrap) || bindOutlet(name, o, "searchResView", searchResView) ||
           bindOutlet(name, o, "noResult", noResult) || bindOutlet(name, o, "noResultHeight", noResultHeight) ||
           BaseViewController::setOutlet(name, o);
}

void SearchViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    view()->setBackgroundColor(Color::rgb(218, 217, 237));
    auto screen = me();
    // Made before loadHotUserList, which sends it without a null test.
    recommentHotUser = std::make_shared<RecommentHotUser>();
    recommentHotUser->initWithDelegate(std::static_pointer_cast<RequestDelegate>(screen));
    recommentHotUser->cacheType = RequestCacheTypeNone;
    loadHotUserList();
    initSearchBar();
    if (hotUserWrap) {
        hotUserWrap->layer().cornerRadius = 10;
        hotUserWrap->setClipsToBounds(true);
        hotUserWrap->setHidden(true);  // until the hot users came
        // The button has no outlet, so it is found by its type among the direct subviews. A second
        // button placed in the strip's wrapper would get this action too.
        for (const auto& v : hotUserWrap->subviews()) {
            if (auto all = std::dynamic_pointer_cast<Button>(v))
                all->addTarget(screen, &SearchViewController::hotUserAllButton, ControlEvent::TouchUpInside);
        }
    }
    if (searchBarView) {
        // Found by type as well; any further button put directly into the bar area would also go
        // back.
        for (const auto& v : searchBarView->subviews()) {
            if (auto back = std::dynamic_pointer_cast<Button>(v))
                back->addTarget(screen, &SearchViewController::backPage, ControlEvent::TouchUpInside);
        }
    }
    if (searchResView) {
        searchResView->registerSupplementaryClass(CollectionElementKindSectionHeader, kSearchHeaderId,
                                                  [] { return SearchUserView::make(); });
        searchResView->registerClass(kSearchCellId, [] { return SearchResViewCell::make(); });
        searchResView->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(screen));
        searchResView->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(screen));
    }
}

void SearchViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // The screen draws its own bar, so the navigation bar is hidden at each appearance, also on
    // the return from a pushed page.
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    HomeTabs::hiddenTabbarView(true);
}

void SearchViewController::viewDidLayoutSubviews() {
    BaseViewController::viewDidLayoutSubviews();
    const double w = view()->width(), h = view()->height();
    // y is the lower edge of what is placed so far. With the no-result image, 60 high, it becomes
    // 64 + 60 + 10 = 134, the strip starts at 144 and the grid right under the strip. With both
    // hidden the grid starts at 64.
    double y = kSearchBarTop;
    const double noResultH = noResultHeight ? noResultHeight->constant() : 0;
    if (noResult) noResult->setFrame({0, y + 10, w, noResultH});
    if (noResultH > 0) y += noResultH + 10;
    if (hotUserWrap && !hotUserWrap->isHidden()) {
        // The strip's height lives in its own frame, where updateHotViewHeight put it, so this
        // pass has to carry it over.
        const double strip = hotUserWrap->frame().height();
        hotUserWrap->setFrame({10, y + 10, w - 20, strip});
        // The top 44 points belong to the title and the button for all users.
        if (hotUserView) hotUserView->setFrame({0, 44, w - 20, std::max(0.0, strip - 44)});
        y += strip + 10;
    }
    if (searchResView) searchResView->setFrame({0, y, w, std::max(0.0, h - y)});
}

void SearchViewController::initSearchBar() {
    mySearchBar = SearchBar::make({});
    mySearchBar->delegate = std::static_pointer_cast<SearchBarDelegate>(me());
    const Size fitted = mySearchBar->sizeThatFits({view()->width(), 0});
    mySearchBar->setPlaceholder("请输入人名或视频描述");
    if (auto field = mySearchBar->textField()) {
        field->layer().borderWidth = 1;
        field->layer().borderColor = Color::rgb(199, 199, 199);
        field->layer().cornerRadius = 5;
        field->returnKey = ReturnKeyType::Search;
    }
    mySearchBar->barTintColor = Color::white();
    // The first 40 points are left to the back button, so the bar is narrowed by the same amount
    // to end at the screen's edge.
    mySearchBar->setFrame({40, 20, fitted.width - 40, fitted.height});
    if (searchBarView) {
        searchBarView->addSubview(mySearchBar);
        searchBarView->layer().shadowColor = Color::black();
        searchBarView->layer().shadowOffset = {0, 1};
        searchBarView->layer().shadowOpacity = 0.2;
        searchBarView->layer().shadowRadius = 0.5;
    }
}

// ---- the hot-user strip -------------------------------------------------------------------------

void SearchViewController::loadHotUserList() {
    // An engaged optional means the hot users were asked for, even if the list in it is empty, so
    // the request is not repeated.
    if (hotUsersArray) return;
    recommentHotUser->recommentHotUserWithCount(std::to_string(kHotUsers));
    hotUsersArray.emplace();
}

void SearchViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    // Searches report through their own reply objects; here the hot-user answer is taken and
    // everything else is ignored.
    if (type != RecommentHotUser::getRequestType() || !recommentHotUser || !recommentHotUser->isSucess) return;
    const nlohmann::json* list = member(data, "user_list");
    hotUsersArray = BeanMapper::list<HotUserBean>(list ? *list : nlohmann::json());
    // An empty answer leaves the strip hidden, as viewDidLoad set it.
    if (!hotUsersArray->empty()) clearHotUserList(*hotUsersArray);
}

void SearchViewController::onReceiveException(const RequestError& error, const std::string&) {
    hideHUDs();
    QvMessageUi::toastRequestError(view(), error.code);
}

void SearchViewController::clearHotUserList(const std::vector<std::shared_ptr<HotUserBean>>& users) {
    if (!hotUserView) return;
    // The items of an earlier answer are removed first, so that a new one does not stack on top of
    // them.
    for (const auto& v : hotUserView->subviews()) v->removeFromSuperview();
    const double W = Screen::width();
    // Four columns. On a screen 375 wide, a = 255 / 4 = 63.75 and h = 89.25.
    const double a = (W - 120) * 0.25, h = a * 70 / 50;
    std::weak_ptr<SearchViewController> weak = me();
    for (size_t i = 0; i < users.size() && i < size_t(kHotUsers); ++i) {
        auto item = Nib::loadFirst<View>("HotUserView", me());
        if (!item) continue;
        // Item 5 lands in column 1 of row 1; with a = 63.75 that is x = 81.75 + 18 = 99.75 and y =
        // 89.25.
        item->setFrame({(a + 18) * double(i % 4) + 18, h * double(i / 4), a, h});
        const HotUserBean& user = *users[i];
        if (!isMissing(user.nickname)) {
            if (auto avatar = std::dynamic_pointer_cast<ImageView>(item->viewWithTag(1))) {
                avatar->setFrame({0, 0, a, a});
                QvMessageUi::loadImage(avatar, user.avatar_url);
                avatar->layer().cornerRadius = a / 2;
                avatar->layer().borderColor = Color::white();
                avatar->layer().borderWidth = 1;
                avatar->setClipsToBounds(true);
            }
            if (auto vip = item->viewWithTag(3)) {
                vip->setFrame({a - 14, a - 14, 14, 14});
                vip->setHidden(user.is_vip == "0");
            }
            if (auto name = std::dynamic_pointer_cast<Label>(item->viewWithTag(2))) {
                // The label reaches 9 points past the avatar on both sides, using up the gap of 18
                // between items without touching the neighbour's label.
                name->setFrame({-9, a + 4, a + 18, h - a - 8});
                name->setText(*user.nickname);
            }
        }
        item->setTag(long(i));
        const long index = long(i);
        item->setUserInteractionEnabled(true);
        // The closure keeps the index and not the user; hotGesture checks it against the current
        // list. The screen is held weakly because the item belongs to its view tree.
        item->addGestureRecognizer(TapGestureRecognizer::make([weak, index](GestureRecognizer&) {
            if (auto s = weak.lock()) s->hotGesture(index);
        }));
        hotUserView->addSubview(item);
    }
    // Room for two rows of items plus 70 points, 44 of them for the title row, however many users
    // came. It is kept so that toggleHotUserList can bring the height back after a search.
    hotViewheight = 2 * h + 70;
    updateHotViewHeight(hotViewheight);
    // Shown until a search hides it.
    toggleHotUserList(keyword.empty());
}

void SearchViewController::updateHotViewHeight(double height) {
    if (!hotUserWrap) return;
    Rect frame = hotUserWrap->frame();
    frame.size.height = height;
    hotUserWrap->setFrame(frame);
    // Setting the frame alone does not move the grid; the layout pass does that from the new
    // height.
    view()->setNeedsLayout();
}

void SearchViewController::toggleHotUserList(bool show) {
    if (!hotUserWrap) return;
    const bool has = hotUsersArray && !hotUsersArray->empty();
    // Being asked to show is not enough: without hot users the strip stays hidden.
    hotUserWrap->setHidden(!show || !has);
    updateHotViewHeight(show ? hotViewheight : 0);
}

void SearchViewController::hotGesture(long index) {
    if (!hotUsersArray || index < 0 || size_t(index) >= hotUsersArray->size()) return;
    clickUserForUid((*hotUsersArray)[size_t(index)]->user_id.value_or(""));
}

void SearchViewController::hotUserAllButton(Button*) {
    auto list = std::make_shared<AllHotUserList>();
    list->init();
    if (auto nav = navigationController()) nav->pushViewController(list, true);
}

void SearchViewController::backPage(Button*) {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// Shows the no-result image when both halves of the search came back empty, and brings the hot
// users back under it. A half that ended in a request error leaves its flag false, so the image
// does not claim an empty result then.
void SearchViewController::showNOResultIcon() {
    if (!isSearchUserDone || !isSearchVideoDone) return;
    if (noResultHeight) noResultHeight->setConstant(60);
    if (noResult) noResult->setHidden(false);
    toggleHotUserList(true);
    // Both flags are used up, so another call for the same search does nothing.
    isSearchUserDone = isSearchVideoDone = false;
    searchResArray.clear();
    searchResUserArray.clear();
    if (searchResView) searchResView->reloadData();
    view()->setNeedsLayout();
}

void SearchViewController::hideNOResultIcon() {
    if (noResultHeight) noResultHeight->setConstant(0);
    if (noResult) noResult->setHidden(true);
    // Without the pass the grid would keep its place below the removed image.
    view()->setNeedsLayout();
}

void SearchViewController::hideHUDs() { ProgressHUD::hideAllHUDsForView(view(), true); }

// ---- the search bar -------------------------------------------------------------------------------

void SearchViewController::searchBarTextDidBeginEditing(SearchBar& bar) {
    bar.setShowsCancelButton(true, true);
    if (auto cancel = bar.cancelButton()) {
        cancel->setTitle("取消");
        cancel->setTitleColor(Color::rgb(104, 104, 104));
        cancel->setEnabled(true);
    }
}

void SearchViewController::searchBarCancelButtonClicked(SearchBar& bar) {
    bar.setText("");
    bar.setShowsCancelButton(false, true);
    bar.resignFirstResponder();
    showStart();
}

void SearchViewController::textDidChange(SearchBar&, const std::string& text) {
    // Emptying the field ends the search; other edits change nothing until a new search is
    // started.
    if (text.empty()) showStart();
}

// Returns to the state before a search: no keyword, no results, no footer to load more, and the
// strip shown if hot users came. Cancelling, emptying the field and searching for nothing all end
// here.
void SearchViewController::showStart() {
    ++generation_;  // answers still under way belong to no search now
    halvesPending_ = 0;
    // The empty keyword also makes loadVideo refuse to send and lets a late hot-user answer show
    // the strip.
    keyword.clear();
    searchResArray.clear();
    searchResUserArray.clear();
    tempSearchUserResArray.clear();
    if (searchResView) {
        searchResView->setRefreshFooter(nullptr);
        searchResView->reloadData();
    }
    toggleHotUserList(true);
    hideNOResultIcon();
    hideHUDs();
}

void SearchViewController::search() {
    if (mySearchBar) mySearchBar->resignFirstResponder();
    keyword = mySearchBar ? mySearchBar->text() : std::string();
    if (keyword.empty()) {
        showStart();  // nothing to search: the strip stays
        return;
    }
    // Raised before the sends, which copy the number; answers to the search before no longer match
    // it.
    ++generation_;
    isSearchUserDone = isSearchVideoDone = false;
    searchResUserArray.clear();
    tempSearchUserResArray.clear();
    searchResArray.clear();
    toggleHotUserList(false);
    hideNOResultIcon();
    hideHUDs();
    if (searchResView) searchResView->reloadData();
    // A stored answer may come back at once, inside the sends below.
    initRefreshing();
    auto hud = QvProgressHUD::showHUDAddedTo(view(), true);
    hud->setLabelText("搜索中");
    // Has to be set before the sends. If an answer came inside loadVideo while this was still 0,
    // halfDone would ignore it, and the count set afterwards would not reach 0.
    halvesPending_ = 2;
    loadVideo();
    // Copied now, so that the answer is judged by the number its search had and not by the one
    // current on arrival.
    const int generation = generation_;
    std::weak_ptr<SearchViewController> weak = me();
    auto request = std::make_shared<SearchUserReq>();
    searchUserReq = QvRequestReply::make(request, [weak, generation](QvRequestReply& r, const nlohmann::json* data,
                                                                     const RequestError* error) {
        if (auto s = weak.lock()) s->userAnswer(generation, *r.request, data, error);
    });
    // The cache type is read with the request, so it is set before the send below.
    request->cacheType = RequestCacheTypeCacheFirst;  // a repeated search within 30 minutes is answered here
    request->SearchUserForKey(keyword, std::string("4"), std::string(), std::string("after"));
}

void SearchViewController::initRefreshing() {
    nextCursor.clear();
    // An answer dropped for its old generation does not clear this flag. Without the reset here, a
    // new search started meanwhile would find a page under way and send no video request.
    videoPageUnderWay_ = false;
    if (!searchResView) return;
    std::weak_ptr<SearchViewController> weak = me();
    auto footer = RefreshAutoFooter::make([weak] {
        auto s = weak.lock();
        if (!s) return;
        // The spinner is ended right after this call and not when the page arrives, also when
        // nothing was sent. What keeps two pages from overlapping is videoPageUnderWay_.
        s->loadVideo();
        if (s->searchResView && s->searchResView->refreshFooter() && s->searchResView->refreshFooter()->isRefreshing())
            s->searchResView->refreshFooter()->endRefreshing();
    });
    searchResView->setRefreshFooter(footer);
}

// Sends the request for the page at nextCursor, the first one while the cursor is empty. It sends
// nothing while a page is under way or without a keyword.
void SearchViewController::loadVideo() {
    if (videoPageUnderWay_ || keyword.empty()) return;
    // Set before the send, because videoAnswer clears it and may run inside that call.
    videoPageUnderWay_ = true;
    const int generation = generation_;
    // Kept with the request, since nextCursor will have changed by the time the answer has been
    // read.
    const bool firstPage = nextCursor.empty();
    std::weak_ptr<SearchViewController> weak = me();
    auto request = std::make_shared<SearchVideoReq>();
    searchVideoReq = QvRequestReply::make(request, [weak, generation, firstPage](QvRequestReply& r,
                                                                                const nlohmann::json* data,
                                                                                const RequestError* error) {
        if (auto s = weak.lock()) s->videoAnswer(generation, firstPage, *r.request, data, error);
    });
    request->cacheType = RequestCacheTypeCacheFirst;
    request->SearchVideoForKey(keyword, std::string("20"), nextCursor, std::string("after"));
}

// Counts the first answers of a search: 2 becomes 1 with the first and 0 with the second, which
// ends the wait and checks for an empty result. The test for more than 0 keeps a first page asked
// again after a failure from counting below zero.
void SearchViewController::halfDone() {
    if (halvesPending_ > 0 && --halvesPending_ == 0) {
        hideHUDs();
        showNOResultIcon();
    }
}

// Takes a page of videos: a first page replaces the rows, a later one is appended. On a request
// error the cursor stays, so the footer can ask for the same page again.
void SearchViewController::videoAnswer(int generation, bool firstPage, RequestBase& request,
                                       const nlohmann::json* data, const RequestError* error) {
    if (generation != generation_) return;  // an older search's answer
    videoPageUnderWay_ = false;
    auto footer = searchResView ? searchResView->refreshFooter() : nullptr;
    if (error) {
        // A failed half ends the wait at once; the other half may still be on its way.
        hideHUDs();
        QvMessageUi::toastRequestError(view(), error->code);
    } else if (!request.isSucess || !data) {
        // A refused first page counts as having found nothing; a refused later page keeps the rows
        // and just ends the paging by removing the footer.
        if (firstPage) isSearchVideoDone = true;
        if (searchResView) searchResView->setRefreshFooter(nullptr);
    } else {
        const nlohmann::json* list = member(*data, "video_list");
        auto videos = BeanMapper::list<VideoBean>(list ? *list : nlohmann::json());
        if (firstPage) searchResArray.clear();
        nextCursor = jsonText(*data, "next_cursor");
        const bool ended = UserListSupport::endsPaging(*data);
        // An empty later page does not mean an empty search, so the flag is raised for the first
        // page alone.
        if (firstPage && videos.empty()) {
            // This half found nothing.
            isSearchVideoDone = true;
            if (searchResView) searchResView->setRefreshFooter(nullptr);
        } else {
            isSearchVideoDone = false;
            if (ended && footer && !footer->isNoMoreData()) footer->endRefreshingWithNoMoreData();
        }
        // Cleared after the reply's cursor was read, so that no old cursor outlives the last page.
        if (ended) nextCursor.clear();
        searchResArray.insert(searchResArray.end(), videos.begin(), videos.end());
        if (searchResView) searchResView->reloadData();
        sdk::Analytics::event("quvela_search_count", "Quvela_搜索次数");
    }
    // Later pages are not part of the wait for the two halves.
    if (firstPage) halfDone();
}

void SearchViewController::userAnswer(int generation, RequestBase& request, const nlohmann::json* data,
                                      const RequestError* error) {
    if (generation != generation_) return;
    if (error) {
        hideHUDs();
        QvMessageUi::toastRequestError(view(), error->code);
    } else if (request.isSucess && data) {
        const nlohmann::json* list = member(*data, "user_list");
        tempSearchUserResArray = BeanMapper::list<HotUserBean>(list ? *list : nlohmann::json());
        // An empty answer marks this half as having found nothing. A refused one leaves the flag
        // false, and the no-result image then stays away.
        isSearchUserDone = tempSearchUserResArray.empty();
        if (!tempSearchUserResArray.empty()) {
            // The header takes its height from the temporary array and its rows from this one, so
            // both have to be filled before the reload.
            searchResUserArray = tempSearchUserResArray;
            if (searchResView) searchResView->reloadData();
        }
    }
    // Comes last because it may call showNOResultIcon, which reads the flag set above.
    halfDone();
}

void SearchViewController::lookAllUser() {
    auto list = std::make_shared<AllSearchUserList>();
    list->init();
    // The keyword of the search that was run, not the field's text, which may have been edited
    // since.
    list->setKeyword(keyword);
    if (auto nav = navigationController()) nav->pushViewController(list, true);
}

// The common way to a user's page for the strip and the header's rows. An empty id or a missing
// page opens nothing.
void SearchViewController::clickUserForUid(const std::string& userId) {
    auto nav = navigationController();
    if (!nav || userId.empty()) return;
    if (auto page = Openers::userPage(userId, false)) nav->pushViewController(page, true);
}

// ---- the grid ----------------------------------------------------------------------------------

std::optional<Size> SearchViewController::sizeForItemAtIndexPath(CollectionView&, const IndexPath&) {
    // The 35 are the side insets of 10 each and the gap of 15 between the columns. A screen 375
    // wide gives 170, and 170 * 228 / 142 is about 273 in height.
    const double w = (Screen::width() - 35) / 2;
    return Size{w, w * 228 / 142};
}

std::optional<EdgeInsets> SearchViewController::insetForSectionAtIndex(CollectionView&, int) {
    return EdgeInsets{12, 10, 10, 10};
}

std::optional<double> SearchViewController::minimumLineSpacingForSectionAtIndex(CollectionView&, int) { return 6; }

std::optional<double> SearchViewController::minimumInteritemSpacingForSectionAtIndex(CollectionView&, int) {
    return 15;  // the two columns fill the width on every line
}

std::optional<Size> SearchViewController::referenceSizeForHeaderInSection(CollectionView&, int) {
    const size_t n = tempSearchUserResArray.size();
    // A size of zero leaves no room for the panel when the search matched no users.
    if (searchResUserArray.empty() || n == 0) return Size{0, 0};
    const double w = Screen::width();
    // One user gives 98, two give 144, and from three on it is 200, where the panel shows three
    // whole rows and, if there are more users, the look-all button.
    return Size{w, n <= 2 ? 46 * double(n) + 52 : 200};
}

CollectionReusableViewPtr SearchViewController::viewForSupplementaryElementOfKind(CollectionView& cv,
                                                                                  const std::string& kind,
                                                                                  const IndexPath& indexPath) {
    auto header = cv.dequeueReusableSupplementaryViewAs<SearchUserView>(kind, kSearchHeaderId, indexPath);
    if (!header) return cv.dequeueReusableSupplementaryView(kind, kSearchHeaderId, indexPath);
    searchUserView = header;
    header->searchUserViewDelegate = std::static_pointer_cast<SearchUserViewDelegate>(me());
    // Filled on every request, since a reused header may still carry the users of an earlier
    // search.
    header->setResUserData(searchResUserArray);
    return header;
}

CollectionViewCellPtr SearchViewController::cellForItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) {
    auto cell = cv.dequeueReusableCellAs<SearchResViewCell>(kSearchCellId, indexPath);
    if (!cell || size_t(indexPath.item()) >= searchResArray.size()) return cv.dequeueReusableCell(kSearchCellId, indexPath);
    const VideoBean& video = *searchResArray[size_t(indexPath.item())];
    if (cell->VideoImage) {
        if (!isMissing(video.video_screenshots)) {
            QvMessageUi::loadImage(cell->VideoImage, video.video_screenshots, "default_big");
        } else {
            // Set explicitly, because a reused cell would otherwise keep the picture of the video
            // it showed before.
            cell->VideoImage->setImage(Image::named("default_big"));
        }
    }
    if (cell->videoIntro)
        cell->videoIntro->setAttributedText(SearchResViewCell::highlighted(
            video.video_desc.value_or(""), mySearchBar ? mySearchBar->text() : std::string()));
    QvMessageUi::loadImage(cell->userAvatar, video.user_avatar);
    if (cell->userNick) cell->userNick->setText(video.nickname.value_or(""));
    if (cell->vipIcon) cell->vipIcon->setHidden(video.is_vip == "0");
    return cell;
}

void SearchViewController::didSelectItemAtIndexPath(CollectionView&, const IndexPath& indexPath) {
    // The tapped item may be gone if the results were cleared meanwhile.
    if (size_t(indexPath.item()) >= searchResArray.size()) return;
    auto nav = navigationController();
    if (!nav) return;
    // A video without an id is asked for with an empty string; if no page comes back, nothing is
    // pushed.
    auto page = Openers::videoPage(searchResArray[size_t(indexPath.item())]->blog_id.value_or(""), "search_page");
    if (page) nav->pushViewController(page, true);
}
