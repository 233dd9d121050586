/*
 * Lets the user choose a frame of a clip as its cover, lay decorations on it, and writes the
 * result as a JPEG that is passed on to the publish screen. A thumbnail tap asks for the exact
 * frame at that time, and numbered requests make sure that only the newest one reaches the cover.
 * Marks are laid out in pages of tiles: the two built-in ones show or hide fixed views, the ones
 * from the server add movable stickers or text labels, and all of them share one limit. Finishing
 * hides the editing handles, waits for a frame still being made, then draws the cover view at its
 * output size. When no valid location is stored, a single location fix runs alongside and is
 * released after its answer.
 */
#include "capture/screens/EditVideoCoverViewController.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "UtilHelper/Other/QvText.h"
#include "UtilHelper/Other/QvUtil.h"
#include "capture/screens/PublishViewController.h"
#include "core/models/BeanMapper.h"
#include "core/request/RequestService.h"
#include "core/requests/GetWaterMarkListReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvLocationService.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/LargeDecoders.h"
#include "platform/render/JpegEncoder.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toast.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

KIT_REGISTER_CLASS(EditVideoCoverViewController);

namespace {

constexpr double kCoverTopHeight = 50;
constexpr double kCoverBottomHeight = 200;
// Points between a mark tile's edge and the mark's picture.
constexpr double kMarkInset = 5;
constexpr const char* kCoverLimitToast = "亲,最多添加五个标签和水印哦";
constexpr const char* kCoverFailedAlert = "封面生成失败,请重试";
// The cover's first picture: the clip's second frame at 30 frames a second.
const media::MediaTime kCoverFirstTime = media::MediaTime::make(1, 30);

// Strips blanks from both ends and keeps those inside: for "  a b " a is 2 and b is 4, so
// substr(2, 3) gives "a b". A missing, empty or all-blank text gives an empty string.
std::string coverTrimmed(const std::optional<std::string>& text) {
    std::string s = text.value_or("");
    const char* blanks = " \t\r\n";
    size_t a = s.find_first_not_of(blanks);
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(blanks);
    return s.substr(a, b - a + 1);
}

// The top bar (back, title, next), the cover in a 3:4 frame in the middle with the two
// fixed decorations inside it, and the bottom panel with the thumbnail strip, the mark
// pages and their dots.
const bool editVideoCoverNib = Nib::registerNib("EditVideoCoverViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(Color::rgb(0x1c, 0x18, 0x24));

    auto top = View::create({0, 0, w, kCoverTopHeight});
    top->setBackgroundColor(Color::white());
    auto back = Button::make(ButtonType::Custom, {0, 0, 60, kCoverTopHeight});
    back->setImage(Image::named("qv_nav_back"));
    back->setTag(EditVideoCoverViewController::kBackTag);
    auto title = Label::make("选择封面", Font::boldSystem(17));
    title->setTextColor(shell_style::titleColor());
    title->setTextAlignment(TextAlignment::Center);
    title->setFrame({70, 0, w - 140, kCoverTopHeight});
    auto finish = Button::make(ButtonType::Custom, {w - 70, 10, 60, 30});
    finish->setTitle("下一步");
    finish->titleLabel()->setFont(shell_style::textFont(14));
    finish->setTitleColor(Color::white());
    finish->setBackgroundColor(shell_style::accentColor());
    finish->layer().cornerRadius = 15;
    finish->setTag(EditVideoCoverViewController::kFinishTag);
    for (auto& v : std::vector<ViewPtr>{back, title, finish}) top->addSubview(v);

    const double middleH = h - kCoverTopHeight - kCoverBottomHeight;
    auto middle = View::create({0, kCoverTopHeight, w, middleH});
    middle->setClipsToBounds(true);
    // Leaves 8 points above and below the cover. On a screen 667 high the middle is 667 - 50 - 200
    // = 417, the cover 401 high and floor(300.75) = 300 wide.
    const double coverH = middleH - 16;
    const double coverW = std::floor(coverH * 3 / 4);
    auto cover = View::create({(w - coverW) / 2, 8, coverW, coverH});
    cover->setBackgroundColor(Color::black());
    cover->setClipsToBounds(true);
    auto coverIv = ImageView::make();
    coverIv->setFrame(cover->bounds());
    coverIv->setContentMode(ContentMode::ScaleAspectFill);
    coverIv->setClipsToBounds(true);
    // The tap recognizer that viewDidLoad puts on this picture needs touches, so interaction is
    // switched on here.
    coverIv->setUserInteractionEnabled(true);
    cover->addSubview(coverIv);

    // The time and the city, top left.
    auto address = View::create({10, 10, 120, 58});
    address->setBackgroundColor(Color::black().withAlpha(0.35));
    auto time = Label::make("", Font::boldSystem(24));
    time->setTextColor(Color::white());
    time->setFrame({8, 4, 104, 30});
    auto city = Label::make("", shell_style::textFont(13));
    city->setTextColor(Color::white());
    city->setFrame({8, 34, 104, 18});
    address->addSubview(time);
    address->addSubview(city);
    cover->addSubview(address);

    // The user card, left, above the cover's lowest quarter: the user's avatar and intro.
    // Every grid lays its own strip with the author's avatar and nickname over a cover's
    // foot, so the card leaves the nickname to that strip: it is kept (nameLabel) but not
    // drawn, and a cell of the published clip shows the nickname once.
    auto card = View::create({10, std::floor(coverH * 0.72) - 50, std::min(200.0, coverW - 20), 50});
    card->setBackgroundColor(Color::black().withAlpha(0.35));
    auto head = ImageView::make(Image::named("avatar"));
    head->setFrame({10, 10, 30, 30});
    head->setContentMode(ContentMode::ScaleAspectFill);
    auto name = Label::make("", Font::boldSystem(14));
    // Although it is never drawn, this label's text has a use: clickWaterMaskBt takes an empty
    // name as the sign that the card has not been filled yet.
    name->setHidden(true);
    auto desc = Label::make("", shell_style::textFont(12));
    desc->setTextColor(Color::white());
    desc->setNumberOfLines(2);
    desc->truncatesByDesign = true;  // a long intro ends in an ellipsis on its second line
    desc->setFrame({48, 5, card->width() - 56, 40});
    for (auto& v : std::vector<ViewPtr>{head, name, desc}) card->addSubview(v);
    cover->addSubview(card);
    middle->addSubview(cover);

    auto bottom = View::create({0, h - kCoverBottomHeight, w, kCoverBottomHeight});
    bottom->setBackgroundColor(Color::white());
    auto strip = ScrollView::make({15, 12, w - 30, 44});
    strip->setBackgroundColor(Color::rgb(0xf2, 0xf0, 0xf5));
    strip->showsHorizontalScrollIndicator = false;
    auto marks = ScrollView::make({15, 68, w - 30, 100});
    auto dots = PageControl::make({0, 172, w, 20});
    for (auto& v : std::vector<ViewPtr>{strip, marks, dots}) bottom->addSubview(v);

    // Later subviews lie above earlier ones. The two bars come after the middle so that the
    // shadows set in viewDidLoad fall over it and are not covered by it.
    for (auto& v : std::vector<ViewPtr>{middle, bottom, top}) root->addSubview(v);
    // The names must match the strings in setOutlet letter for letter. Note that "headImageView"
    // is the whole user card, while the avatar inside it is "headIv".
    nib.outlet("view", root);
    nib.outlet("topView", top);
    nib.outlet("bottomView", bottom);
    nib.outlet("middleView", middle);
    nib.outlet("backBt", back);
    nib.outlet("finishBt", finish);
    nib.outlet("coverView", cover);
    nib.outlet("coverIv", coverIv);
    nib.outlet("addressView", address);
    nib.outlet("timeLabel", time);
    nib.outlet("addressLabel", city);
    nib.outlet("headImageView", card);
    nib.outlet("headIv", head);
    nib.outlet("nameLabel", name);
    nib.outlet("descLabel", desc);
    nib.outlet("coverThumbScrollView", strip);
    nib.outlet("markScrollView", marks);
    nib.outlet("pageControl", dots);
    // Both buttons send the same action, and clickPageBt tells them apart by their tags, so the
    // tags set above have to stay different.
    nib.action(back, ControlEvent::TouchUpInside, "clickPageBt:");
    nib.action(finish, ControlEvent::TouchUpInside, "clickPageBt:");
    return std::vector<ObjectPtr>{root};
});

}  // namespace

