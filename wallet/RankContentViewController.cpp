/*
 * Builds and runs one page of a ranking: a table that pulls its rows from the server page by page
 * and turns taps into calls on a weak delegate. A pull on the header or a footer load runs
 * loadDataList; the reply passes through answered to a block on the main queue, which stores the
 * rows and the cursor and reloads the table. The cursor decides whether rows replace or append,
 * and the load serial drops replies that a newer load has overtaken. The type must be set through
 * initWithType first, because each list request carries it. Rows are built in code but registered
 * and dequeued by nib name.
 */
#include "wallet/RankContentViewController.h"

#include <nlohmann/json.hpp>

#include "core/models/BeanMapper.h"
#include "core/requests/FollowUserReq.h"
#include "core/requests/RankGiftListReq.h"
#include "core/requests/RankRichManListReq.h"
#include "core/requests/RankStarListReq.h"
#include "core/requests/RankVideoListReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvUtil_Views.h"
#include "shell/util/QvMessageUi.h"
#include "shell/base/QvRequestReply.h"
#include "wallet/WalletUi.h"

using namespace kit;

KIT_REGISTER_CLASS(RankStarContentViewController);
KIT_REGISTER_CLASS(RankRichManContentViewController);
KIT_REGISTER_CLASS(RankGiftContentViewController);
KIT_REGISTER_CLASS(RankVideoContentViewController);

// ---- cells ----------------------------------------------------------------------------

bool RankStarTableViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    // The chain stops at the first name that matches, and a name this cell does not know goes on
    // to the base class. The names must equal the strings passed to nib.connect in the row
    // builders below.
    return bindOutlet(name, o, "rankIv", rankIv) || bindOutlet(name, o, "rankLabel", rankLabel) ||
           bindOutlet(name, o, "logoIv", logoIv) || bindOutlet(name, o, "nameLabel", nameLabel) ||
           bindOutlet(name, o, "coinNumLabel", coinNumLabel) || bindOutlet(name, o, "focusBt", focusBt) ||
           TableViewCell::setOutlet(name, o);
}

// Works on the connected avatar, so it has an effect only once the outlets are bound. The 20
// passed here is half of the 40-point side that rankContentRow gives the avatar of these rows;
// change the two together.
void RankStarTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (auto logo = logoIv.lock()) {
        QvUtil_Views::setHeadViewShadow(logo, std::nullopt, 20, 1, Color::hex("#dadaed"));
        logo->setClipsToBounds(true);
    }
}

bool RankGiftTableViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "rankIv", rankIv) || bindOutlet(name, o, "rankLabel", rankLabel) ||
           bindOutlet(name, o, "logoIv", logoIv) || bindOutlet(name, o, "nameLabel", nameLabel) ||
           bindOutlet(name, o, "coinNumLabel", coinNumLabel) || bindOutlet(name, o, "detailBt", detailBt) ||
           TableViewCell::setOutlet(name, o);
}

// Covers are 52 by 40, so they get slightly rounded corners instead of the round shape of the user
// rows. Clipping is what makes the image itself follow the corner radius.
void RankGiftTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (auto logo = logoIv.lock()) {
        logo->layer().cornerRadius = 6;
        logo->setClipsToBounds(true);
    }
    if (auto bt = detailBt.lock()) bt->layer().cornerRadius = 5;
}

// Tries its own two figures first and leaves the badge, cover, name and button to the gift cell.
// The video row's builder connects no coinNumLabel, so that inherited outlet stays unset in these
// rows.
bool RankVideoTableViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "playNumLabel", playNumLabel) || bindOutlet(name, o, "giftNumLabel", giftNumLabel) ||
           RankGiftTableViewCell::setOutlet(name, o);
}

