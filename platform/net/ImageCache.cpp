#include "platform/net/ImageCache.h"

#include <openssl/evp.h>

#include <atomic>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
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

bool isWebAddress(const std::string& url) {
    auto colon = url.find("://");
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return (scheme == "http" || scheme == "https") && url.size() > colon + 3;
}

}  // namespace

struct ImageCache::State : std::enable_shared_from_this<ImageCache::State> {
    explicit State(HttpClient& c) : client(c) {}

    struct Waiter {
        uint64_t ticket;
        Target target;
        Completion completion;
    };
    struct Fetch {
        uint64_t id = 0;
        HttpCall call;
        std::vector<Waiter> waiters;
    };
    struct Pending {
        std::string url;
        uint64_t ticket;
    };

    HttpClient& client;
    std::atomic<double> timeout{30.0};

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

    std::shared_ptr<const DecodedImage> lookup(const std::string& url) {
        std::lock_guard lock(memoryMutex);
        auto it = index.find(url);
        if (it == index.end()) return nullptr;
        lru.splice(lru.end(), lru, it->second);
        return it->second->second;
    }

    void remember(const std::string& url, std::shared_ptr<const DecodedImage> image) {
        std::lock_guard lock(memoryMutex);
        if (auto it = index.find(url); it != index.end()) {
            bytes -= it->second->second->byteSize();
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

    void startDisk(const std::string& url, uint64_t fetchId) {
        std::weak_ptr<State> weak = shared_from_this();
        dispatch::global().async([weak, url, fetchId] {
            std::shared_ptr<DecodedImage> image;
            const std::string path = diskPath(url);
            if (auto data = files::readFile(path)) {
                image = decodeImage(*data);
                if (!image) files::remove(path);  // damaged: fetch it again
            }
            dispatch::main().async([weak, url, fetchId, image] {
                auto self = weak.lock();
                if (!self || !self->current(url, fetchId)) return;
                if (image) {
                    self->deliver(url, fetchId, Result{image, {}, Source::Disk});
                } else {
                    self->startNetwork(url, fetchId);
                }
            });
        });
    }

    void startNetwork(const std::string& url, uint64_t fetchId) {
        std::weak_ptr<State> weak = shared_from_this();
        HttpRequest request = HttpRequest::get(url);
        request.parsing = ReplyParsing::Raw;
        request.timeout = timeout;
        fetches[url].call = client.send(
            std::move(request),
            [weak, url, fetchId](const HttpResponse& response) {
                // On a worker: decode and store without holding up the main thread.
                Result result;
                if (!response.ok()) {
                    result.error = response.error.description;
                } else {
                    auto image = decodeImage(response.body, &result.error);
                    if (image) {
                        result.image = image;
                        const std::string path = diskPath(url);
                        files::createFolder(path.substr(0, path.rfind('/')));
                        files::writeFileAtomic(path, response.body);
                    }
                }
                dispatch::main().async([weak, url, fetchId, result] {
                    if (auto self = weak.lock(); self && self->current(url, fetchId)) {
                        self->deliver(url, fetchId, result);
                    }
                });
            },
            &dispatch::global());
    }

    bool current(const std::string& url, uint64_t fetchId) const {
        auto it = fetches.find(url);
        return it != fetches.end() && it->second.id == fetchId;
    }

    void deliver(const std::string& url, uint64_t fetchId, const Result& result) {
        auto node = fetches.extract(url);
        if (result.image) remember(url, result.image);
        for (Waiter& w : node.mapped().waiters) {
            if (w.target) {
                auto t = targets.find(w.target);
                if (t != targets.end() && t->second.ticket == w.ticket) targets.erase(t);
            }
        }
        for (Waiter& w : node.mapped().waiters) {
            if (w.completion) w.completion(result);
        }
    }
};

ImageCache& ImageCache::shared() {
    static ImageCache* cache = new ImageCache(HttpClient::shared());  // process lifetime
    return *cache;
}

ImageCache::ImageCache(HttpClient& client) : state_(std::make_shared<State>(client)) {}

ImageCache::~ImageCache() {
    for (auto& [url, fetch] : state_->fetches) fetch.call.cancel();
}

void ImageCache::load(const std::string& url, Target target, Completion completion) {
    if (target) cancel(target);
    if (!isWebAddress(url)) {
        if (completion) completion(Result{nullptr, "Unsupported image address (http or https only): " + url, Source::Network});
        return;
    }
    if (auto image = state_->lookup(url)) {
        if (completion) completion(Result{image, {}, Source::Memory});
        return;
    }
    const uint64_t ticket = state_->nextTicket++;
    auto [it, fresh] = state_->fetches.try_emplace(url);
    it->second.waiters.push_back({ticket, target, std::move(completion)});
    if (target) state_->targets[target] = {url, ticket};
    if (fresh) {
        it->second.id = ticket;
        state_->startDisk(url, ticket);
    }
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

std::shared_ptr<const DecodedImage> ImageCache::memoryImage(const std::string& url) const {
    return state_->lookup(url);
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

void ImageCache::clearDisk() { files::remove(files::cachesPath() + "/images"); }

std::string ImageCache::diskPath(const std::string& url) {
    return files::cachesPath() + "/images/" + sha256Hex(url);
}

void ImageCache::setTimeout(double seconds) { state_->timeout = seconds; }

}  // namespace kit
