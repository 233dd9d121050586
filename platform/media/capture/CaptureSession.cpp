/*
 * Connects cameras and microphones to the outputs that consume their pictures and sound. A session
 * keeps its inputs, outputs and preview taps in Shared under one mutex; starting, preset changes,
 * input changes and commits alter that state and then call applyConfiguration(), which compares
 * the devices wanted with those active and stops or starts the difference. The callbacks given to
 * the sources lead back to deliverPicture() and deliverSound(), which copy the lists under the
 * mutex and pass samples on through hand() and its bounded queues. A failing camera stops the
 * session from the main queue, while a microphone that does not start leaves it running without
 * sound.
 */
#include "platform/media/capture/CaptureSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/capture/CameraSource.h"
#include "platform/media/MediaLibraries.h"
#include "platform/media/detail/FFmpegCalls.h"


namespace kit::media {

namespace detail {
// A data output's handler, its queue and how many of its samples wait there.
struct CaptureDelivery {
    // Guards handler and queue only; the counters are atomic because queued blocks change them
    // without this lock.
    std::mutex mutex;
    CaptureHandler handler;
    std::shared_ptr<dispatch::Queue> queue;
    // Includes the sample whose handler is running now, since the count falls only after the
    // handler returns.
    std::atomic<int> waiting{0};
    std::atomic<long> dropped{0};
};
}  // namespace detail

namespace {

// A BGRA buffer of a size from a pool of the calling (device) thread.
PixelBufferPtr pooledBuffer(int width, int height) {
    // Being per thread, the pool needs no lock. It holds one size at a time; zoomed() and
    // mirrored() both ask for the size of the picture they got, so they share it as long as the
    // camera keeps its format.
    thread_local std::unique_ptr<PixelBufferPool> pool;
    if (!pool || pool->width() != width || pool->height() != height)
        pool = std::make_unique<PixelBufferPool>(width, height, 6);
    return pool->makeBuffer();
}

// A picture turned left for right.
PixelBufferPtr mirrored(const PixelBuffer& in) {
    auto out = pooledBuffer(in.width(), in.height());
    if (!out) return nullptr;
    const int w = in.width();
    for (int y = 0; y < in.height(); ++y) {
        // Rows are found through each buffer's own bytesPerRow, since padding may make the two
        // differ.
        const auto* src = reinterpret_cast<const uint32_t*>(in.data(0) + size_t(y) * size_t(in.bytesPerRow(0)));
        auto* dst = reinterpret_cast<uint32_t*>(out->data(0) + size_t(y) * size_t(out->bytesPerRow(0)));
        // Pixels move as whole 32-bit values, so the channel order within a pixel is kept. With w
        // = 4, dst[0] takes src[3] and dst[3] takes src[0].
        for (int x = 0; x < w; ++x) dst[x] = src[w - 1 - x];
    }
    return out;
}

// The middle 1 / factor of a picture, scaled back to its size (digital zoom).
// The scaler of the calling (device) thread, freed when the thread ends.
struct ThreadScaler {
    // One context per thread, because a scaler context must not be used by two threads at once.
    SwsContext* context = nullptr;
    ~ThreadScaler() { sws_freeContext(context); }
};

// Returns a new picture of the input's size, or null when a buffer, the libraries or the scaler
// fail; deliverPicture() then goes on with the unzoomed picture.
PixelBufferPtr zoomed(const PixelBuffer& in, double factor) {
    thread_local ThreadScaler scaler;
    SwsContext*& sws = scaler.context;
    const int w = in.width(), h = in.height();
    // For 1280 x 720 at factor 2 the crop is 640 x 360 and starts at (320, 180). The lower bound
    // of 2 keeps a very large factor from asking for an empty crop.
    const int cw = std::max(2, int(std::lround(w / factor))), ch = std::max(2, int(std::lround(h / factor)));
    const int cx = (w - cw) / 2, cy = (h - ch) / 2;
    auto out = pooledBuffer(w, h);
    if (!out || loadMediaLibraries(MediaNeed::Codecs)) return nullptr;
    // Gives back the same context while the sizes stay the same, otherwise frees it and makes
    // another. The result must therefore go back into the thread's variable, which the reference
    // does. A zoom that changes with every picture rebuilds the context each time the crop size
    // changes.
    sws = sws_getCachedContext(sws, cw, ch, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                               nullptr);
    if (!sws) return nullptr;
    // Cropping costs no copy: the pointer starts cy rows down and cx pixels of 4 bytes in, and the
    // stride stays that of the full picture, so each step lands on the next row of the crop.
    const uint8_t* src[4] = {in.data(0) + size_t(cy) * size_t(in.bytesPerRow(0)) + size_t(cx) * 4, nullptr, nullptr,
                             nullptr};
    int srcStride[4] = {in.bytesPerRow(0), 0, 0, 0};
    uint8_t* dst[4] = {out->data(0), nullptr, nullptr, nullptr};
    int dstStride[4] = {out->bytesPerRow(0), 0, 0, 0};
    if (sws_scale(sws, src, srcStride, 0, ch, dst, dstStride) <= 0) return nullptr;
    return out;
}

// Runs the handler of `delivery` with `sample` on its queue (or `fallback`): at once
// when fewer than `limit` of its samples wait, else the sample is dropped. In strict
// mode it waits for the handler instead.
void hand(const std::shared_ptr<detail::CaptureDelivery>& delivery, const std::shared_ptr<dispatch::Queue>& fallback,
          const SampleBufferPtr& sample, const CaptureConnectionPtr& connection, int limit) {
    // Copied under the lock so that handler and queue belong together, and so that the handler
    // runs with the lock released and may itself set another one.
    CaptureHandler handler;
    std::shared_ptr<dispatch::Queue> queue;
    {
        std::lock_guard lock(delivery->mutex);
        handler = delivery->handler;
        queue = delivery->queue ? delivery->queue : fallback;
    }
    // A sample without a handler just ends here and does not count as dropped.
    if (!handler || !queue) return;
    if (capture::strictMode()) {
        // Shared with the block, so that the semaphore still exists when the block signals it
        // after the wait here has already ended.
        auto done = std::make_shared<dispatch::Semaphore>(0);
        queue->async([handler, sample, connection, done] {
            handler(sample, *connection);
            done->signal();
        });
        done->wait(capture::strictWaitSeconds());
        return;
    }
    // With a limit of 1, a picture arriving while the handler still works on the previous one is
    // dropped; with 3, one may be running and two queued behind it.
    if (delivery->waiting.load() >= limit) {
        ++delivery->dropped;
        return;
    }
    // Counted before queueing, so the block cannot lower the count first. The block holds the
    // delivery itself, which lets the counters outlive the output.
    ++delivery->waiting;
    queue->async([handler, sample, connection, delivery] {
        handler(sample, *connection);
        --delivery->waiting;
    });
}

// The format of a camera for a preset.
std::optional<CaptureFormat> formatForPreset(const CaptureDevice& device, const std::string& preset) {
    // Gives nothing for a camera without formats, for a fixed size the camera lacks and for an
    // unknown preset. Past this check the list is not empty, so the results of max_element and
    // min_element can be dereferenced.
    const auto& formats = device.formats();
    if (formats.empty()) return std::nullopt;
    auto area = [](const CaptureFormat& f) { return f.width * f.height; };
    auto exact = [&](int w, int h) -> std::optional<CaptureFormat> {
        // Where several formats share a size, the first one listed is taken.
        for (const auto& f : formats) {
            if (f.width == w && f.height == h) return f;
        }
        return std::nullopt;
    };
    if (preset == CaptureSessionPreset::k640x480) return exact(640, 480);
    if (preset == CaptureSessionPreset::k1280x720) return exact(1280, 720);
    if (preset == CaptureSessionPreset::kHigh || preset == CaptureSessionPreset::kPhoto)
        return *std::max_element(formats.begin(), formats.end(),
                                 [&](const auto& a, const auto& b) { return area(a) < area(b); });
    if (preset == CaptureSessionPreset::kLow)
        return *std::min_element(formats.begin(), formats.end(),
                                 [&](const auto& a, const auto& b) { return area(a) < area(b); });
    if (preset == CaptureSessionPreset::kMedium) {
        // Without an exact match, the nearest area to 307200 pixels wins: between 320 x 240
        // (230400 away) and 800 x 600 (172800 away) it is 800 x 600.
        if (auto f = exact(640, 480)) return f;
        return *std::min_element(formats.begin(), formats.end(), [&](const auto& a, const auto& b) {
            return std::abs(area(a) - 640 * 480) < std::abs(area(b) - 640 * 480);
        });
    }
    return std::nullopt;
}

// Needed beside formatForPreset(), which is asked only about camera inputs: a session without a
// camera must still refuse a name that is not a preset.
bool knownPreset(const std::string& p) {
    for (const char* k : {CaptureSessionPreset::kHigh, CaptureSessionPreset::kMedium, CaptureSessionPreset::kLow,
                          CaptureSessionPreset::k640x480, CaptureSessionPreset::k1280x720, CaptureSessionPreset::kPhoto}) {
        if (p == k) return true;
    }
    return false;
}

}  // namespace

// ---- inputs, connections, outputs ---------------------------------------------------------

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::deviceInputWithDevice(CaptureDevicePtr device,
                                                                              MediaError* error) {
    // A device with neither source is refused here because applyConfiguration() would have nothing
    // to start and would report a failure that stops the session.
    if (!device || (!device->cameraSource() && !device->microphoneSource()) || !device->isConnected()) {
        if (error) *error = MediaError::make(MediaErrorUnsupported, "the device cannot be used for capture");
        return nullptr;
    }
    auto input = std::make_shared<CaptureDeviceInput>();
    input->device_ = std::move(device);
    return input;
}

// In automatic mode videoMirrored is ignored, and only a front camera is mirrored; a camera at an
// unspecified position is not.
bool CaptureConnection::mirrors(const CaptureDevice& device) const {
    if (automaticallyAdjustsVideoMirroring.load()) return device.position() == CaptureDevicePosition::Front;
    return videoMirrored.load();
}

// The first connection of the type, or null; delivery skips an output that has none for the
// sample's type.
CaptureConnectionPtr CaptureOutput::connectionWithMediaType(MediaType type) const {
    for (const auto& c : connections_) {
        if (c->mediaType() == type) return c;
    }
    return nullptr;
}

CaptureDataOutput::CaptureDataOutput(MediaType type) : delivery_(std::make_shared<detail::CaptureDelivery>()) {
    connections_.push_back(std::make_shared<CaptureConnection>(type));
}

// Takes effect from the next sample. Blocks already queued hold a copy of the earlier handler, so
// it can still run after this returns. An empty handler ends delivery, and a null queue means the
// session's own queue.
void CaptureDataOutput::setSampleBufferDelegate(CaptureHandler handler, std::shared_ptr<dispatch::Queue> queue) {
    std::lock_guard lock(delivery_->mutex);
    delivery_->handler = std::move(handler);
    delivery_->queue = std::move(queue);
}

// A running total of the samples hand() turned away because too many were waiting; nothing here
// sets it back.
long CaptureDataOutput::droppedSamples() const { return delivery_->dropped.load(); }

std::shared_ptr<CaptureVideoDataOutput> CaptureVideoDataOutput::make() { return std::make_shared<CaptureVideoDataOutput>(); }
std::shared_ptr<CaptureAudioDataOutput> CaptureAudioDataOutput::make() { return std::make_shared<CaptureAudioDataOutput>(); }

std::shared_ptr<CaptureStillImageOutput> CaptureStillImageOutput::make() {
    auto o = std::make_shared<CaptureStillImageOutput>();
    // The connection is added here and not by a constructor, and deliverPicture() passes over a
    // still output without one.
    o->connections_.push_back(std::make_shared<CaptureConnection>(MediaType::Video));
    return o;
}

// Parks the request until the next picture reaches this output through an enabled connection;
// deliverPicture() then answers it on the main queue.
void CaptureStillImageOutput::captureStillImage(
    std::function<void(const PixelBufferPtr&, const MediaError&)> completion) {
    if (!completion) return;
    auto session = session_.lock();
    if (!session || !session->isRunning()) {
        // The refusal is queued too, so the completion does not run inside the caller's own call,
        // whichever way the request ends.
        dispatch::main().async([completion] {
            completion(nullptr, MediaError::make(MediaErrorInvalidState, "the capture session does not run"));
        });
        return;
    }
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(completion));
}

