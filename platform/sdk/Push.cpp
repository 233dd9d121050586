/*
 * Simulates remote notifications: it answers registration calls from a script and turns JSON
 * objects into notifications for one weakly held receiver. Registration results and deliveries go
 * through the main loop, and the receiver is looked up only when the posted call runs. Files
 * dropped in the inbox take a longer path: the watcher thread notices them and posts a drain, and
 * the drain reads, removes and delivers them on the main loop. The shared state lives in the
 * application context behind one mutex, which is released before the receiver is called or a
 * watcher is destroyed.
 */
#include "platform/sdk/Push.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/sdk/Internal.h"

namespace kit::sdk {

namespace {

// Watches the inbox folder through inotify on a thread of its own, which sleeps until
// a file is closed after writing or moved in (or until it is stopped), and then asks
// the main loop to drain the inbox. Bursts of events while a drain is already asked
// for cost nothing more.
class InboxWatcher {
public:
    static std::unique_ptr<InboxWatcher> start(const std::string& folder) {
        // Non-blocking, because run() reads until nothing is left; a blocking read would hang
        // there and miss the stop signal.
        int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (inotify < 0) return nullptr;
        if (::inotify_add_watch(inotify, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
            ::close(inotify);
            return nullptr;
        }
        int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            ::close(inotify);
            return nullptr;
        }
        std::unique_ptr<InboxWatcher> w(new InboxWatcher(inotify, wake));
        // Started only once the object is complete, since the thread works through a raw pointer
        // to it. The pointer stays valid because the destructor joins the thread before any member
        // goes.
        w->thread_ = Thread("kit.push.inbox", [raw = w.get()] { raw->run(); });
        return w;
    }

    // The order matters: set the flag, wake the thread out of its endless poll, join it, and only
    // then close the descriptors it was using.
    ~InboxWatcher() {
        flags_->stopped = true;  // a drain asked for but not yet run is dropped
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
        thread_.join();
        ::close(inotify_);
        ::close(wake_);
    }

    // Files already there when watching begins are delivered too.
    void askForDrain() {
        // exchange() returns the previous value, so only the caller that turns false into true
        // posts. Three files arriving before the drain runs lead to one post.
        if (flags_->drainAsked.exchange(true)) return;
        RunLoop::main().post([flags = flags_] {
            // Cleared before the folder is listed, not after: a file landing during the drain then
            // posts another one, where a late reset could leave it lying until the next event.
            flags->drainAsked = false;  // events from here on ask again
            if (!flags->stopped) Push::drainInbox();
        });
    }

private:
    InboxWatcher(int inotify, int wake) : inotify_(inotify), wake_(wake) {}

    void run() {
        // Aligned because the bytes are read in place as inotify_event records; the size has room
        // for at least one record with the longest file name.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Tested before the inotify descriptor is read, so a stop wins over waiting events.
            // The counter is not read back, so the signal stays set.
            if (fds[1].revents) return;  // stopped
            bool notification = false;
            for (;;) {
                ssize_t got = ::read(inotify_, buffer, sizeof buffer);
                if (got <= 0) break;
                for (char* p = buffer; p < buffer + got;) {
                    auto* event = reinterpret_cast<inotify_event*>(p);
                    // The len bytes hold the name plus NUL padding. Building the view from the
                    // pointer stops at the first NUL; a view over all len bytes would end in NULs
                    // and fail the ending test below.
                    std::string_view name = event->len ? std::string_view(event->name) : std::string_view();
                    // The same ending drainInbox() accepts. A writer can therefore use another
                    // ending while writing and rename to .json when done, which arrives as a
                    // moved-in event.
                    if (name.ends_with(".json")) notification = true;
                    // Records vary in length: a fixed header followed by len bytes of name.
                    p += sizeof(inotify_event) + event->len;
                }
            }
            if (notification) askForDrain();
        }
    }

