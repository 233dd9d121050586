/*
 * Plays out social sharing and outside-account sign-in, taking the outcome from a page the tester
 * answers or, when no page is shown, from a script. Registration stores the active platforms and
 * their configurations; share() checks these and the needed app before it settles on a final
 * state. A sign-in runs from loginByPlatform() through finishLogin() to linkUser(), which builds
 * the application's user object, archives it and makes it current. All of this shares one State
 * per application context, guarded by a mutex that is released before application callbacks are
 * called.
 */
#include "platform/sdk/SocialShare.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/sdk/Internal.h"

namespace kit::sdk {

namespace {

struct State {
    // Not recursive: a method that takes it, such as makeUser() or currentUser(), must not be
    // called while it is held, and neither may application code that could call back in here.
    std::mutex mutex;
    // Set by a non-empty application key. While false, share() does not check the active list at
    // all.
    bool registered = false;
    std::string appKey;
    // Holds the numbers as the application gave them. share() looks up the parent number here, so
    // 997 activates 22 and 23, while a list with just 22 does not activate 22.
    std::vector<int> active;
    std::map<int, nlohmann::json> config;
    // Parent platform numbers added by the connectors. Answers isConnected(); share() does not
    // consult it.
    std::set<int> connected;
    std::string copied;
    ThirdPartyLoginHelper::UserClass userClass;
    std::shared_ptr<BaseUser> current;
    // Tells "archive not read yet" from "read, and there is no user", as `current` is null in both
    // cases. Once true, the archive is not read again until resetShare().
    bool currentLoaded = false;
    ShareScript script;
};

// Starts from the ShareScript defaults and overrides what the settings name, so a missing key, or
// settings that are not an object, leave the default in place.
ShareScript scriptFrom(const nlohmann::json& s) {
    ShareScript script;
    if (!s.is_object()) return script;
    script.state = int(detail::number(s, "state", script.state));
    if (s.contains("statePerPlatform") && s["statePerPlatform"].is_object()) {
        for (auto& [key, value] : s["statePerPlatform"].items()) {
            try {
                // Keys are platform numbers written as text. std::stoi throws on a key such as
                // "x", and the catch drops that entry alone: {"22": 3, "x": 1} yields just 22 ->
                // 3.
                if (value.is_number()) script.statePerPlatform[std::stoi(key)] = value.get<int>();
            } catch (...) {
            }
        }
    }
    script.errorDescription = detail::text(s, "errorDescription", script.errorDescription);
    script.delay = detail::number(s, "delay", script.delay);
    script.thread = detail::threadFromText(detail::text(s, "callbackThread", ""), script.thread);
    script.loginState = int(detail::number(s, "loginState", script.loginState));
    script.loginErrorDescription = detail::text(s, "loginErrorDescription", script.loginErrorDescription);
    script.loginDelay = detail::number(s, "loginDelay", script.loginDelay);
    // The platform number, credential uid and expiry are not read from the settings; finishLogin()
    // fills them in for the platform being signed in to.
    if (s.contains("user") && s["user"].is_object()) {
        const auto& u = s["user"];
        script.user.uid = detail::text(u, "uid", script.user.uid);
        script.user.nickname = detail::text(u, "nickname", script.user.nickname);
        script.user.icon = detail::text(u, "icon", script.user.icon);
        script.user.aboutMe = detail::text(u, "aboutMe", script.user.aboutMe);
        script.user.gender = int(detail::number(u, "gender", script.user.gender));
        script.user.credential.token = detail::text(u, "token", script.user.credential.token);
    }
    return script;
}

// The stand-in's state in the application context, scripted by the settings at first use.
struct ContextState : State {
    ContextState() { script = scriptFrom(standInSection("share")); }
};
// Looked up at each call rather than cached, so a callback that runs later works on the context
// current at that moment.
State& state() { return AppContext::current().get<ContextState>(); }

// Used for page titles. A number without a case still gets a readable name: 5 gives "平台5".
std::string platformName(int platform) {
    switch (platform) {
    case SharePlatformTypeSinaWeibo: return "新浪微博";
    case SharePlatformSubTypeQZone: return "QQ空间";
    case SharePlatformTypeFacebook: return "Facebook";
    case SharePlatformTypeCopy: return "复制";
    case SharePlatformSubTypeWechatSession: return "微信好友";
    case SharePlatformSubTypeWechatTimeline: return "微信朋友圈";
    case SharePlatformSubTypeQQFriend: return "QQ好友";
    case SharePlatformTypeWechat: return "微信";
    case SharePlatformTypeQQ: return "QQ";
    default: return "平台" + std::to_string(platform);
    }
}

// The platform a sub-platform belongs to, for the active list.
int parentPlatform(int platform) {
    switch (platform) {
    case SharePlatformSubTypeWechatSession:
    case SharePlatformSubTypeWechatTimeline: return SharePlatformTypeWechat;
    case SharePlatformSubTypeQZone:
    case SharePlatformSubTypeQQFriend: return SharePlatformTypeQQ;
    default: return platform;
    }
}

// The outside app a share to `platform` needs, or "" when the web will do.
std::string appNeeded(int platform) {
    switch (platform) {
    case SharePlatformSubTypeWechatSession:
    case SharePlatformSubTypeWechatTimeline:
    case SharePlatformTypeWechat: return "wechat";
    case SharePlatformSubTypeQQFriend:
    case SharePlatformTypeQQ: return "qq";
    default: return "";
    }
}

// The keys must stay in step with userFromJson(), which reads this form back from the archive
// after a restart.
nlohmann::json userJson(const SocialUser& u) {
    return {{"platformType", u.platformType},
            {"uid", u.uid},
            {"nickname", u.nickname},
            {"icon", u.icon},
            {"aboutMe", u.aboutMe},
            {"gender", u.gender},
            {"credential",
             {{"uid", u.credential.uid},
              {"token", u.credential.token},
              {"secret", u.credential.secret},
              {"expired", u.credential.expired}}}};
}

// Missing keys turn into empty text, zero or unknown gender instead of failing, so an archive
// lacking some fields still loads.
SocialUser userFromJson(const nlohmann::json& j) {
    SocialUser u;
    u.platformType = int(detail::number(j, "platformType", 0));
    u.uid = detail::text(j, "uid", "");
    u.nickname = detail::text(j, "nickname", "");
    u.icon = detail::text(j, "icon", "");
    u.aboutMe = detail::text(j, "aboutMe", "");
    u.gender = int(detail::number(j, "gender", SocialGenderUnknown));
    if (j.contains("credential")) {
        const auto& c = j["credential"];
        u.credential.uid = detail::text(c, "uid", "");
        u.credential.token = detail::text(c, "token", "");
        u.credential.secret = detail::text(c, "secret", "");
        u.credential.expired = detail::number(c, "expired", 0);
    }
    return u;
}

// Does more than name the file: a folder left under the earlier name is cleared away on the way.
// Its archive is moved over if the new place has none; otherwise the newer file wins and the
// earlier one goes with its folder.
std::string archivePath() {
    const std::string path = detail::stateFolder("SocialShare") + "/currentUser.json";
    // Kept under "ShareSDK" before the stand-in was named for what it does: taken along.
    const std::string earlier = files::dataRoot() + "/sdk/ShareSDK";
    if (files::exists(earlier)) {
        if (!files::exists(path)) files::move(earlier + "/currentUser.json", path);
        files::remove(earlier);
    }
    return path;
}

// Gives a fresh object of the application's user class, or a plain BaseUser when no factory is set
// or the factory returns null, so callers can use the result without a null check.
std::shared_ptr<BaseUser> makeUser() {
    ThirdPartyLoginHelper::UserClass factory;
    {
        // Copies the factory and lets go of the lock before calling it, since the factory is
        // application code and may come back into functions that lock the same mutex.
        std::lock_guard lock(state().mutex);
        factory = state().userClass;
    }
    std::shared_ptr<BaseUser> user = factory ? factory() : nullptr;
    return user ? user : std::make_shared<BaseUser>();
}

void deliverShare(CallbackThread thread, double delay, const SocialShare::StateChangedHandler& handler, int state,
                  std::optional<Error> error, int platform) {
    // With no handler nothing is queued, so no "stateChanged" entry is recorded either.
    if (!handler) return;
    detail::deliver(thread, delay, [handler, state, error, platform] {
        // Recorded when the delivery runs, just before the handler, so the entry marks the moment
        // of the report and not of the request.
        Record::add("share", "stateChanged", {{"platformType", platform}, {"state", state}});
        handler(state, nlohmann::json::object(), error);
    });
}

}  // namespace

// Hands out the live script, not a copy. share() and loginByPlatform() copy it when they start, so
// a change affects later calls; the account itself is read when a sign-in finishes.
ShareScript& shareScript() { return state().script; }

namespace detail {
// Returns the state to that of a new context, with the script taken from `settings`. The archive
// on disk is left alone, and because currentLoaded is cleared the next currentUser() reads it
// again.
void resetShare(const nlohmann::json& settings) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.registered = false;
    s.appKey.clear();
    s.active.clear();
    s.config.clear();
    s.connected.clear();
    s.copied.clear();
    s.userClass = nullptr;
    s.current = nullptr;
    s.currentLoaded = false;
    s.script = scriptFrom(settings);
}
}  // namespace detail

