/*
 * Runs a camera and microphone capture session and feeds its samples into a record session. Both
 * data outputs deliver on one serial session queue, where captureOutput() sets up the tracks,
 * begins a segment and appends pictures and sound; pause() or the duration limit ends that segment
 * there. Changes to the capture session go through a nested begin and commit pair, and swaps of
 * the record session or orientation run on the session queue so that they fall between samples.
 * Delegate messages born of samples hop to the main queue, while those about inputs, flash and
 * finished segments are called directly.
 */
#include "capture/kit/KtRecorder.h"

#include <algorithm>
#include <cmath>

#include "capture/kit/KtRecorderTools.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"

using namespace kit;
using namespace kit::media;

namespace {

// The session queues of the application context's living recorders, so that
// isSessionQueue() can tell them.
struct SessionQueues {
    std::mutex mutex;
    // Weak pointers, so this list never keeps the queue of a destroyed recorder alive.
    std::vector<std::weak_ptr<dispatch::Queue>> queues;
};
SessionQueues& sessionQueues() { return AppContext::current().get<SessionQueues>(); }

KtError recorderError(const std::string& text) { return KtError::make(KtRecorderDomain, text); }

// Describes a picture from its own pixels, for samples whose format description carries no width.
FormatDescription pictureFormat(const PixelBuffer& picture) {
    FormatDescription f;
    f.mediaType = MediaType::Video;
    f.codec = "rawvideo";
    f.width = picture.width();
    f.height = picture.height();
    f.pixelFormat = picture.format();
    return f;
}

}  // namespace

// Construction takes two steps because init() calls shared_from_this(), which works only once a
// shared_ptr owns the object. A recorder made without init() would have no observers.
std::shared_ptr<KtRecorder> KtRecorder::recorder() {
    auto r = std::make_shared<KtRecorder>();
    r->init();
    return r;
}

// Registers the session queue for isSessionQueue(). Expired entries are dropped here, so the list
// shrinks again whenever a new recorder is made.
KtRecorder::KtRecorder()
    : previewLayer_(std::make_shared<PreviewView>()),
      videoConfiguration_(std::make_shared<KtVideoConfiguration>()),
      audioConfiguration_(std::make_shared<KtAudioConfiguration>()),
      photoConfiguration_(std::make_shared<KtPhotoConfiguration>()),
      sessionQueue_(dispatch::serial("KtRecorder.session")),
      context_(std::make_shared<KtContext>()) {
    previewLayer_->setVideoGravity(ContentMode::ScaleAspectFill);
    SessionQueues& living = sessionQueues();
    std::lock_guard lock(living.mutex);
    std::erase_if(living.queues, [](const auto& q) { return q.expired(); });
    living.queues.push_back(sessionQueue_);
}

// Hooks the recorder to application, device and configuration changes. Every callback holds only a
// weak pointer, because observations_ belongs to the recorder and a strong one would keep it alive
// for ever.
void KtRecorder::init() {
    std::weak_ptr<KtRecorder> weak = std::static_pointer_cast<KtRecorder>(shared_from_this());
    auto& center = NotificationCenter::defaultCenter();
    observations_.push_back(center.addObserverForName(
        UIApplicationDidEnterBackgroundNotification, nullptr, [weak](const Notification&) {
            if (auto self = weak.lock()) {
                // Must be read before pause(), which clears the recording flag at once. With the
                // order reversed the recorder would never resume by itself.
                self->shouldAutoresume_ = self->isRecording();
                self->pause();
            }
        }));
    observations_.push_back(center.addObserverForName(
        UIApplicationDidBecomeActiveNotification, nullptr, [weak](const Notification&) {
            if (auto self = weak.lock()) {
                self->reconfigureVideoInput(self->videoConfiguration_->enabled, self->audioConfiguration_->enabled);
                // The flag is lowered before recording starts again, so one trip to the background
                // gives at most one automatic resume.
                if (self->shouldAutoresume_) {
                    self->shouldAutoresume_ = false;
                    self->record();
                }
            }
        }));
    observations_.push_back(center.addObserverForName(
        AVAudioSessionInterruptionNotification, nullptr, [weak](const Notification& n) {
            auto self = weak.lock();
            if (!self) return;
            const Json& info = n.userInfo();
            // Acts only when the option is exactly 1. A missing key reads as 0 and leaves the
            // audio input as it is.
            if (info.is_object() && info.value(AVAudioSessionInterruptionOptionKey, 0) == 1)
                self->reconfigureVideoInput(false, self->audioConfiguration_->enabled);
        }));
    observations_.push_back(center.addObserverForName(
        UIDeviceOrientationDidChangeNotification, nullptr, [weak](const Notification&) {
            auto self = weak.lock();
            // Waits on the session queue, because the update may deinitialize the record session
            // that captureOutput() uses there.
            if (self && self->autoSetVideoOrientation)
                self->sessionQueue_->sync([&] { self->updateVideoOrientation(); });
        }));
    // Selects position 1 as the starting camera. No capture session exists yet, so no input is
    // opened here; prepare() does that later.
    setDevice(1);
    // Switching video off also comes through here: videoDevice() then returns null, which
    // configureInput() takes as an order to remove the input. The audio observer below works the
    // same way.
    observations_.push_back(videoConfiguration_->enabled.observe([weak](const bool&) {
        dispatch::runOnMain(
            [weak] {
                if (auto self = weak.lock()) self->reconfigureVideoInput(true, false);
            },
            true);
    }));
    observations_.push_back(audioConfiguration_->enabled.observe([weak](const bool&) {
        dispatch::runOnMain(
            [weak] {
                if (auto self = weak.lock()) self->reconfigureVideoInput(false, true);
            },
            true);
    }));
    observations_.push_back(photoConfiguration_->options.observe([weak](const auto&) {
        // The still output takes its settings when it captures; nothing to hand over.
        (void)weak;
    }));
}