// ---- the session --------------------------------------------------------------------------

struct CaptureSession::Shared {
    // Guards all the members below.
    std::mutex mutex;
    std::string preset = CaptureSessionPreset::kHigh;
    std::vector<CaptureDeviceInputPtr> inputs;
    std::vector<CaptureOutputPtr> outputs;
    // Weak, because the handle returned by addPreviewTap() owns the tap: letting go of the handle
    // ends the tap.
    std::vector<std::weak_ptr<PreviewTap>> taps;
    // Counts nested beginConfiguration() calls; while it is above zero, applyConfiguration()
    // changes nothing.
    int configurationDepth = 0;
    bool wantRunning = false;
    // Entered before the sources are started, so a device can be listed here while its start is
    // still under way.
    std::vector<CaptureDevicePtr> active;  // devices whose sources run
    // Microphones that did not start since the session started: it runs without them
    // and does not try them again until it is stopped.
    std::vector<CaptureDevicePtr> silent;
};

// Sessions have to be made here: the queue and Shared are created only in this function, and other
// methods use shared_from_this(), which needs a shared owner.
std::shared_ptr<CaptureSession> CaptureSession::make() {
    auto s = std::make_shared<CaptureSession>();
    s->queue_ = dispatch::serial("capture.session");
    s->shared_ = std::make_shared<Shared>();
    return s;
}