// ---- ShareParams ---------------------------------------------------------------------

void ShareParams::setupShareParams(const std::string& text_, const std::vector<std::string>& images_,
                                   const std::string& url_, const std::string& title_, int type_) {
    text = text_;
    images = images_;
    url = url_;
    title = title_;
    type = type_;
}

void ShareParams::setupQQParams(const std::string& text_, const std::string& title_, const std::string& url_,
                                const std::string& thumbImage, const std::string& image, int type_,
                                int forPlatformSubType) {
    // One entry per sub-platform: a second call for the same number replaces the first.
    qq[forPlatformSubType] = QQParams{text_, title_, url_, thumbImage, image, type_};
}

// Serves the record that share() writes. Images, title and the QQ entries go no further than that
// record; the page and the copied text use just text and url.
nlohmann::json ShareParams::toJson() const {
    nlohmann::json out = {{"text", text}, {"images", images}, {"url", url}, {"title", title}, {"type", type}};
    for (const auto& [sub, p] : qq) {
        // JSON object keys are text, so sub-platform 6 appears as "6". Without QQ parameters the
        // "qq" key is absent.
        out["qq"][std::to_string(sub)] = {{"text", p.text},         {"title", p.title}, {"url", p.url},
                                          {"thumbImage", p.thumbImage}, {"image", p.image}, {"type", p.type}};
    }
    return out;
}

