#pragma once
// A user's videos by time, newest first, in pages of 20 (nib "TimeSortView"). On the
// signed-in user's own grid the unfinished uploads come first, newest first, each with
// its progress bar and its pause-or-resume and delete buttons; the owner forwards the
// upload notifications ("notifi_upload_changestatus") that keep them current.
//
// An upload that the server refused because the session ended (the pipeline signed the
// user out), and a resume asked while nobody is signed in, say that the sign-in expired
// and lead to signing in (ExpiredSignIn); signed in again, the grid starts over with that
// user's uploads, and a resume uploads as that user.
//
// An upload queued while another process holds the local store's lock (its row waits for
// that lock, QVDBUploadService::rowWaits) says so over its cover (kWaitingForStoreText)
// until it starts. The alert that the video is being processed, once its whole file is
// confirmed, is said for the grid's screen: it waits while a page lies over that screen
// (a share's page of an outside SDK) and comes back with it (screen_bound::showAlert).
//
// UserCenterVideoDelegate is the owner of a user's video lists: taps report the video's
// id and the list ("time" or "hot"), scrolling the vertical offset.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models/UserVideoBean.h"
#include "core/request/RequestBase.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/View.h"
#include "shell/base/ServerDataDelegate.h"

class CompresseduserVideosReq;
class QvRequestReply;

class UserCenterVideoDelegate {
public:
    virtual ~UserCenterVideoDelegate() = default;
    virtual void clickCellWithVideoId(const std::string& videoId, const std::string& from) = 0;
    virtual void scrollSortList(float offsetY, kit::ScrollView& scrollView) {}
};

class TimeSortView : public kit::View,
                     public ServerDataDelegate,
                     public kit::CollectionViewDataSource,
                     public kit::CollectionViewDelegate {
public:
    std::string className() const override { return "TimeSortView"; }
    static std::shared_ptr<TimeSortView> loadFromXib();

    // Tags of a cell's buttons: pause-or-resume 6600 + item, delete 8800 + item.
    static constexpr int kPauseTag = 6600;
    static constexpr int kDeleteTag = 8800;
    // What an upload whose row waits for another process's lock says over its cover.
    static constexpr char kWaitingForStoreText[] = "等待上传。。。";

    std::weak_ptr<UserCenterVideoDelegate> delegate;
    std::shared_ptr<kit::CollectionView> timeCollectionView;
    std::string userId;
    // The grid of whoever is signed in (the own videos): signed in again, it shows that
    // user's; while nobody is signed in it asks the server for nothing.
    bool followsSignedInUser = false;
    std::shared_ptr<CompresseduserVideosReq> compresseduserVideosReq;
    // The cursor of the next page: "" before the first one; absent when the server sent none.
    std::optional<std::string> nextCursor = std::string();
    std::vector<std::shared_ptr<UserVideoBean>> videoList;
    // The signed-in user's pending uploads, one bean per task (only on the user's own grid).
    std::vector<std::shared_ptr<UserVideoBean>> localVideoList;
    bool isLoadLocalData = false;

    // Keeps the id; the first time, reads the pending uploads when the grid is the
    // signed-in user's own; then asks for the first page. Each call starts over.
    void setUserId(const std::string& id);
    // Starts over from the first page as the server has it now, never from a stored page
    // (one stored a moment ago may predate a video just published): the pull-down.
    void reloadFromServer();
    // A user signed in again after the sign-in expired: the pending uploads are read
    // again (those of whoever is signed in now) and the first page asked for.
    void signedInAgain();
    // A task of the signed-in user was published (the owner forwards the upload
    // pipeline's notice): the own grid starts over from the server's first page, where
    // the video now stands first.
    void videoPublished(const std::string& videoUUID);
    // Applies one upload notification (the owner observes and forwards; main thread or not)
    // to the task's bean, shown or still waiting for the first page.
    void changeTaskStatus(const kit::Notification& note);
    // Removes the videos with that "blog_id" and reloads.
    void deleteVideoWithVideoId(const std::string& videoId);

    // The signed-in user's unfinished and paused uploads as beans, newest first; a task the
    // upload queue holds with the state, step and confirmed bytes it has there.
    void initLocalVideoData();
    // The page after nextCursor: sort "time", count "20", relative "after". Each page is
    // asked with a request object of its own; only the latest one's answer is applied, so
    // a page that answers late never overwrites a newer one.
    void sendCompresseduserVideosReq();
    // A cell's buttons: the task is named by its videoUUID, never by a remembered row.
    void clickPauseBt(kit::Button* sender);
    void clickDeleteBt(kit::Button* sender);
    // The confirmed delete of the pending upload `videoUUID` (nothing when it left the grid).
    void deletePendingUpload(const std::string& videoUUID);

    // (screen width − 1) / 2 × screen width × 230 / 320.
    static kit::Size itemSize();
    // The bean that stands for a pending upload.
    static std::shared_ptr<UserVideoBean> beanForTask(const std::shared_ptr<QVPUploadTask>& task);

    void awakeFromNib() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    int numberOfItemsInSection(kit::CollectionView& cv, int section) override { return int(videoList.size()); }
    kit::CollectionViewCellPtr cellForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    std::optional<kit::Size> sizeForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;

    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

private:
    std::shared_ptr<QvRequestReply> pageReply_;  // hears the latest page request only
    bool fromServer_ = false;  // a reload from the server is not in yet: no stored pages
    kit::NotificationCenter::Token signedInAgain_;
    // Ends the pull-down's and the footer's refreshing.
    void endRefreshing();
    // Appends every pending bean videoList does not hold yet.
    void appendPendingBeans();
    void reload();
    // Applies the notification's values (main thread).
    void applyTaskStatus(const std::string& uuid, uint64_t uploaded, int64_t state, int64_t step, bool finish);
};