CaptureSession::~CaptureSession() {
    if (!shared_) return;
    // The source callbacks hold the session only weakly, so it can be destroyed while devices
    // still run; they are stopped here. No lock is taken, as no owner is left to call in.
    for (const auto& d : shared_->active) {
        if (d->cameraSource()) d->cameraSource()->stop();
        if (d->microphoneSource()) d->microphoneSource()->stop();
    }
}

// Without a camera among the inputs, every known preset is accepted; otherwise each camera must
// have a format for it.
bool CaptureSession::canSetSessionPreset(const std::string& preset) const {
    if (!knownPreset(preset)) return false;
    for (const auto& in : inputs()) {
        if (in->device()->mediaType() == MediaType::Video && !formatForPreset(*in->device(), preset)) return false;
    }
    return true;
}

bool CaptureSession::setSessionPreset(const std::string& preset) {
    if (!canSetSessionPreset(preset)) return false;
    {
        std::lock_guard lock(shared_->mutex);
        // Setting the current preset again succeeds without interrupting the camera.
        if (shared_->preset == preset) return true;
        shared_->preset = preset;
        // The cameras start again with the new format.
        for (const auto& d : shared_->active) {
            if (d->mediaType() == MediaType::Video && d->cameraSource()) d->cameraSource()->stop();
        }
        // Taken off the active list, the cameras look wanted but not running to
        // applyConfiguration(), which starts them with the new format. Microphones stay listed and
        // keep running. Within an open configuration the restart comes with the commit.
        shared_->active.erase(std::remove_if(shared_->active.begin(), shared_->active.end(),
                                             [](const auto& d) { return d->mediaType() == MediaType::Video; }),
                              shared_->active.end());
    }
    applyConfiguration();
    return true;
}