namespace {

// The parts every rank row has: the badge (image or number) at the left, the avatar or
// cover, the name; `figures` lays the row's own labels out under the name.
// Where the texts of a row start: after the avatar (round) or the wider cover.
double rankContentTextX(bool roundLogo) { return 48 + (roundLogo ? 40.0 : 52.0) + 10; }

// Cell has to accept the four outlet names connected at the end. The result is an unfinished row:
// the caller still adds the figures and the button, using the same roundLogo value so that their
// left edge lines up with the name.
template <class Cell>
std::shared_ptr<Cell> rankContentRow(NibContext& nib, bool roundLogo) {
    const double w = Screen::width(), h = RankContentViewController::kRowHeight;
    auto cell = View::create<Cell>({0, 0, w, h});
    cell->setBackgroundColor(Color::white());
    auto badge = ImageView::make();
    // Badge and number share one spot: the badge spans x 12 to 42 less 4, that is 38, and the
    // number 8 to 42, so both are centred on x 25. showRank shows one and hides the other.
    badge->setFrame({12, (h - 26) / 2, 26, 26});
    badge->setContentMode(ContentMode::ScaleAspectFit);
    auto number = Label::make("", Font::boldSystem(16));
    number->setFrame({8, 0, 34, h});
    number->setTextAlignment(TextAlignment::Center);
    number->setTextColor(shell_style::secondaryTextColor());
    auto logo = ImageView::make(Image::named("avatar"));
    logo->setFrame({48, (h - 40) / 2, roundLogo ? 40.0 : 52.0, 40});
    logo->setContentMode(ContentMode::ScaleAspectFill);
    // With a round avatar the texts start at 48 + 40 + 10 = 98, with a cover at 48 + 52 + 10 =
    // 110.
    const double textX = rankContentTextX(roundLogo);
    auto name = Label::make("", shell_style::textFont(15));
    // The 90 points kept free at the right hold the button, which takes 64 plus a margin of 15. On
    // a screen 375 wide a user row's name runs from 98 to 285 and the button starts at 296, so a
    // long name is cut off before reaching it.
    name->setFrame({textX, 12, w - textX - 90, 20});
    name->setTextColor(shell_style::titleColor());
    name->setLineBreakMode(LineBreakMode::TruncateTail);
    auto line = View::create({textX, h - 0.5, w - textX, 0.5});
    line->setBackgroundColor(shell_style::hairlineColor());
    line->setAutoresizingMask(Autoresizing::FlexibleWidth);
    for (const ViewPtr& v : std::vector<ViewPtr>{badge, number, logo, name, line}) cell->contentView()->addSubview(v);
    // The cell keeps these views through weak outlets, which is why they are added to the content
    // view first: the view tree, not the outlet, keeps them alive.
    nib.connect(cell, "rankIv", badge);
    nib.connect(cell, "rankLabel", number);
    nib.connect(cell, "logoIv", logo);
    nib.connect(cell, "nameLabel", name);
    return cell;
}

// A figure under the name: a small caption and its value in the accent colour.
LabelPtr rankContentFigure(const TableViewCellPtr& cell, const std::string& caption, double x, double width) {
    // Returns only the value label, since the caption never changes after this. For x 98 and width
    // 140 the caption covers 98 to 126 and the value 126 to 238.
    auto label = Label::make("", shell_style::textFont(12));
    label->setFrame({x + 28, 36, width - 28, 17});
    label->setTextColor(shell_style::accentColor());
    auto head = Label::make(caption, shell_style::textFont(12));
    head->setFrame({x, 36, 28, 17});
    head->setTextColor(shell_style::secondaryTextColor());
    cell->contentView()->addSubview(head);
    cell->contentView()->addSubview(label);
    return label;
}

// The button keeps its distance from the right edge when the cell is resized, because only its
// left margin is flexible. No action is attached here; wireRow does that when the row is first
// shown.
ButtonPtr rankContentButton(const TableViewCellPtr& cell, const std::string& title) {
    const double w = Screen::width(), h = RankContentViewController::kRowHeight;
    auto bt = Button::make(ButtonType::Custom, {w - 15 - 64, (h - 28) / 2, 64, 28});
    bt->setTitle(title);
    bt->titleLabel()->setFont(shell_style::textFont(13));
    bt->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    cell->contentView()->addSubview(bt);
    return bt;
}

// One builder serves both the star and the rich men cells, and RankUserContentPage dequeues both
// as RankStarTableViewCell. The button's title here is only a start value: the page hides the
// button or restyles it for each row's follow state.
template <class Cell>
std::vector<ObjectPtr> rankUserRowNib(NibContext& nib) {
    auto cell = rankContentRow<Cell>(nib, true);
    const double x = rankContentTextX(true);
    nib.connect(cell, "coinNumLabel", rankContentFigure(cell, "金币", x, 140));
    nib.connect(cell, "focusBt", rankContentButton(cell, "关注"));
    return {cell};
}

// The button leads to the author, through clickButton of RankVideoContentPage; the video itself is
// opened from the cover.
template <class Cell>
void rankVideoRowBase(NibContext& nib, const std::shared_ptr<Cell>& cell) {
    auto detail = rankContentButton(cell, "看作者");
    detail->setBackgroundColor(Color::rgb(245, 243, 248));
    detail->setTitleColor(shell_style::titleColor());
    nib.connect(cell, "detailBt", detail);
}

// The constants exist for their initialisers, which register the builders when the program starts,
// before a page can ask for a row by name. The names have to match what rowNib() returns for each
// page.
const bool rankStarRowNib = Nib::registerNib("RankStarTableViewCell", rankUserRowNib<RankStarTableViewCell>);
const bool rankRichManRowNib = Nib::registerNib("RankRichManTableViewCell", rankUserRowNib<RankRichManTableViewCell>);

const bool rankGiftRowNib = Nib::registerNib("RankGiftTableViewCell", [](NibContext& nib) {
    auto cell = rankContentRow<RankGiftTableViewCell>(nib, false);
    const double x = rankContentTextX(false);
    nib.connect(cell, "coinNumLabel", rankContentFigure(cell, "礼物", x, 140));
    rankVideoRowBase(nib, cell);
    return std::vector<ObjectPtr>{cell};
});

// The two figures share the line under the name: plays take 110 to 200 and gifts 200 to 280, which
// still ends before the button at 296 on a screen 375 wide.
const bool rankVideoRowNib = Nib::registerNib("RankVideoTableViewCell", [](NibContext& nib) {
    auto cell = rankContentRow<RankVideoTableViewCell>(nib, false);
    const double x = rankContentTextX(false);
    nib.connect(cell, "playNumLabel", rankContentFigure(cell, "播放", x, 90));
    nib.connect(cell, "giftNumLabel", rankContentFigure(cell, "礼物", x + 90, 80));
    rankVideoRowBase(nib, cell);
    return std::vector<ObjectPtr>{cell};
});

// The page: one table over the whole view (the pager gives the page its frame).
std::vector<ObjectPtr> rankContentPageNib(NibContext& nib) {
    // The screen size is only a starting frame; the flexible width and height let the table follow
    // when the page's view gets its real size.
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(Color::white());
    auto table = TableView::make({0, 0, w, h});
    table->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    table->setBackgroundColor(Color::white());
    table->separatorStyle = TableViewCellSeparatorStyle::None;
    root->addSubview(table);
    nib.outlet("view", root);
    nib.outlet("tableView", table);
    return {root};
}
// Two names cover all four page classes, and both use the same builder. initWithType picks between
// them.
const bool rankStarPageNib = Nib::registerNib("RankStarContentViewController", rankContentPageNib);
const bool rankVideoPageNib = Nib::registerNib("RankVideoContentViewController", rankContentPageNib);

}  // namespace

