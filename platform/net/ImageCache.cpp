#include "platform/net/ImageCache.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Checks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Url.h"
#include "platform/net/HttpClient.h"

namespace kit {

namespace {

std::string sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

namespace fs = std::filesystem;

// A downloaded file's last use is its modification time, written on kit::Clock so
// that ages follow the virtual clock in tests.
void markUsed(const std::string& path) {
    const auto since = std::chrono::duration_cast<fs::file_time_type::duration>(
        std::chrono::duration<double>(Clock::now()));
    std::error_code ec;
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(std::chrono::sys_time<fs::file_time_type::duration>(since)), ec);
}

double lastUse(const fs::directory_entry& entry) {
    std::error_code ec;
    auto written = entry.last_write_time(ec);
    if (ec) return 0;
    auto sys = fs::file_time_type::clock::to_sys(written);
    return std::chrono::duration<double>(sys.time_since_epoch()).count();
}

std::string imagesFolder() { return files::cachesPath() + "/images"; }

}  // namespace

struct ImageCache::State : std::enable_shared_from_this<ImageCache::State> {
    explicit State(HttpClient& c) : client(c) {}

    struct Waiter {
        uint64_t ticket;
        Target target;
        Completion completion;
        ImageFit fit;
    };
    struct Fetch {
        uint64_t id = 0;
        HttpCall call;
        std::vector<Waiter> waiters;
        ImageFit fit;  // what the decoding started for serves every waiter then
    };
    struct Pending {
        std::string url;
        uint64_t ticket;
    };

    HttpClient& client;
    std::atomic<double> timeout{30.0};
    std::atomic<bool> cancelled{false};  // cancelAll(): no decode starts any more

    // Main thread only.
    std::unordered_map<std::string, Fetch> fetches;
    std::unordered_map<Target, Pending> targets;
    uint64_t nextTicket = 1;

    // Memory cache, least recently used first; any thread.
    mutable std::mutex memoryMutex;
    std::list<std::pair<std::string, std::shared_ptr<const DecodedImage>>> lru;
    std::unordered_map<std::string, decltype(lru)::iterator> index;
    std::atomic<size_t> limit{kDefaultMemoryLimit};

    // Every decoded picture handed out while anyone holds it, by its pixels' address. A
    // picture leaves when its last holder lets it go (its deleter), on whatever thread:
    // never let a picture go while holding liveMutex. memoryMutex may be held when taking
    // liveMutex, never the other way round.
    struct Live {
        std::string url;
        size_t bytes = 0;
        uint64_t used = 0;  // a stamp of useClock
        std::vector<std::weak_ptr<ImageHolder>> holders;
    };
    mutable std::mutex liveMutex;
    std::unordered_map<const DecodedImage*, Live> live;
    size_t liveBytes = 0;
    uint64_t useClock = 0;

    // Decodes under way.
    std::mutex decodingMutex;
    std::condition_variable decodingDone;
    uint64_t decodingNow = 0;  // bytes the decodes under way may take

    std::atomic<double> diskMaxAge{7 * 24 * 3600.0};
    std::atomic<uint64_t> diskMaxBytes{256u << 20};
    std::mutex cleaningMutex;  // one cleaning at a time
    NotificationCenter::Token background, terminate, memoryWarning;

    std::shared_ptr<const DecodedImage> lookup(const std::string& url, ImageFit fit) {
        std::shared_ptr<const DecodedImage> found;
        {
            std::lock_guard lock(memoryMutex);
            auto it = index.find(url);
            if (it == index.end() || !fit.coveredBy(*it->second->second)) return nullptr;
            lru.splice(lru.end(), lru, it->second);
            found = it->second->second;
        }
        use(found.get());
        return found;
    }

    void remember(const std::string& url, std::shared_ptr<const DecodedImage> image) {
        std::shared_ptr<const DecodedImage> replaced;  // let go once the lock is released
        std::lock_guard lock(memoryMutex);
        if (auto it = index.find(url); it != index.end()) {
            const DecodedImage& kept = *it->second->second;
            if (!kept.isReduced() || kept.width >= image->width) return;  // as large already
            replaced = std::move(it->second->second);
            lru.erase(it->second);
            index.erase(it);
        }
        if (image->byteSize() > limit) return;
        lru.emplace_back(url, std::move(image));
        index[url] = std::prev(lru.end());
    }

    // The cache's own reference to `url` when it is `image` (null: whatever it is).
    std::shared_ptr<const DecodedImage> forgetUrl(const std::string& url, const DecodedImage* image) {
        std::lock_guard lock(memoryMutex);
        auto it = index.find(url);
        if (it == index.end() || (image && it->second->second.get() != image)) return nullptr;
        auto kept = std::move(it->second->second);
        lru.erase(it->second);
        index.erase(it);
        return kept;
    }

