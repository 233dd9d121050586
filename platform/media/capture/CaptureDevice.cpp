/*
 * Keeps the application context's list of cameras and microphones, and the settings of each
 * device. The first question fills the list from the nodes in /dev and from SDL, with synthetic
 * devices where no real ones are found; setDevices puts a given list in its place. Devices are
 * built by make(), which joins a description to the source that delivers the pictures or sound.
 * Settings such as format, focus, zoom and frame duration change only between lockForConfiguration
 * and unlockForConfiguration; outside them the setters return false. Automatic focus, exposure and
 * white balance are simulated by a flag that is raised and later lowered.
 */
#include "platform/media/capture/CaptureDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaAccess.h"
#include "platform/media/MediaLibraries.h"
#include "platform/media/capture/CameraSource.h"

namespace kit::media {

MediaTime frameDurationOfRate(double rate) {
    if (!(rate > 0)) return MediaTime::invalid();
    if (rate == std::round(rate)) return MediaTime::make(1, static_cast<int32_t>(rate));
    return MediaTime::make(1000, static_cast<int32_t>(std::lround(rate * 1000)));
}

// Durations run opposite to rates: a range of 1 to 30 frames a second lasts from 1/30 s (its
// fastest) to 1 s (its slowest).
MediaTime FrameRateRange::minFrameDuration() const { return frameDurationOfRate(maxFrameRate); }
MediaTime FrameRateRange::maxFrameDuration() const { return frameDurationOfRate(minFrameRate); }

// The margin of 1e-6 absorbs rounding, since the setters below get the rate as 1 / seconds, which
// need not come back as exactly 30.
bool CaptureFormat::supportsFrameRate(double rate) const {
    return std::any_of(frameRateRanges.begin(), frameRateRanges.end(), [rate](const FrameRateRange& r) {
        return rate >= r.minFrameRate - 1e-6 && rate <= r.maxFrameRate + 1e-6;
    });
}

// ---- the device list ----------------------------------------------------------------------

namespace {

// The devices of the application context, found at the first use.
struct DeviceList {
    std::mutex mutex;
    // Kept apart from `devices` being empty, because an empty list given to setDevices is a valid
    // answer and must not cause a scan.
    bool scanned = false;
    std::vector<CaptureDevicePtr> devices;
};
DeviceList& deviceList() { return AppContext::current().get<DeviceList>(); }

std::vector<CaptureDevicePtr> scan() {
    std::vector<CaptureDevicePtr> out;
    std::vector<std::string> nodes;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) == 0) nodes.push_back(entry.path().string());
    }
    // A directory has no promised order, and the first camera found becomes the default one.
    // Sorting makes that repeatable; it goes by text, so video10 comes before video2.
    std::sort(nodes.begin(), nodes.end());
    // The first node that proves to be a camera is the front one. The flag falls only after a
    // success, so skipped nodes do not use the position up.
    bool front = true;
    for (const auto& node : nodes) {
        auto camera = CaptureDevice::v4l2Camera(
            node, front ? CaptureDevicePosition::Front : CaptureDevicePosition::Unspecified);
        if (!camera) continue;  // a metadata node or not a camera
        out.push_back(camera);
        front = false;
    }
    const char* file = std::getenv("QUVELA_CAMERA_FILE");
    if (out.empty()) {
        out.push_back(CaptureDevice::syntheticCamera(CaptureDevicePosition::Back));
        if (file && *file) {
            // Comes before fileCamera, which loads the clip at once to learn its size and rate.
            MediaAccess::allowFile(file);
            out.push_back(CaptureDevice::fileCamera(file, CaptureDevicePosition::Front));
        } else {
            out.push_back(CaptureDevice::syntheticCamera(CaptureDevicePosition::Front));
        }
    }
    // The list ends with exactly one microphone, the synthetic one where SDL offers no capture
    // device.
    auto microphone = SdlMicrophone::available() ? CaptureDevice::sdlMicrophone() : nullptr;
    out.push_back(microphone ? microphone : CaptureDevice::syntheticMicrophone());
    return out;
}

// The mutex is held through the scan, so a second thread waits and gets the same devices instead
// of scanning again. For the same reason nothing called by scan() may ask for the list. Callers
// get a copy of the list, but the devices in it are shared.
std::vector<CaptureDevicePtr> listed() {
    auto& list = deviceList();
    std::lock_guard lock(list.mutex);
    if (!list.scanned) {
        list.devices = scan();
        list.scanned = true;
    }
    return list.devices;
}

}  // namespace

std::vector<CaptureDevicePtr> CaptureDevice::devices() { return listed(); }