// Gives the screen as a shared pointer of its own type. Callbacks turn it into a weak pointer, so
// that a pending frame, timer or control action does not keep the screen alive.
std::shared_ptr<EditVideoCoverViewController> EditVideoCoverViewController::me() {
    return self<EditVideoCoverViewController>();
}

EditVideoCoverViewController::~EditVideoCoverViewController() {
    // Either generator may still be at work when the screen goes. Its callbacks hold weak pointers
    // and would do nothing, so cancelling spares the decoding.
    if (thumbGenerator_) thumbGenerator_->cancelAllImageGeneration();
    if (frameGenerator_) frameGenerator_->cancelAllImageGeneration();
}

void EditVideoCoverViewController::initWithVideoUrl(const std::string& videoUrl, std::vector<QvThumbImage> thumbArray) {
    initWithNibName("EditVideoCoverViewController");
    mVideoUrl = videoUrl;
    mThumbImageArray = std::move(thumbArray);
}

bool EditVideoCoverViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    // The chain stops at the first name that binds. A name not listed here, such as "view", falls
    // through to the base class, so a new outlet needs both an entry here and one in the nib.
    return bindOutlet(name, o, "topView", topView) || bindOutlet(name, o, "bottomView", bottomView) ||
           bindOutlet(name, o, "middleView", middleView) || bindOutlet(name, o, "backBt", backBt) ||
           bindOutlet(name, o, "finishBt", finishBt) || bindOutlet(name, o, "coverView", coverView) ||
           bindOutlet(name, o, "coverIv", coverIv) || bindOutlet(name, o, "addressView", addressView) ||
           bindOutlet(name, o, "timeLabel", timeLabel) || bindOutlet(name, o, "addressLabel", addressLabel) ||
           bindOutlet(name, o, "headImageView", headImageView) || bindOutlet(name, o, "headIv", headIv) ||
           bindOutlet(name, o, "nameLabel", nameLabel) || bindOutlet(name, o, "descLabel", descLabel) ||
           bindOutlet(name, o, "coverThumbScrollView", coverThumbScrollView) ||
           bindOutlet(name, o, "markScrollView", markScrollView) || bindOutlet(name, o, "pageControl", pageControl) ||
           BaseViewController::setOutlet(name, o);
}

std::function<void(Object&)> EditVideoCoverViewController::actionNamed(std::string_view name) {
    if (name != "clickPageBt:") return BaseViewController::actionNamed(name);
    std::weak_ptr<EditVideoCoverViewController> weak = me();
    return [weak](Object& sender) {
        // A sender that is not a Button becomes null in the cast, and clickPageBt ignores null.
        if (auto screen = weak.lock()) screen->clickPageBt(dynamic_cast<Button*>(&sender));
    };
}

// ---- loading ----------------------------------------------------------------------------

void EditVideoCoverViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    auto screen = me();
    // With valid location data both service pointers stay null, and every later step that uses
    // them checks for that. The delegates are set in viewDidAppear, not here.
    if (!QvLocationService::isValidLocationData()) {
        locService = std::make_shared<sdk::LocationService>();
        locService->start();
        geocodesearch = std::make_shared<sdk::GeoCodeSearch>();
    }
    buildThumbStrip();

    if (auto v = addressView.lock()) {
        // Hidden also means "not placed": canAddMoreMoveViews counts a fixed decoration only while
        // it is visible, so both have to start hidden.
        v->setHidden(true);
        v->layer().cornerRadius = 4;
        v->setClipsToBounds(true);
    }
    if (auto v = headImageView.lock()) {
        v->setHidden(true);
        v->layer().cornerRadius = 4;
        v->setClipsToBounds(true);
        v->layer().borderColor = Color::white();
        v->layer().borderWidth = 1;
    }
    if (auto strip = coverThumbScrollView.lock()) {
        strip->layer().cornerRadius = 4;
        strip->setClipsToBounds(true);
    }
    if (auto v = topView.lock()) {
        v->layer().shadowColor = Color::gray();
        v->layer().shadowOffset = {0, 1};
        v->layer().shadowOpacity = 0.5;
        v->layer().shadowRadius = 2;
    }
    if (auto v = bottomView.lock()) {
        v->layer().shadowColor = Color::gray();
        v->layer().shadowOffset = {1, 0};
        v->layer().shadowOpacity = 0.5;
        v->layer().shadowRadius = 2;
    }
    if (auto dots = pageControl.lock()) {
        dots->dotSpacing = 10;
        dots->dotDiameter = 6;
        dots->pageIndicatorTintColor = Color::hex("a8a8a8");
        dots->currentPageIndicatorTintColor = Color::hex("5b5b5b");
    }
    // Drawn from the page's first frame: a picture of the clip near the cover's time, the
    // cover's own once it is made.
    showStandInAt(kCoverFirstTime);
    // The opening picture is bounded by the screen's size, while a tapped thumbnail asks for one
    // bounded by the cover's output size.
    showFrameAt(kCoverFirstTime, Screen::size());
    if (auto iv = coverIv.lock()) {
        std::weak_ptr<EditVideoCoverViewController> weak = screen;
        iv->addGestureRecognizer(TapGestureRecognizer::make([weak](GestureRecognizer&) {
            if (auto s = weak.lock()) s->touchOutside();
        }));
    }

    returnKeyHandler = KeyboardReturnKeyHandler::make(screen, ReturnKeyType::Done, ToolbarManageBehaviour::ByPosition);
    KeyboardManager::shared().enableAutoToolbar = false;

    // The two built-in marks take indexes 0 and 1, and the server's marks are appended behind
    // them. A tile's tag is derived from its index in this array, so the array and the tiles must
    // change together.
    auto location = std::make_shared<WaterMask>();
    location->waterId = "-1";
    // A value that does not start with "http" is loaded by createMaskPage as a named image of the
    // app, so this one needs no network.
    location->littleImg = "location";
    location->waterType = WaterMaskTypeLocation;
    location->editStatus = "0";
    auto card = std::make_shared<WaterMask>();
    card->waterId = "-1";
    card->littleImg = QvCurrentUserInfo::sharedInstance().quvelaAvatar;
    card->waterType = WaterMaskTypeUserCard;
    card->editStatus = "0";
    waterMaskArray = {location, card};
    if (auto pager = markScrollView.lock()) {
        pager->pagingEnabled = true;
        pager->setScrollEnabled(true);
        pager->bounces = false;
        pager->bouncesHorizontally = false;
        pager->bouncesVertically = false;
        pager->showsHorizontalScrollIndicator = false;
        pager->showsVerticalScrollIndicator = false;
        pager->setCanCancelContentTouches(true);
        pager->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(screen));
    }
    // Shows the built-in marks at once, before the list has been asked for. The pages are built
    // again when an answer or an error comes in.
    createMaskPage();

    // The guard lets the request be created once per screen. The answer may come through
    // onReceiveCache or onReceiveResponse, and both lead to dealWithMarks.
    if (!getWaterMarkListReq) {
        getWaterMarkListReq = std::make_shared<GetWaterMarkListReq>();
        getWaterMarkListReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(screen));
        getWaterMarkListReq->requestMethod = "post";
        getWaterMarkListReq->cacheTime = 3600;
        getWaterMarkListReq->getWaterMaskList();
    }
}

void EditVideoCoverViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, animated);
    Application::shared().setStatusBarHidden(true, StatusBarAnimation::Slide);
}

void EditVideoCoverViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    // With the edge swipe off, leaving backwards goes through the back button and its
    // confirmation. An accidental swipe would otherwise drop the edited cover without asking.
    // viewWillDisappear turns the swipe on again for the other screens.
    if (auto nav = navigationController(); nav && nav->interactivePopGestureRecognizer())
        nav->interactivePopGestureRecognizer()->setEnabled(false);
    auto screen = me();
    // The delegates are attached while the screen is shown and dropped in viewWillDisappear. A
    // delegate that is still set is left alone, and after releaseLocation both pointers are null,
    // so nothing is attached again.
    if (locService && !locService->delegate.lock())
        locService->delegate = std::static_pointer_cast<sdk::LocationServiceDelegate>(screen);
    if (geocodesearch && !geocodesearch->delegate.lock())
        geocodesearch->delegate = std::static_pointer_cast<sdk::GeoCodeSearchDelegate>(screen);
    // Runs at every appearance, for example on coming back from the publish screen; the method's
    // own flag makes the later calls return at once.
    makeMissingThumbnails();
}

void EditVideoCoverViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    if (auto nav = navigationController(); nav && nav->interactivePopGestureRecognizer())
        nav->interactivePopGestureRecognizer()->setEnabled(true);
    Application::shared().setStatusBarHidden(false, StatusBarAnimation::Slide);
    if (locService) locService->delegate.reset();
    if (geocodesearch) geocodesearch->delegate.reset();
}