// Observers go first, so that no notification is taken up while the session is being dismantled.
// The preview lets go of the session last.
KtRecorder::~KtRecorder() {
    observations_.clear();
    deviceObservations_.clear();
    if (captureSession_) {
        captureSession_->stopRunning();
        for (const auto& in : captureSession_->inputs()) captureSession_->removeInput(in);
        for (const auto& out : captureSession_->outputs()) captureSession_->removeOutput(out);
        previewLayer_->setSession(nullptr);
    }
}

// True on the session queue of any living recorder in the current application context, not of one
// particular recorder. A queue whose recorder is gone fails to lock and is passed over.
bool KtRecorder::isSessionQueue() {
    SessionQueues& living = sessionQueues();
    std::lock_guard lock(living.mutex);
    for (const auto& w : living.queues)
        if (auto q = w.lock(); q && q->isCurrent()) return true;
    return false;
}

// ---- the capture session -------------------------------------------------------------------

void KtRecorder::beginConfiguration() {
    if (!captureSession_) return;
    // Only the outermost call reaches the capture session. In prepare() the depth goes 0 to 1,
    // reconfigureSession() takes it to 2 and back to 1, reconfigureVideoInput() does the same, and
    // the last commit brings it to 0, so the whole setup is applied as one change.
    if (configurationDepth_++ == 0) captureSession_->beginConfiguration();
}

void KtRecorder::commitConfiguration() {
    if (!captureSession_) return;
    // Each commit must pair with one begin made while the same session was open; an early return
    // between the two would leave the session's changes uncommitted.
    if (--configurationDepth_ == 0) captureSession_->commitConfiguration();
}

// Opens the session, adds outputs and inputs in one configuration and starts listening for its
// errors. The result and the error cover the preset and the outputs only; a camera or microphone
// that fails to open is reported to the delegate by reconfigureVideoInput(). Throws if a session
// is already open, so unprepare() has to come first.
bool KtRecorder::prepare(KtError* error) {
    if (captureSession_) throw KtException(KtCameraException, "The session is already opened");
    captureSession_ = CaptureSession::make();
    // A new session has seen no begin call, so the depth starts from zero whatever the last
    // session left behind.
    configurationDepth_ = 0;
    runtimeRestarts_ = 0;
    beginConfiguration();
    bool ok = reconfigureSession();
    if (!ok && error) *error = error_;
    // The preview is attached even when an output was refused, so a partly working session can
    // still show pictures.
    previewLayer_->setSession(captureSession_);
    reconfigureVideoInput(true, true);
    commitConfiguration();
    std::weak_ptr<KtRecorder> weak = std::static_pointer_cast<KtRecorder>(shared_from_this());
    observations_.push_back(NotificationCenter::defaultCenter().addObserverForName(
        kCaptureSessionRuntimeErrorNotification, captureSession_, [weak](const Notification& n) {
            auto self = weak.lock();
            if (!self) return;
            const Json& info = n.userInfo();
            std::string text = info.is_object() ? info.value("error", std::string("capture failed")) : "";
            self->runtimeError(KtError::make(KtRecorderDomain, text));
        }));
    // A microphone that does not open: the recorder goes on with pictures alone (no
    // segment waits for sound any more) and tells its delegate once.
    observations_.push_back(NotificationCenter::defaultCenter().addObserverForName(
        kCaptureSessionSoundUnavailableNotification, captureSession_, [weak](const Notification& n) {
            auto self = weak.lock();
            // The notification may arrive after unprepare(), when there is no input left to take
            // out.
            if (!self || !self->captureSession_) return;
            const Json& info = n.userInfo();
            std::string text = info.is_object() ? info.value("error", std::string("no sound input")) : "";
            self->audioUnavailable(KtError::make(KtRecorderDomain, text));
        }));
    return ok;
}

// Passing a null device removes the input and clears audioInputAdded_, which turns
// audioEnabledAndReady() false. A second notice finds no audio input and returns at the top, which
// is how the delegate hears of it only once.
void KtRecorder::audioUnavailable(const KtError& error) {
    if (!currentAudioDeviceInput()) return;
    beginConfiguration();
    configureInput(nullptr, MediaType::Audio);
    commitConfiguration();
    if (auto d = delegateNow()) d->recorderDidReconfigureAudioInput(*this, error);
}

// Restarts a failed session after a growing pause, and reports the error only when the allowed
// restarts are used up. The count then returns to zero, so a later failure gets a full set of
// attempts again. An appended picture, a new camera or a new session also clears it.
void KtRecorder::runtimeError(const KtError& error) {
    if (runtimeRestarts_ >= kMaxRuntimeRestarts) {
        runtimeRestarts_ = 0;
        if (auto d = delegateNow()) d->recorderDidFailWithError(*this, error);
        return;
    }
    // Doubles with each attempt: a count of 0 waits 0.5 seconds, 1 waits 1 second and 2 waits 2
    // seconds. The count is raised only after this line, so the first wait is the shortest.
    double pause = 0.5 * double(1 << runtimeRestarts_);
    ++runtimeRestarts_;
    std::weak_ptr<KtRecorder> weak = std::static_pointer_cast<KtRecorder>(shared_from_this());
    dispatch::after(pause, [weak] {
        // The session may be closed during the pause. Without the test for it, startRunning()
        // would open a new one that nobody asked for.
        if (auto self = weak.lock(); self && self->captureSession_) self->startRunning();
    });
}

