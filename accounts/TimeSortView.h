#pragma once
// A user's videos by time, with the signed-in user's unfinished uploads first (nib
// "TimeSortView"). For now the plain grid's frame with its interface: it shows nothing.
//
// UserCenterVideoDelegate is the owner of a user's video lists: taps report the video's
// id and the list ("time" or "hot"), scrolling the vertical offset.

#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/View.h"

class UserCenterVideoDelegate {
public:
    virtual ~UserCenterVideoDelegate() = default;
    virtual void clickCellWithVideoId(const std::string& videoId, const std::string& from) = 0;
    virtual void scrollSortList(float offsetY, kit::ScrollView& scrollView) {}
};

class TimeSortView : public kit::View {
public:
    std::string className() const override { return "TimeSortView"; }
    static std::shared_ptr<TimeSortView> loadFromXib();

    std::weak_ptr<UserCenterVideoDelegate> delegate;
    std::shared_ptr<kit::CollectionView> timeCollectionView;
    std::string userId;

    void setUserId(const std::string& id) { userId = id; }
    void changeTaskStatus(const kit::Notification& note) {}
    void deleteVideoWithVideoId(const std::string& videoId) {}

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};
