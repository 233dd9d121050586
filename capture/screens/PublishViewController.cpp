/*
 * Shows the publish form for a recorded clip and turns it into an upload task. The nib block
 * builds and names the views, setOutlet binds those names to weak members, and button taps reach
 * clickPageBt, which picks the action by tag. An edit passes shouldChangeTextInRange before it
 * happens and textViewDidChange after it, which keep the limit, the placeholder and the counter.
 * publish gathers the text, paths, place and share flags, hands the task to the upload store and
 * holds the screen with keeping_ until the answer comes. When signed out it sets
 * publishWhenSignedIn_ instead, and the callback set up in viewDidLoad calls it again.
 */
#include "capture/screens/PublishViewController.h"

#include <cmath>

#include "UtilHelper/Other/QvText.h"
#include "UtilHelper/Other/QvUtil.h"
#include "capture/upload/QVDBUploadService.h"
#include "core/models/ContactUserBean.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvLocationService.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/sdk/Analytics.h"
#include "platform/sdk/SocialShare.h"
#include "platform/sdk/WXApi.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageCropper.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Text.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/Openers.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

KIT_REGISTER_CLASS(PublishViewController);

namespace {

// The back button and the title start at 20 and are 44 high, so they end exactly at this height;
// the content box is placed from it too.
constexpr double kPublishTopHeight = 64;
// Stands in for an empty description when publishing, in both the share content and the share
// title. It is never put in the text view.
constexpr const char* kPublishDefaultText = "我上传了新视频快来关注我吧!";

// One share target: its button tag, the outlet name the nib gives its view, the caption, and the
// image names of the logo in its two states.
struct PublishShareTarget {
    int tag;
    const char* outlet;
    const char* caption;
    const char* selected;
    const char* unselected;
};

// The order matters: chooseShare pairs these rows by index with the views and flags of the screen,
// so a row moved here must move there too.
constexpr PublishShareTarget kPublishShareTargets[] = {
    {PublishViewController::kSinaTag, "sinaView", "微博", "share_weibo", "share_weibo_u"},
    {PublishViewController::kWxFriendTag, "wxFriendView", "朋友圈", "share_friend", "share_friend_u"},
    {PublishViewController::kWxTag, "wxView", "微信", "share_wx", "share_wx_u"},
    {PublishViewController::kQQZoneTag, "qqzoneView", "QQ空间", "share_qqzone", "share_qqzone_u"},
};

// The top bar (back, title), the white box with the cover and the description, the box
// of share targets, and the publish button at the bottom.
const bool publishNib = Nib::registerNib("PublishViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(shell_style::screenBackground());

    auto top = View::create({0, 0, w, kPublishTopHeight});
    top->setBackgroundColor(Color::white());
    auto back = Button::make(ButtonType::Custom, {0, 20, 60, 44});
    back->setImage(Image::named("qv_nav_back"));
    back->setTag(PublishViewController::kBackTag);
    auto title = Label::make("发布视频", Font::boldSystem(17));
    title->setTextColor(shell_style::titleColor());
    title->setTextAlignment(TextAlignment::Center);
    title->setFrame({70, 20, w - 140, 44});
    top->addSubview(back);
    top->addSubview(title);

    // The cover at the left, the description beside it; the mention button and the
    // characters left under the description.
    auto content = View::create({15, kPublishTopHeight + 16, w - 30, 120});
    content->setBackgroundColor(Color::white());
    auto cover = ImageView::make();
    cover->setFrame({10, 10, 75, 100});
    cover->setContentMode(ContentMode::ScaleAspectFill);
    cover->setBackgroundColor(Color::black());
    // The width left beside the cover, less a margin of 8: on a screen 375 wide the box is 345
    // wide and the text 345 - 95 - 8 = 242.
    const double textX = 95, textW = content->width() - textX - 8;
    // A second text view with the same frame and font as the real one, so the hint sits where
    // typed text will appear. It is added before the real one and lies under it, showing through
    // that view's clear background. It can't be edited or selected and takes no touches.
    auto placeholder = TextView::make({textX, 6, textW, 80});
    placeholder->setText("说点什么吧...");
    placeholder->font = shell_style::textFont(15);
    placeholder->textColor = shell_style::secondaryTextColor();
    placeholder->editable = false;
    placeholder->selectable = false;
    placeholder->setUserInteractionEnabled(false);
    placeholder->setBackgroundColor(Color::clear());
    auto text = TextView::make({textX, 6, textW, 80});
    text->font = shell_style::textFont(15);
    text->textColor = shell_style::titleColor();
    text->setBackgroundColor(Color::clear());
    auto call = Button::make(ButtonType::Custom, {textX, 88, 70, 24});
    call->setTitle("@好友");
    call->titleLabel()->setFont(shell_style::textFont(13));
    call->setTitleColor(shell_style::accentColor());
    call->layer().borderColor = shell_style::accentColor();
    call->layer().borderWidth = 1;
    call->layer().cornerRadius = 12;
    call->setTag(PublishViewController::kMentionTag);
    // Only a starting text: updateTextNum replaces it when the view has loaded.
    auto count = Label::make("15", shell_style::textFont(13));
    count->setTextColor(shell_style::secondaryTextColor());
    count->setTextAlignment(TextAlignment::Right);
    count->setFrame({content->width() - 60, 88, 50, 24});
    for (auto& v : std::vector<ViewPtr>{cover, placeholder, text, call, count}) content->addSubview(v);

    // The share targets: 50-point logos with a caption, placed once the installed apps are known.
    auto share = View::create({15, content->frame().maxY() + 16, w - 30, 120});
    share->setBackgroundColor(Color::white());
    auto shareTitle = Label::make("同步分享到", shell_style::textFont(13));
    shareTitle->setTextColor(shell_style::secondaryTextColor());
    shareTitle->setFrame({12, 8, 200, 20});
    share->addSubview(shareTitle);
    for (const auto& target : kPublishShareTargets) {
        auto bt = QvTextButton::loadFromXib();
        // Every target starts at x 0, one over another, until layoutShareButtons spreads them out;
        // only y, width and height are kept from here.
        bt->setFrame({0, 34, PublishViewController::kShareButtonWidth, 76});
        bt->setTag(target.tag);
        if (auto logo = bt->logoBt.lock()) {
            logo->setFrame({0, 0, 50, 50});
            logo->setImage(Image::named(target.unselected));
            // The logo is the control that sends the tap, so it needs the tag itself: clickPageBt
            // reads the sender's tag, not that of the view around it.
            logo->setTag(target.tag);
            nib.action(logo, ControlEvent::TouchUpInside, "clickPageBt:");
        }
        if (auto caption = bt->mTextLabel.lock()) {
            // The caption is 10 wider than the logo and starts 5 to its left, so both share the
            // centre line at x 25.
            caption->setFrame({-5, 54, 60, 20});
            caption->setText(target.caption);
        }
        share->addSubview(bt);
        // The name must be one that setOutlet knows, or the target's weak member stays empty and
        // layout and choice pass it over.
        nib.outlet(target.outlet, bt);
    }

    auto publish = Button::make(ButtonType::Custom, {15, h - 30 - 44, w - 30, 44});
    publish->setTitle("发布");
    publish->titleLabel()->setFont(Font::boldSystem(17));
    publish->setTitleColor(Color::white());
    publish->setBackgroundColor(shell_style::accentColor());
    publish->layer().cornerRadius = 22;
    publish->setTag(PublishViewController::kPublishTag);

    for (auto& v : std::vector<ViewPtr>{top, content, share, publish}) root->addSubview(v);
    nib.outlet("view", root);
    nib.outlet("backBt", back);
    nib.outlet("publichBt", publish);
    nib.outlet("contentView", content);
    nib.outlet("coverIv", cover);
    nib.outlet("textNumLabel", count);
    nib.outlet("callBt", call);
    nib.outlet("contentTv", text);
    nib.outlet("plactContentTv", placeholder);
    nib.outlet("shareView", share);
    // These buttons share one action with the logos and are told apart by their tags alone.
    for (auto& bt : std::vector<ButtonPtr>{back, publish, call}) nib.action(bt, ControlEvent::TouchUpInside, "clickPageBt:");
    return std::vector<ObjectPtr>{root};
});

}  // namespace

