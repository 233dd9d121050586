/*
 * Keeps the signed-in user's record in step across four places: the fields in memory, the user
 * defaults, the keychain (token only) and the identity snapshot that other threads read. Server
 * replies are copied into the shared record on the main thread and end in saveUserInfo, which
 * writes the stores and then reloads from them. Loading and logging out publish the identity, so a
 * field assigned directly stays unseen by other threads until one of these runs. The
 * outside-account fields take a separate path, filled by updateInfo and carried only by the coder
 * methods.
 */
#include "core/user/QvCurrentUserInfo.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "UtilHelper/Other/QvText.h"
#include "UtilHelper/Other/QvUtil.h"
#include "core/user/QvHttpHeader.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Checks.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Snapshot.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using Text = QvCurrentUserInfo::Text;
using Field = Text QvCurrentUserInfo::*;

// Pairs a member pointer with its defaults key, so that loading, saving and logging out walk one
// table. A stored field missing from the table would be skipped by all three.
struct Stored {
    Field field;
    const char* key;
};

// Every field kept in the user defaults, with its key. The token's key only serves
// to move an older store's value into the keychain.
constexpr Stored kStored[] = {
    {&QvCurrentUserInfo::quvelaUserId, "current_user_quvelauserid"},
    {&QvCurrentUserInfo::quvelaNickname, "current_user_quvelanickname"},
    {&QvCurrentUserInfo::quvelaEmail, "current_user_quvelaemail"},
    {&QvCurrentUserInfo::quvelaUserState, "current_user_quvelauserstate"},
    {&QvCurrentUserInfo::quvelaAvatar, "current_user_avatar"},
    {&QvCurrentUserInfo::quvelaCoins, "current_user_coins"},
    {&QvCurrentUserInfo::isVip, "current_user_isvip"},
    {&QvCurrentUserInfo::vipValidateDate, "current_user_vipvalidatedate"},
    {&QvCurrentUserInfo::realname, "current_user_realname"},
    {&QvCurrentUserInfo::mobile, "current_user_mobile"},
    {&QvCurrentUserInfo::intro, "current_user_intro"},
    {&QvCurrentUserInfo::gender, "current_user_gender"},
    {&QvCurrentUserInfo::birthday, "current_user_birthday"},
    {&QvCurrentUserInfo::constellation, "current_user_constellation"},
    {&QvCurrentUserInfo::age, "current_user_age"},
    {&QvCurrentUserInfo::city, "current_user_city"},
    {&QvCurrentUserInfo::photos, "current_user_photos"},
    {&QvCurrentUserInfo::loginName, "current_user_loginname"},
    {&QvCurrentUserInfo::sinaId, "current_user_sinaid"},
    {&QvCurrentUserInfo::sinaToken, "current_user_sinaToken"},
    {&QvCurrentUserInfo::qqId, "current_user_qqid"},
    {&QvCurrentUserInfo::qqToken, "current_user_qqToken"},
    {&QvCurrentUserInfo::pId, "current_user_pid"},
};
constexpr const char* kTokenKey = "current_user_quvelatoken";
// Nothing here writes this key. Loading and logging out only delete what they find under it.
constexpr const char* kPasswordKey = "current_user_loginpwd";

// The keychain item of the session token.
kit::KeychainQuery tokenQuery() {
    // Service and account must equal those of the item added in writeToken, otherwise a stored
    // token would not be found again.
    kit::KeychainQuery q;
    q.service = "quvela.session";
    q.account = "quvelaToken";
    return q;
}

// Any lookup status but Success gives an absent token, so a failed read looks the same as being
// signed out.
Text readToken() {
    kit::KeychainItem item;
    if (kit::Keychain::find(tokenQuery(), &item) != kit::KeychainStatus::Success) return std::nullopt;
    return item.value;
}

// Tries to change the existing item first and adds a new one only when that does not succeed,
// which covers the first sign-in, when there is no item to update.
void writeToken(const std::string& value) {
    kit::KeychainUpdate change;
    change.value = value;
    if (kit::Keychain::update(tokenQuery(), change) == kit::KeychainStatus::Success) return;
    kit::KeychainItem item;
    item.service = "quvela.session";
    item.account = "quvelaToken";
    item.description = "session token";
    item.value = value;
    kit::Keychain::add(item);
}

void removeToken() { kit::Keychain::remove(tokenQuery()); }

