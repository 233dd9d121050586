/*
 * Shows a paged list of recommended users, keeps a choice mark on each and follows the chosen ones
 * in one request. The nibs build the row and the screen, and viewDidLoad wires the table, the
 * refresh controls and the list request, then starts the first load through the refresh header.
 * Replies arrive in dealWithServerData, where nextCursor tells a first page, which replaces the
 * rows, from a later one, which is appended. The choice lives in each user's is_selected, so the
 * marks and chosenIds read the same state.
 */
#include "social/RecommendViewController.h"

#include <nlohmann/json.hpp>

#include "core/models/BeanMapper.h"
#include "core/requests/FollowUsersReq.h"
#include "core/requests/GetReFocusListReq.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/Palette.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvMessageUi.h"
#include "shell/base/QvRequestReply.h"
#include "social/UserListSupport.h"

using namespace kit;

KIT_REGISTER_CLASS(RecommendViewController);

namespace {
constexpr const char* kRecommendCellId = "RecommendTableViewCell";
constexpr double kRecommendRowHeight = 65;
constexpr double kRecommendButtonHeight = 60;
}  // namespace

bool RecommendTableViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "bgView", bgView) || bindOutlet(name, o, "logoIv", logoIv) ||
           bindOutlet(name, o, "vipIv", vipIv) || bindOutlet(name, o, "nameLabel", nameLabel) ||
           bindOutlet(name, o, "descLabel", descLabel) || bindOutlet(name, o, "focusBt", focusBt) ||
           TableViewCell::setOutlet(name, o);
}

void RecommendTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (logoIv) {
        // Half of the 40-point side the nib gives the avatar, which makes a circle; the clipping
        // is what cuts the picture to it.
        logoIv->layer().cornerRadius = 20;
        logoIv->setClipsToBounds(true);
    }
    if (bgView) {
        bgView->layer().borderWidth = 1;
        bgView->layer().borderColor = Color::white();
        bgView->layer().cornerRadius = 10;
    }
}

// A white card: the avatar, the nickname over the intro, the choice mark at the right.
static const bool recommendCellNib = Nib::registerNib("RecommendTableViewCell", [](NibContext& nib) {
    const double w = Screen::width(), h = kRecommendRowHeight;
    auto cell = View::create<RecommendTableViewCell>({0, 0, w, h});
    cell->setBackgroundColor(Color::clear());
    cell->selectionStyle = TableViewCellSelectionStyle::None;
    // With a row height of 65 the card is 59 high, so the avatar starts at (59 - 40) / 2 = 9.5.
    // The name and intro end at cw - 60, 10 points before the mark at cw - 50.
    const double cw = w - 16, ch = h - 6;
    auto card = View::create({8, 3, cw, ch});
    card->setBackgroundColor(Color::white());
    card->setAutoresizingMask(Autoresizing::FlexibleWidth);
    auto logo = ImageView::make(Image::named("avatar"));
    logo->setFrame({10, (ch - 40) / 2, 40, 40});
    logo->setContentMode(ContentMode::ScaleAspectFill);
    auto vip = ImageView::make(Image::named("qv_vip_badge"));
    // Spans x 38 to 52 against the avatar's 10 to 50, so the badge overlaps the avatar's lower
    // right corner; it is added after the avatar to lie on top.
    vip->setFrame({38, (ch - 40) / 2 + 28, 14, 14});
    auto name = Label::make("", shell_style::textFont(15));
    name->setTextColor(shell_style::titleColor());
    name->setFrame({60, 10, cw - 120, 20});
    auto desc = Label::make("", shell_style::textFont(12));
    desc->setTextColor(shell_style::secondaryTextColor());
    desc->setFrame({60, 32, cw - 120, 17});
    desc->setLineBreakMode(LineBreakMode::TruncateTail);
    auto mark = Button::make(ButtonType::Custom, {cw - 50, (ch - 40) / 2, 40, 40});
    mark->setImage(Image::named("followed"));
    // This action has an empty body, but it counts as the first one on the button;
    // cellForRowAtIndexPath relies on that when it adds the screen's own.
    mark->addTarget(cell, &RecommendTableViewCell::clickFocusBt, ControlEvent::TouchUpInside);
    for (const ViewPtr& v : std::vector<ViewPtr>{logo, vip, name, desc, mark}) card->addSubview(v);
    cell->contentView()->addSubview(card);
    nib.connect(cell, "bgView", card);
    nib.connect(cell, "logoIv", logo);
    nib.connect(cell, "vipIv", vip);
    nib.connect(cell, "nameLabel", name);
    nib.connect(cell, "descLabel", desc);
    nib.connect(cell, "focusBt", mark);
    return std::vector<ObjectPtr>{cell};
});

