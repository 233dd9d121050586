/*
 * Fills a two-column grid with one user's videos, mixing the pages the server returns with the
 * signed-in user's own unfinished uploads. Setting a user, pulling the header, reaching the footer
 * or publishing a video leads to one page request; its answer is applied to videoList on the main
 * queue and the grid reloaded. Pending uploads are read from the local store into localVideoList
 * and merged into videoList as the same bean objects, so a change to a bean or its task shows in
 * both. Upload notices find their bean by the task's UUID, and the cells' buttons find theirs by
 * row. The user id has to be set before local uploads are read, because they are shown only when
 * it matches the signed-in user.
 */
#include "accounts/TimeSortView.h"

#include <algorithm>

#include "UtilHelper/Other/UIColor_Extension.h"
#include "accounts/MyVideoCell.h"
#include "accounts/VideoGridCovers.h"
#include "capture/upload/QVDBUploadService.h"
#include "capture/upload/QVPUploadOperation.h"
#include "capture/upload/QVPUploadService.h"
#include "core/requests/CompresseduserVideosReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenBound.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/QvRequestReply.h"

using namespace kit;

// Registered during static initialisation under the name loadFromXib asks for. The builder stands
// in for a nib: it makes the view and grid, then connects the grid under the outlet name that
// setOutlet has to recognise.
static const bool timeSortViewNib = Nib::registerNib("TimeSortView", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto view = View::create<TimeSortView>({0, 0, w, h});
    view->setBackgroundColor(Color::white());
    auto layout = CollectionViewFlowLayout::make();
    layout->itemSize = TimeSortView::itemSize();
    layout->minimumInteritemSpacing = 1;
    layout->minimumLineSpacing = 1;
    layout->sectionInset = {0, 0, 0, 0};
    auto grid = CollectionView::make({0, 0, w, h}, layout);
    grid->setBackgroundColor(Color::white());
    grid->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    view->addSubview(grid);
    nib.connect(view, "timeCollectionView", grid);
    return std::vector<ObjectPtr>{view};
});

std::shared_ptr<TimeSortView> TimeSortView::loadFromXib() { return Nib::loadFirst<TimeSortView>("TimeSortView"); }

// Takes the grid's outlet here and leaves other names to the base class. The string must stay
// equal to the one given to nib.connect, or awakeFromNib finds no grid and sets up nothing.
bool TimeSortView::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "timeCollectionView", timeCollectionView) || View::setOutlet(name, o);
}

// Two columns with the layout's 1-point gap between them. On a 320-point screen an item is 159.5 ×
// 230, and 159.5 + 1 + 159.5 fills the width exactly; the height grows in proportion to the screen
// width.
Size TimeSortView::itemSize() {
    const double w = Screen::width();
    return {(w - 1) * 0.5, w * 230 / 320};
}

void TimeSortView::awakeFromNib() {
    View::awakeFromNib();
    nextCursor = std::string();
    if (!timeCollectionView) return;
    MyVideoCell::registerOn(*timeCollectionView);
    auto me = self<TimeSortView>();
    timeCollectionView->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(me));
    timeCollectionView->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(me));
    timeCollectionView->alwaysBounceVertical = true;
    // The closures below hold the view weakly: the grid keeps them and the view keeps the grid, so
    // a strong capture would be a cycle that never frees the view.
    std::weak_ptr<TimeSortView> weak = me;
    // The header starts again from the first page and asks the server first, while the footer
    // continues from nextCursor.
    timeCollectionView->setRefreshHeader(RefreshHeader::make([weak] {
        if (auto view = weak.lock()) view->reloadFromServer();
    }));
    timeCollectionView->setRefreshFooter(RefreshAutoFooter::make([weak] {
        if (auto view = weak.lock()) view->sendCompresseduserVideosReq();
    }));
    signedInAgain_ = ExpiredSignIn::whenSignedInAgain([weak] {
        if (auto view = weak.lock()) view->signedInAgain();
    });
}