// The identity published for other threads, in the application context.
struct PublishedIdentity {
    kit::Snapshot<QvCurrentUserInfo::Identity> identity;
};

}  // namespace

QvCurrentUserInfo& QvCurrentUserInfo::sharedInstance() {
    kit::checkMainThread("QvCurrentUserInfo::sharedInstance");
    return kit::AppContext::current().get<QvCurrentUserInfo>();
}

std::shared_ptr<const QvCurrentUserInfo::Identity> QvCurrentUserInfo::identity() {
    return kit::AppContext::current().get<PublishedIdentity>().identity.get();
}

void QvCurrentUserInfo::publishIdentity() const {
    // Only the shared record speaks for the signed-in user (the share SDK makes others).
    if (kit::AppContext::current().find<QvCurrentUserInfo>() != this) return;
    // The three values go out in one set call, so a reader holding a snapshot cannot see the id of
    // one session beside the token of another.
    kit::AppContext::current().get<PublishedIdentity>().identity.set({quvelaUserId, quvelaToken, quvelaNickname});
}

// Replaces every field in the table, and a missing key makes its field absent. Unsaved changes to
// those fields are therefore lost, while fields outside the table, such as attribute or loginPwd,
// are left alone.
void QvCurrentUserInfo::loadUserInfo() {
    auto& defaults = kit::UserDefaults::standard();
    for (const auto& s : kStored) this->*(s.field) = defaults.stringForKey(s.key);
    // An older store kept the token among the defaults: move it into the keychain.
    if (auto legacy = defaults.stringForKey(kTokenKey)) {
        // An empty old value must not overwrite a token already in the keychain; its key is still
        // removed below.
        if (!legacy->empty()) writeToken(*legacy);
        defaults.removeObjectForKey(kTokenKey);
        defaults.synchronize();
    }
    if (defaults.objectForKey(kPasswordKey)) {
        defaults.removeObjectForKey(kPasswordKey);
        defaults.synchronize();
    }
    // Has to come after the move above, so that a token just taken from the defaults is already
    // seen by this same load.
    quvelaToken = readToken();
    publishIdentity();
}

// An absent field is skipped, not erased, and the reload at the end then brings its stored value
// back. With intro absent in memory and "hi" under its key, intro is "hi" again after the save. To
// erase a stored field, remove its key as well, as removeQqInfo does.
void QvCurrentUserInfo::saveUserInfo() {
    auto& defaults = kit::UserDefaults::standard();
    for (const auto& s : kStored) {
        if (const Text& v = this->*(s.field)) defaults.setString(*v, s.key);
    }
    if (quvelaToken) writeToken(*quvelaToken);
    defaults.synchronize();
    loadUserInfo();
}

bool QvCurrentUserInfo::isLogined() const { return quvelaToken && !quvelaToken->empty(); }

// Clears memory, defaults and keychain first, then the published identity and the request headers,
// and posts the notification last, so that its observers find the session already gone.
void QvCurrentUserInfo::logout() {
    auto& defaults = kit::UserDefaults::standard();
    for (const auto& s : kStored) {
        this->*(s.field) = std::nullopt;
        defaults.removeObjectForKey(s.key);
    }
    quvelaToken = std::nullopt;
    loginPwd = std::nullopt;
    defaults.removeObjectForKey(kTokenKey);
    defaults.removeObjectForKey(kPasswordKey);
    removeToken();
    defaults.synchronize();
    publishIdentity();
    // No later call may carry the old session.
    QvHttpHeader::sharedInstance().clearSession();
    kit::NotificationCenter::defaultCenter().postOnMain(QvCurrentUserDidLogoutNotification);
}

// The keys have to go together with the fields. If only the fields were cleared, the next
// saveUserInfo would skip them and its reload would restore the old account.
void QvCurrentUserInfo::removeQqInfo() {
    auto& defaults = kit::UserDefaults::standard();
    qqId = qqToken = std::nullopt;
    defaults.removeObjectForKey("current_user_qqid");
    defaults.removeObjectForKey("current_user_qqToken");
}

void QvCurrentUserInfo::removeSinaInfo() {
    auto& defaults = kit::UserDefaults::standard();
    sinaId = sinaToken = std::nullopt;
    defaults.removeObjectForKey("current_user_sinaid");
    defaults.removeObjectForKey("current_user_sinaToken");
}

