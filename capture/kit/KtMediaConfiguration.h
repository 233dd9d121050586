#pragma once
// The recording kit's description of each stream it writes, which turns itself into the
// settings of the media layer's writer: video and audio (sharing a base) and still
// photos. The recorder owns one of each; the record session reads the recorder's video
// and audio configurations when it makes a segment's writer inputs; the export owns its
// own pair. Also two small helpers: a holder of one sample buffer and a weak target.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/Object.h"
#include "platform/foundation/Observable.h"
#include "platform/media/Composition.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/WriterSettings.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

class KtFilter;

// The quality presets, for video and audio alike.
inline constexpr char KtPresetLowQuality[] = "LowQuality";
inline constexpr char KtPresetMediumQuality[] = "MediumQuality";
inline constexpr char KtPresetHighestQuality[] = "HighestQuality";

// The codec and scaling identifiers of the video settings.
inline constexpr char AVVideoCodecH264[] = "h264";
inline constexpr char AVVideoCodecJPEG[] = "jpeg";

class KtMediaTypeConfiguration : public kit::Object {
public:
    std::string className() const override { return "KtMediaTypeConfiguration"; }

    // The stream is captured and written at all; observers hear real changes only.
    kit::Observable<bool> enabled{true, kit::Notify::OnChange};
    // The recorder drops the stream's buffers although it is enabled.
    bool shouldIgnore = false;
    // Bits per second.
    uint64_t bitrate = 0;
    // "HighestQuality", "MediumQuality" or "LowQuality" replace size and bit rate (and
    // the audio channels); any other text changes nothing.
    std::optional<std::string> preset;
};

// An overlay drawn over every picture of an export (a view the export lays out at the
// picture's size); told the picture's time first.
class KtVideoOverlay {
public:
    virtual ~KtVideoOverlay() = default;
    virtual void updateWithVideoTime(double seconds) {}
};

class KtVideoConfiguration : public KtMediaTypeConfiguration {
public:
    KtVideoConfiguration() { bitrate = 2'000'000; }
    std::string className() const override { return "KtVideoConfiguration"; }

    // When present: the writer settings as they stand; every other field is ignored.
    std::optional<kit::media::VideoSettings> options;
    // Output size; 0 x 0: the input's.
    kit::Size size;
    // Given to the writer's video input of recorded segments.
    kit::AffineTransform affineTransform;
    std::string codec = AVVideoCodecH264;
    kit::media::ScalingMode scalingMode = kit::media::ScalingMode::ResizeAspectFill;
    // Pictures per second at most in an export (0: all).
    int32_t maxFrameRate = 0;
    // Factor on the duration of every picture appended to a recorded segment.
    double timeScale = 1.0;
    // A square of the shorter side (without preset and size).
    bool sizeAsSquare = false;
    bool shouldKeepOnlyKeyFrames = false;
    // Applied to every picture the recorder writes or the export renders.
    std::shared_ptr<KtFilter> filter;
    // The export keeps the input's transform (else takes affineTransform).
    bool keepInputAffineTransform = true;
    // A picture drawn over every exported picture at watermarkFrame (points of the
    // picture), anchored at a corner: 0 top left, 1 top right, 2 bottom left, 3 bottom
    // right.
    kit::Image watermarkImage;
    kit::Rect watermarkFrame;
    uint64_t watermarkAnchorLocation = 0;
    // The size of the exported pictures (0 x 0: the input's); a larger picture is cut.
    kit::Size bufferSize;
    // "baseline", "main" or "high", optionally with "@" and a level.
    std::optional<std::string> profileLevel;
    // A view drawn over every exported picture (it must adopt KtVideoOverlay).
    std::shared_ptr<kit::View> overlay;

    // The writer settings for an input of `videoSize` pixels.
    kit::media::VideoSettings createAssetWriterOptionsWithVideoSize(kit::Size videoSize) const;
    // The same with the size of the buffer's picture.
    kit::media::VideoSettings createAssetWriterOptionsUsingSampleBuffer(const kit::media::SampleBuffer& sample) const;
};

class KtAudioConfiguration : public KtMediaTypeConfiguration {
public:
    // The four-character code of MPEG-4 AAC.
    static constexpr int32_t kAudioFormatMPEG4AAC = ('a' << 24) | ('a' << 16) | ('c' << 8) | ' ';

    KtAudioConfiguration() { bitrate = 128'000; }
    std::string className() const override { return "KtAudioConfiguration"; }

    std::optional<kit::media::AudioSettings> options;
    // Hz; 0: the input's rate.
    int32_t sampleRate = 0;
    // 0: the input's count.
    int32_t channelsCount = 0;
    int32_t format = kAudioFormatMPEG4AAC;
    // Volumes of the export's sound tracks.
    std::optional<kit::media::AudioMix> audioMix;

    // The writer settings; `sample` (may be null) fills a rate or channel count of 0.
    kit::media::AudioSettings createAssetWriterOptionsUsingSampleBuffer(const kit::media::SampleBuffer* sample) const;
};

class KtPhotoConfiguration : public kit::Object {
public:
    std::string className() const override { return "KtPhotoConfiguration"; }

    // The recorder adds a still-picture output (changes notify nobody).
    bool enabled = true;
    // Still-output settings; every assignment notifies observers.
    kit::Observable<std::optional<nlohmann::json>> options{std::nullopt, kit::Notify::Always};

    // `options`, or {"codec": "jpeg"}.
    nlohmann::json createOutputSettings() const;
};

// Keeps one sample buffer; replacing it lets the former one go.
class KtSampleBufferHolder : public kit::Object {
public:
    std::string className() const override { return "KtSampleBufferHolder"; }
    static std::shared_ptr<KtSampleBufferHolder> sampleBufferHolderWithSampleBuffer(kit::media::SampleBufferPtr sample);

    kit::media::SampleBufferPtr sampleBuffer() const { return sampleBuffer_; }
    void setSampleBuffer(kit::media::SampleBufferPtr sample) { sampleBuffer_ = std::move(sample); }

private:
    kit::media::SampleBufferPtr sampleBuffer_;
};

// A target held weakly and the message to send it, so that whoever calls (a display
// link) does not keep the target alive.
class KtWeakSelectorTarget : public kit::Object {
public:
    using Selector = std::function<void(kit::Object& target, const std::any& argument)>;

    std::string className() const override { return "KtWeakSelectorTarget"; }
    static std::shared_ptr<KtWeakSelectorTarget> initWithTarget(const std::shared_ptr<kit::Object>& target,
                                                                Selector targetSelector);

    std::shared_ptr<kit::Object> target() const { return target_.lock(); }
    const Selector& targetSelector() const { return targetSelector_; }
    // What the caller calls: sendMessageToTarget with its argument.
    std::function<bool(const std::any&)> handleSelector();
    // Sends the message while the target lives (true); false, and nothing sent, after.
    bool sendMessageToTarget(const std::any& argument);

private:
    std::weak_ptr<kit::Object> target_;
    Selector targetSelector_;
};