// Switches the grid to a user and asks for the first page. The id is stored before the local
// uploads are read, since initLocalVideoData compares against it. That read happens once, until
// signedInAgain clears the flag.
void TimeSortView::setUserId(const std::string& id) {
    userId = id;
    if (!isLoadLocalData) initLocalVideoData();
    nextCursor = std::string();
    // Nobody's own videos: the server knows no user without a sign-in.
    if (followsSignedInUser && !QvCurrentUserInfo::sharedInstance().isLogined()) return;
    sendCompresseduserVideosReq();
}

// Wraps an upload as a grid item. The bean shares the task rather than copying its values, so
// later progress written to the task is what the cell draws. Without a cover path the screenshot
// stays unset, and the colour serves as the cell's background.
std::shared_ptr<UserVideoBean> TimeSortView::beanForTask(const std::shared_ptr<QVPUploadTask>& task) {
    auto bean = std::make_shared<UserVideoBean>();
    bean->uploadTask = task;
    if (!isMissing(task->shareCoverPath)) bean->video_screenshot = task->shareCoverPath;
    bean->color = "fcf7ed";
    return bean;
}

void TimeSortView::initLocalVideoData() {
    // Set before the checks, so a missing user, another user's grid or an empty store also counts
    // as loaded and is not looked up again.
    isLoadLocalData = true;
    // Pending uploads belong on the signed-in user's own grid only.
    auto me = QvCurrentUserInfo::getQvUserId();
    if (isMissing(me) || *me != userId) return;
    auto tasks = QVDBUploadService::sharedInstance()->getAllUnFinishedWithPauseUploadTasksByUserId(*me);
    if (tasks.empty()) return;
    // A task the upload queue holds shows as it is there: its row does not say that it is
    // uploading, nor the step it reached, and its next notice may be a chunk away.
    const auto held = QVPUploadService::sharedInstance()->uploadTasksArray();
    localVideoList.clear();
    for (auto& task : tasks) {
        const auto uuid = task->videoUUID.value_or("");
        // The live values are copied onto the stored task. Tasks without a UUID are never matched,
        // otherwise two unrelated ones would both compare as empty text and swap progress.
        if (held)
            for (auto& live : *held)
                if (live && !uuid.empty() && live->videoUUID.value_or("") == uuid) {
                    task->publishState = live->publishState.load();
                    task->publishStep = live->publishStep.load();
                    task->uploadedVideoSize = live->uploadedVideoSize.load();
                }
        localVideoList.push_back(beanForTask(task));
    }
}

// Rebuilds the pending uploads after a new sign-in. The old upload beans must go first: setUserId
// makes new bean objects for the same tasks, and appendPendingBeans compares objects, so leftovers
// would be listed twice. Server videos stay visible until the new first page replaces them.
void TimeSortView::signedInAgain() {
    // A grid that does not follow the signed-in user keeps its id; one that does also keeps it
    // when no user id is available.
    if (followsSignedInUser) userId = QvCurrentUserInfo::getQvUserId().value_or(userId);
    std::erase_if(videoList, [](const auto& bean) { return bean->uploadTask != nullptr; });
    localVideoList.clear();
    isLoadLocalData = false;
    setUserId(userId);
    // Shown at once, ahead of the first page.
    videoList.insert(videoList.begin(), localVideoList.begin(), localVideoList.end());
    reload();
}

// Starts over from the first page. The footer is reset because an earlier end of the list may have
// stopped it. fromServer_ stays set until an answer is applied, so a request made after a failed
// refresh still goes to the server before the cache.
void TimeSortView::reloadFromServer() {
    if (timeCollectionView && timeCollectionView->refreshFooter()) timeCollectionView->refreshFooter()->resetNoMoreData();
    fromServer_ = true;
    nextCursor = std::string();
    sendCompresseduserVideosReq();
}

void TimeSortView::videoPublished(const std::string&) {
    auto me = QvCurrentUserInfo::getQvUserId();
    // Another user's grid cannot contain the video just published, so it is left alone. The
    // signed-in user's is fetched server first, as a cached page could predate the video.
    if (isMissing(me) || *me != userId) return;
    reloadFromServer();
}

