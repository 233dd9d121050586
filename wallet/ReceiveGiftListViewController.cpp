/*
 * Shows the gifts a user has received in a table that grows page by page. loadPage sends the
 * current cursor, dealWithServerData checks the answer and moves it to the main queue, and
 * applyPage replaces or extends the list and stores the cursor for the next page. That cursor is
 * the shared state: empty before an answer is applied it means a first page, empty afterwards it
 * means the end. Header and rows take their columns from one function, so the captions stand over
 * their values.
 */
#include "wallet/ReceiveGiftListViewController.h"

#include <nlohmann/json.hpp>

#include "core/models/BeanMapper.h"
#include "core/requests/getUserReceivedGiftHistoryReq.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "shell/base/HeadView.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Openers.h"
#include "shell/base/Palette.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvMessageUi.h"
#include "wallet/WalletUi.h"

using namespace kit;

KIT_REGISTER_CLASS(ReceiveGiftListViewController);

namespace {
// The columns: sender, gift, beans, date and time.
constexpr double kReceiveGiftColumns[] = {0.36, 0.22, 0.16, 0.26};

// Lays the shares side by side, each column starting where the one before ended. The shares add up
// to 1 and so fill the width: at w = 375 the columns start at 0, 135, 217.5 and 277.5, and the
// last is 97.5 wide. Changed shares must still add up to 1.
std::vector<Rect> receiveGiftColumns(double w, double h) {
    std::vector<Rect> out;
    double x = 0;
    for (double share : kReceiveGiftColumns) {
        out.push_back({x, 0, w * share, h});
        x += w * share;
    }
    return out;
}
}  // namespace

// Receives the views that the cell's nib connects by name. A name spelt differently there would
// leave its member null, which is why the labels are tested before they are filled.
bool ReceiveGiftListTableViewCell::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "avatar", avatar) || bindOutlet(name, object, "userName", userName) ||
           bindOutlet(name, object, "giftName", giftName) || bindOutlet(name, object, "giftCount", giftCount) ||
           bindOutlet(name, object, "giftPrice", giftPrice) || bindOutlet(name, object, "date", date) ||
           bindOutlet(name, object, "time", time) || TableViewCell::setOutlet(name, object);
}

void ReceiveGiftListTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (!avatar) return;
    // Half of the avatar's 26-point side, which makes the square a circle; the two numbers must
    // change together. The clipping below cuts the picture to that shape.
    avatar->layer().cornerRadius = 13;
    avatar->layer().borderWidth = 1;
    avatar->layer().borderColor = Color::rgb(179, 179, 179);
    avatar->setClipsToBounds(true);
}

namespace {
// A column of a main text over a smaller one (the gift over its price, the date over the
// time), centred on a row `h` high as a pair; the main text alone stands on the middle line.
void placeColumnPair(Label* main, Label* under, double h) {
    // Only y changes; x and the sizes stay as the nib set them. For h = 50 a gift label 19 high
    // goes to y = 6 and ends on the middle line, and the price starts at 26. Without a price the
    // gift goes to (50 - 19) / 2 = 15.5.
    if (!main) return;
    const bool two = under && !under->text().empty();
    Rect top = main->frame();
    top.origin.y = two ? h / 2 - top.size.height : (h - top.size.height) / 2;
    main->setFrame(top);
    if (!under) return;
    // Set both ways on each pass, because a reused cell may have had its second line hidden for an
    // earlier row.
    under->setHidden(!two);
    Rect bottom = under->frame();
    bottom.origin.y = h / 2 + 1;
    under->setFrame(bottom);
}
}  // namespace

// The places depend on the texts, so this must run again after they change; cellForRowAtIndexPath
// asks for that with setNeedsLayout.
void ReceiveGiftListTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const double h = contentView()->height();
    placeColumnPair(giftName.get(), giftPrice.get(), h);
    placeColumnPair(date.get(), time.get(), h);
}

