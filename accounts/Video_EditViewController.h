#pragma once
// "编辑": the signed-in user's published videos in a plain grid; a tap deletes the video
// after a confirmation (a video that failed review cannot be deleted). Pushed by the
// own video list.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models/UserVideoBean.h"
#include "core/request/RequestBase.h"
#include "platform/ui/CollectionView.h"
#include "shell/base/New_BaseViewController.h"
#include "shell/base/ServerDataDelegate.h"

class CompresseduserVideosReq;
class DeleteVideoReq;

class Video_EditViewController : public New_BaseViewController,
                                 public ServerDataDelegate,
                                 public kit::CollectionViewDataSource,
                                 public kit::CollectionViewDelegate {
public:
    std::string className() const override { return "Video_EditViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void setUserId(const std::string& id) { userId = id; }
    std::string userId;
    std::shared_ptr<kit::CollectionView> myCollectionView;
    std::shared_ptr<CompresseduserVideosReq> compresseduserVideosReq;
    std::shared_ptr<DeleteVideoReq> deleteVideoReq;
    std::optional<std::string> nextCursor = std::string();
    std::vector<std::shared_ptr<UserVideoBean>> videoList;
    std::string delectVideoId;

    // Empties the list and asks for the first page.
    void initData();
    // The page after nextCursor: sort "time", count "20", relative "after".
    void sendCompresseduserVideosReq();
    // The confirmed delete of delectVideoId.
    void deleteSelectedVideo();

    // (screen width − 15) / 2 × screen width × 230 / 320.
    static kit::Size itemSize();

    int numberOfItemsInSection(kit::CollectionView& cv, int section) override { return int(videoList.size()); }
    kit::CollectionViewCellPtr cellForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    std::optional<kit::Size> sizeForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;

    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

private:
    bool reloadFromServer_ = false;  // a delete went through: pages come from the server
};
