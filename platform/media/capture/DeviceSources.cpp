// The sources of real devices: V4L2 cameras through libavdevice, the SDL microphone.

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/SdlLibrary.h"
#include "platform/media/audio/SdlAudio.h"
#include "platform/media/capture/CameraSource.h"
#include "platform/media/detail/FFmpeg.h"
#include "platform/media/MediaLibraries.h"
#include "platform/media/detail/FFmpegCalls.h"
#include "platform/foundation/detail/SdlCalls.h"


namespace kit::media {

// ---- V4L2 ---------------------------------------------------------------------------------

namespace {

// Repeats an ioctl that a signal interrupted, so callers can take a negative result as a real
// refusal or the end of a list.
int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do r = ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

// Maps a V4L2 pixel format to the name FFmpeg's input_format option takes. Null makes queryFormats
// leave the format out.
const char* deviceFormatName(uint32_t fourcc) {
    switch (fourcc) {
    case V4L2_PIX_FMT_MJPEG: return "mjpeg";
    case V4L2_PIX_FMT_YUYV: return "yuyv422";
    default: return nullptr;
    }
}

}  // namespace

// Walks three nested V4L2 lists: pixel formats, the sizes of each, the frame intervals of each
// size. A device that cannot be opened or does not capture video gives an empty list and leaves
// name untouched.
std::vector<CaptureFormat> V4l2Camera::queryFormats(const std::string& devicePath, std::string* name) {
    std::vector<CaptureFormat> out;
    int fd = ::open(devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return out;
    v4l2_capability cap{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) {
        ::close(fd);
        return out;
    }
    // capabilities covers the whole physical device, device_caps only this node. A camera's node
    // without video capture would pass the test below if the wider set were used.
    uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) {
        ::close(fd);
        return out;
    }
    if (name) *name = reinterpret_cast<const char*>(cap.card);
    v4l2_fmtdesc fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // V4L2 lists are read by counting index up until the ioctl fails.
    for (fmt.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &fmt) == 0; ++fmt.index) {
        const char* format = deviceFormatName(fmt.pixelformat);
        if (!format) continue;
        v4l2_frmsizeenum size{};
        size.pixel_format = fmt.pixelformat;
        for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            CaptureFormat f;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                f.width = int(size.discrete.width);
                f.height = int(size.discrete.height);
            } else {
                // A size range is entered once, at its largest size; the break at the end of the
                // loop keeps it from being read as a list.
                f.width = int(size.stepwise.max_width);
                f.height = int(size.stepwise.max_height);
            }
            f.deviceFormat = format;
            v4l2_frmivalenum ival{};
            ival.pixel_format = fmt.pixelformat;
            ival.width = uint32_t(f.width);
            ival.height = uint32_t(f.height);
            for (ival.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index) {
                if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
                    // V4L2 gives seconds per picture, so the rate is the fraction turned over:
                    // 1/30 becomes 30, 1001/30000 about 29.97. The max keeps a zero numerator from
                    // dividing by zero.
                    double rate = double(ival.discrete.denominator) / std::max(1u, ival.discrete.numerator);
                    f.frameRateRanges.push_back({rate, rate});
                } else {
                    // The shortest interval is the fastest rate, so min and max change places:
                    // 1/60 to 1/5 becomes the range 5 to 60.
                    double fastest = double(ival.stepwise.min.denominator) / std::max(1u, ival.stepwise.min.numerator);
                    double slowest = double(ival.stepwise.max.denominator) / std::max(1u, ival.stepwise.max.numerator);
                    f.frameRateRanges.push_back({slowest, fastest});
                    break;
                }
            }
            // A driver that lists no intervals still gets one range, so frameRateRanges is never
            // empty in the result.
            if (f.frameRateRanges.empty()) f.frameRateRanges.push_back({30, 30});
            out.push_back(std::move(f));
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
        }
    }
    ::close(fd);
    // Raw pictures first: no decoding; compressed ones where only they reach a size.
    std::stable_sort(out.begin(), out.end(), [](const CaptureFormat& a, const CaptureFormat& b) {
        // Smallest area first: 640 x 480 (307200) comes before 1280 x 720 (921600). The pixel
        // format decides only between equal areas.
        if (a.width * a.height != b.width * b.height) return a.width * a.height < b.width * b.height;
        return a.deviceFormat == "yuyv422" && b.deviceFormat != "yuyv422";
    });
    return out;
}