// Runs the scan on a background queue ahead of the first question. A question that comes meanwhile
// waits in listed() for it to end.
void CaptureDevice::preloadDevices() {
    dispatch::global(dispatch::Priority::High).async([] {
        bool v4l2 = false;
        for (const auto& d : listed()) v4l2 = v4l2 || d->uniqueID().rfind("v4l2:", 0) == 0;
        // The kind of a device is told by the prefix of its ID, so the "v4l2:" given in
        // v4l2Camera() must stay in step with this test and with isConnected().
        if (v4l2) (void)loadMediaLibraries(MediaNeed::Devices);
    });
}

std::vector<CaptureDevicePtr> CaptureDevice::devicesWithMediaType(MediaType type) {
    std::vector<CaptureDevicePtr> out;
    for (const auto& d : listed()) {
        if (d->mediaType() == type) out.push_back(d);
    }
    return out;
}

// The first in list order: the back camera among the synthetic ones, else the first node in sorted
// order that is a camera. Null when the type has no device.
CaptureDevicePtr CaptureDevice::defaultDevice(MediaType type) {
    auto list = devicesWithMediaType(type);
    return list.empty() ? nullptr : list.front();
}

// A scan that finds real cameras marks them front or unspecified, so asking for the back one then
// gives null.
CaptureDevicePtr CaptureDevice::cameraWithPosition(CaptureDevicePosition position) {
    for (const auto& d : devicesWithMediaType(MediaType::Video)) {
        if (d->position() == position) return d;
    }
    return nullptr;
}

// Counts as a scan, so the given list stays until resetDevices, even when it is empty.
void CaptureDevice::setDevices(std::vector<CaptureDevicePtr> devices) {
    auto& list = deviceList();
    std::lock_guard lock(list.mutex);
    list.devices = std::move(devices);
    list.scanned = true;
}

// The next question scans again. Devices already handed out live on through their holders'
// pointers and keep their settings.
void CaptureDevice::resetDevices() {
    auto& list = deviceList();
    std::lock_guard lock(list.mutex);
    list.devices.clear();
    list.scanned = false;
}

// ---- the kinds ------------------------------------------------------------------------------

CaptureDevicePtr CaptureDevice::make(std::string uniqueID, std::string name, MediaType type,
                                     CaptureDevicePosition position, std::vector<CaptureFormat> formats,
                                     DeviceControls controls, std::shared_ptr<CameraSource> camera,
                                     std::shared_ptr<MicrophoneSource> microphone) {
    auto d = std::make_shared<CaptureDevice>();
    d->uniqueID_ = std::move(uniqueID);
    d->name_ = std::move(name);
    d->mediaType_ = type;
    d->position_ = position;
    d->formats_ = std::move(formats);
    d->controls_ = controls;
    d->camera_ = std::move(camera);
    d->microphone_ = std::move(microphone);
    if (!d->formats_.empty() && !d->formats_[0].frameRateRanges.empty()) {
        // The fastest rate of the first format up to 30 frames a second.
        double rate = std::min(30.0, d->formats_[0].frameRateRanges.front().maxFrameRate);
        for (const auto& r : d->formats_[0].frameRateRanges) rate = std::max(rate, std::min(30.0, r.maxFrameRate));
        // Equal shortest and longest durations pin the rate. Ranges up to 15 and up to 60 give
        // max(15, 30) = 30, so both become 1/30 s. A device without formats, such as a microphone,
        // does not get here.
        d->minFrameDuration_ = d->maxFrameDuration_ = frameDurationOfRate(rate);
    }
    return d;
}

CaptureDevicePtr CaptureDevice::syntheticCamera(CaptureDevicePosition position) {
    std::vector<CaptureFormat> formats = {{640, 480, {{1, 30}}, 4, ""}, {1280, 720, {{1, 30}}, 4, ""}};
    DeviceControls controls;
    controls.focusPoint = controls.exposurePoint = controls.whiteBalance = true;
    controls.flash = controls.torch = position == CaptureDevicePosition::Back;
    // An unspecified position takes the back camera's ID and name, but not its flash and torch.
    bool front = position == CaptureDevicePosition::Front;
    return make(front ? "synthetic-front" : "synthetic-back", front ? "Synthetic front camera" : "Synthetic back camera",
                MediaType::Video, position, std::move(formats), controls,
                std::make_shared<SyntheticCamera>(position), nullptr);
}