// One line on white: avatar and sender, the gift, the beans, date over time.
static const bool receiveGiftListCellNib = Nib::registerNib("ReceiveGiftListTableViewCell", [](NibContext& nib) {
    const double w = Screen::width(), h = ReceiveGiftListTableViewCell::kHeight;
    auto cell = View::create<ReceiveGiftListTableViewCell>({0, 0, w, h});
    cell->setBackgroundColor(Color::white());
    cell->selectionStyle = TableViewCellSelectionStyle::None;
    const auto col = receiveGiftColumns(w, h);
    auto face = ImageView::make(Image::named("avatar"));
    face->setFrame({10, 12, 26, 26});
    face->setContentMode(ContentMode::ScaleAspectFill);
    // Without this the image view would pass over touches, and the tap recogniser added in
    // cellForRowAtIndexPath would never fire.
    face->setUserInteractionEnabled(true);
    auto name = Label::make("", shell_style::textFont(13));
    name->setTextColor(shell_style::titleColor());
    name->setLineBreakMode(LineBreakMode::TruncateTail);
    // The avatar ends at 36, so 42 leaves a gap of 6. Taking 46 off the width ends the name 4
    // points before the gift column: at w = 375, 42 + 89 = 131 against 135.
    name->setFrame({42, 15, col[0].size.width - 46, 20});
    auto gift = Label::make("", shell_style::textFont(13));
    gift->setTextColor(shell_style::titleColor());
    gift->setTextAlignment(TextAlignment::Center);
    // The y of the gift, the price, the date and the time is only a starting place; layoutSubviews
    // sets it anew from the row's height and the texts.
    gift->setFrame({col[1].origin.x, 6, col[1].size.width, 19});
    auto price = Label::make("", shell_style::textFont(11));
    price->setTextColor(shell_style::secondaryTextColor());
    price->setTextAlignment(TextAlignment::Center);
    price->setFrame({col[1].origin.x, 26, col[1].size.width, 17});
    auto count = Label::make("", shell_style::textFont(13));
    count->setTextColor(palette::accent);
    count->setTextAlignment(TextAlignment::Center);
    count->setFrame({col[2].origin.x, 15, col[2].size.width, 20});
    auto day = Label::make("", shell_style::textFont(12));
    day->setTextColor(shell_style::titleColor());
    day->setTextAlignment(TextAlignment::Center);
    day->setFrame({col[3].origin.x, 7, col[3].size.width - 6, 18});
    auto clock = Label::make("", shell_style::textFont(11));
    clock->setTextColor(shell_style::secondaryTextColor());
    clock->setTextAlignment(TextAlignment::Center);
    clock->setFrame({col[3].origin.x, 26, col[3].size.width - 6, 17});
    // The divider takes the row's own last point, so the row height stays kHeight.
    auto line = View::create({0, h - 1, w, 1});
    line->setBackgroundColor(wallet_ui::background());
    for (const ViewPtr& v : std::vector<ViewPtr>{face, name, gift, price, count, day, clock, line})
        cell->contentView()->addSubview(v);
    nib.connect(cell, "avatar", face);
    nib.connect(cell, "userName", name);
    nib.connect(cell, "giftName", gift);
    nib.connect(cell, "giftPrice", price);
    nib.connect(cell, "giftCount", count);
    nib.connect(cell, "date", day);
    nib.connect(cell, "time", clock);
    return std::vector<ObjectPtr>{cell};
});

static const bool giftTableHeaderViewNib = Nib::registerNib("GiftTableHeaderView", [](NibContext&) {
    const double w = Screen::width(), h = GiftTableHeaderView::kHeight;
    auto header = View::create<GiftTableHeaderView>({0, 0, w, h});
    header->setBackgroundColor(Color::rgb(245, 244, 248));
    const auto col = receiveGiftColumns(w, h);
    const char* captions[] = {"送礼人", "礼物", "金豆", "时间"};
    // The loop reads a caption and a column for each index, so a further column needs a share, a
    // caption and a new bound here.
    for (size_t i = 0; i < 4; ++i) {
        auto label = Label::make(captions[i], shell_style::textFont(13));
        label->setTextColor(shell_style::secondaryTextColor());
        label->setTextAlignment(TextAlignment::Center);
        label->setFrame(col[i]);
        header->addSubview(label);
    }
    return std::vector<ObjectPtr>{header};
});

static const bool receiveGiftListViewControllerNib = Nib::registerNib("ReceiveGiftListViewController", [](NibContext& nib) {
    std::vector<ObjectPtr> objects;
    QvMessageUi::listScreen(nib, objects, "tableView", HeadView::kHeight);
    return objects;
});

std::shared_ptr<ReceiveGiftListViewController> ReceiveGiftListViewController::me() {
    return self<ReceiveGiftListViewController>();
}

bool ReceiveGiftListViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "tableView", tableView) || BaseViewController::setOutlet(name, object);
}

void ReceiveGiftListViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setCustomViewWithTitle("接收礼物记录", std::nullopt, nullptr, nullptr);
    auto screen = me();
    // Made before the footer and the first load, because loadPage uses it without a null check.
    // The same object serves the later pages too.
    getUserGiftHistoryReq = std::make_shared<getUserReceivedGiftHistoryReq>();
    getUserGiftHistoryReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(screen));
    getUserGiftHistoryReq->cacheTime = 1;
    if (tableView) {
        tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
        tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
        // The footer sits in the screen's own table, so a strong reference in its closure would
        // let the screen keep itself alive.
        std::weak_ptr<ReceiveGiftListViewController> weak = screen;
        auto footer = RefreshAutoFooter::make([weak] {
            auto s = weak.lock();
            if (!s || !s->tableView) return;
            s->loadPage();
            if (auto f = s->tableView->refreshFooter()) f->endRefreshing();
        });
        tableView->setRefreshFooter(footer);
    }
    // The empty view goes up in its loading state before the request is sent, so a status set by
    // the answer comes later and stands.
    emptyView = QvEmptyView::loadFromXib();
    if (emptyView) {
        emptyView->setDelegate(std::static_pointer_cast<QvEmptyViewDelegate>(screen));
        showEmptyView(emptyView);
        emptyView->setCurrentStatus(QvEmptyViewStatusLoading);
    }
    // The empty cursor marks a first page, which makes applyPage replace the list instead of
    // extending it.
    nextCursor.clear();
    loadPage();
}

void ReceiveGiftListViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}

// The cursor is not moved here. A failed request leaves it in place, so the next load asks for the
// same page again.
void ReceiveGiftListViewController::loadPage() {
    getUserGiftHistoryReq->getUserReceivedGiftHistoryWithCount(std::string("20"), nextCursor);
}

// A retry goes through the footer and not straight to loadPage, so it runs the same closure as a
// load at the end of the list.
void ReceiveGiftListViewController::clickEmptyView() {
    if (tableView && tableView->refreshFooter()) tableView->refreshFooter()->beginRefreshing();
}

void ReceiveGiftListViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    if (type != getUserReceivedGiftHistoryReq::getRequestType() || !getUserGiftHistoryReq) return;
    // listAnswered is told whether the list is still empty; when it returns false the answer ends
    // here, with list and cursor unchanged.
    if (!wallet_ui::listAnswered(viewIfLoaded(), *getUserGiftHistoryReq, giftListArray.empty(), emptyView)) return;
    std::weak_ptr<ReceiveGiftListViewController> weak = me();
    // The JSON is captured by value, because the caller's reference may be gone when the main
    // queue runs the block. The weak reference lets a closed screen drop the answer.
    dispatch::main().async([weak, data] {
        if (auto screen = weak.lock()) screen->applyPage(data);
    });
}

void ReceiveGiftListViewController::applyPage(const nlohmann::json& data) {
    const nlohmann::json* list = kit::member(data, "receivedGiftList");
    // The cursor still has its value from before this answer, so it must be tested before it is
    // replaced below. With pages of 20, the first clears the list and leaves 20 rows; if it brings
    // the cursor "a", the next is appended and makes 40. In the other order, a last page would
    // wipe the rows before it.
    if (nextCursor.empty()) giftListArray.clear();
    // An answer without the list counts as an empty page and adds no rows.
    auto items = BeanMapper::list<GiftSendListBean>(list ? *list : nlohmann::json::array());
    giftListArray.insert(giftListArray.end(), items.begin(), items.end());
    nextCursor = kit::jsonScalarText(data, "next_cursor").value_or("");
    if (tableView) {
        // An answer without a cursor is the last page, and the footer is told so. The reload
        // follows once the list is complete, since the row count and the cells are read from it.
        if (auto footer = tableView->refreshFooter(); footer && nextCursor.empty())
            footer->endRefreshingWithNoMoreData();
        tableView->reloadData();
    }
}

// The failure is reported together with whether rows are already there, so a failed later page can
// be treated differently from a failed first one. The list and the cursor are left alone.
void ReceiveGiftListViewController::onReceiveException(const RequestError& error, const std::string&) {
    if (auto v = viewIfLoaded()) ProgressHUD::hideAllHUDsForView(v, true);
    QvMessageUi::showListFailure(viewIfLoaded(), error.code, !giftListArray.empty(), emptyView);
}

