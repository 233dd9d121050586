#include "capture/screens/EditVideoViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include <sys/resource.h>

#include "UtilHelper/Other/QvUtil.h"
#include "capture/screens/EditVideoCoverViewController.h"
#include "capture/upload/QVDBUploadService.h"
#include "core/config/QvConfigService.h"
#include "core/user/QvLocationService.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/ScriptRunner.h"
#include "platform/media/MediaLimits.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Nib.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiAutomation.h"
#include "shell/base/ShellStyle.h"
#include "shell/widgets/QvRadiusButton.h"

using namespace kit;
using kit::media::MediaTime;
using kit::media::MediaType;
using kit::media::TimeRange;

KIT_REGISTER_CLASS(EditVideoViewController);

namespace {

// The developer scripts' step "preview-pictures" (scripts/edit-memory.sh): the pictures of
// the clip the edit screen on screen has put on screen so far, with the real time, so that
// two of them give the preview's frame rate as the application presents it.
const bool previewPicturesStepRegistered = [] {
    kit::host::registerScriptStep(
        {"preview-pictures", "preview-pictures",
         "print the pictures of the clip the edit screen's preview has put on screen so far", 0, 0,
         [](const std::vector<std::string>&) -> std::string {
             auto screen = std::dynamic_pointer_cast<EditVideoViewController>(UiAutomation().visibleController());
             if (!screen) return "the edit screen is not on screen";
             // With the main thread's CPU time and minor page faults (this step runs on it).
             timespec cpu{};
             ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
             rusage usage{};
             ::getrusage(RUSAGE_THREAD, &usage);
             std::printf("preview pictures: %llu at %.3f s main-thread-cpu %.3f s faults %ld\n",
                         static_cast<unsigned long long>(screen->previewPicturesDrawn()), Clock::realNow(),
                         double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9, usage.ru_minflt);
             std::fflush(stdout);
             return "";
         }});
    return true;
}();

// The step "peak-memory" (scripts/edit-memory.sh): the process's peak resident memory since
// the last such step, or the start, and the count starts again, so that a script gives the
// peak of each stretch of its road (the edit screen opened a second and a third time).
const bool peakMemoryStepRegistered = [] {
    kit::host::registerScriptStep(
        {"peak-memory", "peak-memory",
         "print the peak resident memory since the last such step (or the start) and count afresh", 0, 0,
         [](const std::vector<std::string>&) -> std::string {
             long kb = -1;
             if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
                 char line[256];
                 while (std::fgets(line, sizeof line, f))
                     if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
                 std::fclose(f);
             }
             if (kb < 0) return "the peak resident memory cannot be read (/proc/self/status)";
             std::printf("peak memory: %ld MB\n", kb / 1024);
             std::fflush(stdout);
             // The kernel's peak starts again from the memory resident now.
             std::FILE* reset = std::fopen("/proc/self/clear_refs", "w");
             const bool written = reset && std::fputs("5", reset) >= 0;
             if (!reset || std::fclose(reset) != 0 || !written)
                 return "the peak resident memory cannot be counted afresh (/proc/self/clear_refs)";
             return "";
         }});
    return true;
}();

}  // namespace

namespace {

constexpr char kEditVideoCurrentIdKey[] = "QVCurrentVideoId";
constexpr double kEditVideoFilterPanelHeight = 100;
constexpr double kEditVideoFilterStep = 70;

ButtonPtr editVideoTextButton(const std::string& title, int tag, const Rect& frame) {
    auto b = Button::make(ButtonType::Custom, frame);
    b->setTitle(title);
    b->setTitleColor(Color::white());
    b->titleLabel()->setFont(shell_style::textFont(15));
    b->setTag(tag);
    return b;
}

}  // namespace

// The screen's layout: the preview (3:4) at the top with the back and finish buttons
// over it, the play row (button, times, slider), the thumbnail strip, the music and
// filter buttons, and the filter panel and the export panel over the bottom.
static const bool editVideoNib = Nib::registerNib("EditVideoViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    const double preview = EditVideoViewController::previewPoints().height;
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(Color::black());

    auto switcher = KtSwipeableFilterView::make({0, 0, w, preview});
    switcher->setBackgroundColor(Color::black());
    auto back = Button::make(ButtonType::Custom, {6, 10, 44, 44});
    back->setImage(Image::named("video_back"));
    back->setTag(EditVideoViewController::kDiscardTag);
    auto finish = editVideoTextButton("下一步", EditVideoViewController::kFinishTag, {w - 82, 16, 70, 32});
    finish->setBackgroundColor(shell_style::accentColor());
    finish->layer().cornerRadius = 16;

    const double rowY = preview + 6;
    auto play = Button::make(ButtonType::Custom, {8, rowY, 32, 32});
    play->setImage(Image::named("video_play"));
    play->setImage(Image::named("video_play"), ControlState::Highlighted);
    play->setTag(EditVideoViewController::kPlayTag);
    auto begin = Label::make("00:00", shell_style::textFont(12));
    begin->setTextColor(Color::white());
    begin->setFrame({44, rowY, 42, 32});
    auto slider = Slider::make({88, rowY, w - 88 - 50, 32});
    slider->minimumTrackTintColor = shell_style::accentColor();
    slider->maximumTrackTintColor = Color::rgb(90, 90, 96);
    auto end = Label::make("00:00", shell_style::textFont(12));
    end->setTextColor(Color::white());
    end->setFrame({w - 46, rowY, 42, 32});

    auto strip = ScrollView::make({10, rowY + 40, w - 20, 42});
    strip->setBackgroundColor(Color::rgb(34, 34, 38));

    // The buttons sit in the bottom band that the open filter panel covers whole.
    const double buttonsY = std::max(rowY + 92, h - 68);
    auto music = editVideoTextButton("音乐", EditVideoViewController::kMusicTag, {w / 2 - 130, buttonsY, 110, 36});
    music->setBackgroundColor(Color::rgb(48, 48, 54));
    music->layer().cornerRadius = 18;
    auto filter = editVideoTextButton("滤镜", EditVideoViewController::kOpenFilterTag, {w / 2 + 20, buttonsY, 110, 36});
    filter->setBackgroundColor(Color::rgb(48, 48, 54));
    filter->layer().cornerRadius = 18;

    // The filter panel grows from the bottom edge to its height constraint's constant; while
    // open it takes the place of the bottom band, as a sheet does.
    auto panel = View::create({0, h, w, 0});
    panel->setBackgroundColor(Color::rgb(24, 24, 28).withAlpha(0.96));
    panel->setClipsToBounds(true);
    panel->setModalLayer(true);
    auto arrow = editVideoTextButton("︾", EditVideoViewController::kCloseFilterTag, {w - 40, 0, 40, 22});
    arrow->titleLabel()->setFont(shell_style::textFont(13));
    auto filters = ScrollView::make({0, 22, w, 76});
    filters->showsHorizontalScrollIndicator = false;
    panel->addSubview(filters);
    panel->addSubview(arrow);

    // The export panel: a caption, the bar and a cancel button.
    auto exportPanel = View::create({(w - 240) / 2, preview / 2 - 50, 240, 100});
    exportPanel->setBackgroundColor(Color::black().withAlpha(0.8));
    exportPanel->setHidden(true);
    exportPanel->setModalLayer(true);  // over the preview while the export runs, as a HUD
    auto caption = Label::make("视频生成中...", shell_style::textFont(14));
    caption->setTextColor(Color::white());
    caption->setTextAlignment(TextAlignment::Center);
    caption->setFrame({0, 12, 240, 24});
    auto track = View::create({20, 48, 200, 4});
    track->setBackgroundColor(Color::rgb(80, 80, 86));
    auto bar = View::create({0, 0, 0, 4});
    bar->setBackgroundColor(shell_style::accentColor());
    track->addSubview(bar);
    auto cancel = editVideoTextButton("取消", 0, {80, 62, 80, 30});
    cancel->titleLabel()->setFont(shell_style::textFont(13));
    for (const ViewPtr& v : std::vector<ViewPtr>{caption, track, cancel}) exportPanel->addSubview(v);

    for (const ViewPtr& v : std::vector<ViewPtr>{switcher, back, finish, play, begin, slider, end, strip, music, filter,
                                                 panel, exportPanel})
        root->addSubview(v);

    nib.outlet("filterSwitcherView", switcher);
    nib.outlet("albumSelectImageScrollView", strip);
    nib.outlet("playBt", play);
    nib.outlet("playTimeSlider", slider);
    nib.outlet("beginTimeLabel", begin);
    nib.outlet("endTimeLabel", end);
    nib.outlet("backBt", back);
    nib.outlet("finishBt", finish);
    nib.outlet("musicBt", music);
    nib.outlet("filterBt", filter);
    nib.outlet("arrowBt", arrow);
    nib.outlet("filterView", panel);
    nib.outlet("filterScrollView", filters);
    nib.outlet("filterHeightConstrains", Constraint::make(0, root, "filterHeightConstrains"));
    nib.outlet("exportView", exportPanel);
    nib.outlet("progressView", bar);
    nib.name(cancel, "cancelBt");
    for (const ButtonPtr& b : std::vector<ButtonPtr>{back, finish, play, music, filter, arrow})
        nib.action(b, ControlEvent::TouchUpInside, "clickPageBt:");
    nib.action(cancel, ControlEvent::TouchUpInside, "cancelTapped:");
    nib.action(slider, ControlEvent::ValueChanged, "changeProgressValue:");
    nib.action(slider, ControlEvent::TouchUpInside | ControlEvent::TouchUpOutside, "videoSlierChangeValueEnd:");
    return std::vector<ObjectPtr>{root};
});

