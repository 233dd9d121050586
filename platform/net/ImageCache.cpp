#include "platform/net/ImageCache.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
    size_t bytes = 0;
    size_t limit = 64u << 20;

    std::atomic<double> diskMaxAge{7 * 24 * 3600.0};
    std::atomic<uint64_t> diskMaxBytes{256u << 20};
    std::mutex cleaningMutex;  // one cleaning at a time
    NotificationCenter::Token background, terminate, memoryWarning;

    std::shared_ptr<const DecodedImage> lookup(const std::string& url, ImageFit fit) {
        std::lock_guard lock(memoryMutex);
        auto it = index.find(url);
        if (it == index.end() || !fit.coveredBy(*it->second->second)) return nullptr;
        lru.splice(lru.end(), lru, it->second);
        return it->second->second;
    }

    void remember(const std::string& url, std::shared_ptr<const DecodedImage> image) {
        std::lock_guard lock(memoryMutex);
        if (auto it = index.find(url); it != index.end()) {
            const DecodedImage& kept = *it->second->second;
            if (!kept.isReduced() || kept.width >= image->width) return;  // as large already
            bytes -= kept.byteSize();
            lru.erase(it->second);
            index.erase(it);
        }
        if (image->byteSize() > limit) return;
        bytes += image->byteSize();
        lru.emplace_back(url, std::move(image));
        index[url] = std::prev(lru.end());
        trim();
    }

    void trim() {
        while (bytes > limit && !lru.empty()) {
            bytes -= lru.front().second->byteSize();
            index.erase(lru.front().first);
            lru.pop_front();
        }
    }

    void startDisk(const std::string& url, uint64_t fetchId, ImageFit fit) {
        std::weak_ptr<State> weak = shared_from_this();
        // The picture is under way until its result is back on the main loop.
        dispatch::global().async([weak, url, fetchId, fit, activity = RunLoop::main().beginActivity()] {
            if (auto self = weak.lock(); !self || self->cancelled) return;
            std::shared_ptr<DecodedImage> image;
            const std::string path = diskPath(url);
            if (auto data = files::readFile(path)) {
                image = decodeImage(*data, nullptr, fit);
                if (image) {
                    markUsed(path);
                } else {
                    files::remove(path);  // damaged or refused: fetch it again
                }
            }
            dispatch::main().async([weak, url, fetchId, fit, image, activity] {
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
                if (!response.ok()) {
                    result.error = response.error.description;
                } else {
                    auto image = decodeImage(response.body, &result.error, fit);
                    if (image) {
                        result.image = image;
                        const std::string path = diskPath(url);
                        files::createFolder(path.substr(0, path.rfind('/')));
                        if (files::writeFileAtomic(path, response.body)) markUsed(path);
                    }
                }
                dispatch::main().async([weak, url, fetchId, result] {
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

std::shared_ptr<const DecodedImage> ImageCache::memoryImage(const std::string& url, ImageFit fit) const {
    return state_->lookup(url, fit);
}

void ImageCache::setMemoryLimit(size_t bytes) {
    std::lock_guard lock(state_->memoryMutex);
    state_->limit = bytes;
    state_->trim();
}

size_t ImageCache::memoryBytes() const {
    std::lock_guard lock(state_->memoryMutex);
    return state_->bytes;
}

void ImageCache::clearMemory() {
    std::lock_guard lock(state_->memoryMutex);
    state_->lru.clear();
    state_->index.clear();
    state_->bytes = 0;
}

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