    int inotify_;
    int wake_;
    Thread thread_;
    // Shared with the posted drain, which may run after the watcher is gone.
    struct Flags {
        std::atomic<bool> drainAsked{false};
        std::atomic<bool> stopped{false};
    };
    std::shared_ptr<Flags> flags_ = std::make_shared<Flags>();
};

struct State {
    std::mutex mutex;
    std::weak_ptr<PushReceiver> receiver;
    int grantedTypes = 0;
    bool registered = false;
    std::optional<nlohmann::json> launch;
    std::unique_ptr<InboxWatcher> inbox;
    PushScript script;
};

// The defaults of PushScript are passed along as the fallback for each setting.
PushScript scriptFrom(const nlohmann::json& s) {
    PushScript script;
    script.registrationSucceeds = detail::flag(s, "registrationSucceeds", script.registrationSucceeds);
    script.errorDescription = detail::text(s, "errorDescription", script.errorDescription);
    script.grantedTypes = int(detail::number(s, "grantedTypes", script.grantedTypes));
    script.delay = detail::number(s, "delay", script.delay);
    return script;
}

// The stand-in's state in the application context, scripted by the settings at first use.
struct ContextState : State {
    ContextState() { script = scriptFrom(standInSection("push")); }
    // The inbox watcher's thread ends with the context.
    void contextWillEnd() {
        // Declared before the lock so that it is destroyed after the unlock: destroying it joins
        // the watcher thread, which should not happen with the mutex held.
        std::unique_ptr<InboxWatcher> watcher;
        std::lock_guard lock(mutex);
        watcher = std::move(inbox);
    }
};
State& state() { return AppContext::current().get<ContextState>(); }

// Hands out a strong pointer, so the receiver outlives the call made on it, and that call runs
// without the mutex. A receiver may thus call back into Push, which would deadlock on this
// non-recursive mutex otherwise. Null when no receiver is set or it is gone.
std::shared_ptr<PushReceiver> receiverNow() {
    std::lock_guard lock(state().mutex);
    return state().receiver.lock();
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, because a negative char would give a negative index into the digits. Byte 0xAF
    // becomes "af".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Accepts digits of either case and gives nullopt for an odd length or any other character. Empty
// text succeeds with no bytes, so callers must check the length themselves.
std::optional<std::string> unhex(const std::string& text) {
    if (text.size() % 2) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        auto nib = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = nib(text[i]), lo = nib(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For example "4f" gives 4 * 16 + 15 = 79.
        out += char(hi * 16 + lo);
    }
    return out;
}

}  // namespace

PushScript& pushScript() { return state().script; }

namespace detail {
void resetPush(const nlohmann::json& settings) {
    auto& s = state();
    // Outlives the locked block below, so the old watcher is stopped and joined at the end of the
    // function, without the mutex.
    std::unique_ptr<InboxWatcher> watcher;
    {
        std::lock_guard lock(s.mutex);
        s.receiver.reset();
        s.grantedTypes = 0;
        s.registered = false;
        s.launch.reset();
        watcher = std::move(s.inbox);
        s.script = scriptFrom(settings);
    }
}
}  // namespace detail

void Push::setReceiver(std::weak_ptr<PushReceiver> receiver) {
    std::lock_guard lock(state().mutex);
    state().receiver = std::move(receiver);
}

void Push::registerUserNotificationSettings(int types) {
    Record::add("push", "registerUserNotificationSettings", {{"types", types}});
    PushScript script = pushScript();
    // A negative script value grants whatever was asked; otherwise it is a bit mask. Asking for 7
    // with a mask of 5 grants 5, which leaves out sound (2).
    int granted = script.grantedTypes < 0 ? types : (types & script.grantedTypes);
    {
        std::lock_guard lock(state().mutex);
        // Stored before the scripted delay, so currentUserNotificationSettings() can already
        // report the new types while the receiver is still waiting to hear them.
        state().grantedTypes = granted;
    }
    detail::onMain(script.delay, [granted] {
        if (auto r = receiverNow()) r->didRegisterUserNotificationSettings(granted);
    });
}

int Push::currentUserNotificationSettings() {
    std::lock_guard lock(state().mutex);
    return state().grantedTypes;
}

void Push::registerForRemoteNotifications() {
    Record::add("push", "registerForRemoteNotifications");
    PushScript script = pushScript();
    // A scripted failure returns early and leaves the registered flag as it was.
    if (!script.registrationSucceeds) {
        Error error{"PushErrorDomain", 3010, script.errorDescription};
        detail::onMain(script.delay, [error] {
            if (auto r = receiverNow()) r->didFailToRegisterForRemoteNotificationsWithError(error);
        });
        return;
    }
    {
        std::lock_guard lock(state().mutex);
        state().registered = true;
    }
    std::string token = deviceToken();
    detail::onMain(script.delay, [token] {
        if (auto r = receiverNow()) r->didRegisterForRemoteNotificationsWithDeviceToken(token);
    });
}

void Push::unregisterForRemoteNotifications() {
    Record::add("push", "unregisterForRemoteNotifications");
    std::lock_guard lock(state().mutex);
    state().registered = false;
}

bool Push::isRegisteredForRemoteNotifications() {
    std::lock_guard lock(state().mutex);
    return state().registered;
}

std::string Push::deviceToken() {
    // Held across reading and creating, so that two threads asking first at the same time cannot
    // end up with different tokens.
    static std::mutex m;
    std::lock_guard lock(m);
    std::string path = detail::stateFolder("push") + "/deviceToken";
    if (auto stored = files::readFile(path)) {
        // The file holds 64 hex digits. Content that does not decode to exactly 32 bytes is
        // replaced by a new token; a trailing newline is enough, as it makes the length odd.
        if (auto bytes = unhex(*stored); bytes && bytes->size() == 32) {
            files::makePrivate(path);  // written 0644 by older versions
            return *bytes;
        }
    }
    std::random_device rd;
    std::string bytes;
    for (int i = 0; i < 32; ++i) bytes += char(rd() & 0xff);
    files::writeFileAtomic(path, hex(bytes));
    return bytes;
}

std::string Push::tokenDescription(const std::string& tokenBytes) {
    std::string h = hex(tokenBytes);
    std::string out = "<";
    // Steps by 8 digits, or 4 bytes: a 32-byte token gives 8 groups with 7 blanks between them, 73
    // characters with the brackets. An empty token gives "<>".
    for (size_t i = 0; i < h.size(); i += 8) {
        if (i) out += ' ';
        out += h.substr(i, 8);
    }
    return out + ">";
}

std::optional<nlohmann::json> Push::launchNotification() {
    std::lock_guard lock(state().mutex);
    return state().launch;
}

void Push::setLaunchNotification(const nlohmann::json& userInfo) {
    Record::add("push", "launchNotification", {{"userInfo", userInfo}});
    std::lock_guard lock(state().mutex);
    state().launch = userInfo;
}

// Arguments other than the two options are kept in order, so app --push {} x becomes app x. When
// several valid notifications are given, the last one stays as the launch option.
bool Push::takeLaunchArguments(std::vector<std::string>& arguments) {
    bool ok = true;
    std::vector<std::string> rest;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a != "--push" && a != "--push-file") {
            rest.push_back(a);
            continue;
        }
        if (i + 1 >= arguments.size()) {
            ok = false;
            break;
        }
        // The word after the option is consumed as its value whatever it looks like, even if it is
        // itself an option name.
        std::string value = arguments[++i];
        if (a == "--push-file") {
            auto text = files::readFile(value);
            // An unreadable file becomes empty text, which is no JSON object and so is reported as
            // malformed below.
            value = text ? *text : std::string();
        }
        auto parsed = parseJson(value);  // outside input: depth-limited
        if (parsed && parsed->is_object()) {
            setLaunchNotification(*parsed);
        } else {
            ok = false;
        }
    }
    // Replaced only after the loop, which still refers to elements of the old list.
    arguments = std::move(rest);
    return ok;
}