// Shared with the camera's thread, whose closure holds its own reference.
struct V4l2Camera::State {
    std::atomic<bool> running{false};
    std::atomic<long> dropped{0};
    Thread thread;
};

V4l2Camera::V4l2Camera(std::string devicePath) : path_(std::move(devicePath)), state_(std::make_shared<State>()) {}
V4l2Camera::~V4l2Camera() { stop(); }

long V4l2Camera::droppedFrames() const { return state_->dropped.load(); }

// Opens the device on the caller's thread and starts the reading thread only once a decoder is
// ready. Problems up to then return false through error; a read that fails later goes to failure,
// on the camera's thread.
bool V4l2Camera::start(const CaptureFormat& format, const MediaTime& frameDuration, Sink sink, Failure failure,
                       MediaError* error) {
    stop();
    if (MediaError missing = loadMediaLibraries(MediaNeed::Devices)) {
        if (error) *error = missing;
        return false;
    }
    static std::once_flag registered;
    // FFmpeg finds the V4L2 input by name only after this registration, which in turn needs the
    // libraries loaded above.
    std::call_once(registered, [] { avdevice_register_all(); });
    const AVInputFormat* input = av_find_input_format("video4linux2");
    if (!input) {
        if (error) *error = MediaError::make(MediaErrorUnsupported, "FFmpeg has no V4L2 input");
        return false;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "video_size", (std::to_string(format.width) + "x" + std::to_string(format.height)).c_str(), 0);
    // FFmpeg is asked for a whole rate: a duration of 1001/30000 s gives 29.97, rounded to 30.
    // Without a positive duration the option is left out.
    if (frameDuration.isNumeric() && frameDuration > MediaTime::zero())
        av_dict_set(&options, "framerate", std::to_string(int(std::lround(1 / frameDuration.seconds()))).c_str(), 0);
    if (!format.deviceFormat.empty()) av_dict_set(&options, "input_format", format.deviceFormat.c_str(), 0);
    auto state = state_;
    AVFormatContext* ctx = avformat_alloc_context();
    // FFmpeg polls this during blocking work and gives up on nonzero, which is what a cleared
    // running flag returns.
    ctx->interrupt_callback.callback = [](void* opaque) {
        return static_cast<State*>(opaque)->running.load() ? 0 : 1;
    };
    ctx->interrupt_callback.opaque = state.get();
    // Must be set before the open, or the callback above would tell FFmpeg to abandon it.
    state->running = true;
    int r = avformat_open_input(&ctx, path_.c_str(), input, &options);
    // The open leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    // A failed open has already freed ctx; the later failure paths must close it themselves.
    if (r < 0) {
        state->running = false;
        if (error) *error = MediaError::ffmpeg(r, "opening the camera " + path_);
        return false;
    }
    avformat_find_stream_info(ctx, nullptr);
    if (ctx->nb_streams < 1) {
        avformat_close_input(&ctx);
        state->running = false;
        if (error) *error = MediaError::make(MediaErrorNoSuchTrack, "the camera gives no pictures");
        return false;
    }
    MediaError e;
    auto decoder = detail::Decoder::open(ctx->streams[0], 1, &e);
    if (!decoder) {
        avformat_close_input(&ctx);
        state->running = false;
        if (error) *error = e;
        return false;
    }
    // From here the thread owns ctx and the decoder, and it alone closes ctx, after its last read.
    state->thread = Thread("kit.camera", [state, ctx, decoder = std::move(decoder), sink = std::move(sink),
                                 failure = std::move(failure)]() mutable {
        detail::VideoConverter converter;
        PixelBufferPool pool(ctx->streams[0]->codecpar->width, ctx->streams[0]->codecpar->height, 4);
        detail::PacketPtr packet = detail::makePacket();
        detail::FramePtr frame = detail::makeFrame();
        while (state->running.load()) {
            int r = av_read_frame(ctx, packet.get());
            // No picture is ready yet; this is not a failure.
            if (r == AVERROR(EAGAIN)) continue;
            if (r < 0) {
                // A read that ends because stop() cleared running is not reported as a camera
                // failure.
                if (state->running.load() && failure) failure(MediaError::ffmpeg(r, "reading the camera"));
                break;
            }
            // Taken before decoding, so the time spent decoding does not shift the stamp.
            const double captured = Clock::monotonic();
            decoder->send(packet.get());
            av_packet_unref(packet.get());
            // One packet may yield no picture or several, so the decoder is drained before the
            // next read.
            while (decoder->receive(frame.get()) == 0) {
                PixelBufferPtr picture = converter.toBGRA(frame.get(), 0, 0, &pool);
                av_frame_unref(frame.get());
                if (picture && sink) sink(picture, MediaTime::withSeconds(captured, 90000));
            }
        }
        avformat_close_input(&ctx);
    });
    return true;
}