namespace {

// The archive's names of the outside-account fields.
constexpr const char* kArchiveKeys[] = {"avatar", "nickname", "aboutme", "tuid", "ttoken"};

// Turns an empty text into an absent one, so that encodeWithCoder leaves its key out of the
// archive.
QvCurrentUserInfo::Text presentText(const std::string& text) {
    return text.empty() ? QvCurrentUserInfo::Text() : QvCurrentUserInfo::Text(text);
}

}  // namespace

void QvCurrentUserInfo::updateInfo(const kit::sdk::SocialUser& user) {
    avatar = presentText(user.icon);
    nickname = presentText(user.nickname);
    aboutMe = presentText(user.aboutMe);
    sex = user.gender;
    thirdUid = presentText(user.uid);
    token = presentText(user.credential.token);
}

void QvCurrentUserInfo::encodeWithCoder(nlohmann::json& coder) const {
    BaseUser::encodeWithCoder(coder);
    // Matched to kArchiveKeys by position: the order here, in kArchiveKeys and in initWithCoder
    // must stay the same, or archived values land in the wrong fields.
    const Text* fields[] = {&avatar, &nickname, &aboutMe, &thirdUid, &token};
    for (size_t i = 0; i < std::size(fields); ++i) {
        if (*fields[i]) coder[kArchiveKeys[i]] = **fields[i];
    }
    if (sex) coder["sex"] = *sex;
}

// Each field is assigned whatever the archive holds: a missing key, a value of another type or a
// coder that is no object makes it absent, so nothing of an earlier account remains. The contains
// test must precede the lookup, because operator[] on a const json requires the key to exist.
void QvCurrentUserInfo::initWithCoder(const nlohmann::json& coder) {
    BaseUser::initWithCoder(coder);
    Text* fields[] = {&avatar, &nickname, &aboutMe, &thirdUid, &token};
    for (size_t i = 0; i < std::size(fields); ++i) {
        *fields[i] = coder.is_object() && coder.contains(kArchiveKeys[i]) && coder[kArchiveKeys[i]].is_string()
                         ? Text(coder[kArchiveKeys[i]].get<std::string>())
                         : std::nullopt;
    }
    // Only a JSON integer is taken; 1.0 or "1" gives an absent value.
    sex = coder.is_object() && coder.contains("sex") && coder["sex"].is_number_integer()
              ? std::optional<int64_t>(coder["sex"].get<int64_t>())
              : std::nullopt;
}

// Writes the one key and the one field without a full save, so other unsaved fields are neither
// stored nor reloaded. A missing amount leaves the known one in place.
void QvCurrentUserInfo::updateUserCoins(const Text& coins) {
    if (kit::isMissing(coins)) return;
    auto& defaults = kit::UserDefaults::standard();
    defaults.setString(*coins, "current_user_coins");
    defaults.synchronize();
    sharedInstance().quvelaCoins = coins;
}

// A missing VIP flag stops the whole update, so an expiry date is never taken without its flag.
void QvCurrentUserInfo::updateUserVip(const Text& vip, const Text& validateDate) {
    if (kit::isMissing(vip)) return;
    auto& defaults = kit::UserDefaults::standard();
    defaults.setString(*vip, "current_user_isvip");
    if (validateDate) defaults.setString(*validateDate, "current_user_vipvalidatedate");
    defaults.synchronize();
    auto& me = sharedInstance();
    me.isVip = vip;
    me.vipValidateDate = validateDate;
}

// Works in two steps: the value is turned into seconds since 1970, then these are written as a
// date. In UTC, 1800000000 as a number or as text comes out as "27-01-15". The text it came as is
// kept alongside, as the answer when no usable moment results.
std::string QvCurrentUserInfo::vipDateText(const nlohmann::json* expiry) {
    constexpr char kNone[] = "00-00-00";
    // Within the years 0001 to 9999 on either side.
    constexpr double kLatest = 253402300799;
    std::optional<double> moment;
    std::string asGiven;
    // The pointer is tested first because the other tests dereference it. Booleans, arrays and
    // objects must leave here too, since reading them as a string further down would throw.
    if (!expiry || kit::isMissing(*expiry) || expiry->is_boolean() || expiry->is_structured()) return kNone;
    if (expiry->is_number()) {
        moment = static_cast<double>(kit::intValue(*expiry));
        asGiven = kit::textValue(*expiry);
    } else {
        asGiven = expiry->get<std::string>();
        // Fifteen digits at most keep the number well inside 64 bits. The dashed date does not
        // match this pattern and falls to the next branch.
        if (QvText::fullMatch("-?[0-9]{1,15}", asGiven)) {
            moment = static_cast<double>(kit::integerValue(asGiven));
        } else if (QvText::fullMatch("[0-9]{4}-[0-9]{2}-[0-9]{2}", asGiven)) {
            moment = QvText::parseDate(asGiven, "yyyy-MM-dd");
        } else if (asGiven.size() <= 64) {
            moment = QvText::parseTimeText(asGiven);
        }
    }
    // Unreadable or out-of-range values are returned as they came: "999999999999999" passes the
    // digit pattern but lies beyond kLatest, so it comes back unchanged.
    if (!moment || *moment > kLatest || *moment < -kLatest) return asGiven.empty() ? kNone : asGiven;
    // Zero is caught before formatting because its local date depends on the zone: west of
    // Greenwich it would be written "69-12-31" and miss the comparison below.
    const std::string text = *moment == 0 ? "" : QvUtil::formatLongDate(static_cast<int64_t>(*moment), "yy-MM-dd");
    return text.empty() || text == "70-01-01" ? kNone : text;
}

