#pragma once
// What the video grids share: addresses and colours read from server texts, the id a
// video opens with, opening the video page, the time of the last list request, the
// counted events, and the rule of one page request per list.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/models/BeanMapper.h"
#include "platform/foundation/Json.h"

#include "platform/ui/CollectionView.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "shell/base/QvEmptyView.h"
#include "shell/util/WebAddress.h"

struct AdvBean;
struct VideoBean;
class AdCollectionView;
class AdCollectionViewDelegate;
class HotHeadAdvReq;
class RequestBase;
class RequestDelegate;

namespace feeds {

// The colour of a text such as "#3a7bd5": every "#" removed, the rest read as a hex
// number whose three low bytes are red, green and blue, opaque; none without hex digits.
std::optional<kit::Color> hexColor(const std::optional<std::string>& text);

// The id a video opens with: its "video_id", else its "blog_id" ("" without either).
std::string videoIdOf(const VideoBean& video);
// Opens the video page of `videoId` on `from`'s navigation controller, animated, after
// setting the referer. An empty id opens nothing (the page would close at once).
void openVideo(kit::ViewController& from, const std::string& videoId, const char* referer);

// A toast over `view` (nothing for missing text).
void toast(const kit::ViewPtr& view, const std::optional<std::string>& text);

// "hot_lastreqtime": the time of the last list request of the hot feeds.
inline constexpr char kLastRequestTimeKey[] = "hot_lastreqtime";
void storeLastRequestTime();
// More than 900 seconds since the stored time (false when none is stored).
bool lastRequestIsStale();

// The counted events of the hot feeds: a header refresh, a list answer shown.
void countPullDown();
void countPlazaShown();

// The rule of one page request per list: a later page asked while a page is under way
// is not sent (that answer ends the footer); a first page asked while a first page is
// under way waits for it; a first page asked while a later page is under way is sent
// once that page's answer has come, and that answer is dropped.
class PageFlight {
public:
    enum class Answer {
        Apply,          // the answer of the page under way
        DropThenFirst,  // a page no longer wanted: dropped, the queued first page goes out now
        Stray,          // no page under way (a second delivery of one send)
    };
    // Whether the page asked (`firstPage`: a first page) goes out now.
    bool ask(bool firstPage);
    // An answer (reply, cache hit or error) of the list's request came.
    Answer answered();
    bool isLoading() const { return loading_; }
    // Forgets the page under way (its answer will count as a stray).
    void reset() { *this = PageFlight(); }

private:
    bool loading_ = false;
    bool loadingFirst_ = false;
    bool firstQueued_ = false;
};

// ---- the advert banner over the hot lists ----
using AdvertList = std::optional<std::vector<std::shared_ptr<AdvBean>>>;  // none before the first answer
// The advert request (cache first, 300 seconds); the screen sends it for the place "1".
std::shared_ptr<HotHeadAdvReq> makeAdvertRequest(const std::weak_ptr<RequestDelegate>& delegate);
// The answer's "adlist" replaces the adverts.
void applyAdverts(AdvertList& adverts, const nlohmann::json& answer);
// The banner's size as section 0's header: the screen's width × width × 180 / 640 while
// there are adverts, else zero (no banner).
kit::Size advertHeaderSize(const AdvertList& adverts, int section);
// The banner header for a grid, given the adverts and `delegate`.
std::shared_ptr<AdCollectionView> advertHeader(kit::CollectionView& grid, const std::string& kind,
                                               const kit::IndexPath& ip, const AdvertList& adverts,
                                               const std::weak_ptr<AdCollectionViewDelegate>& delegate);
// Opens the advert at `index` in the in-app web page, titled with its title.
void openAdvert(const AdvertList& adverts, int64_t index, const kit::ViewControllerPtr& from);

// ---- the grid's controls ----
// The empty view of `screen`, in its loading state, told to `delegate`: inside `grid`,
// over its content from the top and the grid's size, so that the screen's bar and its
// list titles stay in sight and in use whatever the empty view says, and a pull on it
// refreshes the grid as a pull on the grid does (an empty grid can be pulled too).
QvEmptyViewPtr addEmptyView(const kit::ViewPtr& screen, const std::shared_ptr<kit::ScrollView>& grid,
                            const std::weak_ptr<QvEmptyViewDelegate>& delegate);
// A new pull-down header running `refresh` and a load-more footer running `more`.
void installRefreshControls(kit::CollectionView& grid, std::function<void()> refresh, std::function<void()> more);
void beginHeaderRefresh(const std::shared_ptr<kit::CollectionView>& grid);
// Ends the header's and then the footer's refreshing.
void endRefresh(const std::shared_ptr<kit::CollectionView>& grid);
// The footer's no-more-data state: left (when in it) or entered.
void resetNoMoreData(const std::shared_ptr<kit::CollectionView>& grid);
void noticeNoMoreData(const std::shared_ptr<kit::CollectionView>& grid);
// An answer of a list's request came: whether to apply it. A first page queued while a
// later one was under way is sent by `sendFirst` on the next turn of the main queue
// (after any second delivery of the send that just ended).
bool takeAnswer(PageFlight& flight, std::function<void()> sendFirst);
// A taken answer of a grid's page request, as every grid handles it: the refresh
// controls of `grid` end; a failed request toasts its message over `screen` and, while
// the grid `isEmpty`, turns the empty view to "no data"; a good one hides the empty view
// and runs `apply` (the page applied and the grid reloaded) on the next turn of the main
// queue. False for a failed request.
bool answerPage(const kit::ViewPtr& screen, const std::shared_ptr<kit::CollectionView>& grid,
                const RequestBase& request, bool isEmpty, const QvEmptyViewPtr& emptyView,
                std::function<void()> apply);

// One paged server list: its cursors, its random mode and its page under way.
struct FeedList {
    std::string urlStr;               // the list kind ("top_day" ...)
    std::string nextCursor;           // the paging cursor; "" before a first page
    std::string randomCursor;         // the cursor of random mode
    bool isRandomHotList = false;     // random mode: every refresh after the first
    bool isFirstLoadHostList = true;  // the first refresh has not run yet
    PageFlight flight;

    // A header refresh: a first page; the first refresh keeps the normal order, every
    // later one turns random mode on with `randomStart` as the random cursor.
    void beginRefresh(const std::string& randomStart);
    // The empty view's retry: both cursors cleared, normal order again.
    void restart();
};

// Applies an answer's page (the list under `listKey`) to `items`: a first page (the
// cursor sent was empty) replaces them, as does a random page asked with "0"; in random
// mode a non-empty "next_cursor" becomes the random cursor; the page is appended and
// "next_cursor" becomes the cursor. True when no further page follows.
template <class Bean>
bool applyPage(FeedList& list, std::vector<std::shared_ptr<Bean>>& items, const nlohmann::json& answer,
               const char* listKey) {
    const nlohmann::json* found = kit::member(answer, listKey);
    auto page = BeanMapper::list<Bean>(found ? *found : nlohmann::json());
    const std::string next = kit::jsonOptText(answer, "next_cursor").value_or("");
    if (list.nextCursor.empty()) items.clear();
    if (list.isRandomHotList) {
        if (list.randomCursor == "0") items.clear();
        if (!next.empty()) list.randomCursor = next;
    }
    items.insert(items.end(), page.begin(), page.end());
    list.nextCursor = next;
    return next.empty();
}

}  // namespace feeds
