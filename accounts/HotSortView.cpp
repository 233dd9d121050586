/*
 * Shows one user's videos as a two-column grid that loads page by page. setUserId starts the first
 * request, and the refresh footer asks for the following ones through the same method. Each
 * successful answer updates videoList and nextCursor together on the main queue, and the cursor
 * stored there decides what the next request asks for. Taps and scrolling are passed on to the
 * delegate. The view has to come from its nib first, because awakeFromNib connects the grid that
 * the later calls rely on.
 */
#include "accounts/HotSortView.h"

#include "UtilHelper/Other/UIColor_Extension.h"
#include "accounts/MyVideoCell.h"
#include "accounts/VideoGridCovers.h"
#include "core/requests/CompresseduserVideosReq.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"

using namespace kit;

static const bool hotSortViewNib = Nib::registerNib("HotSortView", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto view = View::create<HotSortView>({0, 0, w, h});
    view->setBackgroundColor(Color::white());
    auto layout = CollectionViewFlowLayout::make();
    layout->itemSize = HotSortView::itemSize();
    layout->minimumInteritemSpacing = 4;
    layout->minimumLineSpacing = 4;
    layout->sectionInset = {4, 4, 4, 4};
    auto grid = CollectionView::make({0, 0, w, h}, layout);
    grid->setBackgroundColor(Color::white());
    // The grid starts at full screen size and follows the view when its owner gives it another
    // frame.
    grid->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    view->addSubview(grid);
    nib.connect(view, "hotCollectionView", grid);
    return std::vector<ObjectPtr>{view};
});

std::shared_ptr<HotSortView> HotSortView::loadFromXib() { return Nib::loadFirst<HotSortView>("HotSortView"); }

bool HotSortView::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "hotCollectionView", hotCollectionView) || View::setOutlet(name, o);
}

Size HotSortView::itemSize() {
    // The 12 is the left inset, the gap between the columns and the right inset, 4 each, so it
    // must change along with the layout values in the nib. On a screen 390 wide an item is (390 −
    // 12) / 2 = 189 wide and 189 × 4 / 3 = 252 high.
    const double w = (Screen::width() - 12) / 2;
    return {w, w * 4 / 3};
}

void HotSortView::awakeFromNib() {
    View::awakeFromNib();
    nextCursor.clear();
    auto grid = hotCollectionView.lock();
    if (!grid) return;
    // The cell class is registered before the data source is set, so the grid cannot ask for a
    // cell whose identifier is still unknown.
    MyVideoCell::registerOn(*grid);
    auto me = self<HotSortView>();
    grid->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(me));
    grid->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(me));
}

void HotSortView::setUserId(const std::string& id) {
    userId = id;
    if (auto grid = hotCollectionView.lock()) {
        // The footer belongs to the grid and the grid to this view, so the closure holds the view
        // weakly to avoid a cycle. Since the footer is made only here, it cannot ask for a page
        // before there is a user id.
        std::weak_ptr<HotSortView> weak = self<HotSortView>();
        grid->setRefreshFooter(RefreshAutoFooter::make([weak] {
            if (auto view = weak.lock()) view->sendCompresseduserVideosReq();
        }));
    }
    sendCompresseduserVideosReq();
}

void HotSortView::sendCompresseduserVideosReq() {
    if (!compresseduserVideosReq) {
        compresseduserVideosReq = std::make_shared<CompresseduserVideosReq>();
        compresseduserVideosReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(self<HotSortView>()));
        compresseduserVideosReq->cacheTime = 10;
    }
    // nextCursor is empty after awakeFromNib, so the first call asks from the start; later calls
    // send the cursor of the last answer.
    compresseduserVideosReq->getVideoWithSort(std::string("hot"), userId, nextCursor, std::string("20"),
                                              std::string("after"));
}

void HotSortView::deleteVideoWithVideoId(const std::string& videoId) {
    // Changes only the local list and sends no request. Null entries are skipped, and a video
    // without a blog_id compares as "", so an empty videoId would remove those.
    std::erase_if(videoList, [&](const auto& v) { return v && v->blog_id.value_or("") == videoId; });
    if (auto grid = hotCollectionView.lock()) grid->reloadData();
}