std::shared_ptr<PublishViewController> PublishViewController::me() {
    return self<PublishViewController>();
}

void PublishViewController::initWithVideoPath(const std::string& video, const std::string& music,
                                              const std::string& img) {
    initWithNibName("PublishViewController");
    // The paths are only stored here, without a check that the files exist. They have to be set
    // before the view loads, because viewDidLoad takes the cover picture from imgPath just once.
    videoPath = video;
    musicPath = music;
    imgPath = img;
}

bool PublishViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    // The chain stops at the first name that matches, and the base class gets the names not listed
    // here, such as "view". The spellings "publichBt" and "plactContentTv" are used by the nib as
    // well, so a rename has to be made on both sides.
    return bindOutlet(name, o, "backBt", backBt) || bindOutlet(name, o, "publichBt", publichBt) ||
           bindOutlet(name, o, "contentView", contentView) || bindOutlet(name, o, "coverIv", coverIv) ||
           bindOutlet(name, o, "textNumLabel", textNumLabel) || bindOutlet(name, o, "callBt", callBt) ||
           bindOutlet(name, o, "contentTv", contentTv) || bindOutlet(name, o, "plactContentTv", plactContentTv) ||
           bindOutlet(name, o, "shareView", shareView) || bindOutlet(name, o, "wxFriendView", wxFriendView) ||
           bindOutlet(name, o, "wxView", wxView) || bindOutlet(name, o, "qqzoneView", qqzoneView) ||
           bindOutlet(name, o, "sinaView", sinaView) || BaseViewController::setOutlet(name, o);
}