void TimeSortView::sendCompresseduserVideosReq() {
    auto request = std::make_shared<CompresseduserVideosReq>();
    // A new reply object for each page: the one it replaces hears nothing more.
    pageReply_ = video_grid::latestPageReply(request, std::weak_ptr(self<TimeSortView>()),
                                             &TimeSortView::compresseduserVideosReq);
    request->cacheTime = 10;
    request->cacheType = fromServer_ ? RequestCacheTypeServerFirst : RequestCacheTypeCacheFirst;
    // Stored before the request is sent, because dealWithServerData ignores answers while this is
    // unset, reads the success flag from it and uses it to recognise a superseded page.
    compresseduserVideosReq = request;
    request->getVideoWithSort(std::string("time"), userId, nextCursor.value_or(""), std::string("20"),
                              std::string("after"));
}

void TimeSortView::reload() {
    if (timeCollectionView) timeCollectionView->reloadData();
}

void TimeSortView::endRefreshing() {
    if (!timeCollectionView) return;
    if (auto header = timeCollectionView->refreshHeader(); header && header->isRefreshing()) header->endRefreshing();
    if (auto footer = timeCollectionView->refreshFooter()) footer->endRefreshing();
}

// Adds the uploads that videoList lacks, comparing bean objects and not ids, so repeated calls add
// nothing. With uploads A and B pending and a list of A, s1, the result is A, s1, B.
void TimeSortView::appendPendingBeans() {
    for (auto& bean : localVideoList)
        if (std::find(videoList.begin(), videoList.end(), bean) == videoList.end()) videoList.push_back(bean);
}

void TimeSortView::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    if (type != CompresseduserVideosReq::getRequestType() || !compresseduserVideosReq) return;
    // Done before the success check, so the refresh indicators stop for a failed answer too.
    endRefreshing();
    if (!compresseduserVideosReq->isSucess) return;
    // An answer without the list counts as an empty page; as a first page it leaves just the
    // pending uploads in the grid.
    auto list = BeanMapper::list<UserVideoBean>(data.contains("user_video_list") ? data["user_video_list"]
                                                                                  : nlohmann::json::array());
    auto next = video_grid::cursorIn(data, "next_cursor");
    std::weak_ptr<TimeSortView> weak = self<TimeSortView>();
    dispatch::main().async([weak, list = std::move(list), next, answered = compresseduserVideosReq] {
        auto me = weak.lock();
        // A page asked for since then answers in its place.
        if (!me || me->compresseduserVideosReq != answered) return;
        me->fromServer_ = false;
        // Tested before nextCursor takes its new value further down. A cursor that counts as an
        // end means this answer is a first page and replaces the list; any other cursor extends
        // it. After a clear, the pending uploads are added next and so come ahead of the server's
        // videos.
        if (video_grid::isEndCursor(me->nextCursor)) me->videoList.clear();
        me->appendPendingBeans();
        // A server video is listed once, even when a page overlaps the one before.
        for (auto& bean : list) {
            const auto id = bean->blog_id.value_or("");
            // Upload beans are left out of the comparison, and a video without an id is added
            // unchecked because nothing identifies it. If the list holds a, b, c and the next page
            // brings c, d, only d is added.
            bool held = !id.empty() && std::any_of(me->videoList.begin(), me->videoList.end(), [&](const auto& v) {
                return !v->uploadTask && v->blog_id.value_or("") == id;
            });
            if (!held) me->videoList.push_back(bean);
        }
        me->nextCursor = next;
        // Every form of a missing cursor ends the list ("0" too: sent, it starts over).
        if (me->timeCollectionView) video_grid::showPagingEnd(me->timeCollectionView->refreshFooter(), next);
        me->reload();
    });
}

// Pending uploads are shown even when the server cannot be reached. nextCursor is left unchanged,
// so the next pull of the footer asks for the same page again.
void TimeSortView::onReceiveException(const RequestError&, const std::string& type) {
    if (type != CompresseduserVideosReq::getRequestType()) return;
    endRefreshing();
    if (localVideoList.empty()) return;
    std::weak_ptr<TimeSortView> weak = self<TimeSortView>();
    dispatch::main().async([weak] {
        if (auto me = weak.lock()) {
            me->appendPendingBeans();
            me->reload();
        }
    });
}