void V4l2Camera::stop() {
    // Cleared before the join, since the reading loop ends only on this flag or a read error.
    state_->running = false;
    state_->thread.join();
}

// ---- SDL microphone --------------------------------------------------------------------------

struct SdlMicrophone::State {
    // Zero means no open device; stop() relies on it.
    SDL_AudioDeviceID device = 0;
    Sink sink;
    int rate = 44100, channels = 2;
    std::mutex mutex;  // the sink against stop()

    // Runs on SDL's audio thread. The bare userdata pointer stays valid because stop(), also
    // called by the destructor, closes the device first.
    static void callback(void* userdata, uint8_t* stream, int length) {
        auto* s = static_cast<State*>(userdata);
        // length is in bytes: 4096 bytes of mono float are 1024 frames.
        const int frames = length / int(sizeof(float)) / s->channels;
        // The buffer arrives when full, so its first frame is older by the buffer's length: 1024
        // frames at 44100 are about 23 ms.
        const double captured = Clock::monotonic() - double(frames) / s->rate;
        // SDL's buffer is valid only during the callback, so the sample gets a copy.
        std::vector<uint8_t> bytes(stream, stream + length);
        std::lock_guard lock(s->mutex);
        if (s->sink)
            s->sink(SampleBuffer::makeAudio(std::move(bytes), frames, s->channels, s->rate, SampleFormat::Float32,
                                            MediaTime::withSeconds(captured, s->rate)));
    }
};

SdlMicrophone::SdlMicrophone() : state_(std::make_shared<State>()) {}
SdlMicrophone::~SdlMicrophone() { stop(); }

bool SdlMicrophone::available() {
    if (!SdlAudio::start()) return false;
    // The argument 1 asks for recording devices. SDL may answer -1 when it cannot list them, which
    // counts as none.
    bool any = SDL_GetNumAudioDevices(1) > 0;
    SdlAudio::stop();
    return any;
}

// Each failure after SdlAudio::start() succeeds must be matched by SdlAudio::stop(), as stop()
// does nothing while no device is open.
bool SdlMicrophone::start(int sampleRate, int channels, Sink sink, MediaError* error) {
    stop();
    if (std::string missing = loadSdlLibrary(); !missing.empty()) {
        if (error) *error = MediaError::make(MediaErrorLibraryMissing, missing);
        return false;
    }
    std::string why;
    if (!SdlAudio::start(&why)) {
        if (error) *error = MediaError::make(MediaErrorUnsupported, why);
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = sampleRate > 0 ? sampleRate : 44100;
    want.format = AUDIO_F32SYS;
    want.channels = Uint8(channels > 0 ? channels : 1);
    want.samples = 1024;
    want.callback = &State::callback;
    want.userdata = state_.get();
    // Set before the device opens, because the callback reads both without the lock.
    state_->rate = want.freq;
    state_->channels = want.channels;
    {
        std::lock_guard lock(state_->mutex);
        state_->sink = std::move(sink);
    }
    // Null picks the default microphone. With no changes allowed (the last 0), SDL converts to the
    // format asked for, so the rate and channels stored above hold.
    state_->device = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (state_->device == 0) {
        if (error) *error = MediaError::make(MediaErrorUnsupported, SDL_GetError());
        SdlAudio::stop();
        return false;
    }
    // SDL opens devices paused; sound flows only from here.
    SDL_PauseAudioDevice(state_->device, 0);
    return true;
}

void SdlMicrophone::stop() {
    if (!state_->device) return;
    // Closing waits for a running callback, which may need the mutex, so the lock is taken only
    // afterwards.
    SDL_CloseAudioDevice(state_->device);
    state_->device = 0;
    SdlAudio::stop();
    std::lock_guard lock(state_->mutex);
    state_->sink = nullptr;
}

}  // namespace kit::media