// ---- creation -------------------------------------------------------------------------------

Size EditVideoViewController::previewPoints() {
    // The preview leaves room below it for the play row, the strip and the buttons, which
    // the open filter panel covers only up to the strip.
    const double w = Screen::width(), h = Screen::height();
    return {w, std::min(w * 4 / 3, h - 220)};
}

Size EditVideoViewController::previewPixels() {
    const Size points = previewPoints();
    const double scale = Screen::scale();
    return {std::ceil(points.width * scale), std::ceil(points.height * scale)};
}

std::shared_ptr<EditVideoViewController> EditVideoViewController::me() {
    return self<EditVideoViewController>();
}

void EditVideoViewController::initWithDataWithIsAlbum(bool) {
    initWithNibName("EditVideoViewController");
    effectName_ = "none";
}

EditVideoViewController::~EditVideoViewController() {
    if (thumbGenerator_) thumbGenerator_->cancelAllImageGeneration();
    if (mExportSession_) mExportSession_->cancelExport();
    if (musicCopy_) musicCopy_->cancelExport();
    if (musicEncode_) musicEncode_->cancelExport();
    if (player_) {
        player_->endSendingPlayMessages();
        player_->pause();
        player_->setCIImageRenderer(nullptr);
    }
    if (myBackMusicPlayer_) myBackMusicPlayer_->stop();
    // The song was copied for this clip only: it goes with the screen.
    deleteMusicFile();
    NotificationCenter::defaultCenter().removeObserver(this);
}

bool EditVideoViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "filterSwitcherView", filterSwitcherView_) ||
           bindOutlet(name, o, "albumSelectImageScrollView", albumSelectImageScrollView_) ||
           bindOutlet(name, o, "playBt", playBt_) || bindOutlet(name, o, "playTimeSlider", playTimeSlider_) ||
           bindOutlet(name, o, "beginTimeLabel", beginTimeLabel_) ||
           bindOutlet(name, o, "endTimeLabel", endTimeLabel_) || bindOutlet(name, o, "backBt", backBt_) ||
           bindOutlet(name, o, "finishBt", finishBt_) || bindOutlet(name, o, "musicBt", musicBt_) ||
           bindOutlet(name, o, "filterBt", filterBt_) || bindOutlet(name, o, "arrowBt", arrowBt_) ||
           bindOutlet(name, o, "filterView", filterView_) ||
           bindOutlet(name, o, "filterScrollView", filterScrollView_) ||
           bindOutlet(name, o, "filterHeightConstrains", filterHeightConstrains_) ||
           bindOutlet(name, o, "exportView", exportView_) || bindOutlet(name, o, "progressView", progressView_) ||
           BaseViewController::setOutlet(name, o);
}

std::function<void(Object&)> EditVideoViewController::actionNamed(std::string_view name) {
    std::weak_ptr<EditVideoViewController> weak = me();
    if (name == "clickPageBt:")
        return [weak](Object& sender) {
            if (auto page = weak.lock()) page->clickPageBt(dynamic_cast<Button*>(&sender));
        };
    if (name == "cancelTapped:")
        return [weak](Object&) {
            if (auto page = weak.lock()) page->cancelTapped();
        };
    if (name == "changeProgressValue:")
        return [weak](Object&) {
            if (auto page = weak.lock()) page->changeProgressValue();
        };
    if (name == "videoSlierChangeValueEnd:")
        return [weak](Object&) {
            if (auto page = weak.lock()) page->videoSlierChangeValueEnd();
        };
    return BaseViewController::actionNamed(name);
}

// ---- life cycle -----------------------------------------------------------------------------

void EditVideoViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    view()->setBackgroundColor(Color::black());
    player_ = KtPlayer::player();
    player_->delegate = me();
    player_->beginSendingPlayMessages();
    // The preview shows a picture from the screen's first frame: the player's first one
    // (the preview takes it from the start), or until then the first picture the clip's
    // check decoded.
    setUpPreview();
    showPreviewStill(previewPicture_);
    previewPicture_.reset();
    initThumbImage();
    preparePreviewPictures();
    std::weak_ptr<EditVideoViewController> weak = me();
    // The play button shows what the player does: it stops by itself at the end of the
    // clip, when the application leaves and when its item is replaced while paused.
    playStateToken_ = player_->timeControlStatus.observe([weak](const media::TimeControlStatus& status) {
        const bool playing = status != media::TimeControlStatus::Paused;
        dispatch::runOnMain(
            [weak, playing] {
                auto page = weak.lock();
                if (!page) return;
                page->showPlayState(playing);
                if (!playing) page->pauseMusic();
            },
            false);
    });
    dispatch::after(0.2, [weak] {
        if (auto page = weak.lock()) page->initView();
    });
}

