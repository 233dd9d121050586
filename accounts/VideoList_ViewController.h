#pragma once
// "个人Quvela": one user's videos by time in a TimeSortView grid, the signed-in user's
// pending uploads first. Opened from the mine tab, another user's page, and by the publish
// screen right after publishing (isUpdate YES: the back then closes the publishing flow
// and selects the mine tab). On the user's own list "编辑" opens the edit mode.
//
// The own list (isMyVideo) is the signed-in user's: opened while nobody is signed in (the
// server ended the session under the home) it asks the server for nothing and shows its
// signed-out form, the expiry said and a button that leads to signing in (a list that
// already shows the user's videos and uploads keeps them); signed in again, it shows
// that user's videos.

#include <memory>
#include <string>

#include "accounts/TimeSortView.h"
#include "shell/base/QvEmptyView.h"
#include "shell/base/New_BaseViewController.h"

class VideoList_ViewController : public New_BaseViewController,
                                 public UserCenterVideoDelegate,
                                 public QvEmptyViewDelegate {
public:
    std::string className() const override { return "VideoList_ViewController"; }
    // Title, the "编辑" button (own list, not after publishing) and the grid.
    void viewDidLoad() override;
    // Hides the tab bar, restarts the grid from its first page and, the first time,
    // starts forwarding the upload notifications to it (and the notice of a published
    // task, on which it asks the server for its first page again).
    void viewWillAppear(bool animated) override;

    // Set while the list was opened to show a new upload: the left button then closes the
    // list and shows the mine tab.
    bool isUpdate = false;
    void setIsUpdate(bool update) { isUpdate = update; }
    // Whose videos.
    void setUserId(const std::string& id) { userId = id; }
    // The signed-in user's own list (the mine tab, after publishing): it follows the
    // sign-in.
    void setIsMyVideo(bool mine) { isMyVideo = mine; }
    std::string userId;
    bool isMyVideo = false;
    std::shared_ptr<TimeSortView> timeSortView;

    void clickLeftButton(kit::Button* sender) override;
    // "编辑": the edit mode for the same user.
    void clickRightButton(kit::Button* sender) override;
    // Hands an upload notification to the grid.
    void changeTaskStatus(const kit::Notification& note);

    // Opens the video (referer "home_user_time" or "home_user_hot").
    void clickCellWithVideoId(const std::string& videoId, const std::string& from) override;
    // The signed-out form's button: signing in.
    void clickEmptyView() override;
    // The own list while nobody is signed in, null otherwise.
    QvEmptyViewPtr signedOutView() const { return signedOut_ && !signedOut_->isHidden() ? signedOut_ : nullptr; }
    static constexpr const char* kSignInTitle = "登录Quvela";

private:
    // Shows the signed-out form or the grid as the sign-in stands; true when signed out.
    bool showSignInState();
    kit::NotificationCenter::Token uploadObserver_, publishedObserver_, signedInAgain_;
    QvEmptyViewPtr signedOut_;
};

using VideoList_ViewControllerPtr = std::shared_ptr<VideoList_ViewController>;