std::string CaptureSession::sessionPreset() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->preset;
}

// Replacing a camera means removing its input first; doing both between beginConfiguration() and
// commitConfiguration() applies them as one change.
bool CaptureSession::canAddInput(const CaptureDeviceInputPtr& input) const {
    if (!input) return false;
    std::lock_guard lock(shared_->mutex);
    for (const auto& in : shared_->inputs) {
        if (in == input || in->device() == input->device()) return false;
    }
    // One camera and one microphone at a time.
    return std::none_of(shared_->inputs.begin(), shared_->inputs.end(), [&](const auto& in) {
        return in->device()->mediaType() == input->device()->mediaType();
    });
}

void CaptureSession::addInput(const CaptureDeviceInputPtr& input) {
    if (!canAddInput(input)) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->inputs.push_back(input);
    }
    applyConfiguration();
}

void CaptureSession::removeInput(const CaptureDeviceInputPtr& input) {
    {
        std::lock_guard lock(shared_->mutex);
        auto& v = shared_->inputs;
        // The device itself is stopped by applyConfiguration(), which no longer finds it wanted.
        v.erase(std::remove(v.begin(), v.end(), input), v.end());
    }
    applyConfiguration();
}

std::vector<CaptureDeviceInputPtr> CaptureSession::inputs() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->inputs;
}

