/*
 * Turns each stream's configuration into the settings handed to the media layer's writer. For
 * video and sound, explicit options win outright; otherwise a recognised preset overrides the
 * configured values, and what is still zero is filled from the input. The record session later
 * accepts or refuses the resulting settings. The rest converts media errors to the kit's own error
 * type and builds the sample holder and the weak call target, which KtPlayer uses for its display
 * link.
 */
#include "capture/kit/KtMediaConfiguration.h"

#include <algorithm>
#include <cmath>

#include "capture/kit/KtError.h"
#include "platform/media/MediaError.h"

using namespace kit;
using namespace kit::media;

// A media error that reports no error becomes an empty KtError, so callers can convert a writer's
// state without testing it first. A missing domain is replaced by the media layer's.
KtError KtError::fromMedia(const MediaError& error) {
    if (!error.isError()) return {};
    return {error.domain.empty() ? std::string(kMediaErrorDomain) : error.domain, error.code, error.description,
            nlohmann::json::object()};
}

// ---- video ----------------------------------------------------------------------------

VideoSettings KtVideoConfiguration::createAssetWriterOptionsWithVideoSize(Size videoSize) const {
    if (options) return *options;
    Size out = size;
    uint64_t rate = bitrate;
    std::optional<WriterPreset> p = preset ? WriterPreset::named(*preset) : std::nullopt;
    if (p) {
        // The preset's reference width (the input's size when narrower), and its bit
        // rate in every case.
        out = p->videoSize(videoSize);
        rate = uint64_t(p->videoBitRate);
    }
    // The input's size is taken when both sides are 0; a size with one side set stays as it is.
    if (out.width == 0 && out.height == 0) out = videoSize;
    // At this point out already equals the input's size, so an input of 1280 x 720 becomes 720 x
    // 720.
    if (sizeAsSquare && !p && size.width == 0 && size.height == 0) {
        double side = std::min(videoSize.width, videoSize.height);
        out = {side, side};
    }
    VideoSettings s;
    s.codec = codec;
    s.scalingMode = scalingMode;
    s.width = int(out.width);
    s.height = int(out.height);
    s.averageBitRate = int64_t(rate);
    s.maxKeyFrameInterval = shouldKeepOnlyKeyFrames ? 1 : 0;
    // Text that parseProfileLevel cannot read leaves profile and level at their defaults.
    if (profileLevel) {
        if (auto pl = parseProfileLevel(*profileLevel)) {
            s.profile = pl->first;
            s.level = pl->second;
        }
    }
    s.allowFrameReordering = false;
    s.expectedSourceFrameRate = 30;
    return s;
}

VideoSettings KtVideoConfiguration::createAssetWriterOptionsUsingSampleBuffer(const SampleBuffer& sample) const {
    Size input;
    if (const auto& picture = sample.imageBuffer())
        input = picture->size();
    else
        input = {double(sample.formatDescription().width), double(sample.formatDescription().height)};
    return createAssetWriterOptionsWithVideoSize(input);
}

// ---- audio ----------------------------------------------------------------------------

AudioSettings KtAudioConfiguration::createAssetWriterOptionsUsingSampleBuffer(const SampleBuffer* sample) const {
    if (options) return *options;
    int rate = sampleRate, channels = channelsCount;
    uint64_t rateBits = bitrate;
    if (preset) {
        if (auto p = WriterPreset::named(*preset)) {
            if (p->audioChannels > 0) channels = p->audioChannels;
            rateBits = uint64_t(p->audioBitRate);
        }
    }
    // The sample comes after the preset, so it fills a channel count only if neither the
    // configuration nor the preset gave one.
    if (sample) {
        const FormatDescription& d = sample->formatDescription();
        if (rate == 0) rate = d.sampleRate;
        if (channels == 0) channels = d.channels;
    }
    AudioSettings s;
    // Any other format yields a codec that KtRecordSession::initializeAudio refuses, as it accepts
    // "aac" alone.
    s.codec = format == kAudioFormatMPEG4AAC ? "aac" : "unsupported";
    s.bitRate = int64_t(rateBits);
    s.channels = channels != 0 ? channels : 2;
    s.sampleRate = rate != 0 ? rate : 44100;
    return s;
}

// ---- photo ------------------------------------------------------------------------------

nlohmann::json KtPhotoConfiguration::createOutputSettings() const {
    if (auto o = options.get()) return *o;
    return {{"codec", AVVideoCodecJPEG}};
}

// ---- helpers ------------------------------------------------------------------------------

std::shared_ptr<KtSampleBufferHolder> KtSampleBufferHolder::sampleBufferHolderWithSampleBuffer(SampleBufferPtr sample) {
    auto h = std::make_shared<KtSampleBufferHolder>();
    h->setSampleBuffer(std::move(sample));
    return h;
}

std::shared_ptr<KtWeakSelectorTarget> KtWeakSelectorTarget::initWithTarget(const std::shared_ptr<Object>& target,
                                                                            Selector targetSelector) {
    auto t = std::make_shared<KtWeakSelectorTarget>();
    t->target_ = target;
    t->targetSelector_ = std::move(targetSelector);
    return t;
}

std::function<bool(const std::any&)> KtWeakSelectorTarget::handleSelector() {
    // The returned function holds this helper weakly too, so its owner must keep the helper alive;
    // once it is gone the calls return false.
    std::weak_ptr<KtWeakSelectorTarget> weak = std::static_pointer_cast<KtWeakSelectorTarget>(shared_from_this());
    return [weak](const std::any& argument) {
        auto self = weak.lock();
        return self && self->sendMessageToTarget(argument);
    };
}

bool KtWeakSelectorTarget::sendMessageToTarget(const std::any& argument) {
    // The locked pointer keeps the target alive until the message has returned.
    auto target = target_.lock();
    if (!target || !targetSelector_) return false;
    targetSelector_(*target, argument);
    return true;
}