CollectionViewCellPtr HotSortView::cellForItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) {
    auto cell = cv.dequeueReusableCellAs<MyVideoCell>(MyVideoCell::kReuseIdentifier, indexPath);
    if (!cell) return cv.dequeueReusableCell(MyVideoCell::kReuseIdentifier, indexPath);
    // The row is used unchecked, so the grid must be reloaded after every change to videoList, as
    // deleteVideoWithVideoId and the answer block do.
    const auto& video = videoList[size_t(indexPath.row)];
    // A missing or unreadable colour falls back to light grey.
    cell->setBackgroundColor(UIColor_Extension::colorWithHexString(video->color.value_or("")).value_or(Color::white(0.9)));
    // This list offers none of these controls, so they are hidden each time a cell is handed out;
    // the weak pointers let a control that is gone be skipped.
    for (auto& hidden : {std::weak_ptr<View>(cell->progressView), std::weak_ptr<View>(cell->pauseBt),
                         std::weak_ptr<View>(cell->deleteBt)})
        if (auto v = hidden.lock()) v->setHidden(true);
    cell->showStateOfVideo("");
    video_grid::showCover(cell->videoCover.lock(), video->video_screenshot);
    return cell;
}

void HotSortView::didSelectItemAtIndexPath(CollectionView&, const IndexPath& indexPath) {
    if (indexPath.row < 0 || size_t(indexPath.row) >= videoList.size()) return;
    // The owner gets the same word "hot" that the request uses as its sort.
    if (auto owner = delegate.lock()) owner->clickCellWithVideoId(videoList[size_t(indexPath.row)]->blog_id.value_or(""), "hot");
}

std::optional<Size> HotSortView::sizeForItemAtIndexPath(CollectionView&, const IndexPath&) { return itemSize(); }

void HotSortView::scrollViewDidScroll(ScrollView& scrollView) {
    if (auto owner = delegate.lock()) owner->scrollSortList(float(scrollView.contentOffset().y), scrollView);
}

void HotSortView::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    if (type != CompresseduserVideosReq::getRequestType() || !compresseduserVideosReq) return;
    auto grid = hotCollectionView.lock();
    // Ended before the success check, so the footer also stops after a failed answer.
    if (grid && grid->refreshFooter()) grid->refreshFooter()->endRefreshing();
    if (!compresseduserVideosReq->isSucess) return;
    auto me = self<HotSortView>();
    // The cursor is copied here because the block below overwrites nextCursor, yet still has to
    // know which page it received.
    const std::string sent = nextCursor;
    // The contains check is needed: reading an absent key of a const json object is undefined
    // behaviour. Without the key the page counts as empty.
    auto list = BeanMapper::list<UserVideoBean>(data.contains("user_video_list") ? data["user_video_list"]
                                                                                  : nlohmann::json::array());
    const auto next = video_grid::cursorIn(data, "next_cursor");
    dispatch::main().async([me, sent, list = std::move(list), next] {
        // An end cursor in the request means it started from the top, so the old list is dropped
        // first; otherwise the page is appended. For example, an answer with next_cursor "40"
        // stores "40", the next request sends it, and its videos go after the ones already shown.
        if (video_grid::isEndCursor(sent)) me->videoList.clear();
        me->videoList.insert(me->videoList.end(), list.begin(), list.end());
        me->nextCursor = next.value_or("");
        auto grid = me->hotCollectionView.lock();
        // A cursor of "0" ends the list as a missing one does (asking on would start over).
        if (grid) video_grid::showPagingEnd(grid->refreshFooter(), next);
        if (grid) grid->reloadData();
    });
}

void HotSortView::onReceiveException(const RequestError&, const std::string&) {
    auto grid = hotCollectionView.lock();
    // The list and the cursor stay as they are, so the next pull asks for the same page again.
    if (grid && grid->refreshFooter()) grid->refreshFooter()->endRefreshing();
}