bool CaptureSession::canAddOutput(const CaptureOutputPtr& output) const {
    // An output belongs to one session at a time. The link is weak, so an output whose session is
    // gone can be added to another.
    if (!output || output->session_.lock()) return false;
    std::lock_guard lock(shared_->mutex);
    return std::find(shared_->outputs.begin(), shared_->outputs.end(), output) == shared_->outputs.end();
}

void CaptureSession::addOutput(const CaptureOutputPtr& output) {
    if (!canAddOutput(output)) return;
    output->session_ = std::static_pointer_cast<CaptureSession>(shared_from_this());
    std::lock_guard lock(shared_->mutex);
    // No applyConfiguration() is needed, as outputs do not decide which sources run; the next
    // sample delivered finds the new list.
    shared_->outputs.push_back(output);
}

void CaptureSession::removeOutput(const CaptureOutputPtr& output) {
    std::lock_guard lock(shared_->mutex);
    auto& v = shared_->outputs;
    auto it = std::find(v.begin(), v.end(), output);
    // Leaving early keeps the session link of an output that belongs to another session.
    if (it == v.end()) return;
    (*it)->session_.reset();
    v.erase(it);
}

std::vector<CaptureOutputPtr> CaptureSession::outputs() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->outputs;
}

void CaptureSession::beginConfiguration() {
    std::lock_guard lock(shared_->mutex);
    ++shared_->configurationDepth;
}

void CaptureSession::commitConfiguration() {
    {
        std::lock_guard lock(shared_->mutex);
        // A commit without a matching begin is ignored, so the depth cannot become negative.
        if (shared_->configurationDepth == 0) return;
        --shared_->configurationDepth;
    }
    // For an inner commit this returns at once; the outermost one brings the sources in line with
    // all changes made meanwhile.
    applyConfiguration();
}

void CaptureSession::startRunning() {
    {
        std::lock_guard lock(shared_->mutex);
        // Only records the wish. Inside an open configuration the sources start at the commit, and
        // a start that fails is reported by notification, not to the caller.
        shared_->wantRunning = true;
    }
    // Quitting stops the cameras and microphones.
    AppContext::current().stopWhenEnding(std::static_pointer_cast<CaptureSession>(shared_from_this()),
                                         &CaptureSession::stopRunning);
    applyConfiguration();
}

void CaptureSession::stopRunning() {
    std::vector<CaptureDevicePtr> stopping;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->wantRunning = false;
        // Emptying the list under the lock makes later pictures fail the check in
        // deliverPicture(). The sources are stopped after the lock is released, because stopping
        // waits for the device's queue, which may itself be waiting for this mutex to deliver. An
        // open configuration does not delay this.
        stopping.swap(shared_->active);
        // Lets the next start try the failed microphones again.
        shared_->silent.clear();
    }
    for (const auto& d : stopping) {
        if (d->cameraSource()) d->cameraSource()->stop();
        if (d->microphoneSource()) d->microphoneSource()->stop();
    }
    running = false;
}

