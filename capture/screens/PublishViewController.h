#pragma once
// The publish screen: the last screen of the recording road. The user writes a short
// description (15 characters, typed or pasted), may mention a contact, chooses at most
// one outside platform to share to, and publishes: the task's row is completed (step
// 2001, state 1001), handed to the upload queue, and the user's own video list opens,
// where the upload's progress shows. Back offers to throw the clip and the cover away;
// the task's row then stays as it was (step 0). A publish while nobody is signed in (the
// server ended the session) keeps everything, says so and leads to signing in
// (ExpiredSignIn); signed in again, it publishes as that user.
//
// The task is the one named by setVideoUUID (the camera screen's "QVCurrentVideoId"
// key when none was given). Publishing writes nothing on the main thread: the task's
// record and row are written on the store's records queue, and the screen, taking no
// tap meanwhile, goes on with the answer (an upload that cannot be kept is refused there).

#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/Openers.h"
#include "shell/widgets/QvRadiusButton.h"

class PublishViewController : public BaseViewController,
                              public ContactInfoDelegate,
                              public kit::TextViewDelegate,
                              public kit::AlertViewDelegate {
public:
    static constexpr int kBackTag = 6001;
    static constexpr int kPublishTag = 6002;
    static constexpr int kMentionTag = 6003;
    static constexpr int kSinaTag = 6004;
    static constexpr int kWxFriendTag = 6005;
    static constexpr int kWxTag = 6006;
    static constexpr int kQQZoneTag = 6007;
    static constexpr long kMaxLength = 15;  // characters of the description (UTF-16)
    static constexpr double kShareButtonWidth = 50;

    std::string className() const override { return "PublishViewController"; }

    // The exported clip's URL, the song's path (may be empty; unused) and the cover's path.
    void initWithVideoPath(const std::string& videoPath, const std::string& musicPath, const std::string& imgPath);
    // The upload task the clip belongs to.
    void setVideoUUID(const std::string& uuid) { videoUUID_ = uuid; }
    const std::string& videoUUID() const { return videoUUID_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The one action of every button, told apart by tag.
    void clickPageBt(kit::Button* sender);
    // Places the share buttons by which outside apps are installed.
    void layoutShareButtons();

    void contactInfo(const std::shared_ptr<ContactUserBean>& contact) override;
    bool shouldChangeTextInRange(kit::TextView& view, kit::TextRange range, const std::string& replacement) override;
    void textViewDidChange(kit::TextView& view) override;
    void clickedButtonAtIndex(kit::AlertView& alert, int index) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;

    std::string videoPath;
    std::string musicPath;
    std::string imgPath;
    bool shareToSina = false;
    bool shareToWx = false;
    bool shareToWxFriend = false;
    bool shareToQQzone = false;
    std::shared_ptr<kit::KeyboardReturnKeyHandler> returnKeyHandler;

    std::weak_ptr<kit::Button> backBt, publichBt, callBt;
    std::weak_ptr<kit::View> contentView, shareView;
    std::weak_ptr<kit::ImageView> coverIv;
    std::weak_ptr<kit::Label> textNumLabel;
    std::weak_ptr<kit::TextView> contentTv, plactContentTv;
    std::weak_ptr<QvTextButton> wxFriendView, wxView, qqzoneView, sinaView;

private:
    std::shared_ptr<PublishViewController> me();
    void updateTextNum();
    void setPlaceholderShown(bool shown);
    void hideKeyboard();
    void chooseShare(int tag);
    void publish();
    std::string videoFilePath() const;

    std::string videoUUID_;
    bool publishWhenSignedIn_ = false;
    bool keeping_ = false;  // the task's record and row are being written
    kit::NotificationCenter::Token signedInAgain_;
};