std::function<void(Object&)> PublishViewController::actionNamed(std::string_view name) {
    if (name != "clickPageBt:") return BaseViewController::actionNamed(name);
    // The action holds the screen weakly: a button inside the screen's own view must not keep the
    // screen alive. A sender that is not a Button becomes null in the cast, and clickPageBt
    // ignores it.
    std::weak_ptr<PublishViewController> weak = me();
    return [weak](Object& sender) {
        if (auto screen = weak.lock()) screen->clickPageBt(dynamic_cast<Button*>(&sender));
    };
}

void PublishViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    auto screen = me();
    if (auto text = contentTv.lock()) text->delegate = std::static_pointer_cast<TextViewDelegate>(screen);
    for (auto& weak : {shareView, contentView}) {
        if (auto v = weak.lock()) v->layer().cornerRadius = 4;
    }
    if (auto cover = coverIv.lock()) {
        cover->layer().cornerRadius = 4;
        cover->setClipsToBounds(true);
        cover->setUserInteractionEnabled(true);
        // Without a readable cover file the view stays black and its image empty, and the tap
        // handler below then opens no browser.
        if (!imgPath.empty() && files::exists(imgPath)) cover->setImage(Image::fromFile(imgPath));
        // Weak again, since the recognizer belongs to a view of this screen.
        std::weak_ptr<PublishViewController> weak = screen;
        cover->addGestureRecognizer(TapGestureRecognizer::make([weak](GestureRecognizer&) {
            auto s = weak.lock();
            if (!s) return;
            s->hideKeyboard();
            if (auto iv = s->coverIv.lock(); iv && !iv->image().isEmpty()) PhotoBrowser::showImages({iv->image()}, 0);
        }));
    }
    returnKeyHandler = KeyboardReturnKeyHandler::make(screen, ReturnKeyType::Done, ToolbarManageBehaviour::ByPosition);
    KeyboardManager::shared().enableAutoToolbar = false;
    updateTextNum();
    std::weak_ptr<PublishViewController> weak = screen;
    // A publish asked for while signed out goes once the user signed in again.
    signedInAgain_ = ExpiredSignIn::whenSignedInAgain([weak] {
        auto s = weak.lock();
        // Signing in may have nothing to do with this screen, so it publishes only if an earlier
        // publish was put off and the user really is signed in now.
        if (!s || !s->publishWhenSignedIn_ || !QvCurrentUserInfo::sharedInstance().isLogined()) return;
        s->publishWhenSignedIn_ = false;
        s->publish();
    });
    dispatch::after(0.2, [weak] {
        if (auto s = weak.lock()) s->layoutShareButtons();
    });
}

void PublishViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, animated);
}

void PublishViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    // While this screen shows, the swipe back is off; otherwise a swipe could leave without the
    // question that the back button asks.
    if (auto nav = navigationController(); nav && nav->interactivePopGestureRecognizer())
        nav->interactivePopGestureRecognizer()->setEnabled(false);
}

void PublishViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    // The recognizer belongs to the navigation controller and serves its other screens too, so it
    // has to be switched on again on leaving.
    if (auto nav = navigationController(); nav && nav->interactivePopGestureRecognizer())
        nav->interactivePopGestureRecognizer()->setEnabled(true);
}