void EditVideoViewController::viewDidLayoutSubviews() {
    BaseViewController::viewDidLayoutSubviews();
    auto panel = filterView_.lock();
    if (!panel || !filterHeightConstrains_) return;
    const double h = filterHeightConstrains_->constant();
    panel->setFrame({0, view()->bounds().height() - h, view()->bounds().width(), h});
}

void EditVideoViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // The preview reaches the top of the screen: the status bar slides away, as on the
    // camera and cover pages around this one.
    Application::shared().setStatusBarHidden(true, StatusBarAnimation::Slide);
    if (!videoAsset_) return;
    Application::shared().idleTimerDisabled = true;
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, animated);
    // The clip's player opens now (or again, after the screens pushed over this one), else
    // after the thumbnails: those a tap on play stopped are made first, as the screen
    // stands paused (the player opens again at its place after them).
    appeared_ = true;
    if (!thumbnailsLeft_.empty()) makeThumbnailsLeft();
    if (!playerWaitsForThumbnails_) openPlayerItem();
    std::weak_ptr<EditVideoViewController> weak = me();
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, UIApplicationWillResignActiveNotification, [weak](const Notification&) {
        if (auto page = weak.lock()) {
            page->pauseVideo();
            page->pauseMusic();
        }
    });
    center.addObserver(this, UIApplicationDidBecomeActiveNotification, [weak](const Notification&) {
        auto page = weak.lock();
        // Only what was playing before resumes.
        if (!page || page->playBt_.expired() || page->playBt_.lock()->tag() != kPauseTag) return;
        page->playMusic();
        page->playVideo();
    });
}

void EditVideoViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    if (auto nav = navigationController(); nav && nav->interactivePopGestureRecognizer())
        nav->interactivePopGestureRecognizer()->setEnabled(false);
}

void EditVideoViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    Application::shared().setStatusBarHidden(false, StatusBarAnimation::Slide);
    Application::shared().idleTimerDisabled = false;
    pauseVideo();
    pauseMusic();
    // Under the screens pushed over this one (the cover page decodes the clip made here),
    // the player keeps no decoder of the clip; it opens again at its place when this screen
    // comes back.
    appeared_ = false;
    if (!playerWaitsForThumbnails_) letPlayerItemGo();
    if (auto nav = navigationController(); nav && nav->interactivePopGestureRecognizer())
        nav->interactivePopGestureRecognizer()->setEnabled(true);
}

