/*
 * Holds the steps the video grids share between asking for a page and showing it, plus helpers for
 * adverts, colours and opening a video. A list asks its PageFlight before sending; when an answer
 * comes, takeAnswer decides whether it counts, and answerPage then ends the refresh controls and
 * queues the page's application on the main queue. FeedList keeps the cursors that decide whether
 * that page replaces the items or is appended. Adverts take their own path: applyAdverts stores
 * them, advertHeader hands them to the banner, and openAdvert turns a tapped position back into an
 * advert.
 */
#include "feeds/FeedSupport.h"

#include "core/config/QvConfigService.h"
#include "core/models/AdvBean.h"
#include "core/models/VideoBean.h"
#include "core/request/RequestBase.h"
#include "core/requests/HotHeadAdvReq.h"
#include "feeds/AdCollectionView.h"
#include "feeds/VideoDetailViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/sdk/Analytics.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/util/QvUtil_Views.h"

namespace feeds {

// Reading stops at the first character that is neither "#" nor a hex digit, and what was read
// until then counts. Since the low three bytes are used, "#ff3a7bd5" gives the same colour as
// "#3a7bd5". Short forms are not widened: "#fff" is 0x000fff, so red 0, green 15, blue 255.
std::optional<kit::Color> hexColor(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    uint64_t value = 0;
    int digits = 0;
    for (char c : *text) {
        if (c == '#') continue;
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) break;
        // The mask keeps the last ten digits, so a text of any length can't overflow the value,
        // and the six digits that matter survive.
        value = (value << 4 | uint64_t(d)) & 0xffffffffffULL;
        ++digits;
    }
    // Counting digits tells a real "0", which is black, from a text without any digit, which is no
    // colour.
    if (!digits) return std::nullopt;
    return kit::Color::rgb(int(value >> 16 & 0xff), int(value >> 8 & 0xff), int(value & 0xff));
}

std::string videoIdOf(const VideoBean& video) {
    if (!kit::isMissing(video.video_id)) return *video.video_id;
    if (!kit::isMissing(video.blog_id)) return *video.blog_id;
    return {};
}

void openVideo(kit::ViewController& from, const std::string& videoId, const char* referer) {
    auto nav = from.navigationController();
    // Checked before the referer is set, so an attempt that opens nothing leaves the earlier
    // referer in place.
    if (videoId.empty() || !nav) return;
    auto page = std::make_shared<VideoDetailViewController>();
    page->initWithVideoId(videoId);
    QvConfigService::setReferer(std::string(referer));
    nav->pushViewController(page, true);
}

void toast(const kit::ViewPtr& view, const std::optional<std::string>& text) {
    if (view && !kit::isMissing(text)) kit::Toast::makeToast(view, *text);
}

void storeLastRequestTime() {
    kit::UserDefaults::standard().setInteger(kit::Clock::nowSeconds(), kLastRequestTimeKey);
}

bool lastRequestIsStale() {
    auto last = kit::UserDefaults::standard().integerForKey(kLastRequestTimeKey);
    // The limit itself is not stale: stored at 1000, the answer is false at 1900 and true at 1901.
    // A clock set back gives a negative difference and so false.
    return last && kit::Clock::nowSeconds() - *last > 900;
}

void countPullDown() { kit::sdk::Analytics::event("quvela_index_pull_down", "Quvela_广场下拉次数"); }
void countPlazaShown() { kit::sdk::Analytics::event("quvela_plaza_count", "Quvela_广场展示次数"); }

// A true result marks the page as under way, so the caller must send it and report its answer,
// errors included, through answered(); otherwise all later asks are refused. Several first pages
// asked during a later page leave a single queued one.
bool PageFlight::ask(bool firstPage) {
    if (!loading_) {
        loading_ = true;
        loadingFirst_ = firstPage;
        return true;
    }
    if (firstPage && !loadingFirst_) firstQueued_ = true;
    return false;
}

PageFlight::Answer PageFlight::answered() {
    if (!loading_) return Answer::Stray;
    // Cleared for a dropped answer too, so that the queued first page can pass ask() again.
    // Example: ask(false) is true, ask(true) is false and queues, answered() gives DropThenFirst,
    // and the next ask(true) is true.
    loading_ = false;
    if (firstQueued_) {
        firstQueued_ = false;
        return Answer::DropThenFirst;
    }
    return Answer::Apply;
}

std::shared_ptr<HotHeadAdvReq> makeAdvertRequest(const std::weak_ptr<RequestDelegate>& delegate) {
    auto request = std::make_shared<HotHeadAdvReq>();
    request->initWithDelegate(delegate);
    request->cacheType = RequestCacheTypeCacheFirst;
    request->cacheTime = 300;
    return request;
}

void applyAdverts(AdvertList& adverts, const nlohmann::json& answer) {
    const kit::Json* list = kit::member(answer, "adlist");
    // The optional is set even when the answer has no "adlist", which keeps "answered without
    // adverts" apart from "not answered yet".
    adverts = BeanMapper::list<AdvBean>(list ? *list : kit::Json());
}

kit::Size advertHeaderSize(const AdvertList& adverts, int section) {
    if (section == 0 && adverts && !adverts->empty()) return {kit::Screen::width(), AdCollectionView::bannerHeight()};
    return {0, 0};
}