// ---- PlatformConfig ----------------------------------------------------------------

PlatformConfig::~PlatformConfig() = default;
// Copies the JSON itself and not the pointer, so the two objects do not share values.
PlatformConfig::PlatformConfig(const PlatformConfig& o)
    : platformType_(o.platformType_),
      values_(o.values_ ? std::make_shared<nlohmann::json>(*o.values_) : nullptr) {}

// A null value means that no setup method was called, which is how registerApp() knows to store
// nothing. The reference holds until the next setup call or the end of this object.
const nlohmann::json& PlatformConfig::values() const {
    static const nlohmann::json null;
    return values_ ? *values_ : null;
}

// Replaces whatever an earlier setup call left: the last call wins and nothing is merged. "call"
// keeps the name of the method that supplied the values.
void PlatformConfig::set(const char* call, nlohmann::json values) {
    values["call"] = call;
    values_ = std::make_shared<nlohmann::json>(std::move(values));
}

void PlatformConfig::setupSinaWeibo(const std::string& appKey, const std::string& appSecret,
                                    const std::string& redirectUri, int authType) {
    set("setupSinaWeibo", {{"appKey", appKey}, {"appSecret", appSecret}, {"redirectUri", redirectUri},
                           {"authType", authType}});
}

void PlatformConfig::setupFacebook(const std::string& apiKey, const std::string& appSecret, int authType) {
    set("setupFacebook", {{"apiKey", apiKey}, {"appSecret", appSecret}, {"authType", authType}});
}