    // A decoded picture as the cache hands it out: counted in the budget until its last
    // holder lets it go.
    std::shared_ptr<const DecodedImage> track(std::shared_ptr<DecodedImage> image, const std::string& url) {
        const DecodedImage* pixels = image.get();
        {
            std::lock_guard lock(liveMutex);
            Live& entry = live[pixels];
            entry.url = url;
            entry.bytes = image->byteSize();
            entry.used = ++useClock;
            liveBytes += entry.bytes;
        }
        std::weak_ptr<State> weak = weak_from_this();
        return std::shared_ptr<const DecodedImage>(pixels, [image = std::move(image), weak](const DecodedImage*) mutable {
            if (auto self = weak.lock()) self->forget(image.get());
            image.reset();
        });
    }

    void forget(const DecodedImage* pixels) {
        std::lock_guard lock(liveMutex);
        auto it = live.find(pixels);
        if (it == live.end()) return;
        liveBytes -= it->second.bytes;
        live.erase(it);
    }

    void use(const DecodedImage* pixels) {
        std::lock_guard lock(liveMutex);
        if (auto it = live.find(pixels); it != live.end()) it->second.used = ++useClock;
    }

    // Past the budget: least recently used first, the pictures no holder shows on screen
    // are let go by the cache and by their holders. Main thread.
    void enforce() {
        struct Candidate {
            const DecodedImage* pixels;
            std::string url;
            uint64_t used;
            std::vector<std::weak_ptr<ImageHolder>> holders;
        };
        std::vector<Candidate> candidates;
        {
            std::lock_guard lock(liveMutex);
            if (liveBytes <= limit) return;
            candidates.reserve(live.size());
            for (auto& [pixels, entry] : live) {
                std::erase_if(entry.holders, [](const std::weak_ptr<ImageHolder>& h) { return h.expired(); });
                candidates.push_back({pixels, entry.url, entry.used, entry.holders});
            }
        }
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate& a, const Candidate& b) { return a.used < b.used; });
        for (const Candidate& c : candidates) {
            if (memoryBytes() <= limit) break;
            std::vector<std::shared_ptr<ImageHolder>> holders;
            bool shown = false;
            for (const auto& weak : c.holders) {
                if (auto h = weak.lock()) {
                    shown = shown || h->isShowingImage(c.pixels);
                    holders.push_back(std::move(h));
                }
            }
            if (shown) continue;
            auto own = forgetUrl(c.url, c.pixels);
            for (const auto& h : holders) h->releaseImage(c.pixels);
            // `own` goes here, after the holders: the picture leaves once nobody else has it.
        }
    }

    size_t memoryBytes() const {
        std::lock_guard lock(liveMutex);
        return liveBytes;
    }

    // Decodes `bytes` for `fit` within the budget of decodes under way (any thread).
    std::shared_ptr<DecodedImage> decode(std::string_view bytes, std::string* error, ImageFit fit) {
        const uint64_t need = kit::decodingBytes(bytes, fit);
        {
            std::unique_lock lock(decodingMutex);
            decodingDone.wait(lock, [&] {
                return cancelled || decodingNow == 0 || decodingNow + need <= kDecodingBytes;
            });
            if (cancelled) {  // the context ends: no decode waits for the others
                if (error) *error = "cancelled";
                return nullptr;
            }
            decodingNow += need;
        }
        auto image = decodeImage(bytes, error, fit);
        {
            std::lock_guard lock(decodingMutex);
            decodingNow -= need;
        }
        decodingDone.notify_all();
        return image;
    }

    void startDisk(const std::string& url, uint64_t fetchId, ImageFit fit) {
        std::weak_ptr<State> weak = shared_from_this();
        // The picture is under way until its result is back on the main loop.
        dispatch::global().async([weak, url, fetchId, fit, activity = RunLoop::main().beginActivity()] {
            if (auto self = weak.lock(); !self || self->cancelled) return;
            std::shared_ptr<const DecodedImage> image;
            const std::string path = diskPath(url);
            if (auto data = files::readFile(path)) {
                auto self = weak.lock();
                auto decoded = self ? self->decode(*data, nullptr, fit) : nullptr;
                if (decoded) {
                    image = self->track(std::move(decoded), url);
                    markUsed(path);
                } else if (self && !self->cancelled) {
                    files::remove(path);  // damaged or refused: fetch it again
                }
            }
            // Moved: once delivered, the picture is held by no one on this worker.
            dispatch::main().async([weak, url, fetchId, fit, image = std::move(image), activity] {
                auto self = weak.lock();
                if (!self || !self->current(url, fetchId)) return;
                if (image) {
                    self->deliver(url, Result{image, {}, Source::Disk});
                } else {
                    self->startNetwork(url, fetchId, fit);
                }
            });
        });
    }

    void startNetwork(const std::string& url, uint64_t fetchId, ImageFit fit) {
        std::weak_ptr<State> weak = shared_from_this();
        HttpRequest request = HttpRequest::get(url);
        request.parsing = ReplyParsing::Raw;
        request.timeout = timeout;
        fetches[url].call = client.send(
            std::move(request),
            [weak, url, fetchId, fit](const HttpResponse& response) {
                // On a worker: decode and store without holding up the main thread. Only
                // what decodes is kept.
                Result result;
                auto self = weak.lock();
                if (!self) return;
                if (!response.ok()) {
                    result.error = response.error.description;
                } else {
                    auto image = self->decode(response.body, &result.error, fit);
                    if (image) {
                        result.image = self->track(std::move(image), url);
                        const std::string path = diskPath(url);
                        files::createFolder(path.substr(0, path.rfind('/')));
                        if (files::writeFileAtomic(path, response.body)) markUsed(path);
                    }
                }
                self.reset();
                dispatch::main().async([weak, url, fetchId, result = std::move(result)] {
                    if (auto self = weak.lock(); self && self->current(url, fetchId)) {
                        self->deliver(url, result);
                    }
                });
            },
            &dispatch::global());
    }

    bool current(const std::string& url, uint64_t fetchId) const {
        auto it = fetches.find(url);
        return it != fetches.end() && it->second.id == fetchId;
    }

    // Starts fetching `url` for the waiters (disk first, then the network).
    void start(const std::string& url, std::vector<Waiter> waiters) {
        Fetch& fetch = fetches[url];
        fetch.id = waiters.front().ticket;
        fetch.fit = waiters.front().fit;
        for (const Waiter& w : waiters) fetch.fit = ImageFit::unite(fetch.fit, w.fit);
        fetch.waiters = std::move(waiters);
        startDisk(url, fetch.id, fetch.fit);
    }

    void deliver(const std::string& url, const Result& result) {
        auto node = fetches.extract(url);
        if (result.image) remember(url, result.image);
        // Waiters that came while a smaller decoding was under way decode again, from
        // the file now on disk.
        std::vector<Waiter> served, again;
        for (Waiter& w : node.mapped().waiters) {
            if (result.image && !w.fit.coveredBy(*result.image))
                again.push_back(std::move(w));
            else
                served.push_back(std::move(w));
        }
        for (Waiter& w : served) {
            if (w.target) {
                auto t = targets.find(w.target);
                if (t != targets.end() && t->second.ticket == w.ticket) targets.erase(t);
            }
        }
        if (!again.empty()) start(url, std::move(again));
        for (Waiter& w : served) {
            if (w.completion) w.completion(result);
        }
        enforce();
    }
};