std::shared_ptr<AdCollectionView> advertHeader(kit::CollectionView& grid, const std::string& kind,
                                               const kit::IndexPath& ip, const AdvertList& adverts,
                                               const std::weak_ptr<AdCollectionViewDelegate>& delegate) {
    auto header = grid.dequeueReusableSupplementaryViewAs<AdCollectionView>(kind, "header_hot", ip);
    if (!header) return nullptr;
    // Headers are reused, so the adverts and the delegate are set again on every call.
    if (adverts) header->setAddData(*adverts);
    header->adDelegate = delegate;
    return header;
}

void openAdvert(const AdvertList& adverts, int64_t index, const kit::ViewControllerPtr& from) {
    // The adverts may have been replaced since the banner was filled, so the tapped position is
    // checked against the present list.
    if (!adverts || index < 0 || size_t(index) >= adverts->size() || !(*adverts)[size_t(index)]) return;
    const AdvBean& advert = *(*adverts)[size_t(index)];
    nlohmann::json params = {{"title", advert.title.value_or("")}};
    QvUtil_Views::openUrl(advert.url, &params, from);
}

QvEmptyViewPtr addEmptyView(const kit::ViewPtr& screen, const std::shared_ptr<kit::ScrollView>& grid,
                            const std::weak_ptr<QvEmptyViewDelegate>& delegate) {
    auto empty = QvEmptyView::loadFromXib();
    if (!empty || !screen) return empty;
    empty->setDelegate(delegate);
    empty->setCurrentStatus(QvEmptyViewStatusLoading);
    if (!grid) {
        empty->setFrame(screen->bounds());
        screen->addSubview(empty);
        return empty;
    }
    // The grid's content from its top, as the first rows would be: a pull on it is the
    // grid's pull (the header comes down above it), also while the grid has no row.
    empty->setFrame({0, 0, grid->bounds().width(), grid->bounds().height()});
    empty->setAutoresizingMask(kit::Autoresizing::FlexibleWidth | kit::Autoresizing::FlexibleHeight);
    // A scroll view whose content is smaller than itself doesn't normally bounce, and without the
    // bounce an empty grid could not be pulled to refresh.
    grid->alwaysBounceVertical = true;
    grid->addSubview(empty);
    return empty;
}

void installRefreshControls(kit::CollectionView& grid, std::function<void()> refresh, std::function<void()> more) {
    grid.setRefreshHeader(kit::RefreshHeader::make(std::move(refresh)));
    grid.setRefreshFooter(kit::RefreshAutoFooter::make(std::move(more)));
}

void beginHeaderRefresh(const std::shared_ptr<kit::CollectionView>& grid) {
    if (grid && grid->refreshHeader()) grid->refreshHeader()->beginRefreshing();
}

// Controls that are not refreshing are left alone, so a footer resting in its no-more-data state
// is not ended a second time.
void endRefresh(const std::shared_ptr<kit::CollectionView>& grid) {
    if (!grid) return;
    if (auto header = grid->refreshHeader(); header && header->isRefreshing()) header->endRefreshing();
    if (auto footer = grid->refreshFooter(); footer && footer->isRefreshing()) footer->endRefreshing();
}

bool answerPage(const kit::ViewPtr& screen, const std::shared_ptr<kit::CollectionView>& grid,
                const RequestBase& request, bool isEmpty, const QvEmptyViewPtr& emptyView,
                std::function<void()> apply) {
    endRefresh(grid);
    if (!request.isSucess) {
        toast(screen, request.failMessage);
        if (isEmpty && emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusNoData);
        return false;
    }
    if (emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusHidden);
    // `apply` runs after this function has returned, so what it captures must still be valid then;
    // `request` is just a reference to the caller's object. Because the controls were ended above,
    // a noticeNoMoreData made in `apply` comes after that and is not undone.
    kit::dispatch::main().async(std::move(apply));
    return true;
}

void resetNoMoreData(const std::shared_ptr<kit::CollectionView>& grid) {
    auto footer = grid ? grid->refreshFooter() : nullptr;
    if (footer && footer->isNoMoreData()) footer->resetNoMoreData();
}

void noticeNoMoreData(const std::shared_ptr<kit::CollectionView>& grid) {
    if (grid && grid->refreshFooter()) grid->refreshFooter()->endRefreshingWithNoMoreData();
}

// Call this once per answer and before answerPage. On false the refresh controls are left as they
// are, so a pulled header keeps turning until the queued first page is answered.
bool takeAnswer(PageFlight& flight, std::function<void()> sendFirst) {
    switch (flight.answered()) {
    case PageFlight::Answer::Apply:
        return true;
    case PageFlight::Answer::DropThenFirst:
        kit::dispatch::main().async(std::move(sendFirst));
        return false;
    case PageFlight::Answer::Stray:
        return false;
    }
    return false;
}

// The empty cursor is what makes applyPage replace the items. With "0" as `randomStart`, the first
// call leaves random mode off; the second turns it on with cursor "0", which applyPage then moves
// on to the answer's "next_cursor".
void FeedList::beginRefresh(const std::string& randomStart) {
    nextCursor.clear();
    if (isFirstLoadHostList) {
        isFirstLoadHostList = false;
    } else {
        isRandomHotList = true;
        randomCursor = randomStart;
    }
}

// Setting the first-load flag again makes the next beginRefresh keep the normal order. `flight` is
// not touched, so a page still under way goes on counting.
void FeedList::restart() {
    nextCursor.clear();
    randomCursor.clear();
    isFirstLoadHostList = true;
    isRandomHotList = false;
}

}  // namespace feeds