// Prepares on demand. A false result means that the preset or an output was refused, yet the
// session is started all the same with whatever could be added.
bool KtRecorder::startRunning() {
    bool ok = true;
    if (!isPrepared()) ok = prepare(nullptr);
    if (!captureSession_->isRunning()) captureSession_->startRunning();
    return ok;
}

void KtRecorder::stopRunning() {
    if (captureSession_) captureSession_->stopRunning();
}

// Closes the session but keeps the output objects, which reconfigureSession() adds to the next
// session. Does no harm when nothing is open.
void KtRecorder::unprepare() {
    if (captureSession_) {
        captureSession_->stopRunning();
        for (const auto& in : captureSession_->inputs()) captureSession_->removeInput(in);
        deviceObservations_.clear();
        for (const auto& out : captureSession_->outputs()) captureSession_->removeOutput(out);
        previewLayer_->setSession(nullptr);
        captureSession_.reset();
        // The ready tests read these flags, so they must drop together with the session they
        // describe.
        videoInputAdded_ = audioInputAdded_ = false;
        videoOutputAdded_ = audioOutputAdded_ = false;
    }
    // With no session left, this call only clears the stored error.
    reconfigureSession();
}

// Brings preset and outputs in line with the configurations and can be called again at any time,
// since outputs already in the session are recognised and left alone. A refusal does not stop the
// rest: the other outputs are still tried, and the first failure becomes error_ and the false
// result.
bool KtRecorder::reconfigureSession() {
    if (!captureSession_) {
        error_ = {};
        return true;
    }
    KtError first;
    auto keep = [&](const char* text) {
        // Later failures are dropped, so the caller sees the earliest one.
        if (!first) first = recorderError(text);
    };
    beginConfiguration();
    if (captureSession_->sessionPreset() != KtcaptureSessionPreset_) {
        if (captureSession_->canSetSessionPreset(KtcaptureSessionPreset_))
            captureSession_->setSessionPreset(KtcaptureSessionPreset_);
        else
            keep("Cannot set session preset");
    }
    std::weak_ptr<KtRecorder> weak = std::static_pointer_cast<KtRecorder>(shared_from_this());
    auto outputs = captureSession_->outputs();
    auto inSession = [&](const CaptureOutputPtr& o) { return std::find(outputs.begin(), outputs.end(), o) != outputs.end(); };

    // Worked out afresh on each pass. It stays false when video is disabled or the output is
    // refused, and audio then no longer waits for pictures.
    videoOutputAdded_ = false;
    if (videoConfiguration_->enabled) {
        if (!videoOutput_) {
            // Made once and reused across sessions. Its callback holds the recorder weakly, since
            // the recorder owns the output and a strong pointer would close a cycle.
            videoOutput_ = CaptureVideoDataOutput::make();
            // A few late pictures wait; more are dropped rather than queued without bound.
            videoOutput_->alwaysDiscardsLateVideoFrames = false;
            videoOutput_->setSampleBufferDelegate(
                [weak](const SampleBufferPtr& s, const CaptureConnection& c) {
                    if (auto self = weak.lock()) self->captureOutput(MediaType::Video, s, c);
                },
                sessionQueue_);
        }
        if (inSession(videoOutput_)) {
            videoOutputAdded_ = true;
        } else if (captureSession_->canAddOutput(videoOutput_)) {
            captureSession_->addOutput(videoOutput_);
            videoOutputAdded_ = true;
        } else {
            keep("Cannot add videoOutput inside the session");
        }
    }
    audioOutputAdded_ = false;
    if (audioConfiguration_->enabled) {
        if (!audioOutput_) {
            audioOutput_ = CaptureAudioDataOutput::make();
            // Shares the session queue with the video output, so captureOutput() never runs for
            // sound and picture at the same time.
            audioOutput_->setSampleBufferDelegate(
                [weak](const SampleBufferPtr& s, const CaptureConnection& c) {
                    if (auto self = weak.lock()) self->captureOutput(MediaType::Audio, s, c);
                },
                sessionQueue_);
        }
        if (inSession(audioOutput_)) {
            audioOutputAdded_ = true;
        } else if (captureSession_->canAddOutput(audioOutput_)) {
            captureSession_->addOutput(audioOutput_);
            audioOutputAdded_ = true;
        } else {
            keep("Cannot add audioOutput inside the sesssion");
        }
    }
    if (photoConfiguration_->enabled) {
        if (!photoOutput_) photoOutput_ = CaptureStillImageOutput::make();
        if (!inSession(photoOutput_)) {
            if (captureSession_->canAddOutput(photoOutput_))
                captureSession_->addOutput(photoOutput_);
            else
                keep("Cannot add photoOutput inside the session");
        }
    }
    commitConfiguration();
    error_ = first;
    return !first;
}

// Before a session exists the preset is just remembered for prepare(). With one open, the value is
// read back afterwards, so a refused preset is replaced by the one really in force.
void KtRecorder::setCaptureSessionPreset(const std::string& preset) {
    KtcaptureSessionPreset_ = preset;
    if (captureSession_) {
        reconfigureSession();
        KtcaptureSessionPreset_ = captureSession_->sessionPreset();
    }
}

// Needs the output, the input and a configuration that does not ignore samples. captureOutput()
// uses this and its audio twin to decide whether one track has to wait for the other.
bool KtRecorder::videoEnabledAndReady() const {
    return videoOutputAdded_ && videoInputAdded_ && !videoConfiguration_->shouldIgnore;
}

bool KtRecorder::audioEnabledAndReady() const {
    return audioOutputAdded_ && audioInputAdded_ && !audioConfiguration_->shouldIgnore;
}

// ---- devices ----------------------------------------------------------------------------------