CaptureDevicePtr CaptureDevice::fileCamera(const std::string& path, CaptureDevicePosition position) {
    auto asset = Asset::assetWithURL(path);
    asset->load();
    Size size = asset->naturalSize();
    double rate = 30;
    // Only the first video track counts; 30 stays when it reports no rate.
    for (const auto& t : asset->tracksWithMediaType(MediaType::Video)) {
        if (t.nominalFrameRate > 0) rate = t.nominalFrameRate;
        break;
    }
    // The range reaches at least 30 whatever the clip's rate: a 24 fps clip offers 1 to 30, a 60
    // fps clip 1 to 60.
    std::vector<CaptureFormat> formats = {
        {int(size.width > 0 ? size.width : 640), int(size.height > 0 ? size.height : 480), {{1, std::max(rate, 30.0)}}, 4, ""}};
    auto d = make("file:" + path, std::filesystem::path(path).filename().string(), MediaType::Video, position,
                  std::move(formats), {}, std::make_shared<FileCamera>(path), nullptr);
    // As the range reaches 30 or more, make() has settled on 1/30 s. This puts a slower clip back
    // on its own pace, 24 fps giving 1/24 s, while a 60 fps clip stays at 1/30 s.
    d->minFrameDuration_ = d->maxFrameDuration_ = frameDurationOfRate(std::min(rate, 30.0));
    return d;
}

CaptureDevicePtr CaptureDevice::v4l2Camera(const std::string& devicePath, CaptureDevicePosition position) {
    std::string name;
    auto formats = V4l2Camera::queryFormats(devicePath, &name);
    // No formats means the node is no usable camera; scan() skips it on this null.
    if (formats.empty()) return nullptr;
    // `formats` is copied rather than moved: the search below still reads it, and its indexes are
    // those of the device's own list.
    auto d = make("v4l2:" + devicePath, name.empty() ? devicePath : name, MediaType::Video, position, formats, {},
                  std::make_shared<V4l2Camera>(devicePath), nullptr);
    // 640 x 480 where the camera has it.
    for (size_t i = 0; i < formats.size(); ++i) {
        if (formats[i].width == 640 && formats[i].height == 480) {
            d->activeFormat_ = i;
            break;
        }
    }
    return d;
}

CaptureDevicePtr CaptureDevice::syntheticMicrophone(double hertz, double amplitude) {
    return make("synthetic-microphone", "Synthetic microphone", MediaType::Audio, CaptureDevicePosition::Unspecified,
                {}, {}, nullptr, std::make_shared<SyntheticMicrophone>(hertz, amplitude));
}

CaptureDevicePtr CaptureDevice::sdlMicrophone() {
    return make("sdl-microphone", "Microphone", MediaType::Audio, CaptureDevicePosition::Unspecified, {}, {}, nullptr,
                std::make_shared<SdlMicrophone>());
}

// The five characters of "v4l2:" are cut off, so "v4l2:/dev/video0" checks /dev/video0. With the
// error code a failed check counts as unplugged instead of throwing. Other kinds have no node to
// lose.
bool CaptureDevice::isConnected() const {
    if (uniqueID_.rfind("v4l2:", 0) == 0) {
        std::error_code ec;
        return std::filesystem::exists(uniqueID_.substr(5), ec);
    }
    return true;
}

// ---- formats and configuration --------------------------------------------------------------

CaptureFormat CaptureDevice::activeFormat() const {
    std::lock_guard lock(mutex_);
    // A device without formats, such as a microphone, gives an empty format.
    return activeFormat_ < formats_.size() ? formats_[activeFormat_] : CaptureFormat{};
}

// Finds the device's own format by size and device format; the rate ranges of the argument are not
// compared, and the first match wins. False without the configuration lock or without a match, and
// then nothing has changed.
bool CaptureDevice::setActiveFormat(const CaptureFormat& format) {
    std::lock_guard lock(mutex_);
    if (lockDepth_ == 0) return false;
    for (size_t i = 0; i < formats_.size(); ++i) {
        const auto& f = formats_[i];
        if (f.width == format.width && f.height == format.height && f.deviceFormat == format.deviceFormat) {
            activeFormat_ = i;
            // Keeps the zoom within the new format's limit: 4 falls to 2 where 2 is the most.
            zoom_ = std::min(zoom_, f.videoMaxZoomFactor);
            double rate = 1 / minFrameDuration_.seconds();
            // A rate the new format lacks is replaced by the top of its first range, up to 30:
            // from 30 fps to a format of 1 to 15, both durations become 1/15 s.
            if (!f.supportsFrameRate(rate) && !f.frameRateRanges.empty()) {
                double fastest = std::min(30.0, f.frameRateRanges.front().maxFrameRate);
                minFrameDuration_ = maxFrameDuration_ = frameDurationOfRate(fastest);
            }
            return true;
        }
    }
    return false;
}

