/*
 * Keeps an in-memory account of analytics calls for the current application context. Each public
 * call that changes something is first written to the journal; start, events and page views then
 * also update the shared state under its mutex, while the switches and the version leave only
 * their journal entry. The query methods hand out copies made under the same lock, so callers can
 * keep them while other threads go on logging.
 */
#include "platform/sdk/Analytics.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/sdk/Internal.h"

namespace kit::sdk {

namespace {

// The mutex guards the other three fields; take it before touching any of them.
struct State {
    std::mutex mutex;
    bool started = false;
    std::vector<Analytics::Event> events;
    std::vector<std::string> openPages;
};

State& state() { return AppContext::current().get<State>(); }

}  // namespace

namespace detail {
// Clears field by field because a mutex cannot be assigned, so the state cannot simply be replaced
// by a fresh one. The settings are unused.
void resetAnalytics(const nlohmann::json&) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.started = false;
    s.events.clear();
    s.openPages.clear();
}
}  // namespace detail

void Analytics::setCrashReportEnabled(bool value) { Record::add("analytics", "setCrashReportEnabled", {{"value", value}}); }
void Analytics::setLogEnabled(bool value) { Record::add("analytics", "setLogEnabled", {{"value", value}}); }
void Analytics::setEncryptEnabled(bool value) { Record::add("analytics", "setEncryptEnabled", {{"value", value}}); }

void Analytics::setAppVersion(const std::string& appVersion) {
    Record::add("analytics", "setAppVersion", {{"appVersion", appVersion}});
}

void Analytics::start(const std::string& appKey, int reportPolicy, const std::string& channelId) {
    Record::add("analytics", "start", {{"appKey", appKey}, {"reportPolicy", reportPolicy}, {"channelId", channelId}});
    std::lock_guard lock(state().mutex);
    // The latest call decides: starting again with an empty key turns the flag back to false.
    state().started = !appKey.empty();
}

void Analytics::updateOnlineConfig() {
    Record::add("analytics", "updateOnlineConfig");
    // The online parameters "arrive" on a later turn of the main loop.
    detail::onMain(0, [] { NotificationCenter::defaultCenter().post(OnlineConfigDidFinishedNotification); });
}

// Goes through the two-argument form, so it leaves one journal entry, with an empty label.
void Analytics::event(const std::string& eventId) { event(eventId, std::string()); }

void Analytics::event(const std::string& eventId, const std::string& label) {
    Record::add("analytics", "event", {{"eventId", eventId}, {"label", label}});
    std::lock_guard lock(state().mutex);
    // The started flag is not consulted, so events before start() are kept too.
    state().events.push_back({eventId, label});
}

void Analytics::beginLogPageView(const std::string& pageName) {
    Record::add("analytics", "beginLogPageView", {{"pageName", pageName}});
    std::lock_guard lock(state().mutex);
    state().openPages.push_back(pageName);
}

void Analytics::endLogPageView(const std::string& pageName) {
    Record::add("analytics", "endLogPageView", {{"pageName", pageName}});
    std::lock_guard lock(state().mutex);
    auto& pages = state().openPages;
    auto it = std::find(pages.rbegin(), pages.rend(), pageName);
    // The search runs backwards to close the most recent opening of a page. A reverse iterator's
    // base() lies one past its element, hence the step with next: for pages A, B, A, ending A
    // erases index 2 and leaves A, B. A name that is not open changes nothing.
    if (it != pages.rend()) pages.erase(std::next(it).base());
}

bool Analytics::isStarted() {
    std::lock_guard lock(state().mutex);
    return state().started;
}

std::vector<Analytics::Event> Analytics::events() {
    std::lock_guard lock(state().mutex);
    return state().events;
}

std::vector<std::string> Analytics::openPages() {
    std::lock_guard lock(state().mutex);
    return state().openPages;
}

}  // namespace kit::sdk