int ReceiveGiftListViewController::numberOfRowsInSection(TableView&, int) { return int(giftListArray.size()); }

std::optional<double> ReceiveGiftListViewController::heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return ReceiveGiftListTableViewCell::kHeight;
}

std::optional<double> ReceiveGiftListViewController::heightForHeaderInSection(TableView&, int) {
    return GiftTableHeaderView::kHeight;
}

ViewPtr ReceiveGiftListViewController::viewForHeaderInSection(TableView&, int) {
    // Built when first asked for and then kept, so a reload gets the same header view again.
    if (!tableHeaderView) tableHeaderView = Nib::loadFirst<GiftTableHeaderView>("GiftTableHeaderView");
    return tableHeaderView;
}

TableViewCellPtr ReceiveGiftListViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // The first call finds no cell, registers the nib and dequeues again. A reused cell still
    // shows its earlier row, so missing values are written as empty text and not skipped.
    auto cell = table.dequeueReusableCellAs<ReceiveGiftListTableViewCell>("giftListTableViewCell");
    if (!cell) {
        table.registerNib("ReceiveGiftListTableViewCell", "giftListTableViewCell");
        cell = std::dynamic_pointer_cast<ReceiveGiftListTableViewCell>(
            table.dequeueReusableCell("giftListTableViewCell", indexPath));
    }
    if (!cell) return table.dequeueReusableCell("giftListTableViewCell", indexPath);
    // The row needs no range check: numberOfRowsInSection reports this list's size, and applyPage
    // reloads the table in the same block that changes the list.
    const auto& item = *giftListArray[size_t(indexPath.row)];
    if (cell->userName) cell->userName->setText(item.sendUserName.value_or(""));
    QvMessageUi::loadImage(cell->avatar, item.sendUserImg);
    if (cell->giftName) cell->giftName->setText(item.giftDesc.value_or(""));
    if (cell->giftCount) cell->giftCount->setText(item.receivedGoldBeanNum.value_or(""));
    // "date time"; without a space the whole text is the date.
    const std::string when = item.receivedDate.value_or("");
    // The first space splits the text: "A B" gives the date A and the time B, and further spaces
    // stay in the time. Without a space, substr(0, npos) is the whole text; the time needs its own
    // test, because npos + 1 wraps to 0 and would show the whole text a second time.
    const size_t space = when.find(' ');
    if (cell->date) cell->date->setText(when.substr(0, space));
    if (cell->time) cell->time->setText(space == std::string::npos ? std::string() : when.substr(space + 1));
    cell->setNeedsLayout();  // the columns stand by what they show
    if (cell->avatar) {
        // The tag is renewed for each row the cell serves, while the recogniser is added once and
        // reads the tag at the moment of the tap. So a reused cell opens its present sender, and
        // one tap opens one page.
        cell->avatar->setTag(kAvatarTagBase + indexPath.row);
        if (cell->avatar->gestureRecognizers().empty()) {
            std::weak_ptr<ReceiveGiftListViewController> weak = me();
            // The avatar owns the recogniser, so a strong pointer to the avatar in the closure
            // would keep both alive for good.
            std::weak_ptr<ImageView> face = cell->avatar;
            cell->avatar->addGestureRecognizer(TapGestureRecognizer::make([weak, face](GestureRecognizer&) {
                auto s = weak.lock();
                auto v = face.lock();
                if (s && v) s->openSender(v->tag());
            }));
        }
    }
    return cell;
}

void ReceiveGiftListViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // The row keeps no selection, as only its avatar leads anywhere.
    table.deselectRow(indexPath, true);
}

void ReceiveGiftListViewController::openSender(int tag) {
    // Turns the tag back into a row: kAvatarTagBase + 3 gives row 3. The range is checked because
    // the tag dates from when the cell was filled, and the list may have changed since.
    const int row = tag - kAvatarTagBase;
    if (row < 0 || size_t(row) >= giftListArray.size()) return;
    const auto& uid = giftListArray[size_t(row)]->sendUserId;
    auto nav = navigationController();
    // A gift without a sender id, or a screen outside a navigation controller, opens nothing; the
    // check also makes *uid valid below.
    if (kit::isMissing(uid) || !nav) return;
    if (auto page = Openers::userPage(*uid, false)) nav->pushViewController(page, true);
}
