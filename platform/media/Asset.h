#pragma once
// An asset: a movie or sound read through FFmpeg from a file or an http(s) address (as
// MediaAccess allows), or from a ByteSource that code supplies. Making one reads
// nothing; load() (blocking) or loadValuesAsynchronously() (on a worker, completion on
// the main queue) probes it once: its tracks, their time ranges, sizes, frame rates,
// transforms and audio formats, and the duration. A player item that opens the asset
// first fills the same values.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"
#include "platform/ui/Geometry.h"

namespace kit::media {

// Bytes of a movie that code supplies instead of an address (tests script a network
// that delivers so many bytes per second). readAt() may be called from several threads
// at once.
class ByteSource {
public:
    // readAt()'s answer when the bytes asked for are not there yet. A player waits for
    // them (its display ticks wake the reader); a blocking reader fails with
    // MediaErrorSourceStalled.
    static constexpr int kWouldBlock = -0x5742;

    virtual ~ByteSource() = default;
    // The total size in bytes, or -1 when unknown.
    virtual int64_t size() = 0;
    // Up to `length` bytes at `offset` into `buffer`: the count (0 at the end),
    // kWouldBlock, or a negative error.
    virtual int readAt(int64_t offset, uint8_t* buffer, int length) = 0;
    // How many bytes from the start can be read now without waiting (-1: all).
    virtual int64_t availableBytes() { return -1; }
};

// One metadata item of a movie: a key of the common key space below and its text.
struct MetadataItem {
    std::string key;
    std::string value;
    bool operator==(const MetadataItem&) const = default;
};

// The common keys, written into and read from the container's own places for them.
namespace MetadataKey {
inline constexpr char kCreationDate[] = "creationdate";  // ISO 8601 text
inline constexpr char kLocation[] = "location";          // ISO 6709 text ("+39.9042+116.4074/")
inline constexpr char kMake[] = "make";
inline constexpr char kModel[] = "model";
inline constexpr char kTitle[] = "title";
inline constexpr char kDescription[] = "description";
inline constexpr char kComment[] = "comment";
inline constexpr char kAuthor[] = "author";
inline constexpr char kCopyright[] = "copyright";
}  // namespace MetadataKey

struct AssetTrack {
    int trackID = 0;
    int streamIndex = -1;  // FFmpeg's stream index
    MediaType mediaType = MediaType::Other;
    std::string codec;  // FFmpeg's codec name ("h264", "aac")
    TimeRange timeRange;
    // Video: the coded size in pixels, the transform that shows it upright (a quarter
    // turn for portrait phone movies) and the frame rate.
    Size naturalSize;
    AffineTransform preferredTransform;
    float nominalFrameRate = 0;
    MediaTime minFrameDuration;
    // Audio.
    int sampleRate = 0;
    int channelCount = 0;
    // Bits per second, 0 when unknown.
    int64_t estimatedDataRate = 0;
    // True when the stream reorders frames (B-frames).
    bool hasReorderedFrames = false;

    // The size as shown: naturalSize through preferredTransform.
    Size presentationSize() const;
};

class Asset : public Object {
public:
    enum class Status { Unknown, Loading, Loaded, Failed, Cancelled };

    // A file (absolute path or file:// address) or an http(s) address.
    static std::shared_ptr<Asset> assetWithURL(const std::string& address);
    // Bytes from code; `name` is for diagnostics.
    static std::shared_ptr<Asset> assetWithSource(std::shared_ptr<ByteSource> source, std::string name = "source");

    std::string className() const override { return "Asset"; }

    const std::string& address() const { return address_; }
    const std::shared_ptr<ByteSource>& source() const { return source_; }

    // Probes now on the calling thread (network reads block); Loaded or Failed.
    Status load();
    // Probes on a worker; `completion` runs on the main queue (at once, on the next turn,
    // when already loaded).
    void loadValuesAsynchronously(std::function<void()> completion);
    // Stops a probe that runs (it ends as Cancelled).
    void cancelLoading();

    Status status() const;
    MediaError error() const;
    bool isPlayable() const;

    // Indefinite until loaded.
    MediaTime duration() const;
    std::vector<AssetTrack> tracks() const;
    std::vector<AssetTrack> tracksWithMediaType(MediaType type) const;
    // The metadata items of the movie (empty until loaded).
    std::vector<MetadataItem> commonMetadata() const;
    // The value of one metadata key, "" when absent.
    std::string metadataValue(const std::string& key) const;
    // The first video track's transform and coded size (identity and zero without one).
    AffineTransform preferredTransform() const;
    Size naturalSize() const;

    // What a probe found (used by the readers and the player item that probe the asset
    // themselves and hand the result over).
    struct Info {
        MediaTime duration = MediaTime::indefinite();
        std::vector<AssetTrack> tracks;
        // The movie's metadata under the common keys (others under FFmpeg's names).
        std::vector<MetadataItem> metadata;
    };
    std::shared_ptr<const Info> info() const;
    // Records a probe's outcome; the first one wins. Thread-safe.
    void setProbed(std::shared_ptr<const Info> info, const MediaError& error);

    Asset() = default;

protected:
    // Replaces what is known of the asset (a composition after every edit): Loaded.
    void replaceInfo(std::shared_ptr<const Info> info);

private:
    std::string address_;
    std::shared_ptr<ByteSource> source_;
    mutable std::mutex mutex_;
    Status status_ = Status::Unknown;
    MediaError error_;
    std::shared_ptr<const Info> info_;
    std::shared_ptr<std::atomic<bool>> cancel_;  // the running probe's flag
};

using AssetPtr = std::shared_ptr<Asset>;

}  // namespace kit::media