// ---- the page ------------------------------------------------------------------------------

std::shared_ptr<RankContentViewController> RankContentViewController::me() {
    return self<RankContentViewController>();
}

// Star, rich men and gift pages all load the star page's nib; only the video page has a name of
// its own. A new page class falls into the star case unless it is added here.
void RankContentViewController::initWithType(int64_t type) {
    dataType = type;
    initWithNibName(className() == "RankVideoContentViewController" ? "RankVideoContentViewController"
                                                                    : "RankStarContentViewController");
}

bool RankContentViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "tableView", tableView) || ViewController::setOutlet(name, o);
}

// The row nib is registered under its own name as reuse identifier, the same name
// cellForRowAtIndexPath dequeues with. initRefreshing comes last because it starts loading at
// once, and by then the table needs its data source and row nib. Without a bound table nothing is
// loaded.
void RankContentViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    if (!tableView) return;
    auto page = me();
    tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(page));
    tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(page));
    tableView->registerNib(rowNib(), rowNib());
    initRefreshing();
}

// Both handlers hold the page weakly: the page owns the table, the table its header and footer,
// and those the handlers, so a strong capture would close a cycle and keep the page alive.
void RankContentViewController::initRefreshing() {
    std::weak_ptr<RankContentViewController> weak = me();
    auto header = RefreshHeader::make([weak] {
        auto page = weak.lock();
        if (!page || !page->tableView) return;
        // A footer that has reached the end of the list stays in that state until reset, so a
        // restart from the top has to make further pages loadable again.
        if (auto footer = page->tableView->refreshFooter(); footer && footer->isNoMoreData()) footer->resetNoMoreData();
        // Dropping the cursor is what turns the next load into a first page; the rows on screen
        // stay until its answer replaces them.
        page->nextCursor = std::string();
        page->loadDataList();
    });
    // Runs the same load as the header but leaves the cursor alone, so it continues after the last
    // page received.
    auto footer = RefreshAutoFooter::make([weak] {
        if (auto page = weak.lock()) page->loadDataList();
    });
    footer->setHidden(true);  // until there are rows
    tableView->setRefreshHeader(header);
    tableView->setRefreshFooter(footer);
    // Starts the first load through the header's own handler, so opening the page and pulling it
    // down take the same path. The handler looks up the footer on the table, hence both are
    // installed before this.
    header->beginRefreshing();
}

