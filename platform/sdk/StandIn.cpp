#include "platform/sdk/StandIn.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/SearchKey.h"
#include "platform/sdk/Internal.h"
#include "platform/sdk/StandInRecord.h"

namespace kit::sdk {

namespace {

// The stand-ins' state lives in the application context: a new context finds them as a
// new process does.
struct Journal {
    std::mutex mutex;
    std::vector<Call> calls;
};
std::mutex& recordMutex() { return AppContext::current().get<Journal>().mutex; }
std::vector<Call>& journal() { return AppContext::current().get<Journal>().calls; }

// ---- settings --------------------------------------------------------------------

struct Settings {
    std::mutex mutex;
    // Tells a store that was not read yet from one that was read and holds null.
    bool loaded = false;
    Json value;
};

Settings& settingsStore() { return AppContext::current().get<Settings>(); }

// ---- outside applications ----------------------------------------------------------

struct Apps {
    // The installed-apps list is part of the settings.
    Apps() { apply(standInSettings()); }
    // Callers other than the constructor hold the mutex. Settings that are null or not a
    // dictionary give an empty vendor server and the default apps.
    void apply(const Json& settings) {
        vendorServer = detail::text(settings, "vendorServer", "");
        installed = {"wechat", "qq"};
        // An array replaces the default apps as a whole, so an empty one means that no app is
        // installed. A missing key or another type keeps wechat and qq.
        if (const Json* list = settings.is_object() && settings.contains("installedApps")
                                   ? &settings["installedApps"]
                                   : nullptr;
            list && list->is_array()) {
            installed.clear();
            for (const auto& v : *list)
                if (v.is_string()) installed.insert(v.get<std::string>());
        }
        urlHandler = nullptr;
        presenter = nullptr;
        outsideAppHandler = nullptr;
        outsideAppInFront = false;
    }
    std::mutex mutex;
    std::string vendorServer;
    std::set<std::string> installed;
    ApplicationURLHandler urlHandler;
    std::shared_ptr<PagePresenter> presenter;
    OutsideAppHandler outsideAppHandler;
    bool outsideAppInFront = false;
};

Apps& apps() { return AppContext::current().get<Apps>(); }

void resetApps(const Json& settings) {
    auto& a = apps();
    std::lock_guard lock(a.mutex);
    a.apply(settings);
}

void resetEverything(const Json& all) {
    // A section that is missing or is not a dictionary is passed on as null.
    auto section = [&](const char* name) -> Json {
        if (all.is_object() && all.contains(name) && all[name].is_object()) return all[name];
        return nullptr;
    };
    resetApps(all);
    detail::resetMap(section("location"));
    detail::resetAnalytics(section("analytics"));
    detail::resetWeChat(section("wechat"));
    detail::resetAlipay(section("alipay"));
    detail::resetShare(section("share"));
    detail::resetPush(section("push"));
    detail::resetStore(section("store"));
    detail::resetAlbum(section("album"));
    detail::resetDeviceIdentifier(section("deviceIdentifier"));
}

bool appsReady() {
    apps();  // the installed-apps list comes from the settings when the context makes it
    return true;
}

}  // namespace

// ---- Record ------------------------------------------------------------------------

void Record::add(std::string sdk, std::string name, nlohmann::json args) {
    Call call{std::move(sdk), std::move(name), std::move(args), Clock::now()};
    std::lock_guard lock(recordMutex());
    journal().push_back(std::move(call));
}

// An empty sdk or name matches everything. The result is a copy in journal order and does not
// change with later calls.
std::vector<Call> Record::calls(std::string_view sdk, std::string_view name) {
    std::lock_guard lock(recordMutex());
    std::vector<Call> out;
    for (const auto& c : journal()) {
        if (!sdk.empty() && c.sdk != sdk) continue;
        if (!name.empty() && c.name != name) continue;
        out.push_back(c);
    }
    return out;
}

std::vector<std::string> Record::names(std::string_view sdk) {
    std::lock_guard lock(recordMutex());
    std::vector<std::string> out;
    for (const auto& c : journal())
        if (sdk.empty() || c.sdk == sdk) out.push_back(c.sdk + "." + c.name);
    return out;
}

// Searches from the newest entry back. Both names must match exactly; an empty one is no wildcard
// here, unlike in calls(). Without a match the result is a default Call.
Call Record::last(std::string_view sdk, std::string_view name) {
    std::lock_guard lock(recordMutex());
    for (auto it = journal().rbegin(); it != journal().rend(); ++it)
        if (it->sdk == sdk && it->name == name) return *it;
    return Call{};
}

size_t Record::count(std::string_view sdk, std::string_view name) {
    std::lock_guard lock(recordMutex());
    return size_t(std::count_if(journal().begin(), journal().end(),
                                [&](const Call& c) { return c.sdk == sdk && c.name == name; }));
}

void Record::clear() {
    std::lock_guard lock(recordMutex());
    journal().clear();
}

// ---- settings ------------------------------------------------------------------------

namespace {
// The "sdkStandIns" dictionary of a Config.plist.
Json standInsOf(const std::optional<Json>& config) {
    // A missing file, a root that is not a dictionary and a missing key all end as null. The value
    // is returned whatever its type, so readers check it again.
    if (!config || !config->is_object() || !config->contains("sdkStandIns")) return Json();
    return (*config)["sdkStandIns"];
}

// The "sdkStandIns" dictionary of the bundle's Config.plist.
Json bundleSettings() { return standInsOf(Bundle::main().plistResource("Config")); }
}  // namespace

const Json& standInSettings() {
    auto& s = settingsStore();
    std::lock_guard lock(s.mutex);
    // The bundle is read at most once per store, even when it gives null. setStandInSettings also
    // sets loaded, so a late first read does not overwrite settings put in earlier.
    if (!s.loaded) {
        s.loaded = true;
        s.value = bundleSettings();
    }
    return s.value;
}

bool standInPagesWanted() { return detail::flag(standInSettings(), "pages", false); }

Json standInSection(std::string_view section) {
    const Json& all = standInSettings();
    if (!all.is_object()) return nullptr;
    auto it = all.find(section);
    if (it == all.end() || !it->is_object()) return nullptr;
    return *it;
}

void setStandInSettings(const Json& settings) {
    {
        // The store is written before apps() is touched: if that call is the one that creates
        // Apps, its constructor reads the settings and must find the new ones, not load the
        // bundle's.
        auto& s = settingsStore();
        std::lock_guard lock(s.mutex);
        s.loaded = true;
        s.value = settings;
    }
    // The presenter and the handlers belong to the host; keep them across a reload.
    std::shared_ptr<PagePresenter> presenter;
    ApplicationURLHandler handler;
    OutsideAppHandler outside;
    {
        // The lock covers only the copying. resetEverything takes the same mutex through
        // resetApps, and locking a std::mutex twice on one thread is undefined behaviour.
        std::lock_guard lock(apps().mutex);
        presenter = apps().presenter;
        handler = apps().urlHandler;
        outside = apps().outsideAppHandler;
    }
    resetEverything(settings);
    std::lock_guard lock(apps().mutex);
    // Apps::apply has just cleared these three. The in-front flag is not put back, so after a
    // reload no outside app counts as in front.
    apps().presenter = presenter;
    apps().urlHandler = handler;
    apps().outsideAppHandler = outside;
}

bool loadStandInSettings(const std::string& plistPath) {
    auto all = plist::readFile(plistPath);
    // True means that the file held a dictionary, even one without an sdkStandIns key. A failed
    // read still replaces the earlier settings, with null.
    bool ok = all && all->is_object();
    setStandInSettings(ok ? standInsOf(all) : Json());
    return ok;
}

// ---- the vendors' servers -------------------------------------------------------------

std::string vendorServer() {
    appsReady();
    std::lock_guard lock(apps().mutex);
    return apps().vendorServer;
}

void setVendorServer(const std::string& base) {
    appsReady();
    std::lock_guard lock(apps().mutex);
    apps().vendorServer = base;
}

// ---- outside applications --------------------------------------------------------

bool isAppInstalled(std::string_view app) {
    appsReady();
    std::lock_guard lock(apps().mutex);
    return apps().installed.count(std::string(app)) > 0;
}

void setAppInstalled(std::string_view app, bool installed) {
    appsReady();
    std::lock_guard lock(apps().mutex);
    if (installed) {
        apps().installed.insert(std::string(app));
    } else {
        apps().installed.erase(std::string(app));
    }
}

bool canOpenScheme(std::string_view scheme) {
    static const std::map<std::string, std::string, std::less<>> byScheme = {
        {"weixin", "wechat"}, {"wechat", "wechat"},   {"mqq", "qq"},     {"mqqapi", "qq"},
        {"sinaweibo", "weibo"}, {"weibosdk", "weibo"}, {"alipay", "alipay"}, {"alipays", "alipay"},
        {"fb", "facebook"},   {"fbauth2", "facebook"}};
    // One trailing colon is dropped and the rest lowered before the lookup, so "WeiXin:" becomes
    // "weixin" and asks for wechat. isAppInstalled takes the lock on its own.
    std::string lower(scheme);
    if (!lower.empty() && lower.back() == ':') lower.pop_back();
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto it = byScheme.find(lower);
    return it != byScheme.end() && isAppInstalled(it->second);
}

void setApplicationURLHandler(ApplicationURLHandler handler) {
    appsReady();
    std::lock_guard lock(apps().mutex);
    apps().urlHandler = std::move(handler);
}

void returnToApplication(const std::string& url) {
    Record::add("app", "openURL", {{"url", url}});
    // The handler is looked up when the task runs, not when it is queued, so one installed or
    // removed in between counts. It is called outside the lock, which lets it use functions that
    // take the same mutex.
    detail::onMain(0, [url] {
        ApplicationURLHandler handler;
        {
            std::lock_guard lock(apps().mutex);
            handler = apps().urlHandler;
        }
        if (handler) handler(url);
    });
}

void setOutsideAppHandler(OutsideAppHandler handler) {
    appsReady();
    std::lock_guard lock(apps().mutex);
    apps().outsideAppHandler = std::move(handler);
}

bool isOutsideAppInFront() {
    appsReady();
    std::lock_guard lock(apps().mutex);
    return apps().outsideAppInFront;
}

// ---- pages -------------------------------------------------------------------------

void setPagePresenter(std::shared_ptr<PagePresenter> presenter) {
    appsReady();
    std::lock_guard lock(apps().mutex);
    apps().presenter = std::move(presenter);
}

std::shared_ptr<PagePresenter> pagePresenter() {
    appsReady();
    std::lock_guard lock(apps().mutex);
    return apps().presenter;
}

void resetStandIns(bool useSettings) {
    Record::clear();
    appsReady();
    // Without useSettings the resets get null, which for the apps means wechat and qq installed
    // and no vendor server. Both branches drop the handlers and the presenter.
    if (useSettings) {
        Json fresh = bundleSettings();
        {
            auto& s = settingsStore();
            std::lock_guard lock(s.mutex);
            s.loaded = true;
            s.value = fresh;
        }
        resetEverything(fresh);
    } else {
        resetEverything(Json());
    }
}

// ---- detail ------------------------------------------------------------------------

StandInRow::StandInRow(std::string t, std::string s)
    : title(std::move(t)), subtitle(std::move(s)), searchKey(kit::searchKey(title + "\n" + subtitle)) {}

void StandInList::fill(std::vector<StandInRow> rows, std::string summary) {
    rows_ = std::move(rows);
    summary_ = std::move(summary);
    // Set before onFill runs, because the page's callback asks isFilled() to decide whether to
    // show the summary.
    filled_ = true;
    if (onFill) onFill();
}

namespace detail {

void onMain(double delay, std::function<void()> task) {
    // A zero or negative delay still goes through the queue; the task is not called inline.
    if (delay > 0) {
        dispatch::main().after(delay, std::move(task));
    } else {
        dispatch::main().async(std::move(task));
    }
}

void deliver(CallbackThread thread, double delay, std::function<void()> task) {
    if (thread == CallbackThread::Main) {
        onMain(delay, std::move(task));
        return;
    }
    // One serial queue keeps the order of a stand-in's background callbacks.
    struct Callbacks {
        std::shared_ptr<dispatch::Queue> queue = dispatch::serial("kit.sdk.callbacks");
    };
    auto queue = AppContext::current().get<Callbacks>().queue;
    if (delay > 0) {
        queue->after(delay, std::move(task));
    } else {
        queue->async(std::move(task));
    }
}

bool askPage(const StandInPage& page, std::function<void(size_t)> done) {
    // The task below holds this pointer, so the presenter lives until it has presented the page,
    // even if another one is installed meanwhile.
    auto presenter = pagePresenter();
    if (!presenter) return false;
    // Recorded before the page is shown, so "page" precedes "pageChoice" in the journal. Of a list
    // only its presence is noted, as its rows may not be known yet.
    Record::add(page.sdk, "page", {{"title", page.title}, {"message", page.message}, {"choices", page.choices},
                                   {"inFirstWindow", page.inFirstWindow}, {"list", page.list != nullptr}});
    // Pages belong to the main thread.
    dispatch::runOnMain(
        [presenter, page, done = std::move(done)]() mutable { presenter->present(page, std::move(done)); }, false);
    return true;
}

void outsideAppInFront(bool inFront) {
    Record::add("app", "outsideApp", {{"inFront", inFront}});
    OutsideAppHandler handler;
    {
        std::lock_guard lock(apps().mutex);
        // The flag changes under the lock and the handler is called after it, so a handler that
        // asks isOutsideAppInFront() gets the new value and does not block.
        apps().outsideAppInFront = inFront;
        handler = apps().outsideAppHandler;
    }
    if (handler) handler(inFront);
}

std::string stateFolder(const std::string& name) {
    std::string path = files::dataRoot() + "/sdk/" + name;
    files::createFolder(path);
    return path;
}

CallbackThread threadFromText(const std::string& text, CallbackThread fallback) {
    if (text == "main") return CallbackThread::Main;
    if (text == "background") return CallbackThread::Background;
    return fallback;
}

// Integers are accepted as text, so 42 gives "42"; a fraction, a bool or null gives the fallback.
std::string text(const nlohmann::json& settings, const char* key, const std::string& fallback) {
    if (!settings.is_object()) return fallback;
    auto it = settings.find(key);
    if (it == settings.end()) return fallback;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
    return fallback;
}

double number(const nlohmann::json& settings, const char* key, double fallback) {
    if (!settings.is_object()) return fallback;
    auto it = settings.find(key);
    if (it == settings.end()) return fallback;
    if (it->is_number()) return it->get<double>();
    // std::stod reads the longest numeric start: "2.5" gives 2.5 and "3s" gives 3. Text without
    // one, such as "abc", or a number out of range throws, and the fallback is returned.
    if (it->is_string()) {
        try {
            return std::stod(it->get<std::string>());
        } catch (...) {
            return fallback;
        }
    }
    return fallback;
}

bool flag(const nlohmann::json& settings, const char* key, bool fallback) {
    if (!settings.is_object()) return fallback;
    auto it = settings.find(key);
    if (it == settings.end()) return fallback;
    if (it->is_boolean()) return it->get<bool>();
    // Any number but 0 counts as true. Strings are not read, so "true" gives the fallback.
    if (it->is_number()) return it->get<double>() != 0;
    return fallback;
}

std::string percentEscape(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps bytes above 127 positive, as isalnum and the hex index need. Byte
    // 0xC3 gives hex[12] and hex[3], so "%C3"; a space gives "%20".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string percentUnescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist: in "%4" the index i + 2 is past the end, so the percent sign
        // stays as it is. "%41+b" gives "A b".
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit((unsigned char)text[i + 1]) &&
            std::isxdigit((unsigned char)text[i + 2])) {
            out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else if (text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Values are strings throughout, and a repeated key keeps its last value: "?x=1&y&x=2#z" gives x
// "2" and y "". Without a question mark the result is an empty object.
nlohmann::json queryOf(std::string_view url) {
    nlohmann::json out = nlohmann::json::object();
    auto q = url.find('?');
    if (q == std::string_view::npos) return out;
    std::string_view query = url.substr(q + 1);
    if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        auto eq = pair.find('=');
        // Unescaping comes after the split, so an escaped "&" or "=" inside a value does not cut
        // it.
        std::string key = percentUnescape(pair.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : percentUnescape(pair.substr(eq + 1));
        if (!key.empty()) out[key] = value;
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    return out;
}

}  // namespace detail

}  // namespace kit::sdk