void PublishViewController::layoutShareButtons() {
    const double w = Screen::width();
    // One app serves two targets, the chat and the friends' circle, so they are shown or hidden
    // together. Sina depends on no installed app and is placed in every branch.
    const bool chat = sdk::WXApi::isWXAppInstalled();
    const bool qq = sdk::QQApiInterface::isQQInstalled();
    // Moves a target sideways only and shows it again, in case an earlier layout hid it.
    auto place = [](const std::weak_ptr<QvTextButton>& weak, double x) {
        if (auto bt = weak.lock()) {
            bt->setHidden(false);
            bt->setFrame({x, bt->frame().y(), kShareButtonWidth, bt->height()});
        }
    };
    auto hide = [](const std::weak_ptr<QvTextButton>& weak) {
        if (auto bt = weak.lock()) bt->setHidden(true);
    };
    if (chat && !qq) {
        hide(qqzoneView);
        // The box is w - 30 wide; what three 50-point logos leave is split into four equal gaps,
        // rounded down to whole points. For w = 375 that is 195 * 0.25 = 48.75, so 48, and the
        // logos start at 48, 146 and 244.
        const double gap = std::trunc((w - 30 - 150) * 0.25);
        place(wxFriendView, gap);
        place(wxView, 2 * gap + 50);
        place(sinaView, 3 * gap + 100);
    } else if (chat && qq) {
        // Four logos and five gaps: for w = 375 the gap is 145 / 5 = 29, and the logos start at
        // 29, 108, 187 and 266.
        const double gap = std::trunc((w - 30 - 200) / 5);
        place(wxFriendView, gap);
        place(wxView, 2 * gap + 50);
        place(qqzoneView, 3 * gap + 100);
        place(sinaView, 4 * gap + 150);
    } else if (!chat && !qq) {
        hide(wxFriendView);
        hide(wxView);
        hide(qqzoneView);
        // A single logo in the middle: for w = 375, 295 * 0.5 = 147.5 becomes 147.
        place(sinaView, std::trunc((w - 30 - 50) * 0.5));
    } else {
        hide(wxFriendView);
        hide(wxView);
        // Two logos and three gaps: for w = 375 the gap is 245 / 3, cut to 81, and the logos start
        // at 81 and 212.
        const double gap = std::trunc((w - 30 - 100) / 3);
        place(qqzoneView, gap);
        place(sinaView, 2 * gap + 50);
    }
}

// ---- the description ---------------------------------------------------------------------

void PublishViewController::updateTextNum() {
    auto text = contentTv.lock();
    auto label = textNumLabel.lock();
    if (!text || !label) return;
    // Counted in UTF-16 units, as the limit is, so an emoji outside the basic plane takes two. The
    // length is made signed first because mentions can pass the limit: three units over shows -3.
    label->setText(std::to_string(kMaxLength - long(text::utf16Length(text->text()))));
}

void PublishViewController::setPlaceholderShown(bool shown) {
    if (auto p = plactContentTv.lock()) p->setHidden(!shown);
}

bool PublishViewController::shouldChangeTextInRange(TextView& view, TextRange range, const std::string& replacement) {
    // Hidden before the text changes, so the hint and the first typed character are not seen
    // together.
    if (!replacement.empty()) setPlaceholderShown(false);
    const size_t before = text::utf16Length(view.text());
    auto result = text::replace(view.text(), range, replacement);
    // A range that can't be applied to the text refuses the edit.
    if (!result) return false;
    const size_t after = text::utf16Length(*result);
    // Nothing may grow the description past the limit; a shorter text is always taken
    // (a mention may have made it longer than the limit).
    if (after <= size_t(kMaxLength) || after <= before) return true;
    // What stays of the old text once the range is taken out. The min keeps the unsigned
    // subtraction from wrapping if the range is longer than the text.
    const size_t kept = before - std::min(before, size_t(range.length));
    // Say the limit is 15, the text has 12 units and a paste of 8 replaces 2 of them. The result
    // would have 18, so 10 are kept, room is 5, and the first 5 units of the paste go in. If the
    // kept part already fills the limit, room is 0 rather than a wrapped huge number.
    const size_t room = kept < size_t(kMaxLength) ? size_t(kMaxLength) - kept : 0;
    // Typing past the limit changes nothing; a paste keeps what fits.
    const std::string fits = text::prefixUtf16(replacement, room);
    // The trimmed paste is put in by hand, because the false returned below makes the view drop
    // the edit as it was asked for.
    if (!fits.empty() && fits != replacement) view.replaceRange(range, fits);
    // The hint was hidden at the top for an edit that may have put nothing in, so an empty view
    // gets it back.
    if (view.text().empty()) setPlaceholderShown(true);
    return false;
}