// Starts a load for whatever nextCursor says: the first page if it is missing, otherwise the page
// after it. The cursor is only read here; it moves on when an answer is stored.
void RankContentViewController::loadDataList() {
    const bool firstPage = isMissing(nextCursor);
    listReq = makeListRequest();
    // Each load gets a new number and its reply carries it. If a footer load has number 4 and the
    // user then pulls down, the new load is 5, and the late answer to 4 is ignored instead of
    // being added to the fresh list.
    const uint64_t serial = ++loadSerial_;
    std::weak_ptr<RankContentViewController> weak = me();
    listReply_ = QvRequestReply::make(listReq, [weak, serial](QvRequestReply& r, const nlohmann::json* data,
                                                             const RequestError* error) {
        if (auto page = weak.lock()) page->answered(serial, *r.request, data, error);
    });
    // Only the first page uses a cache mode; later pages are requested without the cache. It is
    // set before the request is sent.
    listReq->cacheType = firstPage ? RequestCacheTypeServerFirst : RequestCacheTypeNone;
    sendListRequest(*listReq, nextCursor);
}

// Handles transport errors, refusals by the server and success, in that order. Both kinds of
// failure show a toast and leave rows and cursor untouched, so the next footer load asks for the
// same page again. The serial is checked before endRefresh, so an overtaken answer cannot stop the
// spinner of the load that replaced it.
void RankContentViewController::answered(uint64_t serial, RequestBase& request, const nlohmann::json* data,
                                         const RequestError* error) {
    if (serial != loadSerial_) return;  // an earlier load, overtaken
    endRefresh();
    if (error) {
        wallet_ui::toastRequestError(viewIfLoaded(), error->code);
        return;
    }
    if (!request.isSucess) {
        QvMessageUi::toastFailure(viewIfLoaded(), request.failMessage);
        return;
    }
    std::weak_ptr<RankContentViewController> weak = me();
    // Copied because the block below runs after this call has returned, when the reply's data may
    // no longer exist.
    nlohmann::json reply = *data;
    dispatch::main().async([weak, serial, reply] {
        auto page = weak.lock();
        // Checked a second time, since a new load can start between queuing the block and running
        // it; its cursor and rows must not be overwritten by this older answer.
        if (!page || serial != page->loadSerial_) return;
        const nlohmann::json* list = kit::member(reply, page->listKey());
        // Has to run before the next line: the cursor still holds the value this load was sent
        // with, and a missing one means the rows replace the list. Were the new cursor stored
        // first, a first page would be appended to the old rows. A reply without a list counts as
        // empty, so it clears the table on a first page and adds nothing on a later one.
        page->replaceOrAppend(list ? *list : nlohmann::json::array(), isMissing(page->nextCursor));
        page->nextCursor = kit::jsonScalarText(reply, "next_cursor");
        if (page->tableView) {
            // No further cursor means this was the last page, so the footer stops loading until
            // the header resets it.
            if (auto footer = page->tableView->refreshFooter(); footer && isMissing(page->nextCursor))
                footer->endRefreshingWithNoMoreData();
            page->tableView->reloadData();
        }
    });
}

// Called for success and failure alike, as either control may have started the load; only the one
// that is running is ended.
void RankContentViewController::endRefresh() {
    if (!tableView) return;
    if (auto header = tableView->refreshHeader(); header && header->isRefreshing()) header->endRefreshing();
    if (auto footer = tableView->refreshFooter(); footer && footer->isRefreshing()) footer->endRefreshing();
}