CaptureDevicePtr KtRecorder::videoDevice() const {
    // Null stands for "no camera wanted" and makes configureInput() remove the present one.
    if (!videoConfiguration_->enabled) return nullptr;
    return KtRecorderTools::videoDeviceForPosition(CaptureDevicePosition(device.get()));
}

CaptureDevicePtr KtRecorder::audioDevice() const {
    if (!audioConfiguration_->enabled) return nullptr;
    return CaptureDevice::defaultDevice(MediaType::Audio);
}

// Returns the first input whose device has the given type, or null when no session is open.
CaptureDeviceInputPtr KtRecorder::currentDeviceInputForMediaType(MediaType type) const {
    if (!captureSession_) return nullptr;
    for (const auto& in : captureSession_->inputs())
        if (in->device() && in->device()->mediaType() == type) return in;
    return nullptr;
}

CaptureDeviceInputPtr KtRecorder::currentVideoDeviceInput() const {
    return currentDeviceInputForMediaType(MediaType::Video);
}

CaptureDeviceInputPtr KtRecorder::currentAudioDeviceInput() const {
    return currentDeviceInputForMediaType(MediaType::Audio);
}

CaptureConnectionPtr KtRecorder::videoConnection() const {
    // Null until reconfigureSession() has made the video output, so callers have to test it.
    return videoOutput_ ? videoOutput_->connectionWithMediaType(MediaType::Video) : nullptr;
}

// The position is stored before the zoom is reset, because setVideoZoomFactor() looks the camera
// up by position and would otherwise reset the old one.
void KtRecorder::setDevice(int64_t position) {
    device = position;
    runtimeRestarts_ = 0;  // another camera has restarts of its own
    if (resetZoomOnChangeDevice) setVideoZoomFactor(1.0);
    if (isPrepared()) reconfigureVideoInput(videoConfiguration_->enabled, false);
}

// Position 1 becomes 2, and any other value becomes 1.
void KtRecorder::switchCaptureDevices() { setDevice(device.get() == 1 ? 2 : 1); }

// Replaces the input of one media type; a null device just removes it. Needs an open session, and
// callers wrap it in a begin and commit pair. Returns an empty error on success, including when
// the wanted device is already in use.
KtError KtRecorder::configureInput(const CaptureDevicePtr& d, MediaType type) {
    auto current = currentDeviceInputForMediaType(type);
    if (current && current->device() == d) return {};
    if (type == MediaType::Video) {
        // These settings are a bonus: if the lock is refused they are skipped and the camera is
        // still used.
        if (d && d->lockForConfiguration()) {
            if (d->isSmoothAutoFocusSupported()) d->smoothAutoFocusEnabled = true;
            d->subjectAreaChangeMonitoringEnabled = true;
            if (d->isLowLightBoostSupported()) d->automaticallyEnablesLowLightBoostWhenAvailable = true;
            d->unlockForConfiguration();
        }
        // Lowered before the new input is tried, so any failure below leaves the track counted as
        // not ready and the other track does not wait for it.
        videoInputAdded_ = false;
    } else {
        audioInputAdded_ = false;
    }
    CaptureDeviceInputPtr input;
    if (d) {
        MediaError e;
        // Opened before the old input is removed, so a device that cannot be opened leaves the
        // session's inputs untouched.
        input = CaptureDeviceInput::deviceInputWithDevice(d, &e);
        if (!input) return KtError::fromMedia(e);
    }
    // The old input leaves before canAddInput() is asked, so the session judges the new one
    // without it. Its focus and exposure observers go too, as they belong to the old camera.
    if (current) {
        captureSession_->removeInput(current);
        if (type == MediaType::Video) deviceObservations_.clear();
    }
    if (!input) return {};
    if (!captureSession_->canAddInput(input)) return recorderError("Failed to add input to capture session");
    captureSession_->addInput(input);
    if (type == MediaType::Video) {
        videoInputAdded_ = true;
        observeDevice(d);
    } else {
        audioInputAdded_ = true;
    }
    return {};
}

// Handles audio as well as video, each only if its argument is true. Does nothing without a
// session. The delegate is told after the commit, on the calling thread, and gets an error for
// each requested type, empty if all went well.
void KtRecorder::reconfigureVideoInput(bool video, bool audio) {
    if (!captureSession_) return;
    KtError videoError, audioError;
    beginConfiguration();
    if (video) {
        videoError = configureInput(videoDevice(), MediaType::Video);
        {
            // Whether to mirror depends on the chosen camera, so the cached answer is thrown away.
            // The lock is needed because mirrorFilter() reads the cache while pictures arrive.
            std::lock_guard lock(mutex_);
            mirrorCached_ = false;
            mirrorFilter_.reset();
        }
        // An added input may bring a new connection, which has to be given the orientation again.
        sessionQueue_->sync([&] { updateVideoOrientation(); });
    }
    if (audio) audioError = configureInput(audioDevice(), MediaType::Audio);
    commitConfiguration();
    if (auto d = delegateNow()) {
        if (audio) d->recorderDidReconfigureAudioInput(*this, audioError);
        if (video) d->recorderDidReconfigureVideoInput(*this, videoError);
    }
}

// ---- orientation and preview ------------------------------------------------------------------

int64_t KtRecorder::actualVideoOrientation() const {
    if (autoSetVideoOrientation) {
        int o = Device::orientation();
        // Only 1 to 4 are taken from the device. Any other reading, such as 0 or 5, falls back to
        // the orientation set by hand.
        if (o >= 1 && o <= 4) return o;
    }
    return videoOrientation_;
}