void PublishViewController::textViewDidChange(TextView& view) {
    setPlaceholderShown(view.text().empty());
    updateTextNum();
}

void PublishViewController::contactInfo(const std::shared_ptr<ContactUserBean>& contact) {
    if (!contact) return;
    auto text = contentTv.lock();
    if (!text) return;
    setPlaceholderShown(false);
    // The mention goes at the end, wherever the cursor is, and is not held to the limit, which is
    // why shouldChangeTextInRange accepts any edit that doesn't lengthen the text. A contact
    // without a nickname adds just "@".
    text->setText(text->text() + "@" + contact->nickname.value_or(""));
    // Called here directly, so the counter is right whether or not setText tells the delegate.
    updateTextNum();
}

void PublishViewController::hideKeyboard() {
    if (auto t = contentTv.lock()) t->resignFirstResponder();
    if (auto t = plactContentTv.lock()) t->resignFirstResponder();
}

// ---- buttons -----------------------------------------------------------------------------

void PublishViewController::clickPageBt(Button* sender) {
    if (!sender) return;
    const int tag = sender->tag();
    if (tag == kBackTag) {
        hideKeyboard();
        // Nothing is thrown away yet: the answer comes to clickedButtonAtIndex, with this screen
        // as the delegate.
        AlertView::make("温馨提示:", "您确定要放弃这段视频重新拍摄吗？",
                        std::static_pointer_cast<AlertViewDelegate>(me()), std::string("取消"), {"确定"})
            ->show();
    } else if (tag == kPublishTag) {
        publish();
    } else if (tag == kMentionTag) {
        auto list = Openers::contactPicker(std::static_pointer_cast<ContactInfoDelegate>(me()));
        if (auto nav = navigationController(); nav && list) nav->pushViewController(list, true);
    } else if (tag >= kSinaTag && tag <= kQQZoneTag) {
        chooseShare(tag);
    }
}

void PublishViewController::chooseShare(int tag) {
    struct Choice {
        const PublishShareTarget& target;
        std::weak_ptr<QvTextButton> view;
        // A reference to the screen's own member, so writing it below changes what publish reads.
        bool& flag;
    };
    Choice choices[] = {{kPublishShareTargets[0], sinaView, shareToSina},
                        {kPublishShareTargets[1], wxFriendView, shareToWxFriend},
                        {kPublishShareTargets[2], wxView, shareToWx},
                        {kPublishShareTargets[3], qqzoneView, shareToQQzone}};
    auto logoOf = [](const std::weak_ptr<QvTextButton>& weak) -> ButtonPtr {
        auto bt = weak.lock();
        return bt ? bt->logoBt.lock() : nullptr;
    };
    // Every logo is reset first, so that at most the tapped one ends up selected.
    for (auto& c : choices) {
        if (auto logo = logoOf(c.view)) logo->setImage(Image::named(c.target.unselected));
    }
    for (auto& c : choices) {
        if (c.target.tag != tag) continue;
        // Reads the flag before it is changed: a target already chosen gets the unselected
        // picture, so a second tap takes the choice back.
        if (auto logo = logoOf(c.view)) logo->setImage(Image::named(c.flag ? c.target.unselected : c.target.selected));
        // Worked out before the flags are cleared, since the loop below clears this one too. With
        // chat chosen, a tap on Sina leaves only Sina set; another tap on Sina leaves none.
        const bool chosen = !c.flag;
        for (auto& other : choices) other.flag = false;
        c.flag = chosen;
        break;
    }
}

std::string PublishViewController::videoFilePath() const {
    const std::string prefix = "file://";
    return videoPath.rfind(prefix, 0) == 0 ? videoPath.substr(prefix.size()) : videoPath;
}

