#include "platform/sdk/Push.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/foundation/Files.h"
#include "platform/foundation/Timer.h"
#include "platform/sdk/Internal.h"

namespace kit::sdk {

namespace {

struct State {
    std::mutex mutex;
    std::weak_ptr<PushReceiver> receiver;
    int grantedTypes = 0;
    bool registered = false;
    std::optional<nlohmann::json> launch;
    TimerPtr inboxTimer;
    PushScript script;
};

PushScript scriptFrom(const nlohmann::json& s) {
    PushScript script;
    script.registrationSucceeds = detail::flag(s, "registrationSucceeds", script.registrationSucceeds);
    script.errorDescription = detail::text(s, "errorDescription", script.errorDescription);
    script.grantedTypes = int(detail::number(s, "grantedTypes", script.grantedTypes));
    script.delay = detail::number(s, "delay", script.delay);
    return script;
}

State& state() {
    static State* s = [] {
        auto* st = new State;
        st->script = scriptFrom(standInSection("push"));
        return st;
    }();
    return *s;
}

std::shared_ptr<PushReceiver> receiverNow() {
    std::lock_guard lock(state().mutex);
    return state().receiver.lock();
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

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
        out += char(hi * 16 + lo);
    }
    return out;
}

}  // namespace

PushScript& pushScript() { return state().script; }

namespace detail {
void resetPush(const nlohmann::json& settings) {
    auto& s = state();
    TimerPtr timer;
    {
        std::lock_guard lock(s.mutex);
        s.receiver.reset();
        s.grantedTypes = 0;
        s.registered = false;
        s.launch.reset();
        timer = std::move(s.inboxTimer);
        s.script = scriptFrom(settings);
    }
    if (timer) timer->invalidate();
}
}  // namespace detail

void Push::setReceiver(std::weak_ptr<PushReceiver> receiver) {
    std::lock_guard lock(state().mutex);
    state().receiver = std::move(receiver);
}

void Push::registerUserNotificationSettings(int types) {
    Record::add("push", "registerUserNotificationSettings", {{"types", types}});
    PushScript script = pushScript();
    int granted = script.grantedTypes < 0 ? types : (types & script.grantedTypes);
    {
        std::lock_guard lock(state().mutex);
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
    static std::mutex m;
    std::lock_guard lock(m);
    std::string path = detail::stateFolder("push") + "/deviceToken";
    if (auto stored = files::readFile(path)) {
        if (auto bytes = unhex(*stored); bytes && bytes->size() == 32) return *bytes;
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
        std::string value = arguments[++i];
        if (a == "--push-file") {
            auto text = files::readFile(value);
            value = text ? *text : std::string();
        }
        auto parsed = nlohmann::json::parse(value, nullptr, false);
        if (parsed.is_object()) {
            setLaunchNotification(parsed);
        } else {
            ok = false;
        }
    }
    arguments = std::move(rest);
    return ok;
}

void Push::deliver(const nlohmann::json& userInfo) {
    Record::add("push", "deliver", {{"userInfo", userInfo}});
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
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(inboxFolder(), ec)) {
        if (entry.is_regular_file(ec) && entry.path().extension() == ".json") found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());  // name order: "1.json" before "2.json"
    size_t delivered = 0;
    for (const auto& path : found) {
        auto text = files::readFile(path.string());
        files::remove(path.string());
        if (!text) continue;
        auto parsed = nlohmann::json::parse(*text, nullptr, false);
        if (!parsed.is_object()) continue;  // not a notification: dropped
        deliver(parsed);
        ++delivered;
    }
    return delivered;
}

void Push::watchInbox(double interval) {
    auto timer = Timer::scheduled(interval, true, [](Timer&) { drainInbox(); });
    TimerPtr old;
    {
        std::lock_guard lock(state().mutex);
        old = std::move(state().inboxTimer);
        state().inboxTimer = timer;
    }
    if (old) old->invalidate();
}

void Push::stopWatchingInbox() {
    TimerPtr old;
    {
        std::lock_guard lock(state().mutex);
        old = std::move(state().inboxTimer);
    }
    if (old) old->invalidate();
}

}  // namespace kit::sdk