void EditVideoCoverViewController::buildThumbStrip() {
    // Adds one button for each thumbnail, in array order, so that index i names the same entry in
    // mThumbImageArray and thumbButtons_. makeMissingThumbnails relies on that match.
    auto strip = coverThumbScrollView.lock();
    if (!strip) return;
    const auto n = static_cast<double>(mThumbImageArray.size());
    std::weak_ptr<EditVideoCoverViewController> weak = me();
    for (size_t i = 0; i < mThumbImageArray.size(); ++i) {
        const auto& thumb = mThumbImageArray[i];
        // Buttons are 33 wide at a step of 34, which leaves a one-point gap: number 2 starts at 69
        // and ends at 102, and number 3 starts at 103.
        auto bt = QvThumbButton::make({34.0 * double(i) + 1, 0, 33, 44}, thumb.imageValue, thumb.timeValue);
        bt->addAction([weak](Control& c) {
            if (auto s = weak.lock()) s->didButtonSelect(dynamic_cast<QvThumbButton*>(&c));
        }, ControlEvent::TouchUpInside);
        strip->addSubview(bt);
        thumbButtons_.push_back(bt);
    }
    strip->setContentSize({34 * n + 2, 44});
}

void EditVideoCoverViewController::makeMissingThumbnails() {
    // The flag is set before anything is checked, so the pictures are asked for once even when
    // some of them could not be made.
    if (thumbsAsked_) return;
    thumbsAsked_ = true;
    std::vector<size_t> missing;
    for (size_t i = 0; i < mThumbImageArray.size(); ++i)
        if (mThumbImageArray[i].imageValue.isEmpty()) missing.push_back(i);
    if (missing.empty()) return;
    // From the clip made for the cover (the edit screen's own is let go once it is made).
    const media::AssetPtr& asset = clip();
    std::weak_ptr<EditVideoCoverViewController> weak = me();
    // The work waits for its turn among the large decoders, and the screen may be gone by then,
    // hence the weak pointer. The lambda is mutable because the index list is moved out of it.
    media::LargeDecoderTurn::wait([weak, asset, missing = std::move(missing)](media::LargeDecoderTurn) mutable {
        auto screen = weak.lock();
        if (!screen) return;
        // Kept in a member while it works, so that the destructor can cancel it; the callback lets
        // go of it at the last picture.
        screen->thumbGenerator_ = QvThumbImage::makePictures(
            asset, screen->mThumbImageArray, std::move(missing),
            [weak](size_t k, const Image& picture, bool, bool last) {
                auto s = weak.lock();
                if (!s) return;
                // An empty picture means that this time gave none; the button then keeps the look
                // it has.
                if (!picture.isEmpty()) {
                    s->mThumbImageArray[k].imageValue = picture;
                    if (auto b = s->thumbButtons_[k].lock()) b->setBackgroundImage(picture);
                }
                if (last) s->thumbGenerator_.reset();
            });
    });
}

// Puts the nearest picture already at hand on the cover, so the frame is not black while the real
// one is decoded. It does nothing once the cover has a picture, so it can never replace a chosen
// frame.
void EditVideoCoverViewController::showStandInAt(const media::MediaTime& time) {
    auto iv = coverIv.lock();
    if (!iv || !iv->image().isEmpty()) return;
    const double at = time.seconds();
    const Image* nearest = nullptr;
    double distance = 0;
    auto consider = [&](const QvThumbImage& candidate) {
        if (candidate.imageValue.isEmpty() || !candidate.timeValue.isNumeric()) return;
        const double d = std::abs(candidate.timeValue.seconds() - at);
        // An equal distance does not win, so the earlier candidate stays, and lastPicture_ is
        // considered first. For a cover time of 0.033 s, candidates at 0 and 0.5 s are 0.033 and
        // 0.467 away, and the first is taken.
        if (nearest && d >= distance) return;
        nearest = &candidate.imageValue;
        distance = d;
    };
    consider(lastPicture_);
    for (const auto& thumb : mThumbImageArray) consider(thumb);
    // Has to come before lastPicture_ is cleared, because nearest may point into it.
    if (nearest) iv->setImage(*nearest);
    lastPicture_ = {};  // the thumbnails keep theirs; this one is not needed any more
}

const media::AssetPtr& EditVideoCoverViewController::clip() {
    // The asset is opened at first use and then shared by the thumbnails and the cover frames, so
    // the clip is not opened again for each tap.
    if (!clip_) clip_ = media::Asset::assetWithURL(videoFilePath());
    return clip_;
}

void EditVideoCoverViewController::showFrameAt(const media::MediaTime& time, Size bound) {
    // Leaves before the counter moves. Without a clip no frame is outstanding, and finish does not
    // wait for one.
    if (mVideoUrl.empty()) return;
    // Each request gets its own number. If request 2 follows request 1, the callback carrying 1
    // finds framesAsked_ at 2 and leaves, so a slow old frame cannot cover a newer choice.
    const uint64_t asked = ++framesAsked_;
    // The picture of an earlier tap still to come is not wanted any more.
    if (frameGenerator_) frameGenerator_->cancelAllImageGeneration();
    std::weak_ptr<EditVideoCoverViewController> weak = me();
    media::LargeDecoderTurn::wait([weak, asked, time, bound](media::LargeDecoderTurn) {
        auto screen = weak.lock();
        // The turn may come long after the tap. Checking the number here keeps an overtaken
        // request from starting a decoder at all.
        if (!screen || screen->framesAsked_ != asked) return;
        auto generator = std::make_shared<media::ImageGenerator>(screen->clip());
        // Applies the rotation stored with the video track; without it a clip recorded upright
        // could come out lying on its side.
        generator->appliesPreferredTrackTransform = true;
        // Zero tolerance on both sides asks for the frame at exactly this time. With a wider one
        // the generator may return a neighbouring frame that is cheaper to decode, and the cover
        // would differ from the chosen moment.
        generator->requestedTimeToleranceBefore = media::MediaTime::zero();
        generator->requestedTimeToleranceAfter = media::MediaTime::zero();
        generator->maximumSize = bound;
        screen->frameGenerator_ = generator;
        generator->generateImagesAsynchronouslyForTimes({time}, [weak, asked](const media::ImageGenerator::Generated& g) {
            auto s = weak.lock();
            if (!s || s->framesAsked_ != asked) return;
            s->frameGenerator_.reset();
            // Marked as shown even when the frame failed. Otherwise the two counters would stay
            // apart and finish would wait for a picture that never comes.
            s->framesShown_ = asked;
            // A frame that cannot be taken leaves the cover as it is.
            if (g.result == media::ImageGenerator::Result::Succeeded && g.picture)
                if (auto iv = s->coverIv.lock()) iv->setImage(g.picture->image(1.0));
            // 下一步 tapped meanwhile draws the cover now.
            if (auto hud = std::move(s->coverWaits_)) s->writeCover(hud);
        });
    });
}