CollectionViewCellPtr TimeSortView::cellForItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) {
    auto cell = cv.dequeueReusableCellAs<MyVideoCell>(MyVideoCell::kReuseIdentifier, indexPath);
    if (!cell) return cv.dequeueReusableCell(MyVideoCell::kReuseIdentifier, indexPath);
    const auto& video = videoList[size_t(indexPath.row)];
    const auto& task = video->uploadTask;
    video_grid::showCover(cell->videoCover.lock(), video->video_screenshot, task != nullptr);
    auto bar = cell->progressView.lock();
    auto pause = cell->pauseBt.lock();
    auto remove = cell->deleteBt.lock();
    // Cells are reused, so the upload controls are hidden first and shown again below only for a
    // row with a task.
    for (auto& v : std::vector<ViewPtr>{bar, pause, remove})
        if (v) v->setHidden(true);
    // The tag carries the row to the click handlers, which subtract the same base: row 3 gives
    // kPauseTag + 3 and comes back as 3. Rows shift when videoList changes, so the methods that
    // change it finish with reload() to renew the tags.
    if (pause) pause->setTag(kPauseTag + indexPath.row);
    if (remove) remove->setTag(kDeleteTag + indexPath.row);
    cell->setBackgroundColor(UIColor_Extension::colorWithHexString(video->color.value_or("")).value_or(Color::white(0.9)));
    auto me = self<TimeSortView>();
    if (pause) {
        // Removed before it is added, so that a reused cell's button holds this target once.
        pause->removeTarget(me.get(), ControlEvent::TouchUpInside);
        pause->addTarget(me, &TimeSortView::clickPauseBt, ControlEvent::TouchUpInside);
    }
    if (remove) {
        remove->removeTarget(me.get(), ControlEvent::TouchUpInside);
        remove->addTarget(me, &TimeSortView::clickDeleteBt, ControlEvent::TouchUpInside);
    }
    double barHeight = 0;
    if (task) {
        const int64_t state = task->publishState;
        const char* image = state == QVPPublishStateFailed      ? "camera_reupload"
                            : state == QVPPublishStateUploading ? "camera_uploadpause"
                                                                : "camera_uploadstart";
        if (pause) pause->setImage(Image::named(image));
        if (remove) remove->setImage(Image::named("camera_uploaddelete"));
        if (bar) bar->setHidden(false);
        const uint64_t size = task->videoSize, uploaded = task->uploadedVideoSize;
        // Before the publish step the buttons show until all bytes are sent: 400 of 1000 shows
        // them, 1000 of 1000 hides them. A size of 0 is not taken as done, so they stay. From the
        // publish step on they remain hidden, and only the bar shows.
        if (task->publishStep < QVPUploadStepPublishVideo) {
            bool done = size > 0 && uploaded >= size;
            if (pause) pause->setHidden(done);
            if (remove) remove->setHidden(done);
        }
        barHeight = MyVideoCell::progressHeight(uploaded, size, itemSize().height);
    }
    if (cell->heightConstraint) cell->heightConstraint->setConstant(barHeight);
    cell->setNeedsLayout();
    // The first matching state wins: waiting for the store, then in review, then rejected. The
    // last branch writes an empty text to clear what a reused cell showed before.
    if (task && QVDBUploadService::sharedInstance()->rowWaits(task->videoUUID.value_or(""))) {
        // Queued while another process holds the local store: it starts once that lets go.
        cell->showStateOfVideo(kWaitingForStoreText);
    } else if (kit::integerValue(video->is_in_review.value_or("")) == 1) {
        cell->showStateOfVideo("审核中。。。");
    } else if (kit::integerValue(video->deleted.value_or("")) == 1) {
        cell->showStateOfVideo("审核未通过。。。");
    } else {
        cell->showStateOfVideo("");
    }
    return cell;
}

