/*
 * Opens a media address or byte source once and keeps what the probe found, so that the getters
 * answer from memory. The loading state, result, error and cancel flag share one mutex, which is
 * not held while the demuxer opens the input. Loaded and Failed are final for load(), while a
 * cancelled asset can be loaded again. Until a result is in, the getters return empty lists,
 * default values or an indefinite duration.
 */
#include "platform/media/Asset.h"

#include <cmath>

#include "platform/foundation/Dispatch.h"
#include "platform/media/detail/FFmpeg.h"

namespace kit::media {

Size AssetTrack::presentationSize() const { return detail::transformedSize(naturalSize, preferredTransform); }

std::shared_ptr<Asset> Asset::assetWithURL(const std::string& address) {
    auto asset = std::make_shared<Asset>();
    asset->address_ = address;
    return asset;
}

std::shared_ptr<Asset> Asset::assetWithSource(std::shared_ptr<ByteSource> source, std::string name) {
    auto asset = std::make_shared<Asset>();
    asset->source_ = std::move(source);
    asset->address_ = std::move(name);
    return asset;
}

Asset::Status Asset::load() {
    std::shared_ptr<std::atomic<bool>> cancel;
    {
        std::lock_guard lock(mutex_);
        if (status_ == Status::Loaded || status_ == Status::Failed) return status_;
        status_ = Status::Loading;
        // Overlapping loads share one flag, so a single cancel stops them all. The local copy
        // keeps it alive after the member is reset.
        if (!cancel_) cancel_ = std::make_shared<std::atomic<bool>>(false);
        cancel = cancel_;
    }
    detail::InputHooks hooks;
    hooks.interrupted = [cancel] { return cancel->load(); };
    MediaError error;
    auto demuxer = detail::Demuxer::open(*this, hooks, &error);
    if (demuxer) {
        // A cancel that comes after the open succeeded has no effect: the asset still becomes
        // Loaded.
        setProbed(demuxer->probe(), {});
    } else if (cancel->load()) {
        std::lock_guard lock(mutex_);
        // Another load or replaceInfo() may have settled the asset meanwhile; that outcome stands.
        if (status_ == Status::Loading) {
            status_ = Status::Cancelled;
            error_ = MediaError::make(MediaErrorCancelled, "loading was cancelled");
        }
        // A raised flag left here would cancel the next load at once.
        cancel_.reset();
        return status_;
    } else {
        setProbed(nullptr, error);
    }
    return status();
}

// The completion is queued on the main queue after failure and cancellation too, so it has to
// check status(). The captured self keeps the asset alive until the load ends.
void Asset::loadValuesAsynchronously(std::function<void()> completion) {
    auto self = std::static_pointer_cast<Asset>(shared_from_this());
    {
        std::lock_guard lock(mutex_);
        if (status_ == Status::Loaded || status_ == Status::Failed) {
            if (completion) dispatch::main().async(std::move(completion));
            return;
        }
    }
    dispatch::global().async([self, completion = std::move(completion)]() mutable {
        self->load();
        if (completion) dispatch::main().async(std::move(completion));
    });
}

void Asset::cancelLoading() {
    std::lock_guard lock(mutex_);
    // Only raises the flag; the status changes when load() sees the open fail. With no load begun
    // there is no flag, and the call does nothing.
    if (cancel_) cancel_->store(true);
}

void Asset::setProbed(std::shared_ptr<const Info> info, const MediaError& error) {
    std::lock_guard lock(mutex_);
    // The first result wins: a slower overlapping load cannot overwrite it.
    if (status_ == Status::Loaded || status_ == Status::Failed) return;
    if (info) {
        info_ = std::move(info);
        status_ = Status::Loaded;
    } else {
        error_ = error;
        status_ = Status::Failed;
    }
    cancel_.reset();
}

// Unlike setProbed(), this replaces even a settled result, and turns Failed into Loaded.
void Asset::replaceInfo(std::shared_ptr<const Info> info) {
    std::lock_guard lock(mutex_);
    info_ = std::move(info);
    error_ = {};
    status_ = Status::Loaded;
    cancel_.reset();
}

std::vector<MetadataItem> Asset::commonMetadata() const {
    auto i = info();
    return i ? i->metadata : std::vector<MetadataItem>{};
}

std::string Asset::metadataValue(const std::string& key) const {
    for (const auto& item : commonMetadata()) {
        if (item.key == key) return item.value;
    }
    // A missing key and an empty value look the same to the caller.
    return {};
}

Asset::Status Asset::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

MediaError Asset::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::shared_ptr<const Asset::Info> Asset::info() const {
    std::lock_guard lock(mutex_);
    return info_;
}

bool Asset::isPlayable() const {
    auto i = info();
    if (!i) return false;
    for (const auto& t : i->tracks) {
        if (t.mediaType != MediaType::Other) return true;
    }
    return false;
}

MediaTime Asset::duration() const {
    auto i = info();
    return i ? i->duration : MediaTime::indefinite();
}

std::vector<AssetTrack> Asset::tracks() const {
    auto i = info();
    return i ? i->tracks : std::vector<AssetTrack>{};
}

std::vector<AssetTrack> Asset::tracksWithMediaType(MediaType type) const {
    std::vector<AssetTrack> out;
    for (auto& t : tracks()) {
        if (t.mediaType == type) out.push_back(t);
    }
    return out;
}

AffineTransform Asset::preferredTransform() const {
    auto v = tracksWithMediaType(MediaType::Video);
    // The first video track speaks for the asset; without one the transform is the default.
    return v.empty() ? AffineTransform{} : v.front().preferredTransform;
}

Size Asset::naturalSize() const {
    auto v = tracksWithMediaType(MediaType::Video);
    return v.empty() ? Size{} : v.front().naturalSize;
}

}  // namespace kit::media