// Must run on the session queue, where samples use the record session. A session whose current
// segment already holds sound or pictures is left as it is; only one with neither is
// deinitialized, before the connections turn.
void KtRecorder::updateVideoOrientation() {
    if (auto s = session(); s && !s->currentSegmentHasAudio() && !s->currentSegmentHasVideo()) s->deinitialize();
    auto o = VideoOrientation(actualVideoOrientation());
    if (auto c = videoConnection()) c->videoOrientation = o;
    if (auto c = previewLayer_->connection()) c->videoOrientation = o;
    if (photoOutput_)
        if (auto c = photoOutput_->connectionWithMediaType(MediaType::Video)) c->videoOrientation = o;
}

void KtRecorder::setVideoOrientation(int64_t orientation) {
    videoOrientation_ = orientation;
    sessionQueue_->sync([&] { updateVideoOrientation(); });
}

// Index 0 puts the preview behind the view's other subviews. A null view just takes the preview
// off its old parent.
void KtRecorder::setPreviewView(const std::shared_ptr<View>& view) {
    previewLayer_->removeFromSuperview();
    previewView_ = view;
    if (view) {
        view->insertSubview(previewLayer_, 0);
        previewViewFrameChanged();
    }
}

void KtRecorder::previewViewFrameChanged() {
    if (auto v = previewView_.lock()) {
        // The transform is reset first, because a frame set on a transformed view does not give
        // the expected bounds.
        previewLayer_->setTransform(AffineTransform::identity());
        previewLayer_->setFrame(v->bounds());
    }
}

Point KtRecorder::convertToPointOfInterestFromViewCoordinates(Point viewPoint) const {
    return previewLayer_->captureDevicePointOfInterestForPoint(viewPoint);
}

Point KtRecorder::convertPointOfInterestToViewCoordinates(Point pointOfInterest) const {
    return previewLayer_->pointForCaptureDevicePointOfInterest(pointOfInterest);
}

// ---- recording -----------------------------------------------------------------------------------

std::shared_ptr<KtRecordSession> KtRecorder::session() const {
    // Hands out a shared pointer, so the caller's session stays alive even if setSession()
    // replaces it meanwhile.
    std::lock_guard lock(mutex_);
    return session_;
}

// Runs on the session queue, so no sample is half handled during the swap. Setting the same
// session again changes nothing. The old session is detached before the new one is attached, and
// both calls are made with mutex_ released.
void KtRecorder::setSession(const std::shared_ptr<KtRecordSession>& session) {
    sessionQueue_->sync([&] {
        std::shared_ptr<KtRecordSession> old;
        {
            std::lock_guard lock(mutex_);
            if (session_ == session) return;
            old = session_;
            session_ = session;
        }
        if (old) old->setRecorder(nullptr);
        if (session) session->setRecorder(std::static_pointer_cast<KtRecorder>(shared_from_this()));
    });
}

void KtRecorder::record() {
    // Waiting in line on the serial queue matters: the work of an earlier pause() runs first, so
    // the old segment starts to end before the flag rises again.
    sessionQueue_->sync([&] { isRecording_ = true; });
}

// Delivers a delegate message on the main queue. It is dropped if the recorder or its delegate is
// gone by then. The recorder is held while the message runs, which is why callers can capture a
// bare this in it.
void KtRecorder::onMain(std::function<void(KtRecorderDelegate&)> message) {
    std::weak_ptr<KtRecorder> weak = std::static_pointer_cast<KtRecorder>(shared_from_this());
    dispatch::main().async([weak, message = std::move(message)] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegateNow()) message(*d);
    });
}

// The flag falls at once, so samples still waiting in the queue are not appended; ending the
// segment is then done on the session queue. The completion is called in either case: after the
// segment has ended, or through the main queue when there was none to end.
void KtRecorder::pause(std::function<void()> completion) {
    isRecording_ = false;
    auto self = std::static_pointer_cast<KtRecorder>(shared_from_this());
    auto work = [self, completion] {
        auto s = self->session();
        if (s && s->recordSegmentReady()) {
            std::optional<nlohmann::json> info;
            // Asked for before the segment ends, because the info is handed over with the end
            // call. Without a delegate it stays empty.
            if (auto d = self->delegateNow()) info = d->createSegmentInfoForRecorder(*self);
            std::weak_ptr<KtRecorder> weak = self;
            s->endSegmentWithInfo(info, [weak, s, completion](const KtRecordSessionSegmentPtr& segment,
                                                              const KtError& error) {
                // The recorder may be gone when the segment is finished. The delegate is then
                // skipped, but the completion still runs.
                auto me = weak.lock();
                if (me)
                    if (auto d = me->delegateNow()) d->recorderDidCompleteSegment(*me, segment, *s, error);
                if (completion) completion();
            });
            return;
        }
        if (completion) dispatch::main().async(completion);
    };
    // Already on the queue, the work runs in place, so the segment end is requested before pause()
    // returns.
    if (sessionQueue_->isCurrent())
        work();
    else
        sessionQueue_->async(work);
}

bool KtRecorder::keepMirroringOnWrite() const {
    std::lock_guard lock(mutex_);
    return keepMirroringOnWrite_;
}

void KtRecorder::setKeepMirroringOnWrite(bool on) {
    sessionQueue_->sync([&] {
        std::lock_guard lock(mutex_);
        keepMirroringOnWrite_ = on;
        // Dropping the cached answer makes the next picture decide anew, so the setting takes
        // effect in the middle of a recording.
        mirrorCached_ = false;
        mirrorFilter_.reset();
    });
}

// Asks the current camera rather than the connection, and assumes 1/30 second when there is no
// camera input.
MediaTime KtRecorder::frameDurationFromConnection(const CaptureConnection&) const {
    auto in = currentVideoDeviceInput();
    if (in && in->device()) return in->device()->activeVideoMinFrameDuration();
    return MediaTime::make(1, 30);
}

