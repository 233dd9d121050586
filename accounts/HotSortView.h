#pragma once
// One user's published videos ordered by heat (nib "HotSortView"): a two-column grid of
// covers with endless paging, the "hot" half of the older user page. Taps and scrolling
// go to its owner (UserCenterVideoDelegate); the owner tells it of deleted videos.

#include <memory>
#include <string>
#include <vector>

#include "accounts/TimeSortView.h"
#include "core/models/UserVideoBean.h"
#include "core/request/RequestBase.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/View.h"
#include "shell/base/ServerDataDelegate.h"

class CompresseduserVideosReq;

class HotSortView : public kit::View,
                    public ServerDataDelegate,
                    public kit::CollectionViewDataSource,
                    public kit::CollectionViewDelegate {
public:
    std::string className() const override { return "HotSortView"; }
    static std::shared_ptr<HotSortView> loadFromXib();

    std::weak_ptr<kit::CollectionView> hotCollectionView;
    std::weak_ptr<UserCenterVideoDelegate> delegate;
    std::vector<std::shared_ptr<UserVideoBean>> videoList;
    std::string userId;
    std::string nextCursor;
    std::shared_ptr<CompresseduserVideosReq> compresseduserVideosReq;

    // Keeps the id, puts the load-more footer on the grid and asks for the first page.
    void setUserId(const std::string& id);
    // The page after nextCursor: sort "hot", count "20", relative "after"; a page asked
    // again within 10 seconds comes from the response cache.
    void sendCompresseduserVideosReq();
    // Removes every video with that "blog_id" and reloads.
    void deleteVideoWithVideoId(const std::string& videoId);
    // The item size: w × 4w / 3 with w = (screen width − 12) / 2.
    static kit::Size itemSize();

    void awakeFromNib() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    int numberOfItemsInSection(kit::CollectionView& cv, int section) override { return int(videoList.size()); }
    kit::CollectionViewCellPtr cellForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    std::optional<kit::Size> sizeForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;

    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;
};
