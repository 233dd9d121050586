#include "platform/net/ImageCache.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <thread>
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
    // A fetch as its decode sees it from a worker: dropped once no load waits for it, and
    // its place in the queue (the newer the sooner).
    struct Ticket {
        std::atomic<bool> dropped{false};
        std::atomic<uint64_t> order{0};
    };
    struct Fetch {
        uint64_t id = 0;
        HttpCall call;
        std::vector<Waiter> waiters;
        ImageFit fit;  // what the decoding started for serves every waiter then
        std::shared_ptr<Ticket> ticket;
    };
    // Work for the decoders: read a kept file, or decode bytes (read from disk or
    // downloaded).
    enum class Work { ReadDisk, DecodeDisk, DecodeNetwork };
    struct Job {
        Work work = Work::ReadDisk;
        std::string url;
        uint64_t fetchId = 0;
        ImageFit fit;
        std::shared_ptr<Ticket> ticket;
        std::string bytes;
        uint64_t need = 0;  // what the decode may take (kit::decodingBytes)
        RunLoop::Activity activity;  // the picture is under way until its result is back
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

    // The decoders: at most decodeThreads tasks of the global pool take jobs, the newest
    // first (a load that is asked again or whose view is drawn moves ahead), skip those
    // whose fetch was dropped, and never wait: a job that does not fit the budget of
    // decodes under way stays queued until one ends.
    std::mutex jobsMutex;
    std::vector<Job> jobs;
    size_t decoders = 0;       // tasks taking jobs now
    uint64_t decodingNow = 0;  // bytes the decodes under way may take
    size_t decodesNow = 0;     // decodes under way (not reads of kept files)
    size_t decodesPeak = 0;
    uint64_t decodingPeak = 0;
    const size_t decodeThreads =
        std::clamp<size_t>(std::max(std::thread::hardware_concurrency(), 2u) - 1, 1, kDecodeThreads);
    std::atomic<uint64_t> decodesBegun{0};
    std::atomic<size_t> decodersPeak{0};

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
    void enforce() { enforce(limit); }
    // The same down to `bytes` (0: every picture not on screen).
    void enforce(size_t bytes) {
        struct Candidate {
            const DecodedImage* pixels;
            std::string url;
            uint64_t used;
            std::vector<std::weak_ptr<ImageHolder>> holders;
        };
        std::vector<Candidate> candidates;
        {
            std::lock_guard lock(liveMutex);
            if (liveBytes <= bytes) return;
            candidates.reserve(live.size());
            for (auto& [pixels, entry] : live) {
                std::erase_if(entry.holders, [](const std::weak_ptr<ImageHolder>& h) { return h.expired(); });
                candidates.push_back({pixels, entry.url, entry.used, entry.holders});
            }
        }
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate& a, const Candidate& b) { return a.used < b.used; });
        for (const Candidate& c : candidates) {
            if (memoryBytes() <= bytes) break;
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

    // Queues `job` and wakes as many decoders as there is work for (any thread; on the
    // main thread as a screen's pictures are asked for).
    void enqueue(Job job) {
        size_t wake;
        {
            std::lock_guard lock(jobsMutex);
            if (cancelled || job.ticket->dropped) return;
            jobs.push_back(std::move(job));
            wake = decodersToWake();
        }
        wakeDecoders(wake);
    }

    // The decoders to start for the jobs queued, counted as running (jobsMutex held).
    size_t decodersToWake() {
        size_t wake = 0;
        while (decoders < decodeThreads && decoders < jobs.size()) {
            ++decoders;
            ++wake;
        }
        decodersPeak = std::max(decodersPeak.load(), decoders);
        return wake;
    }

    // Starts `count` decoders on the pool, outside jobsMutex: the pool wakes its workers by
    // a post that never waits for them (dispatch::blockingWakesOnThisThread).
    void wakeDecoders(size_t count) {
        std::weak_ptr<State> weak = weak_from_this();
        for (size_t i = 0; i < count; ++i)
            dispatch::global().async([weak] {
                if (auto self = weak.lock()) self->drain();
            });
    }

    // A decoder: takes jobs until none is left that may start now.
    void drain() {
        for (;;) {
            Job job;
            std::vector<Job> gone;  // let go once the lock is released
            {
                std::lock_guard lock(jobsMutex);
                for (auto it = jobs.begin(); it != jobs.end();) {
                    if (cancelled || it->ticket->dropped) {
                        gone.push_back(std::move(*it));
                        it = jobs.erase(it);
                    } else {
                        ++it;
                    }
                }
                auto best = std::max_element(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) {
                    return a.ticket->order.load() < b.ticket->order.load();
                });
                if (best == jobs.end() || (decodingNow > 0 && decodingNow + best->need > kDecodingBytes)) {
                    --decoders;  // what is left starts when a decode under way ends
                    return;
                }
                job = std::move(*best);
                jobs.erase(best);
                decodingNow += job.need;
                decodingPeak = std::max(decodingPeak, decodingNow);
                if (job.work != Work::ReadDisk) decodesPeak = std::max(decodesPeak, ++decodesNow);
            }
            run(job);
            size_t wake;
            {
                std::lock_guard lock(jobsMutex);
                decodingNow -= job.need;
                if (job.work != Work::ReadDisk) --decodesNow;
                wake = decodersToWake();  // the jobs the ended decode held back may start beside this one
            }
            wakeDecoders(wake);
        }
    }

    void run(Job& job) {
        std::weak_ptr<State> weak = weak_from_this();
        if (job.work == Work::ReadDisk) {
            auto data = files::readFile(diskPath(job.url));
            if (data) {
                Job decode = std::move(job);
                decode.work = Work::DecodeDisk;
                decode.need = kit::decodingBytes(*data, decode.fit);
                decode.bytes = std::move(*data);
                return enqueue(std::move(decode));
            }
            // Not on disk: the network next.
            dispatch::main().async([weak, url = job.url, fetchId = job.fetchId, fit = job.fit,
                                    activity = std::move(job.activity)] {
                if (auto self = weak.lock(); self && self->current(url, fetchId)) self->startNetwork(url, fetchId, fit);
            });
            return;
        }
        ++decodesBegun;
        Result result;
        result.source = job.work == Work::DecodeDisk ? Source::Disk : Source::Network;
        // A decode whose fetch is dropped meanwhile (its views took other addresses) stops
        // within a row and gives its worker to the pictures still wanted.
        auto image = decodeImage(job.bytes, &result.error, job.fit, &job.ticket->dropped);
        const std::string path = diskPath(job.url);
        if (image) {
            result.image = track(std::move(image), job.url);
            if (job.work == Work::DecodeNetwork) {
                files::createFolder(path.substr(0, path.rfind('/')));
                if (files::writeFileAtomic(path, job.bytes)) markUsed(path);
            } else {
                markUsed(path);
            }
        } else if (job.work == Work::DecodeDisk && !cancelled && !job.ticket->dropped) {
            files::remove(path);  // damaged or refused: fetch it again
        }
        job.bytes.clear();
        // Moved: once delivered, the picture is held by no one on this worker.
        dispatch::main().async([weak, url = job.url, fetchId = job.fetchId, fit = job.fit, result = std::move(result),
                                activity = std::move(job.activity)] {
            auto self = weak.lock();
            if (!self || !self->current(url, fetchId)) return;
            if (result.image || result.source == Source::Network) {
                self->deliver(url, result);
            } else {
                self->startNetwork(url, fetchId, fit);
            }
        });
    }

    void startNetwork(const std::string& url, uint64_t fetchId, ImageFit fit) {
        std::weak_ptr<State> weak = shared_from_this();
        HttpRequest request = HttpRequest::get(url);
        request.parsing = ReplyParsing::Raw;
        request.timeout = timeout;
        Fetch& fetch = fetches[url];
        std::shared_ptr<Ticket> ticket = fetch.ticket;
        fetch.call = client.send(
            std::move(request),
            [weak, url, fetchId, fit, ticket](const HttpResponse& response) {
                // On a worker: the bytes wait for a decoder; only what decodes is kept.
                auto self = weak.lock();
                if (!self || ticket->dropped) return;
                if (!response.ok()) {
                    Result result;
                    result.error = response.error.description;
                    dispatch::main().async([weak, url, fetchId, result = std::move(result)] {
                        if (auto self = weak.lock(); self && self->current(url, fetchId)) self->deliver(url, result);
                    });
                    return;
                }
                Job job;
                job.work = Work::DecodeNetwork;
                job.url = url;
                job.fetchId = fetchId;
                job.fit = fit;
                job.ticket = ticket;
                job.need = kit::decodingBytes(response.body, fit);
                job.bytes = response.body;
                job.activity = RunLoop::main().beginActivity("picture downloaded, to decode: " + url);
                self->enqueue(std::move(job));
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
        fetch.ticket = std::make_shared<Ticket>();
        fetch.ticket->order = nextTicket++;
        Job job;
        job.url = url;
        job.fetchId = fetch.id;
        job.fit = fetch.fit;
        job.ticket = fetch.ticket;
        job.activity = RunLoop::main().beginActivity("picture read from the disk cache or downloaded: " + url);
        enqueue(std::move(job));
    }

    // The fetch no load waits for any more: its decode never starts. Main thread.
    void drop(std::unordered_map<std::string, Fetch>::iterator f) {
        if (f->second.ticket) f->second.ticket->dropped = true;
        f->second.call.cancel();
        fetches.erase(f);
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
// the background and at the end, empties its memory on a warning, lets go of the pictures
// not on screen as a large video decoder opens, and cancels every load when the context
// ends.
struct SharedImageCache {
    ImageCache cache{HttpClient::shared()};
    NotificationCenter::Token background, terminate, memoryWarning, largeDecoder;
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
        largeDecoder = center.addObserverForName(kLargeDecoderWillOpenNotification, nullptr,
                                                 [c](const Notification&) { c->letGoOffScreen(); });
    }
    void contextWillEnd() { cache.cancelAll(); }
};
}  // namespace

ImageCache& ImageCache::shared() { return AppContext::current().get<SharedImageCache>().cache; }

void ImageCache::cancelAll() {
    checkMainThread("ImageCache::cancelAll");
    std::vector<State::Job> gone;  // let go once the lock is released
    {
        std::lock_guard lock(state_->jobsMutex);  // no decoder takes a job after this
        state_->cancelled = true;
        gone.swap(state_->jobs);
    }
    while (!state_->fetches.empty()) state_->drop(state_->fetches.begin());
    state_->targets.clear();
}

ImageCache::ImageCache(HttpClient& client) : state_(std::make_shared<State>(client)) {}

ImageCache::~ImageCache() {
    {
        std::lock_guard lock(state_->jobsMutex);
        state_->cancelled = true;
        state_->jobs.clear();
    }
    for (auto& [url, fetch] : state_->fetches) {
        if (fetch.ticket) fetch.ticket->dropped = true;
        fetch.call.cancel();
    }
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
        it->second.ticket->order = ticket;  // asked again: it goes ahead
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
    if (waiters.empty()) state_->drop(f);
}

void ImageCache::prioritize(Target target) {
    auto t = state_->targets.find(target);
    if (t == state_->targets.end()) return;
    auto f = state_->fetches.find(t->second.url);
    if (f == state_->fetches.end() || !f->second.ticket) return;
    f->second.ticket->order = state_->nextTicket++;
}

bool ImageCache::isLoading(Target target) const { return state_->targets.count(target) != 0; }

ImageCache::DecodeCounts ImageCache::decodeCounts() const {
    std::lock_guard lock(state_->jobsMutex);
    return {state_->decodesBegun.load(), state_->decodersPeak.load(), state_->decodesPeak, state_->decodingPeak};
}

std::shared_ptr<const DecodedImage> ImageCache::memoryImage(const std::string& url, ImageFit fit) const {
    return state_->lookup(url, fit);
}

void ImageCache::setMemoryLimit(size_t bytes) {
    checkMainThread("ImageCache::setMemoryLimit");
    state_->limit = bytes;
    state_->enforce();
}

size_t ImageCache::memoryBytes() const { return state_->memoryBytes(); }

void ImageCache::letGoOffScreen() {
    checkMainThread("ImageCache::letGoOffScreen");
    state_->enforce(0);
}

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
        std::string name;
        double used;
        uint64_t size;
    };
    DiskCleaning result;
    std::vector<Kept> kept;
    const double oldest = Clock::now() - state_->diskMaxAge.load();
    // Swept by the folder's handle: nothing behind a link goes.
    result.removedFiles += files::sweep(imagesFolder(), [&](const files::FolderEntry& entry) {
        if (entry.kind != files::FolderEntry::Kind::File) return true;
        if (entry.modified < oldest) return false;
        kept.push_back({entry.name, entry.modified, entry.size});
        result.keptBytes += entry.size;
        return true;
    });
    const uint64_t maxBytes = state_->diskMaxBytes;
    if (result.keptBytes > maxBytes) {
        std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.used < b.used; });
        std::map<std::string, uint64_t> least;  // the least used, until half the room is free
        uint64_t left = result.keptBytes;
        for (const Kept& k : kept) {
            if (left <= maxBytes / 2) break;
            least.emplace(k.name, k.size);
            left -= k.size;
        }
        result.removedFiles += files::sweep(imagesFolder(), [&](const files::FolderEntry& entry) {
            auto it = least.find(entry.name);
            if (entry.kind != files::FolderEntry::Kind::File || it == least.end()) return true;
            result.keptBytes -= std::min(result.keptBytes, it->second);
            return false;
        });
    }
    return result;
}

std::string ImageCache::diskPath(const std::string& url) { return imagesFolder() + "/" + sha256Hex(url); }

void ImageCache::setTimeout(double seconds) { state_->timeout = seconds; }

}  // namespace kit