// ---- thumbnails and marks ----------------------------------------------------------------

void EditVideoCoverViewController::didButtonSelect(QvThumbButton* sender) {
    if (!sender) return;
    showFrameAt(sender->currentTime, {kCoverWidth, kCoverHeight});
}

// Clears the pager and builds all tiles from waterMaskArray, so it can be called again after each
// change of the array. It also goes back to the first dot.
void EditVideoCoverViewController::createMaskPage() {
    auto pager = markScrollView.lock();
    if (!pager || waterMaskArray.empty()) return;
    // Walks over a copy, because removing a view changes the pager's own list of subviews.
    for (auto& sub : std::vector<ViewPtr>(pager->subviews())) sub->removeFromSuperview();
    const double pageW = Screen::width() - 30;
    // Five tiles of 50 leave six equal gaps in a row. On a screen 375 wide pageW is 345, and the
    // gap is 95 / 6 cut down to 15.
    const double gap = std::trunc((pageW - 250) / 6);
    std::weak_ptr<EditVideoCoverViewController> weak = me();
    for (size_t i = 0; i < waterMaskArray.size(); ++i) {
        const auto& mark = *waterMaskArray[i];
        // Ten marks fill a page in two rows of five. With pageW 345 and a gap of 15, mark 17 is on
        // page 1 with k = 7, so it lies in the second row at x = 345 + 100 + 45 = 490 and y = 50.
        const double page = double(i / 10);
        const int k = int(i % 10);
        Rect frame = k < 5 ? Rect{page * pageW + 50.0 * k + gap * (k + 1), 0, 50, 50}
                           : Rect{page * pageW + 50.0 * (k - 5) + gap * (k - 4), 50, 50, 50};
        auto bt = Button::make(ButtonType::Custom, frame);
        bt->setTag(kMarkTagBase + int(i));
        bt->setBackgroundImage(Image::named("watermark_bg"));
        bt->addAction([weak](Control& c) {
            if (auto s = weak.lock()) s->clickWaterMaskBt(dynamic_cast<Button*>(&c));
        }, ControlEvent::TouchUpInside);
        pager->addSubview(bt);
        // The mark's picture lies inside the tile's rounded box, which shows around it.
        auto tile = ImageView::make();
        tile->setFrame(frame.insetBy(kMarkInset, kMarkInset));
        tile->setContentMode(ContentMode::ScaleAspectFit);
        // The picture is a sibling lying above the button, not a part of it. With interaction off,
        // touches pass through to the button below.
        tile->setUserInteractionEnabled(false);
        const std::string little = mark.littleImg.value_or("");
        if (isMissing(mark.littleImg)) {
            // no picture
        } else if (little.rfind("http", 0) == 0) {
            // An avatar from the network is cut to a circle and fills it, while other marks are
            // fitted whole into the tile.
            if (mark.waterType == WaterMaskTypeUserCard) {
                tile->layer().cornerRadius = tile->width() / 2;
                tile->setClipsToBounds(true);
                tile->setContentMode(ContentMode::ScaleAspectFill);
            }
            setImageWithURL(tile, coverTrimmed(mark.littleImg), Image::named("default_gift"));
            // Loads the picture that addSticker will show, so that it is likely to be there
            // already when the tile is tapped.
            if (!isMissing(mark.img)) prefetchImage(coverTrimmed(mark.img));
        } else {
            tile->setImage(Image::named(little));
        }
        pager->addSubview(tile);
    }
    // Rounds up to whole pages: 2 marks give 11 / 10 = 1, 10 marks still give 1, and 11 marks give
    // 2.
    const int pages = int((waterMaskArray.size() + 9) / 10);
    pager->setContentSize({pages * pageW, 95});
    if (auto dots = pageControl.lock()) {
        dots->setNumberOfPages(pages);
        dots->setCurrentPage(0);
    }
}

void EditVideoCoverViewController::scrollViewDidEndDecelerating(ScrollView& scrollView) {
    // Reacts to the mark pager alone; the width check protects the division below.
    if (&scrollView != markScrollView.lock().get() || scrollView.width() <= 0) return;
    // Cuts down to a whole page: an offset of 690 at a width of 345 is page 2. The offset is then
    // set to exactly that page's start.
    const int page = int(scrollView.contentOffset().x / scrollView.width());
    if (auto dots = pageControl.lock()) dots->setCurrentPage(page);
    scrollView.setContentOffset({page * scrollView.width(), 0}, false);
}

void EditVideoCoverViewController::onReceiveResponse(const nlohmann::json& data, const std::string& type) {
    dealWithMarks(data, type);
}

void EditVideoCoverViewController::onReceiveCache(const nlohmann::json& data, const std::string& type) {
    dealWithMarks(data, type);
}

// A failed request leaves the array as it was, so the built-in marks stay usable.
void EditVideoCoverViewController::onReceiveException(const RequestError&, const std::string&) { createMaskPage(); }