void PlatformConfig::setupWeChat(const std::string& appId, const std::string& appSecret) {
    set("setupWeChat", {{"appId", appId}, {"appSecret", appSecret}});
}

void PlatformConfig::setupQQ(const std::string& appId, const std::string& appKey, int authType) {
    set("setupQQ", {{"appId", appId}, {"appKey", appKey}, {"authType", authType}});
}

// ---- connectors --------------------------------------------------------------------

namespace {
// Inserting into a set makes repeated connects harmless.
void connect(const char* call, std::initializer_list<int> platforms) {
    Record::add("share", call);
    std::lock_guard lock(state().mutex);
    for (int p : platforms) state().connected.insert(p);
}
}  // namespace

void SocialShareConnector::connectQQ() { connect("connectQQ", {SharePlatformTypeQQ}); }
void SocialShareConnector::connectWeChat() { connect("connectWeChat", {SharePlatformTypeWechat}); }
void SocialShareConnector::connectWeibo() { connect("connectWeibo", {SharePlatformTypeSinaWeibo}); }
void SocialShareConnector::connectFacebook() { connect("connectFacebook", {SharePlatformTypeFacebook}); }

bool SocialShareConnector::isConnected(int platformType) {
    std::lock_guard lock(state().mutex);
    // Asks for the parent, as the connectors store parents: after connectWeChat() has stored 997,
    // both 22 and 23 count as connected.
    return state().connected.count(parentPlatform(platformType)) > 0;
}

bool QQApiInterface::isQQInstalled() {
    bool installed = isAppInstalled("qq");
    Record::add("qq", "isQQInstalled", {{"answer", installed}});
    return installed;
}

// Gives the same answer as isQQInstalled(), but under its own name in the record, so the two
// questions can be told apart there.
bool QQApiInterface::isQQSupportApi() {
    bool installed = isAppInstalled("qq");
    Record::add("qq", "isQQSupportApi", {{"answer", installed}});
    return installed;
}

// ---- SocialShare ----------------------------------------------------------------------

void SocialShare::registerApp(const std::string& appKey, const std::vector<int>& activePlatforms,
                           ImportHandler onImport, ConfigurationHandler onConfiguration) {
    Record::add("share", "registerApp", {{"appKey", appKey}, {"activePlatforms", activePlatforms}});
    {
        // The lock ends with this block because the import handler is expected to call the
        // connectors, which take the same mutex; holding it across the callbacks would deadlock.
        std::lock_guard lock(state().mutex);
        state().registered = !appKey.empty();
        state().appKey = appKey;
        state().active = activePlatforms;
    }
    // Imports run for the whole list before the first configuration, so a configuration handler
    // can rely on the connectors being in place. A number listed twice is called twice.
    for (int platform : activePlatforms) {
        if (onImport) onImport(platform);
    }
    for (int platform : activePlatforms) {
        if (!onConfiguration) break;
        PlatformConfig config(platform);
        onConfiguration(platform, config);
        // A handler that set nothing up leaves any configuration stored by an earlier registration
        // as it was.
        if (config.values().is_null()) continue;
        Record::add("share", "configuration", {{"platformType", platform}, {"values", config.values()}});
        // Taken after the handler has returned, and for this one store, so the handler itself may
        // call functions that lock.
        std::lock_guard lock(state().mutex);
        state().config[platform] = config.values();
    }
}

bool SocialShare::isRegistered() {
    std::lock_guard lock(state().mutex);
    return state().registered;
}

std::vector<int> SocialShare::activePlatforms() {
    std::lock_guard lock(state().mutex);
    return state().active;
}

nlohmann::json SocialShare::configuration(int platformType) {
    std::lock_guard lock(state().mutex);
    auto it = state().config.find(platformType);
    return it == state().config.end() ? nlohmann::json() : it->second;
}

std::string SocialShare::copiedText() {
    std::lock_guard lock(state().mutex);
    return state().copied;
}