// The lock is a count without an owner. Nested calls need one unlock each, and while the count is
// above zero the setters accept changes from any thread. It fails for an unplugged device or after
// setLockable(false).
bool CaptureDevice::lockForConfiguration(MediaError* error) {
    std::lock_guard lock(mutex_);
    if (!lockable_ || !isConnected()) {
        if (error) *error = MediaError::make(MediaErrorInvalidState, "the device cannot be configured now");
        return false;
    }
    ++lockDepth_;
    return true;
}

void CaptureDevice::unlockForConfiguration() {
    std::lock_guard lock(mutex_);
    // A surplus unlock is ignored, so the count cannot go below zero and swallow a later lock.
    if (lockDepth_ > 0) --lockDepth_;
}

// Affects later attempts to lock; a configuration lock already held stays valid.
void CaptureDevice::setLockable(bool lockable) {
    std::lock_guard lock(mutex_);
    lockable_ = lockable;
}

// Takes no mutex itself: the setters call it with mutex_ already held.
bool CaptureDevice::locked() const { return lockDepth_ > 0; }

// Raises the flag from the main queue and lowers it `seconds` later. Each call takes a new
// generation, and steps that carry an older one do nothing: if run 2 begins during run 1, run 1 no
// longer lowers the flag, and it stays up for run 2's full time. The device must be owned by a
// shared_ptr, as make() provides.
void CaptureDevice::simulateAdjustment(Observable<bool>& flag, double seconds, std::atomic<uint64_t>& generation) {
    uint64_t mine = ++generation;
    std::weak_ptr<CaptureDevice> weak = std::static_pointer_cast<CaptureDevice>(shared_from_this());
    Observable<bool>* f = &flag;
    std::atomic<uint64_t>* g = &generation;
    dispatch::main().async([weak, f, g, mine, seconds] {
        auto self = weak.lock();
        // `f` and `g` point into the device, so they may be used only after `self` has locked it;
        // a device that is gone ends the run here.
        if (!self || *g != mine) return;
        *f = true;
        dispatch::after(seconds, [weak, f, g, mine] {
            auto self = weak.lock();
            if (!self || *g != mine) return;
            *f = false;
        });
    });
}

// Without a focus point the one mode left is Locked. Exposure and white balance follow the same
// pattern below.
bool CaptureDevice::isFocusModeSupported(FocusMode mode) const {
    return controls_.focusPoint || mode == FocusMode::Locked;
}

Point CaptureDevice::focusPointOfInterest() const {
    std::lock_guard lock(mutex_);
    return focusPoint_;
}

bool CaptureDevice::setFocusPointOfInterest(Point point) {
    std::lock_guard lock(mutex_);
    if (!locked() || !controls_.focusPoint) return false;
    // Points outside the unit square are moved to its edge, not refused: (1.2, -0.5) is stored as
    // (1, 0).
    focusPoint_ = {std::clamp(point.x, 0.0, 1.0), std::clamp(point.y, 0.0, 1.0)};
    return true;
}

FocusMode CaptureDevice::focusMode() const {
    std::lock_guard lock(mutex_);
    return focusMode_;
}

bool CaptureDevice::setFocusMode(FocusMode mode) {
    {
        // The mutex covers just the check and the change; it is free again before the adjustment
        // is queued.
        std::lock_guard lock(mutex_);
        if (!locked() || !isFocusModeSupported(mode)) return false;
        focusMode_ = mode;
    }
    // Setting AutoFocus again during a run starts the time anew. Another mode takes no new
    // generation, so a run in progress still finishes.
    if (mode == FocusMode::AutoFocus) simulateAdjustment(adjustingFocus, controls_.focusSeconds, focusGeneration_);
    return true;
}

bool CaptureDevice::isExposureModeSupported(ExposureMode mode) const {
    return controls_.exposurePoint || mode == ExposureMode::Locked;
}

Point CaptureDevice::exposurePointOfInterest() const {
    std::lock_guard lock(mutex_);
    return exposurePoint_;
}

bool CaptureDevice::setExposurePointOfInterest(Point point) {
    std::lock_guard lock(mutex_);
    if (!locked() || !controls_.exposurePoint) return false;
    exposurePoint_ = {std::clamp(point.x, 0.0, 1.0), std::clamp(point.y, 0.0, 1.0)};
    return true;
}

ExposureMode CaptureDevice::exposureMode() const {
    std::lock_guard lock(mutex_);
    return exposureMode_;
}