// Called for each sample that may start a segment, and returns at once if one has begun. The
// message holds the session by shared pointer, since it runs later on the main queue, and it
// carries the error, if any, of beginSegment().
void KtRecorder::beginRecordSegmentIfNeeded(KtRecordSession& s) {
    if (s.recordSegmentBegan()) return;
    KtError error;
    s.beginSegment(&error);
    auto session = std::static_pointer_cast<KtRecordSession>(s.shared_from_this());
    onMain([this, session, error](KtRecorderDelegate& d) { d.recorderDidBeginSegmentInSession(*this, *session, error); });
}

// Takes each sample on the session queue. A track is initialized by its first sample, and a
// segment begins only when the other track is initialized, has failed or is not ready. With both
// ready and sound first: sample one initializes audio and is dropped, the first picture
// initializes video, begins the segment and is appended if recording, and the next sound finds a
// segment with a picture and is appended too.
void KtRecorder::captureOutput(MediaType output, const SampleBufferPtr& sample, const CaptureConnection& connection) {
    if (output == MediaType::Video ? videoConfiguration_->shouldIgnore : audioConfiguration_->shouldIgnore) return;
    // In lazy mode nothing is set up until recording starts. Otherwise the tracks and the segment
    // are made ready beforehand, and only the appending waits for record().
    if (initializeSessionLazily && !isRecording()) return;
    auto s = session();
    if (!s) return;
    // Asked again because pause() can lower the flag from another thread without waiting for this
    // queue.
    if (initializeSessionLazily && !isRecording()) return;
    if (output == MediaType::Audio) {
        if (s->audioInitializationFailed()) return;
        if (!s->audioInitialized()) {
            KtError error;
            s->initializeAudio(audioConfiguration_->createAssetWriterOptionsUsingSampleBuffer(sample.get()),
                               sample->formatDescription(), &error);
            onMain([this, s, error](KtRecorderDelegate& d) { d.recorderDidInitializeAudioInSession(*this, *s, error); });
        }
        if (!videoEnabledAndReady() || s->videoInitialized() || s->videoInitializationFailed()) {
            beginRecordSegmentIfNeeded(*s);
            // While pictures are expected, sound waits until the segment has one, so a segment
            // does not open with sound alone.
            if (isRecording() && s->recordSegmentReady() && (!videoEnabledAndReady() || s->currentSegmentHasVideo())) {
                std::weak_ptr<KtRecorder> weak = std::static_pointer_cast<KtRecorder>(shared_from_this());
                s->appendAudioSampleBuffer(sample, [weak, s](bool ok) {
                    auto self = weak.lock();
                    if (!self) return;
                    if (ok) {
                        self->onMain([self, s](KtRecorderDelegate& d) {
                            d.recorderDidAppendAudioSampleBufferInSession(*self, *s);
                        });
                        self->checkRecordSessionDuration(*s);
                    } else {
                        self->onMain([self, s](KtRecorderDelegate& d) {
                            d.recorderDidSkipAudioSampleBufferInSession(*self, *s);
                        });
                    }
                });
            }
        }
        return;
    }
    if (s->videoInitializationFailed()) return;
    if (!s->videoInitialized()) {
        KtError error;
        // The sample's own format is preferred; when it gives no width, the size and pixel format
        // are read from the picture.
        s->initializeVideo(videoConfiguration_->createAssetWriterOptionsUsingSampleBuffer(*sample),
                           sample->formatDescription().width > 0
                               ? sample->formatDescription()
                               : pictureFormat(*sample->imageBuffer()),
                           &error);
        onMain([this, s, error](KtRecorderDelegate& d) { d.recorderDidInitializeVideoInSession(*this, *s, error); });
    }
    // Mirrors the audio branch: pictures wait for sound to be initialized, unless audio is not
    // ready or its setup has failed.
    if (!audioEnabledAndReady() || s->audioInitialized() || s->audioInitializationFailed()) {
        beginRecordSegmentIfNeeded(*s);
        if (isRecording() && s->recordSegmentReady()) {
            MediaTime d = frameDurationFromConnection(connection);
            appendVideoSampleBuffer(sample, *s, d, [this, s](bool ok) {
                auto self = std::static_pointer_cast<KtRecorder>(shared_from_this());
                if (ok) {
                    // A written picture shows that the camera works again, so the next failure
                    // starts from the shortest pause.
                    runtimeRestarts_ = 0;
                    onMain([self, s](KtRecorderDelegate& d) { d.recorderDidAppendVideoSampleBufferInSession(*self, *s); });
                    checkRecordSessionDuration(*s);
                } else {
                    onMain([self, s](KtRecorderDelegate& d) { d.recorderDidSkipVideoSampleBufferInSession(*self, *s); });
                }
            });
        }
    }
}

// Gives the flip for pictures of this size, or null if none is wanted. Null is a cached answer
// too, which is why mirrorCached_ exists beside the pointer. A new size rebuilds the filter,
// because the shift depends on the width.
KtFilterPtr KtRecorder::mirrorFilter(int width, int height) {
    std::lock_guard lock(mutex_);
    if (!mirrorCached_ || width != mirrorWidth_ || height != mirrorHeight_) {
        mirrorFilter_.reset();
        // Maps x to width - x and leaves y alone. At a width of 640, x = 100 lands on 540 and x =
        // 640 on 0; without the shift the picture would fall on negative x.
        if (keepMirroringOnWrite_ && device.get() == 2)
            mirrorFilter_ = KtFilter::filterWithAffineTransform(AffineTransform{-1, 0, 0, 1, double(width), 0});
        mirrorWidth_ = width;
        mirrorHeight_ = height;
        mirrorCached_ = true;
    }
    return mirrorFilter_;
}