// Reports begin first, even for a share that is bound to fail, then settles on one final state.
// The checks run in order: active platform, needed app, copy, page, script.
void SocialShare::share(int platformType, const ShareParams& parameters, StateChangedHandler onStateChanged) {
    Record::add("share", "share", {{"platformType", platformType}, {"parameters", parameters.toJson()}});
    ShareScript script;
    bool inactive = false;
    {
        std::lock_guard lock(state().mutex);
        // Works on a copy, so later changes to the script do not alter the outcome of a share
        // already under way.
        script = state().script;
        if (state().registered) {
            int parent = parentPlatform(platformType);
            // With 997 active, a share to 22 passes and one to 24 (parent 998) fails with code
            // 100. Copy is not exempt: once registered, 21 must be listed too.
            inactive = std::find(state().active.begin(), state().active.end(), parent) == state().active.end();
        }
    }
    CallbackThread thread = script.thread;
    deliverShare(thread, 0, onStateChanged, ShareResponseStateBegin, std::nullopt, platformType);

    // Captures by reference, which holds because it is called just within this function;
    // deliverShare() makes its own copy of the handler for the delayed call.
    auto fail = [&](int code, const std::string& text) {
        deliverShare(thread, script.delay, onStateChanged, ShareResponseStateFail,
                     Error{"SocialShareErrorDomain", code, text}, platformType);
    };
    if (inactive) return fail(100, "平台未激活");
    std::string app = appNeeded(platformType);
    if (!app.empty() && !isAppInstalled(app)) return fail(208, "尚未安装客户端");
    if (platformType == SharePlatformTypeCopy) {
        {
            std::lock_guard lock(state().mutex);
            // The url takes precedence: with text "hi" and a url, only the url is copied; "hi" is
            // used when the url is empty.
            state().copied = parameters.url.empty() ? parameters.text : parameters.url;
        }
        deliverShare(thread, 0, onStateChanged, ShareResponseStateSuccess, std::nullopt, platformType);
        return;
    }

    StandInPage page;
    page.sdk = "share";
    page.title = "Stand-in: share to " + platformName(platformType);
    page.message = parameters.text + (parameters.url.empty() ? "" : "\n" + parameters.url);
    // The order matters, as the callback below reads the choice by index: 0 success, 1 failure,
    // anything else cancel.
    page.choices = {"Success", "Failure", "Cancel"};
    std::string errorText = script.errorDescription;
    // Captures copies, since the answer may come after share() has returned. A person has already
    // taken their time, so the script's delay is not applied here.
    bool shown = detail::askPage(page, [thread, onStateChanged, platformType, errorText](size_t choice) {
        int final = choice == 0 ? ShareResponseStateSuccess
                    : choice == 1 ? ShareResponseStateFail
                                  : ShareResponseStateCancel;
        std::optional<Error> error;
        if (final == ShareResponseStateFail) error = Error{"SocialShareErrorDomain", 200, errorText};
        deliverShare(thread, 0, onStateChanged, final, error, platformType);
    });
    // The page's callback now owes the final state; going on would report a second one from the
    // script.
    if (shown) return;
    int final = script.state;
    // Looked up by the exact number and not the parent: an override for 22 leaves 23 with the
    // general state.
    if (auto it = script.statePerPlatform.find(platformType); it != script.statePerPlatform.end()) final = it->second;
    std::optional<Error> error;
    if (final == ShareResponseStateFail) error = Error{"SocialShareErrorDomain", 200, script.errorDescription};
    deliverShare(thread, script.delay, onStateChanged, final, error, platformType);
}

// ---- BaseUser ------------------------------------------------------------------------

void BaseUser::encodeWithCoder(nlohmann::json& coder) const {
    coder["linkId"] = linkId;
    nlohmann::json users = nlohmann::json::array();
    for (const auto& [platform, user] : socialUsers) users.push_back(userJson(user));
    coder["socialUsers"] = users;
}

void BaseUser::initWithCoder(const nlohmann::json& coder) {
    linkId = detail::text(coder, "linkId", "");
    socialUsers.clear();
    if (coder.is_object() && coder.contains("socialUsers") && coder["socialUsers"].is_array()) {
        for (const auto& u : coder["socialUsers"]) {
            SocialUser user = userFromJson(u);
            // The key comes from the entry itself, so of two entries for one platform the later
            // one stays, and an entry without a number lands under 0.
            socialUsers[user.platformType] = user;
        }
    }
}