void TimeSortView::didSelectItemAtIndexPath(CollectionView&, const IndexPath& indexPath) {
    if (indexPath.row < 0 || size_t(indexPath.row) >= videoList.size()) return;
    const auto& video = videoList[size_t(indexPath.row)];
    // An upload that has not reached the publish step does not open.
    if (video->uploadTask && video->uploadTask->publishStep < QVPUploadStepPublishVideo) return;
    if (auto owner = delegate.lock()) owner->clickCellWithVideoId(video->blog_id.value_or(""), "time");
}

std::optional<Size> TimeSortView::sizeForItemAtIndexPath(CollectionView&, const IndexPath&) { return itemSize(); }

void TimeSortView::scrollViewDidScroll(ScrollView& scrollView) {
    if (auto owner = delegate.lock()) owner->scrollSortList(float(scrollView.contentOffset().y), scrollView);
}

// Toggles one upload between paused and running. The state is written to the task before the
// service is called, so the reload at the end already draws the new button image.
void TimeSortView::clickPauseBt(Button* sender) {
    if (!sender) return;
    const int index = sender->tag() - kPauseTag;
    if (index < 0 || size_t(index) >= videoList.size()) return;
    auto task = videoList[size_t(index)]->uploadTask;
    if (!task) return;
    auto service = QVPUploadService::sharedInstance();
    // Only starting or retrying needs a signed-in user; a running upload can be paused without
    // one.
    if (task->publishState != QVPPublishStateUploading && !QvCurrentUserInfo::sharedInstance().isLogined()) {
        // Nobody to upload as: the sign-in expired.
        ExpiredSignIn::tell(self<View>());
        return;
    }
    if (task->publishState == QVPPublishStateUploading) {
        task->publishState = QVPPublishStatePaused;
        service->pauseTask(task);
    } else {
        task->publishState = QVPPublishStateUploading;
        service->resumeTask(task);
        // In a process whose upload service never ran (a start with only paused or failed
        // uploads, which wait for the user) a resume alone runs nothing: the service is
        // launched, as a return to the foreground launches it, and takes the stored tasks.
        if (!service->isRunning()) QVPUploadService::launch();
    }
    reload();
}

void TimeSortView::clickDeleteBt(Button* sender) {
    if (!sender) return;
    const int index = sender->tag() - kDeleteTag;
    if (index < 0 || size_t(index) >= videoList.size()) return;
    auto task = videoList[size_t(index)]->uploadTask;
    if (!task) return;
    // The alert names the task, not the row: the list may change while it shows.
    const std::string uuid = task->videoUUID.value_or("");
    auto alert = AlertView::make("温馨提示", "您确定要删除这条视频吗？", {}, std::string("取消"), {"确定"});
    alert->setTag(index);
    std::weak_ptr<TimeSortView> weak = self<TimeSortView>();
    alert->onClick = [weak, uuid](AlertView&, int button) {
        // Button 1 is the confirming one; any other index leaves the upload as it is.
        if (button != 1) return;
        if (auto me = weak.lock()) me->deletePendingUpload(uuid);
    };
    alert->show();
}

// Finds the upload again by UUID, so nothing happens if it finished and left the list while the
// alert was showing.
void TimeSortView::deletePendingUpload(const std::string& videoUUID) {
    auto named = [&](const std::shared_ptr<UserVideoBean>& bean) {
        return bean->uploadTask && !videoUUID.empty() && bean->uploadTask->videoUUID.value_or("") == videoUUID;
    };
    auto it = std::find_if(videoList.begin(), videoList.end(), named);
    if (it == videoList.end()) return;
    // The task is handed over before the erase, which invalidates the iterator. The bean has to
    // leave localVideoList as well, or the next appendPendingBeans would bring it back.
    QVPUploadService::sharedInstance()->deleteTask((*it)->uploadTask);
    videoList.erase(it);
    std::erase_if(localVideoList, named);
    reload();
}

void TimeSortView::deleteVideoWithVideoId(const std::string& videoId) {
    // Pending uploads are skipped whatever their blog_id; they leave through deletePendingUpload
    // or a finishing notice.
    std::erase_if(videoList, [&](const auto& v) { return !v->uploadTask && v->blog_id.value_or("") == videoId; });
    reload();
}

