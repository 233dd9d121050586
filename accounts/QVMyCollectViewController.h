#pragma once
// "我的收藏": the videos the signed-in user liked, in pages of 20. A tap opens the video;
// in edit mode (the right button, "编辑" / "完成") a tap takes the like back and the grid
// is rebuilt from the server without the video. Every page is asked of the server (a
// stored page answers only offline), so that a like given or taken back in this
// application shows at the next opening, and a pull asks the server; shown again (back
// from a video page, where a like may have changed) it asks for its first page. A page
// refused because the sign-in expired is asked for again once the user signed in again.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models/UserVideoBean.h"
#include "core/request/RequestBase.h"
#include "platform/net/HttpRequest.h"
#include "platform/ui/CollectionView.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/New_BaseViewController.h"
#include "shell/base/ServerDataDelegate.h"

class QVCollectionReq;
class CancelVideoLikeReq;
class QvRequestReply;

class QVMyCollectViewController : public New_BaseViewController,
                                  public ServerDataDelegate,
                                  public AsksAgainWhenSignedIn,
                                  public kit::CollectionViewDataSource,
                                  public kit::CollectionViewDelegate {
public:
    std::string className() const override { return "QVMyCollectViewController"; }
    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home; shown again, reloadFromServer.
    void viewWillAppear(bool animated) override;

    std::shared_ptr<kit::CollectionView> myCollectionView;
    std::shared_ptr<QVCollectionReq> collectionReq;
    std::shared_ptr<CancelVideoLikeReq> cancleVideoLikeReq;
    std::optional<std::string> nextCursor = std::string();
    std::vector<std::shared_ptr<UserVideoBean>> videoList;
    bool isEdit = false;

    // Empties the list and asks for the first page.
    void initData();
    // The page after nextCursor, 20 videos. Each page is asked with a request object of
    // its own (the latest in collectionReq); only the latest one's answer is applied, so a
    // page that answers late never overwrites a newer one.
    void sendCompresseduserVideosReq();
    // The first page again.
    void reloadFromServer();
    // Signed in again after a page was refused: the first page of the new user's likes.
    void askAgainWhenSignedIn() override { reloadFromServer(); }
    // Switches edit mode.
    void clickRightButton(kit::Button* sender) override;

    // Takes the like of `videoId` (by `userId`, its author) back past the request layer:
    // a multipart form of "blog_id" and "tid" to "cancel_like_video" with the header set
    // of setHeader, under the progress HUD, which goes with the answer or the failure.
    // The grid is not touched; the screen's own taps use cancleVideoLikeReq.
    void cancleCollectionVideowithVideoId(const std::string& videoId, const std::string& userId);
    // The avatar upload's header set: the common headers without "time" and "sign".
    static void setHeader(kit::HttpRequest& manager);

    // (screen width − 1) / 2 × screen width × 230 / 320.
    static kit::Size itemSize();

    int numberOfItemsInSection(kit::CollectionView& cv, int section) override { return int(videoList.size()); }
    kit::CollectionViewCellPtr cellForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    std::optional<kit::Size> sizeForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;

    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

private:
    bool hasAppeared_ = false;
    std::shared_ptr<QvRequestReply> pageReply_;  // hears the latest page request only
    std::string removingVideoId_;  // the video whose like is being taken back
};