// The list under the top bar, the follow button at the foot.
static const bool recommendNib = Nib::registerNib("RecommendViewController", [](NibContext& nib) {
    std::vector<ObjectPtr> objects;
    auto table = QvMessageUi::listScreen(nib, objects, "dataTableView", HeadView::kHeight, kRecommendButtonHeight);
    table->setBackgroundColor(shell_style::screenBackground());
    // The follow bar goes into the first object, so listScreen has to put the root view at the
    // front of the list.
    auto root = std::static_pointer_cast<View>(objects.front());
    const double w = Screen::width(), h = Screen::height();
    auto bar = View::create({0, h - kRecommendButtonHeight, w, kRecommendButtonHeight});
    bar->setBackgroundColor(Color::white());
    // The flexible top margin keeps the bar at the foot when the root view's height changes.
    bar->setAutoresizingMask(Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleWidth);
    auto button = Button::make(ButtonType::Custom, {20, 10, w - 40, 40});
    button->setTitle("一键关注");
    button->setTitleColor(Color::white());
    button->setBackgroundColor(palette::accentDeep);
    button->layer().cornerRadius = 20;
    button->titleLabel()->setFont(shell_style::textFont(16));
    bar->addSubview(button);
    root->addSubview(bar);
    nib.outlet("focusBt", button);
    return objects;
});

std::shared_ptr<RecommendViewController> RecommendViewController::me() {
    return self<RecommendViewController>();
}

bool RecommendViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "dataTableView", dataTableView) || bindOutlet(name, o, "focusBt", focusBt) ||
           BaseViewController::setOutlet(name, o);
}

void RecommendViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    title = "热门推荐";
    setCustomViewWithTitle(title, std::nullopt, nullptr, nullptr);
    auto screen = me();
    if (focusBt) {
        focusBt->layer().borderColor = Color::rgb(202, 202, 202);
        focusBt->layer().borderWidth = 1;
        focusBt->addTarget(screen, &RecommendViewController::clickPageBt, ControlEvent::TouchUpInside);
    }
    // One request object serves every page: loadDataList sets its cache type before each send, and
    // dealWithServerData reads its outcome from it.
    getReFocusListReq = std::make_shared<GetReFocusListReq>();
    getReFocusListReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(screen));
    emptyView = QvEmptyView::loadFromXib();
    if (emptyView) {
        emptyView->setDelegate(std::static_pointer_cast<QvEmptyViewDelegate>(screen));
        emptyView->setCurrentStatus(QvEmptyViewStatusHidden);
        showEmptyView(emptyView, dataTableView);  // the follow bar at the foot stays in use
    }
    if (!dataTableView) return;
    dataTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
    dataTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
    dataTableView->setRowHeight(kRecommendRowHeight);
    dataTableView->registerNib("RecommendTableViewCell", kRecommendCellId);
    // The refresh closures hang on the table, which the screen owns, so they hold the screen
    // weakly to avoid a cycle.
    std::weak_ptr<RecommendViewController> weak = screen;
    auto header = RefreshHeader::make([weak] {
        auto s = weak.lock();
        if (!s || !s->dataTableView) return;
        // An earlier run to the last page leaves the footer in its no-more state; it has to be
        // reset or the reloaded list could not page on.
        if (auto footer = s->dataTableView->refreshFooter(); footer && footer->isNoMoreData()) footer->resetNoMoreData();
        s->ended_ = false;
        // The empty cursor makes loadDataList ask for the first page and makes the reply replace
        // the rows instead of adding to them.
        s->nextCursor.clear();
        s->loadDataList();
    });
    auto footer = RefreshAutoFooter::make([weak] {
        auto s = weak.lock();
        if (!s) return;
        // At the end of the list nextCursor is empty, so a load from here would fetch the first
        // page again and throw the shown rows away.
        if (s->ended_) {
            s->endRefresh();
            return;
        }
        s->loadDataList();
    });
    // Hidden until there are rows; numberOfRowsInSection decides it anew whenever the table asks
    // for the row count.
    footer->setHidden(true);
    dataTableView->setRefreshHeader(header);
    dataTableView->setRefreshFooter(footer);
    header->beginRefreshing();
}

void RecommendViewController::loadDataList() {
    getReFocusListReq->cacheType = nextCursor.empty() ? RequestCacheTypeServerFirst : RequestCacheTypeNone;
    getReFocusListReq->getReFocusList(nextCursor);
}

void RecommendViewController::endRefresh() {
    if (!dataTableView) return;
    // Each control is ended if it is running, so this may be called after any reply, whichever
    // control started the load.
    if (auto header = dataTableView->refreshHeader(); header && header->isRefreshing()) header->endRefreshing();
    if (auto footer = dataTableView->refreshFooter(); footer && footer->isRefreshing()) footer->endRefreshing();
}

int RecommendViewController::numberOfRowsInSection(TableView& table, int) {
    if (auto footer = table.refreshFooter()) footer->setHidden(dataArray.empty());
    return int(dataArray.size());
}