// Off the main thread the answer is the last published id, which can trail a field the main thread
// has assigned but not yet saved.
QvCurrentUserInfo::Text QvCurrentUserInfo::getQvUserId() {
    if (kit::dispatch::isMainThread()) return sharedInstance().quvelaUserId;
    return identity()->quvelaUserId;
}

// Both ids must be present, so two absent ids do not count as a match.
bool QvCurrentUserInfo::isSignedInUser(const Text& userId) {
    const Text me = getQvUserId();
    return !kit::isMissing(userId) && !kit::isMissing(me) && *userId == *me;
}

namespace {
// A reply value as it came: text as it stands, numbers as text, absent and null as none.
Text asIs(const nlohmann::json& reply, std::string_view key) { return kit::jsonOptText(reply, key); }
}  // namespace

// Copies the reply field by field and lets saveUserInfo settle the gaps. A reply without "city"
// makes the field absent, the save skips it, and the reload restores the stored city.
void CurrentUserProfileCopy(const nlohmann::json& reply, std::string_view introKey) {
    auto& me = QvCurrentUserInfo::sharedInstance();
    // A profile belongs to the account it describes. One that arrives after a sign-out, or
    // for an account that is no longer the signed-in one (the late answer of an earlier
    // session, or its stored copy), changes nothing: it would sign the old account back in.
    const Text replyId = asIs(reply, "quvela_userid");
    // Must stay ahead of the next test, which dereferences the record's id.
    if (kit::isMissing(me.quvelaUserId)) return;
    // A reply that carries no id is accepted as the current user's; only a different id is turned
    // away.
    if (!kit::isMissing(replyId) && *replyId != *me.quvelaUserId) return;
    me.quvelaNickname = asIs(reply, "nickname");
    me.quvelaAvatar = asIs(reply, "avatar");
    // Photos are assigned only when the reply has them, so the list in memory is not dropped even
    // for a moment.
    if (!kit::isMissing(reply, "photos")) me.photos = asIs(reply, "photos");
    me.mobile = asIs(reply, "mobile");
    me.age = asIs(reply, "age");
    me.intro = asIs(reply, introKey);
    me.gender = asIs(reply, "gender");
    me.birthday = asIs(reply, "birthday");
    me.city = asIs(reply, "city");
    me.constellation = asIs(reply, "constellation");
    me.isVip = asIs(reply, "is_vip");
    me.pId = asIs(reply, "pid");
    // No expiry (0) is "00-00-00" in every time zone; the date itself is written in
    // the device's zone.
    me.vipValidateDate = QvCurrentUserInfo::vipDateText(kit::member(reply, "vipExpire"));
    me.quvelaCoins = asIs(reply, "coins");
    QvCurrentUserInfo::updateUserVip(me.isVip, me.vipValidateDate);
    QvCurrentUserInfo::updateUserCoins(me.quvelaCoins);
    me.saveUserInfo();
}

// Until the save at the end, other threads still see the previous identity. The request headers
// are not touched here; they pick up the new token at the next loadHeader.
void CurrentUserLoginCopy(const nlohmann::json& reply) {
    auto& me = QvCurrentUserInfo::sharedInstance();
    me.quvelaUserId = asIs(reply, "quvela_userid");
    me.quvelaToken = asIs(reply, "quvela_token");
    me.quvelaNickname = asIs(reply, "quvela_nickname");
    me.saveUserInfo();
}