bool CaptureDevice::setExposureMode(ExposureMode mode) {
    {
        std::lock_guard lock(mutex_);
        if (!locked() || !isExposureModeSupported(mode)) return false;
        exposureMode_ = mode;
    }
    // Has its own flag and generation, so focusing and exposing can overlap without cutting each
    // other short.
    if (mode == ExposureMode::AutoExpose)
        simulateAdjustment(adjustingExposure, controls_.exposureSeconds, exposureGeneration_);
    return true;
}

bool CaptureDevice::isWhiteBalanceModeSupported(WhiteBalanceMode mode) const {
    return controls_.whiteBalance || mode == WhiteBalanceMode::Locked;
}

WhiteBalanceMode CaptureDevice::whiteBalanceMode() const {
    std::lock_guard lock(mutex_);
    return whiteBalanceMode_;
}

bool CaptureDevice::setWhiteBalanceMode(WhiteBalanceMode mode) {
    {
        std::lock_guard lock(mutex_);
        if (!locked() || !isWhiteBalanceModeSupported(mode)) return false;
        whiteBalanceMode_ = mode;
    }
    // Lasts as long as an exposure adjustment, but on its own generation, so neither cancels the
    // other.
    if (mode == WhiteBalanceMode::AutoWhiteBalance)
        simulateAdjustment(adjustingWhiteBalance, controls_.exposureSeconds, whiteBalanceGeneration_);
    return true;
}

FlashMode CaptureDevice::flashMode() const {
    std::lock_guard lock(mutex_);
    return flashMode_;
}

// Stores the mode for flashMode() to report; no lamp is switched here. The torch setter works
// alike.
bool CaptureDevice::setFlashMode(FlashMode mode) {
    std::lock_guard lock(mutex_);
    if (!locked() || !isFlashModeSupported(mode)) return false;
    flashMode_ = mode;
    return true;
}

TorchMode CaptureDevice::torchMode() const {
    std::lock_guard lock(mutex_);
    return torchMode_;
}

bool CaptureDevice::setTorchMode(TorchMode mode) {
    std::lock_guard lock(mutex_);
    if (!locked() || !isTorchModeSupported(mode)) return false;
    torchMode_ = mode;
    return true;
}

double CaptureDevice::videoZoomFactor() const {
    std::lock_guard lock(mutex_);
    return zoom_;
}

bool CaptureDevice::setVideoZoomFactor(double factor) {
    std::lock_guard lock(mutex_);
    if (!locked() || mediaType_ != MediaType::Video) return false;
    // Without an active format the limit is 1, so 1 is the one factor accepted.
    double most = activeFormat_ < formats_.size() ? formats_[activeFormat_].videoMaxZoomFactor : 1;
    // Out of range is refused, not clamped: with a limit of 4, asking for 5 leaves the zoom as it
    // was. The negated form refuses NaN too.
    if (!(factor >= 1 && factor <= most)) return false;
    zoom_ = factor;
    return true;
}

MediaTime CaptureDevice::activeVideoMinFrameDuration() const {
    std::lock_guard lock(mutex_);
    return minFrameDuration_;
}

MediaTime CaptureDevice::activeVideoMaxFrameDuration() const {
    std::lock_guard lock(mutex_);
    return maxFrameDuration_;
}

bool CaptureDevice::setActiveVideoMinFrameDuration(const MediaTime& duration) {
    std::lock_guard lock(mutex_);
    // Zero and negative durations are turned away before the division below.
    if (!locked() || !duration.isNumeric() || duration <= MediaTime::zero() || activeFormat_ >= formats_.size())
        return false;
    if (!formats_[activeFormat_].supportsFrameRate(1 / duration.seconds())) return false;
    minFrameDuration_ = duration;
    // Keeps the shortest duration no longer than the longest: with both at 1/30 s, a new minimum
    // of 1/15 s takes the maximum along.
    if (maxFrameDuration_ < duration) maxFrameDuration_ = duration;
    return true;
}

bool CaptureDevice::setActiveVideoMaxFrameDuration(const MediaTime& duration) {
    std::lock_guard lock(mutex_);
    if (!locked() || !duration.isNumeric() || duration <= MediaTime::zero() || activeFormat_ >= formats_.size())
        return false;
    if (!formats_[activeFormat_].supportsFrameRate(1 / duration.seconds())) return false;
    maxFrameDuration_ = duration;
    // The mirror case: with both at 1/15 s, a new maximum of 1/30 s pulls the minimum down to 1/30
    // s. A caller who pins a rate by setting both may therefore do so in either order.
    if (minFrameDuration_ > duration) minFrameDuration_ = duration;
    return true;
}

}  // namespace kit::media
