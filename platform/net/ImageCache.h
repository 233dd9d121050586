#pragma once
// Downloads pictures from http and https addresses, keeps them decoded in memory and
// as downloaded bytes on disk under Library/Caches, and hands them to the main thread.
//
// A load names the target it is for (an image view, say). A newer load for the same
// target replaces a pending one, whose completion then never runs. Loads of one
// address share one download and one decoded picture. A load may say how large the
// picture will be shown, so that a large JPEG is decoded at a fraction of its size.
// What does not decode (damaged, not a picture, over the pixel budget) fails the load
// and is not kept on disk; a kept file that no longer decodes is dropped when read.
//
// One budget in bytes (setMemoryLimit) covers every decoded picture the cache handed out,
// for as long as anyone holds it: the cache itself, image views, banners. Past it, least
// recently used first (a load, a memory hit or a holder's touch() uses a picture), the
// cache lets go of pictures no holder shows on screen: its own reference, and those of
// the holders (ImageHolder), which fetch the picture again (from memory, disk or the
// network) when they are shown again. Pictures on screen are kept even past the budget.
// Decodes under way have a budget of their own: a decode that would take more than
// kDecodingBytes with the others under way waits for them (a larger one runs alone).
//
// Reading kept files and decoding are done by at most kDecodeThreads tasks of the global
// pool at once, newest load first: a load asked again, or whose target is shown
// (prioritize: an image view being drawn), goes ahead of the others. A fetch that no load
// waits for any more (its targets took other addresses or were cancelled) is dropped:
// its decode never starts, or, under way, stops within a row; what waits for a decoder
// holds no thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/DecodedImage.h"

namespace kit {

class HttpClient;

// Whoever shows a picture of the cache and can let it go while it is not on screen.
// Main thread.
class ImageHolder {
public:
    virtual ~ImageHolder() = default;
    // Whether `image` is what the holder shows, and on screen.
    virtual bool isShowingImage(const DecodedImage* image) const = 0;
    // Lets `image` go, if the holder still holds it; it fetches it again when it is shown.
    virtual void releaseImage(const DecodedImage* image) = 0;
};

class ImageCache {
public:
    enum class Source { Memory, Disk, Network };
    struct Result {
        std::shared_ptr<const DecodedImage> image;  // null on failure
        std::string error;                   // why it failed
        Source source = Source::Network;
        bool ok() const { return image != nullptr; }
    };
    using Completion = std::function<void(const Result&)>;
    using Target = const void*;

    // The application context's cache (kit::AppContext), on its HTTP client.
    static ImageCache& shared();

    explicit ImageCache(HttpClient& client);
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // Main thread only. The completion runs on the main thread: inside load() for a
    // memory hit and for an address that is not http or https, on the main loop for
    // everything else. `target` may be null (no replacing). `fit`: the size in pixels the
    // picture is shown at, when known (see decodeImage()).
    void load(const std::string& url, Target target, Completion completion, ImageFit fit = {});
    // Drops the pending load of `target`, if any; its completion never runs.
    void cancel(Target target);
    // `target` is on screen now: its pending load goes ahead of those queued before.
    void prioritize(Target target);
    // Whether `target` has a pending load.
    bool isLoading(Target target) const;
    // The end (main thread): every pending load is dropped (no completion runs), the
    // downloads stop, decodes not yet begun are skipped, and later loads are ignored.
    void cancelAll();

    // The decoded picture when it is in memory, decoded large enough for `fit` (any
    // thread).
    std::shared_ptr<const DecodedImage> memoryImage(const std::string& url, ImageFit fit = {}) const;

    // The budget of the decoded pictures handed out (see above; default
    // kDefaultMemoryLimit). Main thread.
    void setMemoryLimit(size_t bytes);
    static constexpr size_t kDefaultMemoryLimit = 64u << 20;
    // Bytes of the decoded pictures handed out that someone still holds (any thread).
    size_t memoryBytes() const;
    // Drops the cache's own references (the holders keep theirs).
    void clearMemory();
    // Lets go of every picture no holder shows on screen, as past the budget: the cache's
    // own reference and its holders', which fetch it again when they are shown. The shared
    // cache does it as a large video decoder opens (kLargeDecoderWillOpenNotification).
    // Main thread.
    void letGoOffScreen();
    // `holder` shows `image` (a picture this cache handed out); held weakly. Main thread.
    void hold(const std::shared_ptr<const DecodedImage>& image, std::weak_ptr<ImageHolder> holder);
    // `image` was used now (drawn): it goes last when the budget makes room. Any thread.
    void touch(const DecodedImage* image);
    // Decodes under way may hold this much at once.
    static constexpr uint64_t kDecodingBytes = 64ull << 20;
    // At most this many decodes (and reads of kept files) run at once (fewer on a
    // machine of fewer cores: one less than it has, at least one).
    static constexpr size_t kDecodeThreads = 3;
    struct DecodeCounts {
        uint64_t begun = 0;     // decodes begun so far
        size_t peakThreads = 0; // the most decoders that ran at once
        size_t peakDecodes = 0; // the most decodes under way at once
        uint64_t peakBytes = 0; // the most bytes the decodes under way were counted for together
    };
    DecodeCounts decodeCounts() const;
    // Removes the downloaded files.
    void clearDisk();

    // The downloaded files are kept for `maxAgeSeconds` after their last use (a
    // download or a disk hit), and together in at most `maxBytes`. Defaults: a week
    // and 256 MB. Ages are read on kit::Clock.
    void setDiskLimits(double maxAgeSeconds, uint64_t maxBytes);
    struct DiskCleaning {
        size_t removedFiles = 0;
        uint64_t keptBytes = 0;
    };
    // Removes the files past their age, then, while the rest is over the size limit,
    // the least recently used until it is at half the limit. Any thread; the shared
    // cache cleans itself on a worker when the application goes to the background
    // and before it ends.
    DiskCleaning cleanDisk();
    // Where the downloaded bytes of `url` are kept.
    static std::string diskPath(const std::string& url);
    // Timeout of each download in seconds (default 30).
    void setTimeout(double seconds);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace kit