// Writes the picture untouched if there is neither mirror nor filter, and otherwise renders it
// into a buffer from the session. A picture that cannot be processed is reported with
// completion(false), which the caller passes on as a skipped sample.
void KtRecorder::appendVideoSampleBuffer(const SampleBufferPtr& sample, KtRecordSession& s, const MediaTime& duration,
                                         const std::function<void(bool)>& completion) {
    const PixelBufferPtr& picture = sample->imageBuffer();
    if (!picture) {
        completion(false);
        return;
    }
    int w = picture->width(), h = picture->height();
    MediaTime t = sample->presentationTimeStamp();
    KtFilterPtr mirror = mirrorFilter(w, h);
    KtFilterPtr filter = videoConfiguration_->filter;
    // Clears only the local pointer; the configuration keeps its empty filter. It spares the
    // picture a pointless conversion and rendering.
    if (filter && filter->isEmpty()) filter.reset();
    if (!mirror && !filter) {
        s.appendVideoPixelBuffer(picture, t, duration, completion);
        return;
    }
    PixelBufferPtr out = s.createPixelBuffer();
    // The conversion below reads plane 0 as BGRA, so any other pixel format is skipped here.
    if (!out || picture->format() != PixelFormat::BGRA) {
        completion(false);
        return;
    }
    KtImage image =
        std::make_shared<const filters::RgbaImage>(filters::RgbaImage::fromBGRA(picture->data(0), w, h, picture->bytesPerRow(0)));
    double seconds = t.seconds();
    // The flip comes first, so the configured filter works on the picture as it will be written,
    // and text or other one-sided effects are not reversed.
    if (mirror) image = mirror->imageByProcessingImage(image, seconds);
    if (filter && image) image = filter->imageByProcessingImage(image, seconds);
    if (!image) {
        completion(false);
        return;
    }
    context_->CIContext()->renderBGRA(*image, filters::Region{0, 0, w, h}, out->data(0), out->bytesPerRow(0));
    s.appendVideoPixelBuffer(out, t, duration, completion);
}

void KtRecorder::checkRecordSessionDuration(KtRecordSession& s) {
    if (!maxRecordDuration.isValid() || !isRecording()) return;
    if (s.duration() < maxRecordDuration) return;
    // Lowered before the end is queued, so samples handled in between are not appended and do not
    // ask for a second end. Queuing it lets the current append callback finish first.
    isRecording_ = false;
    auto self = std::static_pointer_cast<KtRecorder>(shared_from_this());
    sessionQueue_->async([self] { self->endSegmentForLimit(); });
}

// Ends the segment as pause() does, but then also tells the delegate that the whole session is
// complete. The segment message comes first.
void KtRecorder::endSegmentForLimit() {
    auto s = session();
    if (!s) return;
    std::optional<nlohmann::json> info;
    if (auto d = delegateNow()) info = d->createSegmentInfoForRecorder(*this);
    std::weak_ptr<KtRecorder> weak = std::static_pointer_cast<KtRecorder>(shared_from_this());
    s->endSegmentWithInfo(info, [weak, s](const KtRecordSessionSegmentPtr& segment, const KtError& error) {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegateNow()) {
            d->recorderDidCompleteSegment(*self, segment, *s, error);
            d->recorderDidCompleteSession(*self, *s);
        }
    });
}

// ---- camera controls ---------------------------------------------------------------------------------

void KtRecorder::observeDevice(const CaptureDevicePtr& camera) {
    // Only one camera is watched at a time, so the old observers are dropped first. The callbacks
    // hold the camera weakly, because it owns the observed values and would otherwise keep itself
    // alive.
    deviceObservations_.clear();
    if (!camera) return;
    std::weak_ptr<KtRecorder> weak = std::static_pointer_cast<KtRecorder>(shared_from_this());
    std::weak_ptr<CaptureDevice> weakCamera = camera;
    deviceObservations_.push_back(camera->adjustingFocus.observe([weak, weakCamera](const bool& on) {
        auto self = weak.lock();
        if (!self) return;
        self->isAdjustingFocus = on;
        auto d = self->delegateNow();
        if (on) {
            if (d) d->recorderDidStartFocus(*self);
            return;
        }
        if (d) d->recorderDidEndFocus(*self);
        // The exchange reads and clears the request in one step, so one focusCenter() leads to one
        // return to continuous focus, at the point just focused.
        if (self->switchBackToContinuous_.exchange(false))
            if (auto cam = weakCamera.lock()) self->continuousFocusAtPoint(cam->focusPointOfInterest());
    }));
    deviceObservations_.push_back(camera->adjustingExposure.observe([weak](const bool& on) {
        auto self = weak.lock();
        if (!self) return;
        self->isAdjustingExposure = on;
        if (auto d = self->delegateNow()) {
            if (on)
                d->recorderDidStartAdjustingExposure(*self);
            else
                d->recorderDidEndAdjustingExposure(*self);
        }
    }));
}