void EditVideoViewController::viewDidDisappear(bool animated) {
    BaseViewController::viewDidDisappear(animated);
    NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- thumbnails -----------------------------------------------------------------------------

void EditVideoViewController::openPlayerItem() {
    if (!largeClip_) return openPlayerItemNow();
    // Not beside the decoder of an item let go before, this player's or a screen's before
    // this one, still closing on its thread: one large decoder at a time.
    if (playerOpening_) return;
    playerOpening_ = true;
    std::weak_ptr<EditVideoViewController> weak = me();
    media::LargeDecoderTurn::wait([weak](media::LargeDecoderTurn) {
        auto page = weak.lock();
        if (!page) return;
        page->playerOpening_ = false;
        // The screen went meanwhile (it opens the player when it comes back), the
        // thumbnails left came first (it opens after them), or the export reads the clip
        // (it opens after it, unless the cover page comes).
        if (!page->appeared_ || page->playerWaitsForThumbnails_ || page->mExportSession_) return;
        page->openPlayerItemNow();
    });
}

void EditVideoViewController::letPlayerItemGo() {
    if (!player_->currentItem()) return;
    // The place it stood at is where it opens again (a place asked for meanwhile wins).
    const MediaTime place = player_->currentTime();
    if (!pendingSeek_ && place.isNumeric() && place > MediaTime::zero()) pendingSeek_ = place;
    player_->replaceCurrentItemWithPlayerItem(nullptr);
}

void EditVideoViewController::openPlayerItemNow() {
    // The pictures of a clip of any size are made no larger than the preview shows them,
    // and only the part it shows (it fills itself with the clip).
    auto item = media::PlayerItem::playerItemWithAsset(videoAsset_);
    item->setFillSize(previewPixelSize(), true);
    player_->replaceCurrentItemWithPlayerItem(item);
    // A seek asked for while the player waited goes first; a new item stands at its start.
    if (pendingSeek_) {
        player_->seekToTime(*pendingSeek_, MediaTime::zero(), MediaTime::zero());
        pendingSeek_.reset();
    }
    showPlayTime(player_->currentTime().seconds());
}

void EditVideoViewController::initThumbImage() {
    auto strip = albumSelectImageScrollView_.lock();
    if (strip) {
        strip->layer().cornerRadius = 4;
        strip->setClipsToBounds(true);
    }
    if (!videoAsset_ && recordSession_) videoAsset_ = recordSession_->assetRepresentingSegments();
    if (!videoAsset_) return;
    if (videoAsset_->status() != media::Asset::Status::Loaded) videoAsset_->load();
    auto tracks = videoAsset_->tracksWithMediaType(MediaType::Video);
    if (tracks.empty()) return;
    const MediaTime duration = tracks.front().timeRange.duration;
    if (!duration.isNumeric() || duration.timescale <= 0) return;
    const int64_t m = duration.value / duration.timescale;
    const int n = m > 14 ? 30 : 12;
    if (strip) strip->setContentSize({n == 30 ? 1022.0 : 410.0, 42});

    std::vector<size_t> indexes;
    for (int k = 0; k < n; ++k) {
        // One tick after k * m / n seconds, in single precision.
        const float ticks = float(k) * (float(m) / float(n)) * float(duration.timescale) + 1.0f;
        MediaTime t = MediaTime::make(int64_t(ticks), duration.timescale);
        indexes.push_back(size_t(k));
        thumbImageArray_.push_back({Image{}, t});
        if (!strip) continue;
        auto button = View::create<QvThumbButton>({34.0 * k + 1, 0, 33, 42});
        button->currentTime = t;
        button->setTag(1000 + k);
        button->addTarget(me(), &EditVideoViewController::didButtonSelect, ControlEvent::TouchUpInside);
        strip->addSubview(button);
    }

    const Size natural = tracks.front().naturalSize;
    largeClip_ = media::isLargeVideo(int(natural.width), int(natural.height));
    if (!largeClip_) return generateThumbnails(std::move(indexes));

    // Above 1080p a decoder keeps reference pictures of 100 MB and more: the preview's
    // still, the thumbnails and the player decode one after the other, on one worker
    // and then in the player, never two at once, and not beside the decoder of a screen
    // before this one, still closing on its thread.
    playerWaitsForThumbnails_ = true;
    std::weak_ptr<EditVideoViewController> weak = me();
    media::LargeDecoderTurn::wait([weak, indexes = std::move(indexes)](media::LargeDecoderTurn turn) mutable {
        if (auto page = weak.lock()) page->stillThenThumbnails(std::move(indexes), std::move(turn));
    });
}

void EditVideoViewController::stillThenThumbnails(std::vector<size_t> indexes, media::LargeDecoderTurn turn) {
    // A clip checked as it was picked brought its still along.
    if (previewStill_) return thumbnailsUnlessPlayerFirst(std::move(indexes));
    std::weak_ptr<EditVideoViewController> weak = me();
    auto still = std::make_shared<media::ImageGenerator>(videoAsset_);
    still->appliesPreferredTrackTransform = true;
    still->fillSize = previewPixelSize();
    // The turn is held until the thumbnails have taken theirs: nothing else opens between.
    auto held = std::make_shared<media::LargeDecoderTurn>(std::move(turn));
    dispatch::global().async([weak, still, held, indexes = std::move(indexes)]() mutable {
        auto picture = still->copyPixelBufferAtTime(MediaTime::zero());
        dispatch::main().async([weak, picture, held, indexes = std::move(indexes)]() mutable {
            auto page = weak.lock();
            if (!page) return;
            page->showPreviewStill(picture);
            page->thumbnailsUnlessPlayerFirst(std::move(indexes));
        });
    });
}

void EditVideoViewController::showPreviewStill(const media::PixelBufferPtr& picture) {
    std::shared_ptr<View> preview = plainPreview_;
    if (!preview) preview = filterSwitcherView_.lock();
    if (!picture || !preview || !preview->superview()) return;
    previewStill_ = View::create<ImageView>(preview->frame());
    previewStill_->setContentMode(ContentMode::ScaleAspectFill);
    previewStill_->setClipsToBounds(true);
    previewStill_->setAutoresizingMask(preview->autoresizingMask());
    previewStill_->setImage(picture->image(Screen::scale()));
    preview->superview()->insertSubviewAbove(previewStill_, preview);
}

void EditVideoViewController::thumbnailsUnlessPlayerFirst(std::vector<size_t> indexes) {
    if (!thumbnailsGiveWay_) return generateThumbnails(std::move(indexes));
    // Play or a seek was tapped meanwhile: the player first; these wait for the clip's end.
    thumbnailsLeft_ = std::move(indexes);
    thumbnailsDone();
}

void EditVideoViewController::generateThumbnails(std::vector<size_t> indexes) {
    if (indexes.empty()) return thumbnailsDone();
    std::weak_ptr<EditVideoViewController> weak = me();
    thumbGenerator_ = QvThumbImage::makePictures(
        videoAsset_, thumbImageArray_, std::move(indexes),
        [weak](size_t k, const Image& picture, bool cancelled, bool last) {
            auto page = weak.lock();
            if (!page) return;
            if (cancelled) {
                page->thumbnailsLeft_.push_back(k);
            } else if (!picture.isEmpty()) {
                page->thumbImageArray_[k].imageValue = picture;
                if (auto strip = page->albumSelectImageScrollView_.lock())
                    if (auto b = std::dynamic_pointer_cast<QvThumbButton>(strip->viewWithTag(1000 + int(k))))
                        b->setBackgroundImage(picture);
            }
            // The thumbnails' decoder is closed once the last picture is handed over.
            if (last) page->thumbnailsDone();
        });
}

void EditVideoViewController::thumbnailsDone() {
    thumbGenerator_.reset();
    if (!playerWaitsForThumbnails_) return;
    playerWaitsForThumbnails_ = false;
    thumbnailsGiveWay_ = false;
    // 下一步 was tapped meanwhile: the export reads the clip before the player opens.
    if (exportWaits_) return exportAfterDecodersClosed();
    if (appeared_) openPlayerItem();
}

void EditVideoViewController::giveWayToPlayer() {
    if (!playerWaitsForThumbnails_ || thumbnailsGiveWay_) return;
    // The picture being decoded is given up too: the player opens as soon as the
    // thumbnails' decoder is closed (at once after the still, while it is being made).
    thumbnailsGiveWay_ = true;
    if (thumbGenerator_) thumbGenerator_->cancelAllImageGeneration();
}

void EditVideoViewController::makeThumbnailsLeft() {
    // Only while the screen stands paused, on screen, with no export under way.
    if (thumbnailsLeft_.empty() || thumbGenerator_ || playerWaitsForThumbnails_ || !appeared_ || mExportSession_ ||
        player_->rate() != 0)
        return;
    // The player's decoder closes while they are made (the preview keeps its picture) and
    // opens again at its place after them, or at once for a tap on play.
    std::vector<size_t> left = std::move(thumbnailsLeft_);
    thumbnailsLeft_.clear();
    std::sort(left.begin(), left.end());
    playerWaitsForThumbnails_ = true;
    letPlayerItemGo();
    // Their decoder opens once the player's has closed (on its own thread, joined by a
    // worker: the main thread does not wait for it).
    std::weak_ptr<EditVideoViewController> weak = me();
    media::LargeDecoderTurn::wait([weak, left = std::move(left)](media::LargeDecoderTurn) mutable {
        if (auto page = weak.lock()) page->thumbnailsUnlessPlayerFirst(std::move(left));
    });
}

void EditVideoViewController::didButtonSelect(QvThumbButton* sender) {
    if (!sender || !player_) return;
    const MediaTime t = sender->currentTime;
    seekMusic(t.seconds());
    if (playerWaitsForThumbnails_ || playerOpening_ || !player_->currentItem()) {
        // The player is not open yet (or not while the export reads the clip): it opens
        // at the time tapped.
        pendingSeek_ = t;
        showPlayTime(t.seconds());
        return giveWayToPlayer();
    }
    player_->seekToTime(t, MediaTime::zero(), MediaTime::zero());
}

// ---- the preview ----------------------------------------------------------------------------

Size EditVideoViewController::previewPixelSize() const {
    std::shared_ptr<View> preview = plainPreview_;
    if (!preview) preview = filterSwitcherView_.lock();
    if (!preview) return {};
    const double scale = Screen::scale();
    return {std::ceil(preview->bounds().width() * scale), std::ceil(preview->bounds().height() * scale)};
}

void EditVideoViewController::initView() {
    if (auto slider = playTimeSlider_.lock()) {
        slider->setThumbImage(Image::named("video_slide"));
        slider->setThumbImage(Image::named("video_slide"), ControlState::Highlighted);
    }
    if (auto panel = exportView_.lock()) {
        panel->setClipsToBounds(true);
        panel->layer().cornerRadius = 8;
    }
}

std::vector<QvFilterPtr> EditVideoViewController::filterRowsAhead() {
    if (Device::processorCount() < 2 || !QvConfigService::isNeedFilter()) return {};
    return QvFilter::builtInRows();
}

void EditVideoViewController::setUpPreview() {
    auto switcher = filterSwitcherView_.lock();
    std::vector<QvFilterPtr> prepared = std::move(preparedFilterRows_);
    preparedFilterRows_.clear();
    if (switcher && Device::processorCount() >= 2 && QvConfigService::isNeedFilter()) {
        filtersInPreview_ = true;
        switcher->setUserInteractionEnabled(false);
        switcher->refreshAutomaticallyWhenScrolling = false;
        switcher->setContentMode(ContentMode::ScaleAspectFill);
        if (filterArray_.empty()) filterArray_ = std::move(prepared);
        if (filterArray_.empty()) initViewFilter();
        std::vector<KtFilterPtr> filters;
        for (const auto& row : filterArray_)
            if (row->mFilter) filters.push_back(row->mFilter);
        switcher->setFilters(filters);
        player_->setCIImageRenderer(switcher);
        // The developer scripts' measure of the first frame after a tap on play.
        std::weak_ptr<EditVideoViewController> weak = me();
        switcher->newPictureDrawn = [weak] {
            auto page = weak.lock();
            if (!page || !page->firstFrameAfterPlay_) return;
            page->firstFrameAfterPlay_ = false;
            host::noteStretch("the preview's first frame after play");
        };
    } else if (switcher) {
        // One core, or filters switched off online: a plain player view; the clip is
        // exported without a filter.
        plainPreview_ = KtVideoPlayerView::initWithPlayer(player_);
        plainPreview_->playerLayer()->setContentMode(ContentMode::ScaleAspectFill);
        plainPreview_->setFrame(switcher->frame());
        plainPreview_->setAutoresizingMask(switcher->autoresizingMask());
        if (auto parent = switcher->superview()) parent->insertSubviewAbove(plainPreview_, switcher);
        switcher->removeFromSuperview();
    }
}

void EditVideoViewController::preparePreviewPictures() {
    auto switcher = filterSwitcherView_.lock();
    if (!filtersInPreview_ || !switcher || !videoAsset_) return;
    auto tracks = videoAsset_->tracksWithMediaType(MediaType::Video);
    if (tracks.empty()) return;
    const media::AssetTrack& track = tracks.front();
    Size size = media::PlayerItem::pictureSize(track.naturalSize, track.preferredTransform, previewPixelSize(), true);
    const AffineTransform& t = track.preferredTransform;
    if (t.b != 0 || t.c != 0) std::swap(size.width, size.height);  // drawn upright
    switcher->preparePictures(int(size.width), int(size.height));
}

// ---- buttons --------------------------------------------------------------------------------

void EditVideoViewController::clickPageBt(Button* sender) {
    if (!sender) return;
    switch (sender->tag()) {
    case kDiscardTag:
        discardAlert_ = AlertView::make("温馨提示:", "您确定要放弃这段视频重新拍摄吗？", me(), "取消", {"确定"});
        discardAlert_->show();
        break;
    case kFinishTag:
        saveToCameraRoll();
        break;
    case kPlayTag:
        firstFrameAfterPlay_ = true;
        playVideo();
        playMusic();
        break;
    case kPauseTag:
        pauseVideo();
        pauseMusic();
        // The screen stands paused: the thumbnails a tap on play stopped are made now.
        makeThumbnailsLeft();
        break;
    case kMusicTag:
        pickMusicFromSystem();
        break;
    case kOpenFilterTag:
        openFilterView();
        break;
    case kCloseFilterTag:
        closeFilterView();
        break;
    default:
        break;
    }
}

void EditVideoViewController::clickedButtonAtIndex(AlertView& alert, int index) {
    if (&alert != discardAlert_.get() || index != 1) return;
    // The clip is thrown away; its task row stays (at step 0) as the camera wrote it.
    if (recordSession_) recordSession_->removeAllSegments(true);
    if (myBackMusicPlayer_) myBackMusicPlayer_->stop();
    deleteMusicFile();
    if (auto nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

// ---- playback -------------------------------------------------------------------------------

void EditVideoViewController::showPlayState(bool playing) {
    auto b = playBt_.lock();
    if (!b) return;
    const int tag = playing ? kPauseTag : kPlayTag;
    if (b->tag() == tag) return;
    const char* image = playing ? "video_pause" : "video_play";
    b->setTag(tag);
    b->setImage(Image::named(image));
    b->setImage(Image::named(image), ControlState::Highlighted);
}

void EditVideoViewController::showPlayTime(double seconds) {
    if (auto s = playTimeSlider_.lock()) s->setValue(seconds, true);
    if (auto l = beginTimeLabel_.lock()) l->setText(convertTime(seconds));
}

void EditVideoViewController::playVideo() {
    showPlayState(true);
    // Played once the player is ready; it does not wait for the thumbnails.
    giveWayToPlayer();
    if (player_) player_->play();
}

void EditVideoViewController::pauseVideo() {
    showPlayState(false);
    if (player_) player_->pause();
}

void EditVideoViewController::playerDidSetupRenderer(KtPlayer&, CIImageRenderer&) {
    // The filter preview is given the item's first picture now, in this same turn.
    removePreviewStill();
}

uint64_t EditVideoViewController::previewPicturesDrawn() const {
    if (plainPreview_) return plainPreview_->playerLayer()->framesShown();
    auto switcher = filterSwitcherView_.lock();
    return switcher ? switcher->picturesDrawn() : 0;
}

void EditVideoViewController::removePreviewStill() {
    if (!previewStill_) return;
    previewStill_->removeFromSuperview();
    previewStill_.reset();
}

std::string EditVideoViewController::convertTime(double seconds) {
    // The clip's length and the place in it follow one rule, the one of the camera's counter.
    return QvUtil::convertTime(seconds);
}

void EditVideoViewController::playerItemReadyToPlay(KtPlayer&, const media::PlayerItemPtr& item) {
    // The player has the clip's first picture: the still made while it waited goes; the
    // filter preview draws it only once its frames start, so there the still goes then.
    if (!filtersInPreview_) removePreviewStill();
    const double d = item ? item->duration().seconds() : 0;
    if (!std::isfinite(d)) return;
    if (auto l = endTimeLabel_.lock()) l->setText(convertTime(d));
    if (auto s = playTimeSlider_.lock()) s->setMaximumValue(d);
}

void EditVideoViewController::playerDidPlay(KtPlayer&, const MediaTime& time, long) {
    if (isSlide_) return;
    showPlayTime(time.seconds());
}

void EditVideoViewController::playerDidReachEndForItem(KtPlayer&, const media::PlayerItemPtr&) {
    std::weak_ptr<EditVideoViewController> weak = me();
    player_->seekToTime(MediaTime::zero(), [weak](bool) {
        auto page = weak.lock();
        if (!page) return;
        if (auto s = page->playTimeSlider_.lock()) s->setValue(0);
        page->pauseVideo();
        page->pauseMusic();
        page->seekMusic(0);
        page->makeThumbnailsLeft();
    });
}

void EditVideoViewController::changeProgressValue() {
    isSlide_ = true;
    auto s = playTimeSlider_.lock();
    if (!s || s->value() != 0) return;
    std::weak_ptr<EditVideoViewController> weak = me();
    player_->seekToTime(MediaTime::zero(), [weak](bool) {
        if (auto page = weak.lock()) {
            page->seekMusic(0);
            page->playVideo();
        }
    });
}

void EditVideoViewController::videoSlierChangeValueEnd() {
    auto s = playTimeSlider_.lock();
    const double value = s ? s->value() : 0;
    const MediaTime t = MediaTime::make(int64_t(value), 1);
    std::weak_ptr<EditVideoViewController> weak = me();
    player_->seekToTime(t, [weak, t](bool) {
        auto page = weak.lock();
        if (!page) return;
        page->seekMusic(t.seconds());
        page->playVideo();
        page->isSlide_ = false;
    });
}

// ---- the filter strip -----------------------------------------------------------------------

void EditVideoViewController::initViewFilter() { filterArray_ = QvFilter::builtInRows(); }

void EditVideoViewController::openFilterView() {
    auto strip = filterScrollView_.lock();
    if (strip && strip->subviews().size() <= 2 && !filterArray_.empty()) {
        const double rows = double(filterArray_.size());
        strip->setContentSize({rows * kEditVideoFilterStep + 26, 76});
        for (size_t i = 0; i < filterArray_.size(); ++i) {
            auto button = QvRadiusButton::loadFromXib();
            if (!button) continue;
            if (auto logo = button->logoBt.lock()) {
                logo->setImage(Image::named(filterArray_[i]->filterPic));
                logo->setTag(kFilterLogoTagBase + int(i));
                logo->addTarget(me(), &EditVideoViewController::didFilterButton, ControlEvent::TouchUpInside);
            }
            if (auto label = button->mTextLabel.lock()) {
                label->setText(filterArray_[i]->filterName);
                label->setTextColor(Color::white());
            }
            button->setTag(kFilterButtonTagBase + int(i));
            button->setFrame({kEditVideoFilterStep * double(i) + 13, 0, 49, 76});
            strip->addSubview(button);
        }
    }
    if (!filterHeightConstrains_) return;
    filterHeightConstrains_->setConstant(kEditVideoFilterPanelHeight);
    std::weak_ptr<EditVideoViewController> weak = me();
    ViewAnimation::animate(0.1, 0, AnimationOption::CurveEaseIn, [weak] {
        if (auto page = weak.lock()) page->viewDidLayoutSubviews();
    });
}

void EditVideoViewController::closeFilterView() {
    if (!filterHeightConstrains_) return;
    filterHeightConstrains_->setConstant(0);
    std::weak_ptr<EditVideoViewController> weak = me();
    ViewAnimation::animate(0.1, 0, AnimationOption::CurveEaseOut, [weak] {
        if (auto page = weak.lock()) page->viewDidLayoutSubviews();
    });
}

void EditVideoViewController::didFilterButton(Button* sender) {
    if (!sender) return;
    if (auto b = playBt_.lock(); b && b->tag() == kPlayTag) {
        playVideo();
        playMusic();
    }
    const int i = sender->tag() - kFilterLogoTagBase;
    if (i == lastFilterIndex_ || i < 0 || size_t(i) >= filterArray_.size()) return;
    if (auto strip = filterScrollView_.lock()) {
        if (auto chosen = std::dynamic_pointer_cast<QvRadiusButton>(strip->viewWithTag(kFilterButtonTagBase + i)))
            if (auto label = chosen->mTextLabel.lock()) label->setTextColor(shell_style::accentColor());
        if (auto last = std::dynamic_pointer_cast<QvRadiusButton>(strip->viewWithTag(kFilterButtonTagBase + lastFilterIndex_)))
            if (auto label = last->mTextLabel.lock()) label->setTextColor(Color::white());
    }
    const QvFilter& row = *filterArray_[size_t(i)];
    effectName_ = row.filterName;
    if (!row.filterName.empty() && !row.filterIdentity.empty())
        sdk::Analytics::event("quvela_record_filter" + std::to_string(i) + "_count",
                              row.filterName + "-" + row.filterIdentity + "点击次数");
    if (row.mFilter && filtersInPreview_)
        if (auto switcher = filterSwitcherView_.lock()) switcher->scrollToFilter(row.mFilter, false);
    lastFilterIndex_ = i;
}

// ---- export ---------------------------------------------------------------------------------

void EditVideoViewController::saveToCameraRoll() {
    pauseVideo();
    pauseMusic();
    if (mExportSession_ || !videoAsset_) return;
    if (auto b = finishBt_.lock()) b->setEnabled(false);
    if (auto panel = exportView_.lock()) {
        panel->setHidden(false);
        panel->setAlpha(0);
        std::weak_ptr<View> weakPanel = panel;
        ViewAnimation::animate(0.3, [weakPanel] {
            if (auto p = weakPanel.lock()) p->setAlpha(1);
        });
    }
    if (auto bar = progressView_.lock()) bar->setFrame({0, 0, 0, bar->frame().height()});

    // The filter the preview shows, and the name of its row: what is applied is what the
    // task records.
    KtFilterPtr filter;
    const QvFilter* row = nullptr;
    if (auto switcher = filterSwitcherView_.lock(); switcher && filtersInPreview_) {
        if (KtFilterPtr selected = switcher->selectedFilter.get()) {
            filter = selected->copy();
            for (const auto& r : filterArray_)
                if (r->mFilter == selected) {
                    row = r.get();
                    break;
                }
        }
    }
    if (!filterArray_.empty() && row) {
        effectName_ = row->filterName;
        if (!row->filterName.empty() && !row->filterIdentity.empty())
            sdk::Analytics::event("quvela_record_choosefilter", "选择" + row->filterName + "-" + row->filterIdentity);
    }

    media::AssetPtr source = videoAsset_;
    std::optional<media::AudioMix> mix;
    if (musicUrl_ && !musicUrl_->empty()) {
        KtError error;
        auto mixed = mixedExportSource(&error);
        if (!mixed) {
            hideExportPanel();
            showExportError(exportProblemOf(error));
            return;
        }
        source = mixed->composition;
        mix = mixed->audioMix;
    }

    files::createFolder(QvUtil::imageFolderPath());
    const std::string output = QvUtil::imageFolderPath() + "/" + QvUtil::stringWithNewUUID() + ".mov";
    auto session = exportSessionFor(source, filter, mix, output);
    session->delegate = me();
    mExportSession_ = session;
    exportOutput_ = output;
    if (!largeClip_) return startExport();
    // Above 1080p the export's reader is the screen's one large decoder: the player lets its
    // item go (it opens again at its place if the export fails or is cancelled), the
    // thumbnails under way stop for it as for the player (the cover page makes those left),
    // and it opens once the decoders let go have closed.
    exportWaits_ = true;
    letPlayerItemGo();
    if (playerWaitsForThumbnails_) return giveWayToPlayer();  // thumbnailsDone goes on
    exportAfterDecodersClosed();
}

void EditVideoViewController::exportAfterDecodersClosed() {
    std::weak_ptr<EditVideoViewController> weak = me();
    media::LargeDecoderTurn::wait([weak, asked = mExportSession_](media::LargeDecoderTurn) {
        auto page = weak.lock();
        // Cancelled meanwhile (or another asked for since).
        if (!page || !page->exportWaits_ || page->mExportSession_ != asked) return;
        page->startExport();
    });
}

void EditVideoViewController::startExport() {
    exportWaits_ = false;
    auto session = mExportSession_;
    if (!session) return;
    std::weak_ptr<EditVideoViewController> weak = me();
    std::weak_ptr<KtAssetExportSession> weakSession = session;
    session->exportAsynchronouslyWithCompletionHandler([weak, weakSession, output = exportOutput_] {
        auto s = weakSession.lock();
        if (auto page = weak.lock(); page && s) page->exportFinished(s, output);
        else if (s && (s->cancelled() || s->error()))
            files::remove(output);
    });
}

KtAssetExportSessionPtr EditVideoViewController::exportSessionFor(const media::AssetPtr& source, KtFilterPtr filter,
                                                                  std::optional<media::AudioMix> mix,
                                                                  const std::string& output) {
    auto session = KtAssetExportSession::initWithAsset(source);
    session->videoConfiguration()->filter = std::move(filter);
    session->videoConfiguration()->bitrate = videoBitrate();
    session->videoConfiguration()->maxFrameRate = 15;
    session->audioConfiguration()->preset = KtPresetHighestQuality;
    session->audioConfiguration()->audioMix = std::move(mix);
    const Bundle& bundle = Bundle::main();
    session->videoMetaData = std::vector<media::MetadataItem>{
        {media::MetadataKey::kLocation, QvLocationService::stringWithLatitude() + QvLocationService::stringWithLongitude()},
        {media::MetadataKey::kMake, bundle.displayName() + "_" + bundle.version() + "_" + QvUtil::machine() + "_" +
                                        Device::systemVersion() + "_isFromQuvela"}};
    session->outputUrl = output;
    session->outputFileType = media::FileType::QuickTimeMovie;
    return session;
}

uint64_t EditVideoViewController::videoBitrate() {
    const int64_t definition = QvConfigService::getVideoDefinition();
    if (definition >= 1) return uint64_t(definition);
    return QvConfigService::isSettingHightVideo() ? 1'024'000 : 800'000;
}

void EditVideoViewController::assetExportSessionDidProgress(KtAssetExportSession& session) {
    const double progress = session.progress.get();
    std::weak_ptr<EditVideoViewController> weak = me();
    dispatch::main().async([weak, progress] {
        auto page = weak.lock();
        if (!page) return;
        if (auto bar = page->progressView_.lock()) {
            const double width = bar->superview() ? bar->superview()->bounds().width() : 0;
            bar->setFrame({0, 0, progress * width, bar->frame().height()});
        }
    });
}

void EditVideoViewController::cancelSaveToCameraRoll() {
    if (!mExportSession_) return;
    if (!exportWaits_) return mExportSession_->cancelExport();  // its completion follows
    // Not started yet: nothing was read or written.
    exportWaits_ = false;
    auto session = mExportSession_;
    session->cancelExport();
    exportFinished(session, exportOutput_);
}

void EditVideoViewController::hideExportPanel() {
    if (auto b = finishBt_.lock()) b->setEnabled(true);
    if (auto panel = exportView_.lock()) {
        std::weak_ptr<View> weakPanel = panel;
        ViewAnimation::animate(0.3, [weakPanel] {
            if (auto p = weakPanel.lock()) p->setAlpha(0);
        }, [weakPanel](bool) {
            if (auto p = weakPanel.lock(); p && p->alpha() == 0) p->setHidden(true);
        });
    }
}

void EditVideoViewController::showExportError(const QvClipProblem& problem) {
    AlertView::make(problem.retryHelps ? kExportRetryTitle : kExportFailedTitle, problem.text, {}, "确定")->show();
}

QvClipProblem EditVideoViewController::exportProblemOf(const KtError& error) const {
    if (error.userInfo.is_object() && error.userInfo.value("song", false)) return {kSongUnusableText, false};
    const auto videos = videoAsset_ ? videoAsset_->tracksWithMediaType(MediaType::Video)
                                    : std::vector<media::AssetTrack>{};
    return QvClipCheck::problemOf(error, videos.empty() ? Size{} : videos.front().presentationSize());
}

void EditVideoViewController::exportFinished(const KtAssetExportSessionPtr& session, const std::string& output) {
    if (mExportSession_ == session) mExportSession_.reset();
    hideExportPanel();
    const KtError error = session->error();
    if (session->cancelled() || error) {
        files::remove(output);
        // The screen stays, paused: the thumbnails a tap on play stopped are made, and the
        // player of a clip above 1080p, let go for the export (whose decoder has closed by
        // now), opens again at its place (after them).
        makeThumbnailsLeft();
        if (largeClip_ && appeared_ && !playerWaitsForThumbnails_) openPlayerItem();
        if (!session->cancelled()) showExportError(exportProblemOf(error));
        return;
    }
    if (recordSession_) recordSession_->removeAllSegments(true);
    std::string uuid = videoUUID_;
    if (uuid.empty()) uuid = UserDefaults::standard().stringForKey(kEditVideoCurrentIdKey).value_or("");
    if (!uuid.empty()) {
        // Only this step's fields change: the row keeps what the camera wrote.
        auto db = QVDBUploadService::sharedInstance();
        auto task = db->getUploadTask(uuid);
        if (!task) {
            task = std::make_shared<QVPUploadTask>();
            task->videoUUID = uuid;
        }
        task->videoPath = output;
        task->videoEffect = effectName_;
        task->videoEffectDetailList = " ";
        db->insertOrReplaceTask(task);
    }
    auto cover = std::make_shared<EditVideoCoverViewController>();
    cover->initWithVideoUrl(output, thumbImageArray_);
    cover->setVideoUUID(uuid);
    // What the cover page shows until its own picture comes: the preview's last one (the
    // player's, unless it needs turning upright), or a thumbnail nearer in time to the
    // cover's.
    if (plainPreview_) {
        if (auto picture = player_->currentPicture(); picture && player_->pictureTransform().isIdentity())
            cover->setLastPicture(picture->image(Screen::scale()), player_->currentPictureTime());
    } else if (auto switcher = filterSwitcherView_.lock(); switcher && switcher->CIImage()) {
        cover->setLastPicture(switcher->CIImage()->image(Screen::scale()),
                              MediaTime::withSeconds(switcher->CIImageTime(), 600));
    }
    if (auto nav = navigationController()) nav->pushViewController(cover, true);
}

// ---- background music -----------------------------------------------------------------------

void EditVideoViewController::pickMusicFromSystem() {
    musicPicker_ = std::make_shared<sdk::MediaLibraryPicker>();
    musicPicker_->mediaTypes = sdk::MediaTypeMusic;
    musicPicker_->allowsPickingMultipleItems = false;
    musicPicker_->prompt =
        Bundle::main().localizedStringForKey("Choose song to add", "Localizable-Publish").value_or("");
    musicPicker_->delegate = me();
    musicPicker_->show();
}

void EditVideoViewController::mediaPickerDidCancel(sdk::MediaLibraryPicker& picker) { picker.dismiss(); }

void EditVideoViewController::mediaPicker(sdk::MediaLibraryPicker& picker, const std::vector<sdk::MediaItem>& items) {
    if (items.empty()) {
        picker.dismiss();
        return;
    }
    // The song's sound as it is stored, in a QuickTime movie named as one.
    auto asset = media::Asset::assetWithURL(items.front().assetURL);
    files::createFolder(QvUtil::musicFolderPath());
    const std::string path = QvUtil::musicFolderPath() + "/" + QvUtil::stringWithNewUUID() + ".mov";
    if (musicCopy_) musicCopy_->cancelExport();
    if (musicEncode_) musicEncode_->cancelExport();
    musicPick_ = items.front().hold;
    copySong(asset, path);
}

void EditVideoViewController::copySong(const media::AssetPtr& asset, const std::string& path) {
    auto copy = media::PassThroughExport::exportWithAsset(asset);
    copy->outputURL = path;
    copy->outputFileType = media::FileType::QuickTimeMovie;
    musicCopy_ = copy;
    std::weak_ptr<EditVideoViewController> weak = me();
    std::weak_ptr<media::PassThroughExport> weakCopy = copy;
    copy->exportAsynchronously([weak, weakCopy, asset, path] {
        auto page = weak.lock();
        auto c = weakCopy.lock();
        const auto status = c ? c->status() : media::PassThroughExport::Status::Failed;
        if (status == media::PassThroughExport::Status::Cancelled) return;
        if (!page || page->musicCopy_ != c) {
            files::remove(path);
            return;
        }
        page->musicCopy_.reset();
        if (status == media::PassThroughExport::Status::Completed) return page->songCopied(path, std::nullopt);
        // Sound a QuickTime movie does not hold as it is (FLAC, Opus): encoded into it.
        files::remove(path);
        page->encodeSong(asset, path);
    });
}

void EditVideoViewController::encodeSong(const media::AssetPtr& asset, const std::string& path) {
    auto encode = media::ExportSession::exportWithAsset(asset);
    encode->outputURL = path;
    encode->outputFileType = media::FileType::QuickTimeMovie;
    encode->videoEnabled = false;
    musicEncode_ = encode;
    std::weak_ptr<EditVideoViewController> weak = me();
    std::weak_ptr<media::ExportSession> weakEncode = encode;
    encode->exportAsynchronously([weak, weakEncode, path] {
        auto page = weak.lock();
        auto e = weakEncode.lock();
        if (e && e->isCancelled()) return;
        if (!page || !e || page->musicEncode_ != e) {
            files::remove(path);
            return;
        }
        page->musicEncode_.reset();
        if (e->status() == media::ExportSession::Status::Completed) return page->songCopied(path, std::nullopt);
        page->songCopied(path, e->error().description);
    });
}

void EditVideoViewController::songCopied(const std::string& path, const std::optional<std::string>& failure) {
    // The song is in the music folder now (or will not be): the picker's copy can go.
    musicPick_.reset();
    if (musicPicker_) musicPicker_->dismiss();
    if (failure) {
        files::remove(path);
        showExportError({kSongUnusableText, false});
        return;
    }
    onMainUpdateMusic(path);
}

void EditVideoViewController::onMainUpdateMusic(const std::string& path) {
    // A replaced song's file goes: only the chosen song is kept.
    if (musicUrl_ && *musicUrl_ != path) deleteMusicFile();
    musicUrl_ = path;
    initPlayerWithUrl(path);
}

void EditVideoViewController::initPlayerWithUrl(const std::string& path) {
    if (myBackMusicPlayer_) myBackMusicPlayer_->stop();
    myBackMusicPlayer_ = media::AudioPlayer::initWithContentsOfURL(path);
    if (!myBackMusicPlayer_) return;
    myBackMusicPlayer_->numberOfLoops = 0;
    myBackMusicPlayer_->setVolume(0.2f);
    myBackMusicPlayer_->delegate = me();
    myBackMusicPlayer_->prepareToPlay();
    // A song picked while the clip plays joins it where it stands.
    if (auto b = playBt_.lock(); b && b->tag() == kPauseTag) playMusic();
}

void EditVideoViewController::deleteMusicFile() {
    if (musicUrl_ && !musicUrl_->empty()) files::remove(*musicUrl_);
    musicUrl_.reset();
    myBackMusicPlayer_.reset();
}

void EditVideoViewController::playMusic() {
    if (!musicUrl_ || musicUrl_->empty() || !myBackMusicPlayer_ || myBackMusicPlayer_->isPlaying()) return;
    // The song plays where the mix puts it: at the video's time.
    const double t = player_ ? player_->currentTime().seconds() : 0;
    const double at = std::isfinite(t) ? t : 0;
    if (at >= myBackMusicPlayer_->duration()) return;
    myBackMusicPlayer_->setCurrentTime(at);
    myBackMusicPlayer_->play();
}

void EditVideoViewController::pauseMusic() {
    if (!musicUrl_ || musicUrl_->empty() || !myBackMusicPlayer_ || !myBackMusicPlayer_->isPlaying()) return;
    myBackMusicPlayer_->pause();
}

void EditVideoViewController::seekMusic(double seconds) {
    if (!musicUrl_ || musicUrl_->empty() || !myBackMusicPlayer_) return;
    const bool playing = myBackMusicPlayer_->isPlaying();
    if (seconds >= myBackMusicPlayer_->duration()) {
        // Past the song's end: silence until the video comes back into its range.
        if (playing) myBackMusicPlayer_->pause();
        myBackMusicPlayer_->setCurrentTime(myBackMusicPlayer_->duration());
        return;
    }
    myBackMusicPlayer_->setCurrentTime(std::max(0.0, seconds));
}

std::optional<EditVideoViewController::MixedSource> EditVideoViewController::mixedExportSource(KtError* error) const {
    auto fail = [error](const media::MediaError& e, const std::string& what,
                        bool song = false) -> std::optional<MixedSource> {
        if (error) {
            *error = e ? KtError::fromMedia(e) : KtError::make("EditVideoViewController", what);
            error->userInfo["song"] = song;
        }
        return std::nullopt;
    };
    if (!videoAsset_ || !musicUrl_) return fail({}, "no clip or song");
    media::MediaError e;
    auto composition = media::Composition::composition();
    auto videoTracks = videoAsset_->tracksWithMediaType(MediaType::Video);
    const TimeRange range{MediaTime::zero(), videoTracks.empty() ? MediaTime::zero() : videoTracks.front().timeRange.duration};
    auto video = composition->addMutableTrack(MediaType::Video);
    for (const auto& t : videoTracks)
        if (!video->insertTimeRange(range, t, videoAsset_, MediaTime::zero(), &e)) return fail(e, "the clip's picture");
    if (!videoTracks.empty()) video->setPreferredTransform(videoTracks.front().preferredTransform);

    MixedSource mixed;
    auto clipSound = videoAsset_->tracksWithMediaType(MediaType::Audio);
    if (!clipSound.empty()) {
        auto a = composition->addMutableTrack(MediaType::Audio);
        for (const auto& t : clipSound)
            if (!a->insertTimeRange(range, t, videoAsset_, MediaTime::zero(), &e)) return fail(e, "the clip's sound");
        mixed.audioMix.inputParameters.push_back({a->trackID(), 1.0f});
    }
    auto song = media::Asset::assetWithURL(*musicUrl_);
    if (song->load() != media::Asset::Status::Loaded) return fail(song->error(), "the song", true);
    auto songSound = song->tracksWithMediaType(MediaType::Audio);
    if (songSound.empty()) return fail({}, "the song has no sound", true);
    auto b = composition->addMutableTrack(MediaType::Audio);
    // A song shorter than the clip is placed as far as it goes.
    for (const auto& t : songSound)
        if (!b->insertTimeRange(range, t, song, MediaTime::zero(), &e)) return fail(e, "the song", true);
    mixed.audioMix.inputParameters.push_back({b->trackID(), 0.05f});
    mixed.composition = composition;
    return mixed;
}