void Push::deliver(const nlohmann::json& userInfo) {
    Record::add("push", "deliver", {{"userInfo", userInfo}});
    // The dictionary is captured by value, because the caller's object may be gone when the main
    // loop gets to it.
    detail::onMain(0, [userInfo] {
        if (auto r = receiverNow()) r->didReceiveRemoteNotification(userInfo);
    });
}

std::string Push::inboxFolder() {
    std::string path = detail::stateFolder("push") + "/inbox";
    files::createFolder(path);
    return path;
}

size_t Push::drainInbox() {
    namespace fs = std::filesystem;
    // The paths are collected first, so that the folder is not changed while it is being iterated
    // and can be sorted; directory order is unspecified.
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(inboxFolder(), ec)) {
        if (entry.is_regular_file(ec) && entry.path().extension() == ".json") found.push_back(entry.path());
    }
    // The comparison is textual, so "10.json" comes before "2.json"; senders who need an order
    // should pad their numbers.
    std::sort(found.begin(), found.end());  // name order: "1.json" before "2.json"
    size_t delivered = 0;
    for (const auto& path : found) {
        auto text = files::readFile(path.string());
        // Removed before the content is judged, so a file that is unreadable or no notification is
        // not met again by the next drain.
        files::remove(path.string());
        if (!text) continue;
        auto parsed = parseJson(*text);  // outside input: depth-limited
        if (!parsed || !parsed->is_object()) continue;  // not a notification: dropped
        // Counted once handed to deliver(), whether or not a receiver is set to hear it.
        deliver(*parsed);
        ++delivered;
    }
    return delivered;
}

bool Push::watchInbox() {
    auto watcher = InboxWatcher::start(inboxFolder());
    // The new watcher is started before the old one is touched, so a failure leaves an existing
    // watch running.
    if (!watcher) return false;
    // Asked for after the watch is in place: a file that came earlier is found by this drain and a
    // later one raises an event, so none falls between.
    watcher->askForDrain();
    std::unique_ptr<InboxWatcher> old;
    {
        std::lock_guard lock(state().mutex);
        old = std::move(state().inbox);
        state().inbox = std::move(watcher);
    }
    return true;
}

void Push::stopWatchingInbox() {
    // Destroyed on return, after the inner block has released the mutex; that ends the thread and
    // drops a drain still waiting in the main loop.
    std::unique_ptr<InboxWatcher> old;
    {
        std::lock_guard lock(state().mutex);
        old = std::move(state().inbox);
    }
}

bool Push::isWatchingInbox() {
    std::lock_guard lock(state().mutex);
    return state().inbox != nullptr;
}

}  // namespace kit::sdk