void EditVideoCoverViewController::dealWithMarks(const nlohmann::json& data, const std::string& type) {
    if (type != "getWaterMaskList") return;
    if (getWaterMarkListReq && getWaterMarkListReq->isSucess && data.is_object()) {
        auto marks = BeanMapper::list<WaterMask>(data.contains("warterMarkList") ? data["warterMarkList"]
                                                                                  : nlohmann::json());
        for (auto& m : marks) {
            // The type is set here whatever the answer held, because clickWaterMaskBt picks its
            // branch by it, and the two built-in types belong to the fixed views.
            m->waterType = WaterMaskTypeServer;
            waterMaskArray.push_back(m);
        }
    }
    createMaskPage();
}

// Stickers and text labels are counted through moveViews, and each visible fixed decoration takes
// one more place from the same limit. A refusal also shows the toast, so call this only when
// something is about to be added.
bool EditVideoCoverViewController::canAddMoreMoveViews() {
    int fixed = 0;
    if (auto v = addressView.lock(); v && !v->isHidden()) ++fixed;
    if (auto v = headImageView.lock(); v && !v->isHidden()) ++fixed;
    if (int(moveViews.size()) < kMaxDecorations - fixed) return true;
    Toast::makeToast(view(), kCoverLimitToast);
    return false;
}

void EditVideoCoverViewController::clickWaterMaskBt(Button* sender) {
    if (!sender) return;
    // Undoes the offset that createMaskPage added to the tag. The range check below keeps a
    // foreign tag from reading outside the array.
    const int index = sender->tag() - kMarkTagBase;
    if (index < 0 || index >= int(waterMaskArray.size())) return;
    const WaterMask& mark = *waterMaskArray[size_t(index)];
    auto& user = QvCurrentUserInfo::sharedInstance();
    if (mark.waterType == WaterMaskTypeLocation) {
        auto v = addressView.lock();
        if (!v) return;
        // A second tap takes the decoration away again. Hiding needs no check against the limit,
        // as it frees a place.
        if (!v->isHidden()) {
            v->setHidden(true);
        } else if (canAddMoreMoveViews()) {
            // Time and city are read at each showing, so hiding the decoration and showing it
            // again brings them up to date.
            if (auto l = timeLabel.lock()) l->setText(QvText::formatDate(Clock::nowSeconds(), "HH:mm"));
            if (auto l = addressLabel.lock()) l->setText(QvLocationService::getCity());
            v->setHidden(false);
        }
    } else if (mark.waterType == WaterMaskTypeUserCard) {
        auto v = headImageView.lock();
        if (!v) return;
        if (!v->isHidden()) {
            v->setHidden(true);
        } else if (canAddMoreMoveViews()) {
            auto name = nameLabel.lock();
            // Filled only while the name is empty, so once a nickname has been set, hiding and
            // showing the card again skips the image request and the layout.
            if (name && name->text().empty()) {
                if (auto head = headIv.lock()) {
                    head->layer().cornerRadius = 15;
                    head->setClipsToBounds(true);
                    setImageWithURL(head, coverTrimmed(user.quvelaAvatar), Image::named("avatar"));
                }
                name->setText(user.quvelaNickname.value_or(""));
                // The card as wide as the intro needs (two lines at most); without one, the
                // avatar alone.
                if (auto desc = descLabel.lock()) {
                    const std::string intro = user.intro.value_or("");
                    desc->setText(intro);
                    const double widest = desc->frame().width();
                    const double text = intro.empty() ? 0 : std::min(widest, desc->sizeThatFits({widest, 0}).width);
                    desc->setFrame({desc->frame().x(), desc->frame().y(), std::ceil(text), desc->frame().height()});
                    // Without an intro 50 is the avatar's 30 with 10 on each side. With a text
                    // 70.4 wide the label becomes 71, ends at 48 + 71 = 119, and the card is 129
                    // wide.
                    const double width = intro.empty() ? 50 : desc->frame().maxX() + 10;
                    v->setFrame({v->frame().x(), v->frame().y(), width, v->frame().height()});
                }
            }
            v->setHidden(false);
        }
    } else if (mark.waterType == WaterMaskTypeServer) {
        // Asked before the handles are hidden, so a refused tap leaves the current selection as it
        // was.
        if (!canAddMoreMoveViews()) return;
        hideCurrentHandles();
        // Only "0" makes a picture sticker; any other value, and a missing one, makes a text
        // label.
        if (mark.editStatus.value_or("") == "0")
            addSticker(mark);
        else
            addTextLabel();
    }
}

void EditVideoCoverViewController::addSticker(const WaterMask& mark) {
    auto cover = coverView.lock();
    auto iv = coverIv.lock();
    if (!cover || !iv) return;
    const double w = iv->width(), h = iv->height();
    auto image = ImageView::make();
    image->setContentMode(ContentMode::ScaleAspectFit);
    const std::string img = mark.img.value_or("");
    if (img.rfind("http", 0) == 0) setImageWithURL(image, coverTrimmed(mark.img));
    // Starts in the middle of the picture at 120 by 120: on a cover 300 wide the left edge is at
    // 90.
    auto sticker = StickerView::make({(w - 120) / 2, (h - 120) / 2, 120, 120}, image);
    sticker->preventsPositionOutsideSuperview = false;
    sticker->preventsResizing = false;
    sticker->preventsDeleting = false;
    sticker->preventsCustomButton = true;
    sticker->translucencySticker = false;
    sticker->delegate = std::static_pointer_cast<StickerViewDelegate>(me());
    sticker->showEditingHandles();
    cover->addSubview(sticker);
    // This pointer is weak and only marks the selection. The shared pointer in moveViews is what
    // counts towards the limit, so both have to be set for every new decoration.
    currentlyMoveViews = sticker;
    moveViews.push_back(sticker);
}