void PublishViewController::clickedButtonAtIndex(AlertView&, int index) {
    // Index 1 is the confirming button; any other answer keeps the clip and the screen.
    if (index != 1) return;
    // The clip and its cover go together, and a path that is empty or has no file is passed over.
    // After this the recording can't be published, so the screen is left at once.
    for (const std::string& path : {videoFilePath(), imgPath}) {
        if (!path.empty() && files::exists(path)) QvUtil::deleteFile(path);
    }
    if (auto nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

void PublishViewController::publish() {
    hideKeyboard();
    // Taps are off during the write, but the sign-in callback calls publish as well, and this
    // stops a second task from that side.
    if (keeping_) return;  // the task is being written
    // Signed out (the server ended the session): the clip, the cover and what was written
    // stay; the user signs in first.
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
        // Read by the callback from viewDidLoad, which starts publish anew; the text and share
        // flags are then taken as they stand at that time.
        publishWhenSignedIn_ = true;
        ExpiredSignIn::tell(view());
        return;
    }
    publishWhenSignedIn_ = false;
    std::string description = contentTv.lock() ? contentTv.lock()->text() : std::string();
    if (description.empty()) description = kPublishDefaultText;
    // The id comes from the screen, else from the stored current video, else it is made new. An
    // empty stored value counts as none.
    std::string uuid = videoUUID_;
    if (uuid.empty()) uuid = UserDefaults::standard().stringForKey("QVCurrentVideoId").value_or("");
    if (uuid.empty()) uuid = QvUtil::stringWithNewUUID();
    auto& user = QvCurrentUserInfo::sharedInstance();
    auto store = QVDBUploadService::sharedInstance();

    auto task = std::make_shared<QVPUploadTask>();
    task->videoUUID = uuid;
    task->userId = user.quvelaUserId;  // who publishes it (signed in again, maybe another)
    task->publishLatitude = QvLocationService::stringWithLatitude();
    task->publishLongitude = QvLocationService::stringWithLongitude();
    task->publishTime = QvText::formatDate(Clock::nowSeconds(), "yyyy-MM-dd HH:mm:ss");
    task->publishAddress = QvLocationService::getCity();
    task->shareContent = description;
    // Nickname, colon, description: "Ann" and "Hello" give "Ann:Hello".
    task->shareTitle = user.quvelaNickname.value_or("") + ":" + description;
    task->shareCoverPath = imgPath;
    task->isSupportQQZone = shareToQQzone;
    task->isSupportSina = shareToSina;
    task->isSupportWx = shareToWx;
    task->isSupportWxFriend = shareToWxFriend;
    // A new task starts idle at the first check, whatever became of an earlier try with the same
    // id.
    task->publishState = QVPPublishStateIdle;
    task->publishStep = QVPUploadStepPreCheckUpload;
    task->videoSize = QvUtil::fileByteSizeAtPath(videoFilePath());
    // Its record and its row are written off the main thread; the screen takes no tap
    // until the answer comes (a few milliseconds, longer beside a disk that is writing).
    keeping_ = true;
    view()->setUserInteractionEnabled(false);
    std::weak_ptr<PublishViewController> weak = me();
    // Copied now, so the list opened afterwards belongs to the user who published, even if the
    // account changes during the write.
    const std::string userId = user.quvelaUserId.value_or("");
    // Completed there from what the store keeps of the recording: a row that lost its clip
    // (or was never made) still knows what to upload, and flags are always written, so
    // the recording's own are carried over.
    auto complete = [clip = videoFilePath()](QVPUploadTask& task, const QVPUploadTask* stored) {
        if (!stored || isMissing(stored->videoPath)) task.videoPath = clip;
        if (stored) {
            task.isMirror = stored->isMirror;
            task.isFromAlbum = stored->isFromAlbum;
        }
    };
    store->insertOrReplaceTask(
        task,
        [weak, userId](bool kept, const std::shared_ptr<QVPUploadTask>&, const std::string& refusal) {
            auto screen = weak.lock();
            if (screen) {
                // Released before the result is looked at, so a refused task leaves the screen
                // usable for another try.
                screen->keeping_ = false;
                screen->view()->setUserInteractionEnabled(true);
            }
            if (!kept) {
                // It cannot be kept, so it is not queued: the screen stays with the clip, the
                // cover and the text, to publish once the data can be written.
                if (screen) AlertView::make("温馨提示", refusal, {}, std::string("确定"))->show();
                return;
            }
            // The upload queue has it (or will, once its row is made).
            if (!screen) return;
            auto list = Openers::ownVideos(userId, true);
            if (auto nav = screen->navigationController(); nav && list) nav->pushViewController(list, true);
            sdk::Analytics::event("quvela_publish_count", std::string("Quvela_") + "直接发布次数");
        },
        std::move(complete));
}
