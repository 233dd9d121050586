#pragma once
// Reading an asset's samples in order, as fast as they decode: pictures (BGRA, NV12 or
// I420), sound (interleaved PCM at a chosen rate and channel count), or the packets as
// stored; a mix of sound tracks at their volumes; all within a time range. The export
// and the writers read through it. Calls block; one thread reads a reader at a time.
// A composition is read like a file: its segments in turn, on its own timeline.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/media/Asset.h"
#include "platform/media/Composition.h"
#include "platform/media/MediaError.h"
#include "platform/media/SampleBuffer.h"

namespace kit::media {

class AssetReader;

struct AudioOutputSettings {
    int sampleRate = 44100;
    int channels = 2;
    SampleFormat format = SampleFormat::Float32;
};

class AssetReaderOutput {
public:
    virtual ~AssetReaderOutput();
    MediaType mediaType() const { return mediaType_; }
    // The next sample in presentation order (packets: in stored order); null at the end,
    // on failure and when the reader is not reading (see the reader's status).
    SampleBufferPtr copyNextSampleBuffer();

protected:
    friend class AssetReader;
    virtual bool start(const AssetReader& reader, MediaError* error) = 0;
    virtual SampleBufferPtr next(MediaError* error) = 0;
    MediaType mediaType_ = MediaType::Other;
    std::weak_ptr<AssetReader> reader_;
    bool ended_ = false;
};

class AssetReaderTrackOutput : public AssetReaderOutput {
public:
    // Pictures of a video track in `pixelFormat`.
    static std::shared_ptr<AssetReaderTrackOutput> videoOutput(const AssetTrack& track, PixelFormat pixelFormat);
    // Sound of an audio track as PCM.
    static std::shared_ptr<AssetReaderTrackOutput> audioOutput(const AssetTrack& track, AudioOutputSettings settings);
    // The track's packets as stored (for a stream copy).
    static std::shared_ptr<AssetReaderTrackOutput> packetOutput(const AssetTrack& track);
    ~AssetReaderTrackOutput() override;

    const AssetTrack& track() const { return track_; }

    struct State;

protected:
    bool start(const AssetReader& reader, MediaError* error) override;
    SampleBufferPtr next(MediaError* error) override;

private:
    enum class Mode { Video, Audio, Packets };
    static std::shared_ptr<AssetReaderTrackOutput> make(const AssetTrack& track, Mode mode, MediaType type);
    SampleBufferPtr nextPiece(MediaError* error);
    AssetTrack track_;
    Mode mode_ = Mode::Video;
    PixelFormat pixelFormat_ = PixelFormat::BGRA;
    AudioOutputSettings audio_;
    std::unique_ptr<State> state_;
};

// Sound tracks, possibly of several assets, mixed at their volumes into one PCM stream
// that ends with the longest input (within the reader's time range). A track of a
// composition gives silence where none of its segments plays.
class AssetReaderAudioMixOutput : public AssetReaderOutput {
public:
    struct Input {
        AssetPtr asset;
        AssetTrack track;
        float volume = 1;
    };
    static std::shared_ptr<AssetReaderAudioMixOutput> make(std::vector<Input> inputs, AudioOutputSettings settings = {});
    // Every sound track of `asset` at the volume `mix` gives it.
    static std::shared_ptr<AssetReaderAudioMixOutput> make(const AssetPtr& asset, const AudioMix& mix,
                                                          AudioOutputSettings settings = {});
    ~AssetReaderAudioMixOutput() override;

    struct State;

protected:
    bool start(const AssetReader& reader, MediaError* error) override;
    SampleBufferPtr next(MediaError* error) override;

private:
    std::vector<Input> inputs_;
    AudioOutputSettings settings_;
    std::unique_ptr<State> state_;
};

class AssetReader : public Object {
public:
    enum class Status { Unknown, Reading, Completed, Failed, Cancelled };

    static std::shared_ptr<AssetReader> assetReaderWithAsset(AssetPtr asset);
    std::string className() const override { return "AssetReader"; }

    const AssetPtr& asset() const { return asset_; }
    // What is read (all of it by default); set before startReading().
    TimeRange timeRange = {MediaTime::zero(), MediaTime::positiveInfinity()};

    bool canAddOutput(const std::shared_ptr<AssetReaderOutput>& output) const;
    void addOutput(const std::shared_ptr<AssetReaderOutput>& output);
    const std::vector<std::shared_ptr<AssetReaderOutput>>& outputs() const { return outputs_; }

    // Opens every output; false (status Failed) when one cannot be read.
    bool startReading();
    // Stops reading: outputs give nothing more.
    void cancelReading();
    Status status() const { return status_.load(); }
    MediaError error() const { return error_; }

    AssetReader() = default;

private:
    friend class AssetReaderOutput;
    void outputEnded(const MediaError& error);

    AssetPtr asset_;
    std::vector<std::shared_ptr<AssetReaderOutput>> outputs_;
    std::atomic<Status> status_{Status::Unknown};
    MediaError error_;
};

using AssetReaderPtr = std::shared_ptr<AssetReader>;

}  // namespace kit::media