namespace {
// The application context's cache: on the context's HTTP client; it cleans its disk in
// the background and at the end, empties its memory on a warning, and cancels every load
// when the context ends.
struct SharedImageCache {
    ImageCache cache{HttpClient::shared()};
    NotificationCenter::Token background, terminate, memoryWarning;
    SharedImageCache() {
        auto& center = NotificationCenter::defaultCenter();
        ImageCache* c = &cache;
        background = center.addObserverForName(UIApplicationDidEnterBackgroundNotification, nullptr,
                                               [c](const Notification&) {
                                                   dispatch::global().async([c] { c->cleanDisk(); });
                                               });
        terminate = center.addObserverForName(UIApplicationWillTerminateNotification, nullptr,
                                              [c](const Notification&) { c->cleanDisk(); });
        memoryWarning = center.addObserverForName(UIApplicationDidReceiveMemoryWarningNotification, nullptr,
                                                  [c](const Notification&) { c->clearMemory(); });
    }
    void contextWillEnd() { cache.cancelAll(); }
};
}  // namespace

ImageCache& ImageCache::shared() { return AppContext::current().get<SharedImageCache>().cache; }

void ImageCache::cancelAll() {
    checkMainThread("ImageCache::cancelAll");
    state_->cancelled = true;
    {
        std::lock_guard lock(state_->decodingMutex);  // a decode waiting for its turn sees it
    }
    state_->decodingDone.notify_all();
    for (auto& [url, fetch] : state_->fetches) fetch.call.cancel();
    state_->fetches.clear();
    state_->targets.clear();
}

ImageCache::ImageCache(HttpClient& client) : state_(std::make_shared<State>(client)) {}

ImageCache::~ImageCache() {
    for (auto& [url, fetch] : state_->fetches) fetch.call.cancel();
}