// The table asks for the count on every reload, so this is also where the footer is shown or
// hidden: it appears with the first rows and goes again if a refresh leaves none.
int RankContentViewController::numberOfRowsInSection(TableView& table, int) {
    if (auto footer = table.refreshFooter()) footer->setHidden(rowCount() == 0);
    return int(rowCount());
}

// By default a row tap does nothing beyond removing the highlight; the video page overrides this
// to open the video.
void RankContentViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
}

// The delegate is held weakly, so once the ranking screen is gone the tap has no effect.
void RankContentViewController::openUser(const std::optional<std::string>& userId) {
    if (auto d = delegate.lock()) d->redirectToUserCenter(userId);
}

void RankContentViewController::openVideo(const std::optional<std::string>& videoId) {
    if (auto d = delegate.lock()) d->redirectToVideoDetail(videoId);
}

// Rows count from 0: row 0 shows the image rank_top_1, row 2 rank_top_3, and row 3 the number 4.
// Both branches set the visibility of both views, because a reused cell may come from the other
// group.
void RankContentViewController::showRank(const std::weak_ptr<ImageView>& rankIv, const std::weak_ptr<Label>& rankLabel,
                                         int row) {
    auto badge = rankIv.lock();
    auto number = rankLabel.lock();
    if (row < 3) {
        if (badge) {
            badge->setHidden(false);
            badge->setImage(Image::named("rank_top_" + std::to_string(row + 1)));
        }
        if (number) number->setHidden(true);
        return;
    }
    if (badge) badge->setHidden(true);
    if (number) {
        number->setHidden(false);
        number->setText(std::to_string(row + 1));
    }
}

// The row travels in the views' tags, which are renewed each time a cell is filled, while the
// handlers are attached once and read the tag at the moment of the tap. A cell reused from row 2
// for row 9 therefore reports 9. Without the checks for an existing recogniser or action, reuse
// would stack handlers and one tap would fire several times.
void RankContentViewController::wireRow(const ImageViewPtr& logo, const ButtonPtr& button, int row) {
    std::weak_ptr<RankContentViewController> weak = me();
    if (logo) {
        logo->setUserInteractionEnabled(true);
        logo->setTag(kLogoTag + row);
        if (logo->gestureRecognizers().empty()) {
            // Weak because the image view owns the recogniser that holds this handler.
            std::weak_ptr<ImageView> view = logo;
            logo->addGestureRecognizer(TapGestureRecognizer::make([weak, view](GestureRecognizer&) {
                auto page = weak.lock();
                auto v = view.lock();
                if (page && v) page->clickLogo(v->tag());
            }));
        }
    }
    if (button) {
        button->setTag(kButtonTag + row);
        if (button->actionCount(ControlEvent::TouchUpInside) == 0) {
            button->addAction(
                [weak](Control& sender) {
                    if (auto page = weak.lock()) page->clickButton(sender.tag());
                },
                ControlEvent::TouchUpInside);
        }
    }
}

// Replacing swaps the list for new bean objects. A follow request still under way keeps its own
// reference to the old bean, so it stays valid but may no longer be in the list.
template <class Bean>
void RankContentPage<Bean>::replaceOrAppend(const nlohmann::json& list, bool replace) {
    auto rows = BeanMapper::list<Bean>(list);
    if (replace) dataArrary.clear();
    dataArrary.insert(dataArrary.end(), rows.begin(), rows.end());
}

// ---- stars and rich men ----------------------------------------------------------------------

template <class Bean>
TableViewCellPtr RankUserContentPage<Bean>::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellAs<RankStarTableViewCell>(this->rowNib());
    auto bean = this->rowAt(indexPath.row);
    if (!cell || !bean) return table.dequeueReusableCell("RankPlainCell", indexPath);
    auto logo = cell->logoIv.lock();
    // Image, texts and badge are set for every row, with an empty text for a missing value, so
    // that a reused cell shows nothing of its former row.
    QvMessageUi::loadImage(logo, bean->userImg);
    if (auto name = cell->nameLabel.lock()) name->setText(bean->userName.value_or(""));
    if (auto coins = cell->coinNumLabel.lock()) coins->setText(bean->coinsNum.value_or(""));
    this->showRank(cell->rankIv, cell->rankLabel, indexPath.row);
    auto focus = cell->focusBt.lock();
    if (focus) {
        // Styled and wired only for rows that say whether the user is followed, and never
        // on the signed-in user's own row.
        const bool known = !isMissing(bean->isFocused) && !QvCurrentUserInfo::isSignedInUser(bean->userId);
        focus->setHidden(!known);
        if (known) WalletUi::styleFollowButton(*focus, bean->isFocused == "1");
    }
    // A hidden button is passed as null, which makes wireRow skip it and leave its old tag; it
    // gets a fresh tag before it is next shown.
    this->wireRow(logo, focus && !focus->isHidden() ? focus : nullptr, indexPath.row);
    return cell;
}