// Starts the sources of the inputs that have none running, stops those of inputs gone.
void CaptureSession::applyConfiguration() {
    // Devices are compared by pointer, so a call with nothing changed starts and stops nothing.
    std::vector<CaptureDevicePtr> stopping, starting;
    std::string preset;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->configurationDepth > 0) return;
        preset = shared_->preset;
        std::vector<CaptureDevicePtr> wanted;
        if (shared_->wantRunning) {
            for (const auto& in : shared_->inputs) {
                const auto& s = shared_->silent;
                if (std::find(s.begin(), s.end(), in->device()) == s.end()) wanted.push_back(in->device());
            }
        }
        for (const auto& d : shared_->active) {
            if (std::find(wanted.begin(), wanted.end(), d) == wanted.end()) stopping.push_back(d);
        }
        for (const auto& d : wanted) {
            if (std::find(shared_->active.begin(), shared_->active.end(), d) == shared_->active.end())
                starting.push_back(d);
        }
        // Set before the sources start, otherwise deliverPicture() would discard pictures that
        // arrive while start() is still running. It also keeps a second call from starting the
        // same device again.
        shared_->active = wanted;
    }
    // Devices that are gone stop before new ones start, with the mutex released as in
    // stopRunning().
    for (const auto& d : stopping) {
        if (d->cameraSource()) d->cameraSource()->stop();
        if (d->microphoneSource()) d->microphoneSource()->stop();
    }
    // Weak, so that a callback held by a source does not keep the session alive. The device is
    // held weakly below for the same reason, as it owns the source.
    std::weak_ptr<CaptureSession> weak = std::static_pointer_cast<CaptureSession>(shared_from_this());
    for (const auto& d : starting) {
        MediaError error;
        bool ok = false;
        if (auto camera = d->cameraSource()) {
            // If there is no matching format or the device cannot be locked, the camera is started
            // with the format it already has.
            if (auto format = formatForPreset(*d, preset); format && d->lockForConfiguration()) {
                d->setActiveFormat(*format);
                d->unlockForConfiguration();
            }
            std::weak_ptr<CaptureDevice> weakDevice = d;
            ok = camera->start(
                d->activeFormat(), d->activeVideoMinFrameDuration(),
                [weak, weakDevice](const PixelBufferPtr& picture, const MediaTime& time) {
                    auto self = weak.lock();
                    auto device = weakDevice.lock();
                    if (self && device) self->deliverPicture(device, picture, time);
                },
                [weak](const MediaError& e) {
                    if (auto self = weak.lock()) self->failed(e);
                },
                &error);
        } else if (auto microphone = d->microphoneSource()) {
            ok = microphone->start(
                audioSampleRate, audioChannels,
                [weak](const SampleBufferPtr& sound) {
                    if (auto self = weak.lock()) self->deliverSound(sound);
                },
                &error);
            if (!ok) {
                // Takes the device off the active list and lets the session go on; the continue
                // skips failed(), which would stop everything.
                soundFailed(d, error.isError() ? error : MediaError::make(MediaErrorUnsupported, "no sound input"));
                continue;
            }
        }
        if (!ok) failed(error.isError() ? error : MediaError::make(MediaErrorUnsupported, "a device did not start"));
    }
    bool now;
    {
        // Read again because stopRunning() may have come in while the sources were starting. The
        // flag follows the wish to run, so it becomes true even for a session without inputs.
        std::lock_guard lock(shared_->mutex);
        now = shared_->wantRunning;
    }
    running = now;
}

std::shared_ptr<void> CaptureSession::addPreviewTap(PreviewTap tap) {
    auto held = std::make_shared<PreviewTap>(std::move(tap));
    std::lock_guard lock(shared_->mutex);
    auto& v = shared_->taps;
    // Taps whose handles are gone are cleared out here; until then deliverPicture() passes over
    // them.
    v.erase(std::remove_if(v.begin(), v.end(), [](const auto& w) { return w.expired(); }), v.end());
    v.push_back(held);
    return held;
}