// ---- ThirdPartyLoginHelper -----------------------------------------------------------

void ThirdPartyLoginHelper::setUserClass(UserClass factory) {
    Record::add("share", "setUserClass");
    std::lock_guard lock(state().mutex);
    state().userClass = std::move(factory);
}

// Reads the archive at most once for the ordinary caller and remembers the result, including "no
// user". Restoring goes through initWithCoder() and not updateInfo(), so a subclass must archive
// whatever it derived from the account.
std::shared_ptr<BaseUser> ThirdPartyLoginHelper::currentUser() {
    {
        std::lock_guard lock(state().mutex);
        if (state().currentLoaded) return state().current;
    }
    std::shared_ptr<BaseUser> user;
    if (auto text = files::readFile(archivePath())) {
        // Parsing with exceptions off turns damaged text into a discarded value, which is not an
        // object, so a broken archive counts as no user.
        if (auto archived = nlohmann::json::parse(*text, nullptr, false); archived.is_object()) {
            user = makeUser();
            user->initWithCoder(archived);
        }
    }
    std::lock_guard lock(state().mutex);
    // The file was read without the lock, because makeUser() takes it. If a sign-in finished
    // meanwhile, its user is kept and the one read here is dropped.
    if (!state().currentLoaded) {
        state().currentLoaded = true;
        state().current = user;
    }
    return state().current;
}

bool ThirdPartyLoginHelper::logout(const std::shared_ptr<BaseUser>& user) {
    Record::add("share", "logout");
    // Compares pointers, not ids: just the very object that currentUser() returns can be logged
    // out. That call also marks the archive as loaded, so afterwards currentUser() gives null.
    if (!user || currentUser() != user) return false;
    {
        std::lock_guard lock(state().mutex);
        state().current = nullptr;
    }
    files::remove(archivePath());
    return true;
}