template <class Bean>
void RankUserContentPage<Bean>::clickLogo(int tag) {
    // Undoes the offset from wireRow: a tag of kLogoTag + 4 gives row 4. The tap is dropped if
    // there is no bean for that row.
    auto bean = this->rowAt(tag - RankContentViewController::kLogoTag);
    if (!bean) return;
    this->currentBean = bean;
    this->openUser(bean->userId);
}

// Sends the opposite of the row's present state: "delete" for a followed user, "add" otherwise.
// The reply handler captures the bean, not the row number, so the answer reaches the right user
// even if the list has grown or been replaced meanwhile.
template <class Bean>
void RankUserContentPage<Bean>::clickButton(int tag) {
    auto bean = this->rowAt(tag - RankContentViewController::kButtonTag);
    if (!bean) return;
    this->currentBean = bean;
    const bool followed = bean->isFocused == "1";
    auto request = std::make_shared<FollowUserReq>();
    followUserReq = request;
    std::weak_ptr<RankContentViewController> weak = this->me();
    auto reply = QvRequestReply::make(request, [weak, bean](QvRequestReply& r, const nlohmann::json*,
                                                           const RequestError* error) {
        // The weak pointer is to the base page, while followAnswered belongs to this template, so
        // the page is cast back; the result is null if the page is gone.
        auto page = std::dynamic_pointer_cast<RankUserContentPage<Bean>>(weak.lock());
        if (page) page->followAnswered(bean, *r.request, error);
    });
    // Several follow requests can be open at once, on different rows, so replies are kept in a
    // list rather than a single slot. The reply is stored before sending so that followAnswered
    // finds it there.
    follows_.push_back(reply);
    request->followUserType(std::string(followed ? "delete" : "add"), QvCurrentUserInfo::getQvUserId(), bean->userId);
}

template <class Bean>
void RankUserContentPage<Bean>::followAnswered(const std::shared_ptr<Bean>& row, RequestBase& request,
                                               const RequestError* error) {
    std::erase_if(follows_, [&request](const auto& r) { return r->request.get() == &request; });
    if (error) {
        wallet_ui::toastRequestError(this->viewIfLoaded(), error->code);
        return;
    }
    if (!request.isSucess) {
        QvMessageUi::toastFailure(this->viewIfLoaded(), request.failMessage);
        return;
    }
    // The state flips only after the server has agreed, so a failed request leaves the button as
    // it was. Only a new follow is counted in the analytics, not an unfollow. The reload then
    // restyles the button through cellForRowAtIndexPath.
    if (row->isFocused == "1") {
        row->isFocused = "0";
    } else {
        row->isFocused = "1";
        kit::sdk::Analytics::event("quvela_follow_user_count", std::string("Quvela_") + "关注用户次数");
    }
    if (this->tableView) this->tableView->reloadData();
}

std::shared_ptr<RequestBase> RankStarContentViewController::makeListRequest() const {
    return std::make_shared<RankStarListReq>();
}
// The cast is unchecked, so the request must be of the type makeListRequest creates in the same
// class. loadDataList keeps to this by passing on the object it has just made.
void RankStarContentViewController::sendListRequest(RequestBase& r, const std::optional<std::string>& cursor) {
    static_cast<RankStarListReq&>(r).getRankStarList(cursor, std::string(kPageSize), dataType);
}
std::shared_ptr<RequestBase> RankRichManContentViewController::makeListRequest() const {
    return std::make_shared<RankRichManListReq>();
}
void RankRichManContentViewController::sendListRequest(RequestBase& r, const std::optional<std::string>& cursor) {
    static_cast<RankRichManListReq&>(r).getRankRichManList(cursor, std::string(kPageSize), dataType);
}