// Applies one point to focus and exposure, with mode 2 for continuous and 1 for a single run; the
// same number also picks the white balance mode. Each step is tried only if the camera supports
// it, and nothing happens without a camera or its lock.
void KtRecorder::pointOfInterest(Point point, bool continuous) {
    auto in = currentVideoDeviceInput();
    CaptureDevicePtr d = in ? in->device() : nullptr;
    if (!d || !d->lockForConfiguration()) return;
    int m = continuous ? 2 : 1;
    bool focusSet = false, exposureSet = false;
    // The point is set before the mode, since it is setting the mode that starts focusing there.
    if (d->isFocusPointOfInterestSupported()) d->setFocusPointOfInterest(point);
    if (d->isFocusModeSupported(FocusMode(m))) focusSet = d->setFocusMode(FocusMode(m));
    if (d->isExposurePointOfInterestSupported()) d->setExposurePointOfInterest(point);
    if (d->isExposureModeSupported(ExposureMode(m))) exposureSet = d->setExposureMode(ExposureMode(m));
    if (d->isWhiteBalanceModeSupported(WhiteBalanceMode(m))) d->setWhiteBalanceMode(WhiteBalanceMode(m));
    d->unlockForConfiguration();
    // Only a single run is announced here. The observers in observeDevice() report the real start
    // and end for both kinds.
    if (focusSet && !continuous) {
        if (auto del = delegateNow()) del->recorderWillStartFocus(*this);
        isAdjustingFocus = true;
    }
    if (exposureSet && !continuous) {
        isAdjustingExposure = true;
        if (auto del = delegateNow()) del->recorderWillStartAdjustingExposure(*this);
    }
}

void KtRecorder::autoFocusAtPoint(Point point) { pointOfInterest(point, false); }
void KtRecorder::continuousFocusAtPoint(Point point) { pointOfInterest(point, true); }

void KtRecorder::focusCenter() {
    // Raised before focusing starts, so that the end of focusing finds it however soon it comes.
    switchBackToContinuous_ = true;
    autoFocusAtPoint({0.5, 0.5});
}

bool KtRecorder::focusSupported() const {
    auto in = currentVideoDeviceInput();
    return in && in->device() && in->device()->isFocusPointOfInterestSupported();
}

bool KtRecorder::exposureSupported() const {
    auto in = currentVideoDeviceInput();
    return in && in->device() && in->device()->isExposurePointOfInterestSupported();
}

Point KtRecorder::focusPointOfInterest() const {
    auto in = currentVideoDeviceInput();
    // Without a camera the centre is reported, in coordinates that run from 0 to 1.
    return in && in->device() ? in->device()->focusPointOfInterest() : Point{0.5, 0.5};
}

Point KtRecorder::exposurePointOfInterest() const {
    auto in = currentVideoDeviceInput();
    return in && in->device() ? in->device()->exposurePointOfInterest() : Point{0.5, 0.5};
}

FocusMode KtRecorder::focusMode() const {
    auto in = currentVideoDeviceInput();
    return in && in->device() ? in->device()->focusMode() : FocusMode::Locked;
}

bool KtRecorder::deviceHasFlash() const {
    // Goes by the selected camera, not the open input, so it can answer before the session is
    // prepared. It is false while video is disabled.
    auto d = videoDevice();
    return d && d->hasFlash();
}

// The light mode is made with the torch, so the flash is switched off; every other mode puts the
// torch out first. The delegate always gets the requested mode, with an error if there is no flash
// or the camera cannot be locked.
void KtRecorder::setFlashMode(int64_t mode) {
    KtError error;
    auto d = videoDevice();
    if (d && d->hasFlash()) {
        MediaError lockError;
        if (d->lockForConfiguration(&lockError)) {
            if (mode == KtFlashModeLight) {
                if (d->isTorchModeSupported(TorchMode::On)) d->setTorchMode(TorchMode::On);
                if (d->isFlashModeSupported(FlashMode::Off)) d->setFlashMode(FlashMode::Off);
            } else {
                if (d->isTorchModeSupported(TorchMode::Off)) d->setTorchMode(TorchMode::Off);
                if (d->isFlashModeSupported(FlashMode(mode))) d->setFlashMode(FlashMode(mode));
            }
            d->unlockForConfiguration();
        } else {
            error = KtError::fromMedia(lockError);
            // A lock can fail without giving an error. One is made here, as an empty error would
            // count as success below.
            if (!error) error = recorderError("Cannot lock the camera");
        }
    } else {
        error = recorderError("Current device does not support flash");
    }
    if (auto del = delegateNow()) del->recorderDidChangeFlashMode(*this, mode, error);
    // Stored after the delegate call and only on success, so a failed change keeps the former
    // mode.
    if (!error) flashMode_ = mode;
}

double KtRecorder::videoZoomFactor() const {
    auto d = videoDevice();
    return d ? d->videoZoomFactor() : 1.0;
}

void KtRecorder::setVideoZoomFactor(double factor) {
    auto d = videoDevice();
    if (!d || !d->lockForConfiguration()) return;
    // Above the format's maximum: ignored, not clamped.
    if (factor <= d->activeFormat().videoMaxZoomFactor) d->setVideoZoomFactor(factor);
    d->unlockForConfiguration();
}

void KtRecorder::setFrameRate(int32_t framesPerSecond) {
    auto d = videoDevice();
    if (!d || framesPerSecond <= 0 || !KtRecorderTools::formatInRange(d->activeFormat(), framesPerSecond)) return;
    if (!d->lockForConfiguration()) return;
    // The same duration serves as shortest and longest, which pins the rate: 30 frames per second
    // gives 1/30 second for both. A rate outside the active format's range has already been turned
    // away.
    MediaTime duration = MediaTime::make(1, framesPerSecond);
    d->setActiveVideoMinFrameDuration(duration);
    d->setActiveVideoMaxFrameDuration(duration);
    d->unlockForConfiguration();
}

int32_t KtRecorder::frameRate() const {
    auto in = currentVideoDeviceInput();
    if (!in || !in->device()) return 0;
    MediaTime d = in->device()->activeVideoMaxFrameDuration();
    // Turns the longest frame duration back into a rate and rounds it: 1/30 gives 30, and
    // 1001/30000 is about 29.97 and also gives 30. A duration that is not numeric or not positive
    // gives 0, which also avoids a division by zero.
    return d.isNumeric() && d.value > 0 ? int32_t(std::lround(double(d.timescale) / double(d.value))) : 0;
}