void EditVideoCoverViewController::addTextLabel() {
    auto cover = coverView.lock();
    auto iv = coverIv.lock();
    if (!cover || !iv) return;
    const double w = iv->width(), h = iv->height();
    // The box is placed by the shorter side: for a cover of 300 by 400 it is at x 20, y 400 - 300
    // - 20 = 80, and 260 wide. sizeToFitText below then fits it to the text.
    Rect frame = w < h ? Rect{20, h - w - 20, w - 40, 80} : Rect{w - h - 20, 20, h - 40, 80};
    auto label = TextLabelView::make(frame);
    auto field = label->textField();
    field->textAlignment = TextAlignment::Center;
    field->placeholder = "请输入文字";
    field->placeholderColor = Color::white();
    field->textColor = Color::white();
    field->font = shell_style::textFont(40);
    field->setBackgroundColor(Color::clear());
    field->autocorrectionType = AutocorrectionType::No;
    field->setClipsToBounds(true);
    field->delegate = std::static_pointer_cast<TextFieldDelegate>(me());
    label->sizeToFitText();
    label->delegate = std::static_pointer_cast<TextLabelViewDelegate>(me());
    cover->addSubview(label);
    currentlyMoveViews = label;
    moveViews.push_back(label);
    // The set of text fields has changed, so the return key handler has to look again, now that
    // the label is in the view tree. removeDecoration does the same after a removal.
    if (returnKeyHandler) returnKeyHandler->updateFields();
}

// ---- selection ---------------------------------------------------------------------------

void EditVideoCoverViewController::hideCurrentHandles() {
    // Each cast gives null for the other kind of view, and for no selection at all, so at most one
    // of the two lines acts. The selection itself is kept.
    auto current = currentlyMoveViews.lock();
    if (auto sticker = std::dynamic_pointer_cast<StickerView>(current)) sticker->hideEditingHandles();
    if (auto label = std::dynamic_pointer_cast<TextLabelView>(current)) label->hideEditingHandles();
}

// Makes a decoration the current one and hides the handles of the one before, so that a single
// decoration shows them. Selecting the current one again leaves its handles alone; showing handles
// is left to the callers.
void EditVideoCoverViewController::select(const ViewPtr& decoration) {
    if (!decoration) return;
    if (currentlyMoveViews.lock() != decoration) hideCurrentHandles();
    currentlyMoveViews = decoration;
}

void EditVideoCoverViewController::removeDecoration(const View& decoration) {
    // Compares addresses, as the delegate passes a plain reference. Dropping the entry gives its
    // place back to canAddMoreMoveViews.
    std::erase_if(moveViews, [&](const ViewPtr& v) { return v.get() == &decoration; });
    if (currentlyMoveViews.lock().get() == &decoration) currentlyMoveViews.reset();
    if (returnKeyHandler) returnKeyHandler->updateFields();
}

void EditVideoCoverViewController::stickerViewDidEndEditing(StickerView& sticker) {
    auto v = sticker.self<StickerView>();
    select(v);
    sticker.showEditingHandles();
}

void EditVideoCoverViewController::stickerViewDidClose(StickerView& sticker) { removeDecoration(sticker); }

void EditVideoCoverViewController::labelViewDidClose(TextLabelView& label) { removeDecoration(label); }

void EditVideoCoverViewController::labelViewDidShowEditingHandles(TextLabelView& label) {
    select(label.self<TextLabelView>());
}

void EditVideoCoverViewController::labelViewDidStartEditing(TextLabelView& label) {
    select(label.self<TextLabelView>());
}

void EditVideoCoverViewController::touchOutside() {
    // A tap on the bare picture hides the handles of a text label only; a selected sticker keeps
    // its own, and in both cases the selection stays.
    if (auto label = std::dynamic_pointer_cast<TextLabelView>(currentlyMoveViews.lock())) label->hideEditingHandles();
}

// ---- text labels (at most five characters, typed or pasted) -------------------------------

bool EditVideoCoverViewController::textFieldShouldBeginEditing(TextField& field) {
    // Looks for the label that owns this field, so that starting to type also selects it and shows
    // its handles.
    for (auto& v : moveViews) {
        auto label = std::dynamic_pointer_cast<TextLabelView>(v);
        if (label && label->textField().get() == &field) {
            select(label);
            label->showEditingHandles();
        }
    }
    return true;
}

bool EditVideoCoverViewController::shouldChangeCharactersInRange(TextField& field, TextRange range,
                                                                 const std::string& replacement) {
    // The return key arrives as a newline and has to pass even when the field is full.
    if (replacement == "\n") return true;
    auto result = text::replace(field.text(), range, replacement);
    // Measures the text as it would be after the change, in UTF-16 units. With a limit of five,
    // pasting two characters into a field of four makes six, and the whole paste is refused, not
    // shortened. Deleting from a text within the limit always passes.
    if (!result || text::utf16Length(*result) <= kLabelMaxLength) return true;
    if (text::utf16Length(field.text()) > kLabelMaxLength) field.setText(text::prefixUtf16(field.text(), kLabelMaxLength));
    return false;
}

void EditVideoCoverViewController::textFieldDidEndEditing(TextField& field) {
    // Cuts the text once more at the end of editing, for text that came in without passing the
    // check above, and does so before the label is fitted to it.
    if (text::utf16Length(field.text()) > kLabelMaxLength) field.setText(text::prefixUtf16(field.text(), kLabelMaxLength));
    for (auto& v : moveViews) {
        auto label = std::dynamic_pointer_cast<TextLabelView>(v);
        if (label && label->textField().get() == &field) label->sizeToFitText();
    }
}

bool EditVideoCoverViewController::textFieldShouldReturn(TextField& field) {
    field.resignFirstResponder();
    return true;
}

// ---- finish and back ---------------------------------------------------------------------

