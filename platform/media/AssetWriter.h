#pragma once
// Writing a movie or a sound file: an AssetWriter with one input per track. A video
// input encodes pictures (any PixelBuffer format, scaled into the output size as the
// settings say) with H.264, an audio input encodes PCM with AAC, and a pass-through
// input copies packets as another file stored them (a remux). Metadata items, the
// picture's transform (its rotation) and moving the index to the front of the file for
// progressive download ("faststart") are the writer's.
//
// Appends encode at once on the calling thread, so an input is always ready for more
// data while the writer writes; the video and the audio input may be fed from two
// threads. The file is laid out once every input has had its first sample (or was
// marked finished); what comes before waits in memory.
//
// The writer's session maps source times to file times: samples before the session's
// start are dropped, samples from its end on too, and the last picture lasts up to the
// end.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Object.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaError.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/WriterSettings.h"

namespace kit::media {

class AssetWriter;

class WriterInput : public Object {
public:
    std::string className() const override { return "WriterInput"; }

    static std::shared_ptr<WriterInput> videoInput(VideoSettings settings);
    static std::shared_ptr<WriterInput> audioInput(AudioSettings settings);
    // Copies packets (SampleBuffer::Kind::Packet) of one track as they are; the codec
    // comes from the first packet's format description.
    static std::shared_ptr<WriterInput> passThroughInput(MediaType type);
    ~WriterInput() override;

    MediaType mediaType() const { return mediaType_; }
    bool isPassThrough() const { return passThrough_; }
    const VideoSettings& videoSettings() const { return video_; }
    const AudioSettings& audioSettings() const { return audio_; }

    // How the picture is shown (a quarter turn for portrait movies); set before the
    // writer starts.
    AffineTransform transform;
    // A live source feeds the input; kept for the callers (appends never wait).
    bool expectsMediaDataInRealTime = false;

    // True while the writer writes and the input is not finished.
    bool isReadyForMoreMediaData() const;
    // Encodes (or copies) one sample at its presentation time. False when the input is
    // not ready, the sample does not fit the input, its time is not after the last
    // picture's, or the writer failed (see its error).
    bool appendSampleBuffer(const SampleBufferPtr& sample);
    // No more samples: what the encoder holds is written.
    void markAsFinished();
    // Runs `block` once on `queue`; the block appends while the input is ready (which
    // it stays until the block finishes or the writer stops).
    void requestMediaDataWhenReady(std::shared_ptr<dispatch::Queue> queue, std::function<void()> block);

    // Pictures converted (scaled or changed in format) before encoding.
    long conversions() const { return conversions_.load(); }

    struct Encoder;

private:
    friend class AssetWriter;
    friend class PixelBufferAdaptor;
    WriterInput() = default;
    bool appendPicture(const PixelBufferPtr& picture, const MediaTime& pts, const MediaTime& duration);

    MediaType mediaType_ = MediaType::Other;
    bool passThrough_ = false;
    VideoSettings video_;
    AudioSettings audio_;
    std::weak_ptr<AssetWriter> writer_;
    int index_ = -1;  // in the writer's inputs
    std::atomic<bool> finished_{false};
    std::atomic<long> conversions_{0};
    std::unique_ptr<Encoder> encoder_;  // used by one appending thread at a time
    std::mutex appendMutex_;
};

using WriterInputPtr = std::shared_ptr<WriterInput>;

// Appends pictures to a video input by their presentation time, and lends packed BGRA
// buffers of its size from a pool to draw them into.
class PixelBufferAdaptor : public Object {
public:
    std::string className() const override { return "PixelBufferAdaptor"; }

    // Pictures of `width` x `height` (0: the input's output size) in `format`.
    static std::shared_ptr<PixelBufferAdaptor> make(WriterInputPtr input, PixelFormat format = PixelFormat::BGRA,
                                                    int width = 0, int height = 0);

    const WriterInputPtr& assetWriterInput() const { return input_; }
    // BGRA buffers of the adaptor's size; null before the size is known (give it, or
    // give the input a size) and for other formats.
    PixelBufferPool* pixelBufferPool();
    bool appendPixelBuffer(const PixelBufferPtr& picture, const MediaTime& presentationTime);
    // With the picture's duration (the next picture's time otherwise decides it).
    bool appendPixelBuffer(const PixelBufferPtr& picture, const MediaTime& presentationTime,
                           const MediaTime& duration);

private:
    WriterInputPtr input_;
    PixelFormat format_ = PixelFormat::BGRA;
    int width_ = 0, height_ = 0;
    std::unique_ptr<PixelBufferPool> pool_;
    std::mutex mutex_;
};

class AssetWriter : public Object {
public:
    enum class Status { Unknown, Writing, Completed, Failed, Cancelled };

    std::string className() const override { return "AssetWriter"; }

    // A writer of a new file at `path` (an absolute path or a file:// address). Fails
    // when a file is already there (remove it first) or its folder is missing.
    static std::shared_ptr<AssetWriter> assetWriterWithURL(const std::string& path, FileType fileType,
                                                           MediaError* error = nullptr);
    ~AssetWriter() override;

    const std::string& outputURL() const { return path_; }
    FileType outputFileType() const { return fileType_; }

    // Set before startWriting().
    std::vector<MetadataItem> metadata;
    // Moves the index in front of the samples when the file is finished.
    bool shouldOptimizeForNetworkUse = false;

    bool canAddInput(const WriterInputPtr& input) const;
    void addInput(const WriterInputPtr& input);
    const std::vector<WriterInputPtr>& inputs() const { return inputs_; }

    // Opens the file; false (status Failed, see error()) when it cannot be made.
    bool startWriting();
    // Source time that becomes time 0 of the file (call once, after startWriting()).
    void startSessionAtSourceTime(const MediaTime& time);
    // Nothing from this source time on is written; the file ends there.
    void endSessionAtSourceTime(const MediaTime& time);
    // Marks every input finished, writes what the encoders hold and completes the
    // file; blocks. True on success (status Completed).
    bool finishWriting();
    // The same on a worker; `handler` runs there afterwards.
    void finishWritingWithCompletion(std::function<void()> handler);
    // Stops writing and removes the file; appends fail from now on.
    void cancelWriting();

    Status status() const { return status_.load(); }
    MediaError error() const;

    struct Muxer;

private:
    friend class WriterInput;
    AssetWriter() = default;
    void fail(const MediaError& error);
    Muxer& muxer() { return *muxer_; }

    std::string path_;
    // The folder of path_, held while the file is written: the muxer opens the file (and
    // opens it again to move the index to the front) in this very folder.
    std::unique_ptr<kit::files::HeldFolder> folder_;
    FileType fileType_ = FileType::QuickTimeMovie;
    std::vector<WriterInputPtr> inputs_;
    std::atomic<Status> status_{Status::Unknown};
    mutable std::mutex errorMutex_;
    MediaError error_;
    std::unique_ptr<Muxer> muxer_;
};

using AssetWriterPtr = std::shared_ptr<AssetWriter>;

}  // namespace kit::media