// ---- gifts and videos --------------------------------------------------------------------------

template <class Bean>
void RankVideoContentPage<Bean>::clickLogo(int tag) {
    // Taps are the other way round from the user pages: here the image opens the video and the
    // button opens the user.
    auto bean = this->rowAt(tag - RankContentViewController::kLogoTag);
    if (!bean) return;
    this->currentBean = bean;
    this->openVideo(bean->videoId);
}

template <class Bean>
void RankVideoContentPage<Bean>::clickButton(int tag) {
    auto bean = this->rowAt(tag - RankContentViewController::kButtonTag);
    if (!bean) return;
    this->currentBean = bean;
    this->openUser(bean->userId);
}

TableViewCellPtr RankGiftContentViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellAs<RankGiftTableViewCell>(rowNib());
    auto bean = rowAt(indexPath.row);
    if (!cell || !bean) return table.dequeueReusableCell("RankPlainCell", indexPath);
    auto logo = cell->logoIv.lock();
    QvMessageUi::loadImage(logo, bean->videoImg);
    if (auto name = cell->nameLabel.lock()) name->setText(bean->userName.value_or(""));
    if (auto coins = cell->coinNumLabel.lock()) coins->setText(bean->coinsNum.value_or(""));
    showRank(cell->rankIv, cell->rankLabel, indexPath.row);
    // Unlike the follow button, the author button depends on no state of the row, so it is wired
    // for every row.
    wireRow(logo, cell->detailBt.lock(), indexPath.row);
    return cell;
}

TableViewCellPtr RankVideoContentViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellAs<RankVideoTableViewCell>(rowNib());
    auto bean = rowAt(indexPath.row);
    if (!cell || !bean) return table.dequeueReusableCell("RankPlainCell", indexPath);
    auto logo = cell->logoIv.lock();
    QvMessageUi::loadImage(logo, bean->videoImg);
    if (auto name = cell->nameLabel.lock()) name->setText(bean->userName.value_or(""));
    // Plays and gifts take the place of the single coin figure of the gift rows; the badge, cover
    // and button work as they do there.
    if (auto plays = cell->playNumLabel.lock()) plays->setText(bean->playNum.value_or(""));
    if (auto gifts = cell->giftNumLabel.lock()) gifts->setText(bean->giftNum.value_or(""));
    showRank(cell->rankIv, cell->rankLabel, indexPath.row);
    wireRow(logo, cell->detailBt.lock(), indexPath.row);
    return cell;
}

// A tap anywhere on the row opens the same video as a tap on its cover. The row is deselected
// first, so the highlight goes even when no bean is found.
void RankVideoContentViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
    auto bean = rowAt(indexPath.row);
    if (!bean) return;
    currentBean = bean;
    openVideo(bean->videoId);
}

std::shared_ptr<RequestBase> RankGiftContentViewController::makeListRequest() const {
    return std::make_shared<RankGiftListReq>();
}
// As with the other lists, dataType selects which of the ranking's pages is asked for, and the
// cursor is the one loadDataList read.
void RankGiftContentViewController::sendListRequest(RequestBase& r, const std::optional<std::string>& cursor) {
    static_cast<RankGiftListReq&>(r).getRankGiftList(cursor, std::string(kPageSize), dataType);
}
std::shared_ptr<RequestBase> RankVideoContentViewController::makeListRequest() const {
    return std::make_shared<RankVideoListReq>();
}
void RankVideoContentViewController::sendListRequest(RequestBase& r, const std::optional<std::string>& cursor) {
    static_cast<RankVideoListReq&>(r).getRankVideoList(cursor, std::string(kPageSize), dataType);
}

// The templates' member functions are defined in this source file, so other sources can link only
// against the instances listed here. A page for a new bean needs its own lines, for the shared
// base as well as the derived template, since instantiating a derived class does not explicitly
// instantiate its base.
template class RankContentPage<RankStarBean>;
template class RankContentPage<RankRichManBean>;
template class RankContentPage<RankGitBean>;
template class RankContentPage<RankVideoBean>;
template class RankUserContentPage<RankStarBean>;
template class RankUserContentPage<RankRichManBean>;
template class RankVideoContentPage<RankGitBean>;
template class RankVideoContentPage<RankVideoBean>;