void EditVideoCoverViewController::clickPageBt(Button* sender) {
    if (!sender) return;
    if (sender->tag() == kFinishTag) {
        finish();
    } else if (sender->tag() == kBackTag) {
        // The alert's answer arrives in clickedButtonAtIndex, where index 1 stands for the
        // confirming button; nothing is discarded before that.
        AlertView::make("温馨提示:", "您确定要放弃这段视频重新拍摄吗？",
                        std::static_pointer_cast<AlertViewDelegate>(me()), std::string("取消"), {"确定"})
            ->show();
    }
}

// Draws the cover view with everything visible in it into a frame of fixed output size, whatever
// size it has on the screen. Returns null when the view is gone or the drawing fails, and
// writeCover reports either as a failed cover.
std::shared_ptr<render::Frame> EditVideoCoverViewController::visibleImage() {
    auto cover = coverView.lock();
    if (!cover) return nullptr;
    auto frame = std::make_shared<render::Frame>(kCoverWidth, kCoverHeight);
    if (!render::Renderer::drawViewFilling(*cover, *frame, Color::black())) return nullptr;
    return frame;
}

void EditVideoCoverViewController::finish() {
    // Ignores further taps until the flag is cleared, either by a failed write or just before the
    // publish screen is pushed, so one tap leads to one cover.
    if (finishing_) return;
    finishing_ = true;
    auto hud = QvProgressHUD::showHUDAddedTo(view(), true);
    hud->setLabelText("封面处理中");
    // Must come before the drawing, because visibleImage takes whatever is on the cover and the
    // handles would end up in the JPEG.
    hideCurrentHandles();
    if (auto label = std::dynamic_pointer_cast<TextLabelView>(currentlyMoveViews.lock()))
        label->textField()->resignFirstResponder();
    // The cover's picture still being made (the page just came, or a thumbnail was
    // tapped): the cover is drawn once it is there.
    if (framesShown_ != framesAsked_) {
        // Hands the HUD to the callback in showFrameAt, which writes the cover once the newest
        // frame has been dealt with. If another thumbnail is tapped meanwhile, the overtaken
        // request leaves without touching it, and the newer one picks it up.
        coverWaits_ = hud;
        return;
    }
    writeCover(hud);
}

void EditVideoCoverViewController::writeCover(const ProgressHUDPtr& hud) {
    // A new name for every cover: two within one second never overwrite each other.
    const std::string path = QvUtil::imageFolderPath() + "/" + QvUtil::stringWithNewUUID() + ".jpg";
    auto frame = visibleImage();
    // A missing frame skips the encoder, so both kinds of failure end in the same alert.
    const bool written = frame && render::writeJpeg(*frame, path, 1.0);
    if (!written) {
        // Cleared so that the user can try again; on success it stays set until the delayed step
        // below has run.
        finishing_ = false;
        hud->hide(true);
        AlertView::make("", kCoverFailedAlert, {}, std::string("确定"))->show();
        return;
    }
    coverPath = path;
    std::weak_ptr<EditVideoCoverViewController> weak = me();
    dispatch::after(0.5, [weak, hud, path] {
        // Comes before the check of the screen, so the HUD is taken down even if the screen is
        // gone by then.
        hud->hide(true);
        auto screen = weak.lock();
        if (!screen) return;
        screen->finishing_ = false;
        auto publish = std::make_shared<PublishViewController>();
        publish->initWithVideoPath(screen->mVideoUrl, "", path);
        publish->setVideoUUID(screen->videoUUID_);
        if (auto nav = screen->navigationController()) nav->pushViewController(publish, true);
    });
}

std::string EditVideoCoverViewController::videoFilePath() const {
    const std::string prefix = "file://";
    return mVideoUrl.rfind(prefix, 0) == 0 ? mVideoUrl.substr(prefix.size()) : mVideoUrl;
}

void EditVideoCoverViewController::clickedButtonAtIndex(AlertView&, int index) {
    // Only the confirming button goes on. From here the clip's file is deleted, so this step
    // cannot be undone.
    if (index != 1) return;
    const std::string path = videoFilePath();
    if (!path.empty() && files::exists(path)) QvUtil::deleteFile(path);
    if (auto cover = coverView.lock()) {
        // Again a copy, since each removal changes the list being walked. This takes out the
        // picture and the fixed decorations along with the movable ones.
        for (auto& sub : std::vector<ViewPtr>(cover->subviews())) sub->removeFromSuperview();
    }
    hideCurrentHandles();
    moveViews.clear();
    if (auto nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

// ---- the location fix --------------------------------------------------------------------

void EditVideoCoverViewController::didUpdateBMKUserLocation(const sdk::UserLocation& userLocation) {
    // Both pointers are null after releaseLocation, so a late update is dropped here.
    if (!locService || !geocodesearch) return;
    sdk::ReverseGeoCodeOption option;
    option.reverseGeoPoint = userLocation.location;
    geocodesearch->reverseGeoCode(option);
    // One position is enough; the service stops while the geocoder goes on to look up the city.
    locService->stop();
}

void EditVideoCoverViewController::onGetReverseGeoCodeResult(sdk::GeoCodeSearch&,
                                                             const sdk::ReverseGeoCodeResult& result, int errorCode) {
    // Any other code leaves the stored location as it is. The services are released in both cases,
    // so this screen makes no second attempt.
    if (errorCode == 0) {
        QvLocationService::updateLocationData(float(result.location.latitude), float(result.location.longitude),
                                              result.addressDetail.city);
        RequestService::reInitHeader();
    }
    releaseLocation();
}

void EditVideoCoverViewController::releaseLocation() {
    if (locService) {
        locService->delegate.reset();
        locService->stop();
    }
    if (geocodesearch) geocodesearch->delegate.reset();
    // Released on a later turn: the geocoder is still calling back.
    auto keep = std::make_shared<std::pair<std::shared_ptr<sdk::LocationService>, std::shared_ptr<sdk::GeoCodeSearch>>>(
        std::move(locService), std::move(geocodesearch));
    dispatch::main().async([keep] {});
}