// Called from the camera's callback. Taps run directly on the calling thread, while handlers and
// still completions are queued.
void CaptureSession::deliverPicture(const CaptureDevicePtr& device, const PixelBufferPtr& picture,
                                    const MediaTime& time) {
    std::vector<CaptureOutputPtr> outputs;
    std::vector<std::shared_ptr<PreviewTap>> taps;
    {
        std::lock_guard lock(shared_->mutex);
        // Discards pictures still under way from a device that was removed or stopped. The lists
        // are copied so that taps and outputs are used with the mutex released and may call the
        // session.
        if (std::find(shared_->active.begin(), shared_->active.end(), device) == shared_->active.end()) return;
        outputs = shared_->outputs;
        for (const auto& w : shared_->taps) {
            if (auto t = w.lock()) taps.push_back(t);
        }
    }
    PixelBufferPtr shown = picture;
    double zoom = device->videoZoomFactor();
    // The small margin spares a factor of 1 the scaling.
    if (zoom > 1.0001) {
        if (auto z = zoomed(*picture, zoom)) shown = z;
    }
    // Taps come before the outputs, so a slow tap holds up the whole delivery. They get the zoomed
    // but unmirrored picture and the device, whatever the connections say.
    for (const auto& tap : taps) (*tap)(shown, *device);
    PixelBufferPtr flipped;
    const MediaTime duration = device->activeVideoMinFrameDuration();
    for (const auto& output : outputs) {
        auto connection = output->connectionWithMediaType(MediaType::Video);
        if (!connection || !connection->enabled.load()) continue;
        // The same buffer may go to taps, handlers and still requests at once, so receivers must
        // treat it as read-only.
        PixelBufferPtr variant = shown;
        if (connection->mirrors(*device)) {
            // Made for the first output that needs it and shared by the others. If no buffer is to
            // be had, the output gets the unmirrored picture.
            if (!flipped) flipped = mirrored(*shown);
            if (flipped) variant = flipped;
        }
        if (auto data = std::dynamic_pointer_cast<CaptureVideoDataOutput>(output)) {
            int limit = data->alwaysDiscardsLateVideoFrames.load() ? 1 : 3;
            // Handlers without a queue of their own share the session's serial queue, where a slow
            // one delays the rest.
            hand(data->delivery_, queue_, SampleBuffer::makeVideo(variant, time, duration), connection, limit);
        } else if (auto still = std::dynamic_pointer_cast<CaptureStillImageOutput>(output)) {
            std::vector<std::function<void(const PixelBufferPtr&, const MediaError&)>> waiting;
            {
                std::lock_guard lock(still->mutex_);
                // Swapping under the output's mutex answers each request once; one made from now
                // on waits for the next picture.
                waiting.swap(still->waiting_);
            }
            for (auto& completion : waiting) {
                dispatch::main().async([completion, variant] { completion(variant, {}); });
            }
        }
    }
}

void CaptureSession::deliverSound(const SampleBufferPtr& sound) {
    std::vector<CaptureOutputPtr> outputs;
    {
        std::lock_guard lock(shared_->mutex);
        // The callback does not say which microphone the sound came from, so the check is on the
        // session as a whole and not on the active list.
        if (!shared_->wantRunning) return;
        outputs = shared_->outputs;
    }
    for (const auto& output : outputs) {
        auto data = std::dynamic_pointer_cast<CaptureAudioDataOutput>(output);
        if (!data) continue;
        auto connection = output->connectionWithMediaType(MediaType::Audio);
        if (!connection || !connection->enabled.load()) continue;
        // Up to 8 sounds may wait, more than for pictures, so a handler can fall further behind
        // before a gap is heard.
        hand(data->delivery_, queue_, sound, connection, 8);
    }
}

void CaptureSession::soundFailed(const CaptureDevicePtr& microphone, const MediaError& error) {
    {
        std::lock_guard lock(shared_->mutex);
        auto& a = shared_->active;
        // Both lists matter: off the active one, the microphone is not stopped later for a start
        // that failed; on the silent one, the next applyConfiguration() does not try it again.
        a.erase(std::remove(a.begin(), a.end(), microphone), a.end());
        shared_->silent.push_back(microphone);
    }
    std::weak_ptr<CaptureSession> weak = std::static_pointer_cast<CaptureSession>(shared_from_this());
    // Copied so that the queued block need not hold the device.
    const std::string id = microphone->uniqueID();
    dispatch::main().async([weak, error, id] {
        if (auto self = weak.lock())
            NotificationCenter::defaultCenter().post(kCaptureSessionSoundUnavailableNotification, self,
                                                     Json{{"error", error.description}, {"device", id}});
    });
}

void CaptureSession::failed(const MediaError& error) {
    std::weak_ptr<CaptureSession> weak = std::static_pointer_cast<CaptureSession>(shared_from_this());
    // Stopping waits for the device's queue, which may be the caller: from main.
    dispatch::main().async([weak, error] {
        auto self = weak.lock();
        if (!self) return;
        // Stops before posting, so that an observer finds the session already stopped and may
        // start it again.
        self->stopRunning();
        NotificationCenter::defaultCenter().post(kCaptureSessionRuntimeErrorNotification, self,
                                                 Json{{"error", error.description}});
    });
}

}  // namespace kit::media