TableViewCellPtr RecommendViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellAs<RecommendTableViewCell>(kRecommendCellId);
    if (!cell || size_t(indexPath.row) >= dataArray.size()) return table.dequeueReusableCell("RecommendPlain", indexPath);
    const RecommendGirl& user = *dataArray[size_t(indexPath.row)];
    if (isMissing(user.user_id)) return cell;
    if (!isMissing(user.avatar_url)) QvMessageUi::loadImage(cell->logoIv, user.avatar_url);
    if (cell->focusBt) {
        const Image mark = Image::named(user.is_selected == "1" ? "followed" : "not_follow");
        cell->focusBt->setImage(mark);
        // The same picture for both states, so that what shows depends on is_selected and not on
        // the button's own selected state.
        cell->focusBt->setImage(mark, ControlState::Selected);
        // Carries the row to followUsers, which takes the 100 off again: row 3 gets tag 103. It is
        // set on each use because a reused cell moves to another row.
        cell->focusBt->setTag(100 + indexPath.row);
        // A fresh cell has one action, its own from the nib, and gets the screen's as the second;
        // a reused cell already has two. Without the test one tap could switch the choice several
        // times.
        if (cell->focusBt->actionCount(ControlEvent::TouchUpInside) < 2)
            cell->focusBt->addTarget(me(), &RecommendViewController::followUsers, ControlEvent::TouchUpInside);
    }
    if (cell->nameLabel) cell->nameLabel->setText(user.nickname.value_or(""));
    if (cell->descLabel) cell->descLabel->setText(user.intro.value_or(""));
    if (cell->vipIv) cell->vipIv->setHidden(user.is_vip == "0");
    return cell;
}

// Turns "1" into "0" and any other value into "1" in the user itself, then reloads so that the
// mark is drawn from the new value.
void RecommendViewController::followUsers(Button* sender) {
    if (!sender) return;
    const long index = sender->tag() - 100;
    // A button without a row tag gives a negative index, and a row may be gone since the tag was
    // set; both end here.
    if (index < 0 || size_t(index) >= dataArray.size()) return;
    auto& user = *dataArray[size_t(index)];
    user.is_selected = user.is_selected == "1" ? "0" : "1";
    if (dataTableView) dataTableView->reloadData();
}

// With users 7 and 9 chosen and 8 not, the result is "7,9,". Chosen users without an id are left
// out, so the text can be empty although marks are set.
std::string RecommendViewController::chosenIds() const {
    std::string ids;
    for (const auto& user : dataArray)
        if (user->is_selected == "1" && !isMissing(user->user_id)) ids += *user->user_id + ",";
    return ids;
}

void RecommendViewController::clickPageBt(Button*) {
    const std::string ids = chosenIds();
    if (ids.empty()) return;  // nobody to follow
    std::weak_ptr<RecommendViewController> weak = me();
    auto request = std::make_shared<FollowUsersReq>();
    // The screen keeps this reply object in a member, so its closure holds the screen weakly.
    followUsersReq = QvRequestReply::make(request, [weak](QvRequestReply& r, const nlohmann::json*, const RequestError* error) {
        auto s = weak.lock();
        if (!s) return;
        // Enabled again before the outcome is looked at, so a failed request can be repeated.
        if (s->focusBt) s->focusBt->setEnabled(true);
        if (error) {
            QvMessageUi::toastRequestError(s->view(), error->code);
        } else if (r.request->isSucess) {
            Toast::makeToast(s->view(), "您已关注成功");
        }
    });
    if (focusBt) focusBt->setEnabled(false);  // one batch at a time
    // Sent after the button was disabled: a reply delivered inside this call would otherwise
    // enable it first and leave it disabled for good.
    request->followUsersFor(ids);
}

void RecommendViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    if (type != GetReFocusListReq::getRequestType() || !getReFocusListReq) return;
    endRefresh();
    // A refused page leaves the rows and nextCursor as they are, so the next pull-up asks for the
    // same page. The empty view appears if there are no rows to keep.
    if (!getReFocusListReq->isSucess) {
        QvMessageUi::toastFailure(view(), getReFocusListReq->failMessage);
        if (dataArray.empty() && emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusNoData);
        return;
    }
    const nlohmann::json* list = member(data, "user_list");
    auto users = BeanMapper::list<RecommendGirl>(list ? *list : nlohmann::json());
    // Has to be tested before nextCursor takes the reply's value below; after that a first page
    // would look like a later one and be appended to the old rows.
    if (nextCursor.empty()) dataArray.clear();
    dataArray.insert(dataArray.end(), users.begin(), users.end());
    nextCursor = jsonText(data, "next_cursor");
    ended_ = UserListSupport::endsPaging(data);
    if (ended_) {
        nextCursor.clear();
        if (dataTableView && dataTableView->refreshFooter()) dataTableView->refreshFooter()->endRefreshingWithNoMoreData();
    }
    if (emptyView) emptyView->setCurrentStatus(dataArray.empty() ? QvEmptyViewStatusNoData : QvEmptyViewStatusHidden);
    if (dataTableView) dataTableView->reloadData();
}

void RecommendViewController::onReceiveException(const RequestError& error, const std::string&) {
    endRefresh();
    QvMessageUi::showListFailure(view(), error.code, !dataArray.empty(), emptyView);
}

void RecommendViewController::clickEmptyView() {
    // Going through the header rather than calling loadDataList also resets the cursor, ended_ and
    // the footer's no-more state.
    if (dataTableView && dataTableView->refreshHeader()) dataTableView->refreshHeader()->beginRefreshing();
}