namespace {

using LoginReport = std::function<void(int state, std::shared_ptr<BaseUser> user, std::optional<Error> error)>;

void linkUser(const SocialUser& user, const ThirdPartyLoginHelper::UserSyncHandler& onUserSync, const LoginReport& report);

// Turns a chosen state into a result. Failure reports code 204, cancel reports no error, and
// success completes the scripted account, obtains a token and passes the account on to linkUser().
void finishLogin(int platformType, int loginState, const std::string& errorText,
                 ThirdPartyLoginHelper::UserSyncHandler onUserSync,
                 ThirdPartyLoginHelper::LoginResultHandler onLoginResult) {
    LoginReport report = [platformType, onLoginResult](int st, std::shared_ptr<BaseUser> user, std::optional<Error> error) {
        Record::add("share", "loginResult", {{"platformType", platformType}, {"state", st}});
        if (onLoginResult) onLoginResult(st, std::move(user), error);
    };
    if (loginState != ShareResponseStateSuccess) {
        std::optional<Error> error;
        if (loginState == ShareResponseStateFail) error = Error{"SocialShareErrorDomain", 204, errorText};
        report(loginState, nullptr, error);
        return;
    }
    SocialUser user = shareScript().user;
    user.platformType = platformType;
    // Fills the gaps of the scripted account in dependency order: platform 1 without a uid becomes
    // "standin-1", and the credential takes that same uid. The expiry defaults to 30 days of 86400
    // seconds from now.
    if (user.uid.empty()) user.uid = "standin-" + std::to_string(platformType);
    if (user.credential.uid.empty()) user.credential.uid = user.uid;
    if (user.credential.expired == 0) user.credential.expired = Clock::now() + 30 * 86400.0;
    // A scripted token is used as it is, without asking the server. With neither token nor server,
    // uid "standin-1" gets "token-standin-1".
    if (!user.credential.token.empty() || vendorServer().empty()) {
        if (user.credential.token.empty()) user.credential.token = "token-" + user.uid;
        linkUser(user, onUserSync, report);
        return;
    }
    // The platform's server authorises the account and issues its token.
    detail::askVendor("share", "/vendor/sns/authorize", {{"platform", std::to_string(platformType)}, {"uid", user.uid}},
                      [user, onUserSync, report, errorText](const std::optional<nlohmann::json>& reply) mutable {
                          std::string token = reply ? detail::text(*reply, "token", "") : "";
                          // No reply and a reply without a token end the same way, as a failed
                          // sign-in. Past this point the reply is known to exist, which the expiry
                          // line relies on.
                          if (token.empty()) {
                              report(ShareResponseStateFail, nullptr, Error{"SocialShareErrorDomain", 204, errorText});
                              return;
                          }
                          user.credential.token = token;
                          user.credential.expired = detail::number(*reply, "expires", user.credential.expired);
                          linkUser(user, onUserSync, report);
                      });
}

// The application links the outside user; only then is the sign-in complete.
void linkUser(const SocialUser& user, const ThirdPartyLoginHelper::UserSyncHandler& onUserSync, const LoginReport& report) {
    // Shared by all copies of the handler the application may make, so a second call does nothing.
    // If the application never calls it, no login result is reported and the current user stays as
    // it was.
    auto done = std::make_shared<bool>(false);
    ThirdPartyLoginHelper::UserAssociateHandler associate = [done, report](const std::string& linkId,
                                                                           const SocialUser& linked) {
        if (*done) return;
        *done = true;
        Record::add("share", "associate", {{"linkId", linkId}, {"uid", linked.uid}});
        // A new object for each sign-in: accounts linked to the previous user are not carried
        // over, and its archive is overwritten.
        auto current = makeUser();
        current->linkId = linkId;
        current->socialUsers[linked.platformType] = linked;
        // Comes before encoding, so that what a subclass takes from the account is written to the
        // archive as well.
        current->updateInfo(linked);
        nlohmann::json archived = nlohmann::json::object();
        current->encodeWithCoder(archived);
        // Mode 0600 lets just the file's owner read it, as the archive holds the credential's
        // token and secret.
        files::writeFileAtomic(archivePath(), archived.dump(), 0600);
        {
            std::lock_guard lock(state().mutex);
            state().current = current;
            state().currentLoaded = true;
        }
        // Sent through the main queue because the application may call the handler from another
        // thread; the user is already current and archived when the result arrives.
        detail::onMain(0, [report, current] { report(ShareResponseStateSuccess, current, std::nullopt); });
    };
    if (onUserSync) {
        onUserSync(user, associate);
    } else {
        // Without a sync step the outside uid itself becomes the link id.
        associate(user.uid, user);
    }
}

}  // namespace

// Needs no registration, active platform or installed app, unlike share(). The state comes from
// the page's answer or, when no page is shown, from the script after loginDelay; both ways meet in
// finishLogin().
void ThirdPartyLoginHelper::loginByPlatform(int platformType, UserSyncHandler onUserSync,
                                            LoginResultHandler onLoginResult) {
    Record::add("share", "loginByPlatform", {{"platformType", platformType}});
    ShareScript script;
    {
        std::lock_guard lock(state().mutex);
        script = state().script;
    }
    StandInPage page;
    page.sdk = "share";
    page.title = "Stand-in: sign in with " + platformName(platformType);
    page.message = "Account: " + (script.user.nickname.empty() ? std::string("(none)") : script.user.nickname);
    page.choices = {"Success", "Failure", "Cancel"};
    std::string errorText = script.loginErrorDescription;
    bool shown = detail::askPage(page, [platformType, errorText, onUserSync, onLoginResult](size_t choice) {
        int st = choice == 0 ? ShareResponseStateSuccess : choice == 1 ? ShareResponseStateFail : ShareResponseStateCancel;
        finishLogin(platformType, st, errorText, onUserSync, onLoginResult);
    });
    if (!shown) {
        detail::onMain(script.loginDelay, [platformType, st = script.loginState, errorText, onUserSync, onLoginResult] {
            finishLogin(platformType, st, errorText, onUserSync, onLoginResult);
        });
    }
}

}  // namespace kit::sdk