// Turns an upload notice into plain values on the calling thread, then applies them on the main
// thread: at once if already there, queued otherwise. The lists are therefore not touched from the
// notifier's thread.
void TimeSortView::changeTaskStatus(const Notification& note) {
    const Json& info = note.userInfo();
    // Reads a count that may arrive as a number or as text: 3.7 gives 3, "42" gives 42, and a
    // missing key gives 0. Negatives are clamped first, since -1 cast to uint64_t would become
    // 18446744073709551615.
    auto number = [&](const char* key) -> uint64_t {
        if (!info.is_object() || !info.contains(key)) return 0;
        const Json& v = info[key];
        if (v.is_number_unsigned()) return v.get<uint64_t>();
        if (v.is_number_integer()) return uint64_t(std::max<int64_t>(0, v.get<int64_t>()));
        if (v.is_number()) return uint64_t(std::max(0.0, v.get<double>()));
        if (v.is_string()) return uint64_t(std::max<int64_t>(0, integerValue(v.get<std::string>())));
        return 0;
    };
    const std::string uuid = jsonText(info, kKeyUploadVideoUUID);
    const uint64_t uploaded = number(kKeyUploadVideoSize);
    const int64_t state = int64_t(number(kKeyUploadStatus)), step = int64_t(number(kKeyUploadStep));
    // The flag may be a boolean or a number. Booleans need their own branch because number() has
    // no case for them and would read true as 0.
    const bool finish = info.is_object() && info.contains(kKeyUploadFinish) &&
                        (info[kKeyUploadFinish].is_boolean() ? info[kKeyUploadFinish].get<bool>() : number(kKeyUploadFinish) != 0);
    std::weak_ptr<TimeSortView> weak = self<TimeSortView>();
    auto apply = [weak, uuid, uploaded, state, step, finish] {
        if (auto me = weak.lock()) me->applyTaskStatus(uuid, uploaded, state, step, finish);
    };
    if (dispatch::isMainThread()) {
        apply();
    } else {
        dispatch::main().async(apply);
    }
}

// Applies one notice to the matching upload; an empty or unknown UUID changes nothing. Runs on the
// main thread, where changeTaskStatus brings it.
void TimeSortView::applyTaskStatus(const std::string& uuid, uint64_t uploaded, int64_t state, int64_t step, bool finish) {
    if (uuid.empty()) return;
    auto named = [&](const std::shared_ptr<UserVideoBean>& bean) {
        return bean->uploadTask && bean->uploadTask->videoUUID.value_or("") == uuid;
    };
    // The task's bean, shown or still waiting for the first page (which shows it as this
    // notice leaves it).
    std::shared_ptr<UserVideoBean> bean;
    // Once merged, both lists hold the same bean object, so updating the first match is enough.
    for (const auto* list : {&videoList, &localVideoList}) {
        auto it = std::find_if(list->begin(), list->end(), named);
        if (it != list->end()) {
            bean = *it;
            break;
        }
    }
    if (!bean) return;
    bean->uploadTask->uploadedVideoSize = uploaded;
    bean->uploadTask->publishState = state;
    bean->uploadTask->publishStep = step;
    // A finished upload leaves both lists; if it stayed in localVideoList, the next page would add
    // it again beside the server's own entry. The local shared pointer keeps the bean alive
    // through the erasures.
    if (finish) {
        std::erase(videoList, bean);
        std::erase(localVideoList, bean);
    }
    reload();
    // Said for this list's screen: it waits while an outside page (a share's) lies over it.
    if (finish)
        screen_bound::showAlert(AlertView::make("温馨提示:", "正在处理视频中，请稍后返回查看", {}, std::string("确定")),
                                self<View>());
    // Failed with nobody signed in: the server ended the session (the pipeline signed the
    // user out before it told).
    if (state == QVPPublishStateFailed && !QvCurrentUserInfo::sharedInstance().isLogined())
        ExpiredSignIn::tell(self<View>());
}