void ImageCache::load(const std::string& url, Target target, Completion completion, ImageFit fit) {
    checkMainThread("ImageCache::load");
    if (state_->cancelled) return;  // cancelAll(): the context ends
    if (target) cancel(target);
    if (!isWebAddress(url)) {
        if (completion) completion(Result{nullptr, "Unsupported image address (http or https only): " + url, Source::Network});
        return;
    }
    if (auto image = state_->lookup(url, fit)) {
        if (completion) completion(Result{image, {}, Source::Memory});
        return;
    }
    const uint64_t ticket = state_->nextTicket++;
    State::Waiter waiter{ticket, target, std::move(completion), fit};
    if (target) state_->targets[target] = {url, ticket};
    if (auto it = state_->fetches.find(url); it != state_->fetches.end()) {
        it->second.waiters.push_back(std::move(waiter));
        return;
    }
    std::vector<State::Waiter> waiters;
    waiters.push_back(std::move(waiter));
    state_->start(url, std::move(waiters));
}

void ImageCache::cancel(Target target) {
    auto t = state_->targets.find(target);
    if (t == state_->targets.end()) return;
    State::Pending pending = t->second;
    state_->targets.erase(t);
    auto f = state_->fetches.find(pending.url);
    if (f == state_->fetches.end()) return;
    auto& waiters = f->second.waiters;
    std::erase_if(waiters, [&](const State::Waiter& w) { return w.ticket == pending.ticket; });
    if (waiters.empty()) {
        f->second.call.cancel();
        state_->fetches.erase(f);
    }
}

bool ImageCache::isLoading(Target target) const { return state_->targets.count(target) != 0; }

std::shared_ptr<const DecodedImage> ImageCache::memoryImage(const std::string& url, ImageFit fit) const {
    return state_->lookup(url, fit);
}

void ImageCache::setMemoryLimit(size_t bytes) {
    checkMainThread("ImageCache::setMemoryLimit");
    state_->limit = bytes;
    state_->enforce();
}

size_t ImageCache::memoryBytes() const { return state_->memoryBytes(); }

void ImageCache::clearMemory() {
    decltype(state_->lru) kept;  // let go once the lock is released
    std::lock_guard lock(state_->memoryMutex);
    kept.swap(state_->lru);
    state_->index.clear();
}

void ImageCache::hold(const std::shared_ptr<const DecodedImage>& image, std::weak_ptr<ImageHolder> holder) {
    checkMainThread("ImageCache::hold");
    if (!image) return;
    std::lock_guard lock(state_->liveMutex);
    auto it = state_->live.find(image.get());
    if (it == state_->live.end()) return;  // not one of ours
    auto& holders = it->second.holders;
    std::erase_if(holders, [&](const std::weak_ptr<ImageHolder>& h) {
        return h.expired() || (!h.owner_before(holder) && !holder.owner_before(h));
    });
    holders.push_back(std::move(holder));
    it->second.used = ++state_->useClock;
}

void ImageCache::touch(const DecodedImage* image) { state_->use(image); }

void ImageCache::clearDisk() {
    std::lock_guard lock(state_->cleaningMutex);
    files::remove(imagesFolder());
}

void ImageCache::setDiskLimits(double maxAgeSeconds, uint64_t maxBytes) {
    state_->diskMaxAge = maxAgeSeconds;
    state_->diskMaxBytes = maxBytes;
}

ImageCache::DiskCleaning ImageCache::cleanDisk() {
    std::lock_guard lock(state_->cleaningMutex);
    struct Kept {
        std::string path;
        double used;
        uint64_t size;
    };
    DiskCleaning result;
    std::vector<Kept> kept;
    const double oldest = Clock::now() - state_->diskMaxAge.load();
    std::error_code ec;
    for (fs::directory_iterator it(imagesFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc)) continue;
        const double used = lastUse(*it);
        if (used < oldest) {
            if (fs::remove(it->path(), fileEc)) ++result.removedFiles;
            continue;
        }
        const uint64_t size = it->file_size(fileEc);
        kept.push_back({it->path().string(), used, fileEc ? 0 : size});
        result.keptBytes += kept.back().size;
    }
    const uint64_t maxBytes = state_->diskMaxBytes;
    if (result.keptBytes > maxBytes) {
        std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.used < b.used; });
        for (const Kept& k : kept) {
            if (result.keptBytes <= maxBytes / 2) break;
            std::error_code fileEc;
            if (!fs::remove(k.path, fileEc)) continue;
            ++result.removedFiles;
            result.keptBytes -= k.size;
        }
    }
    return result;
}

std::string ImageCache::diskPath(const std::string& url) { return imagesFolder() + "/" + sha256Hex(url); }

void ImageCache::setTimeout(double seconds) { state_->timeout = seconds; }

}  // namespace kit
