/*
 * Exercises the state a signed-in session shares across the process: the request headers, the
 * stored position, the request signature, the user record and the device identifier. Most cases
 * write fields on the shared user record, then save, load or log out, and read the outcome back
 * through the record, the defaults, the headers or a second thread. A restart of the context
 * followed by a load shows what really reached storage rather than memory. Header values follow
 * the record when the header is reloaded or the user logs out, and worker threads see the identity
 * that was last published.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <atomic>
#include <string>
#include <thread>

#include "UtilHelper/Other/QvUtil.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvHttpHeader.h"
#include "core/user/QvLocationService.h"
#include "core/user/SvUDIDTools.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/SignatureCheck.h"
#include "tests/support/TestEnv.h"

namespace {

using nlohmann::json;

class SessionTest : public kit::test::TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        // The qualified name calls this class's version directly, so the hooks below are in place
        // before the case body runs.
        SessionTest::setUpContext();
    }
    // Gives the device identifier a fixed starting point: the package offers no value and the
    // system reports version 12, which keeps DeviceUuidValue off the branch for older systems that
    // the last case enters with "6.1".
    void setUpContext() override {
        DeviceUuidPackageValue = [] { return std::optional<std::string>(); };
        SvUDIDTools::systemVersion = [] { return std::string("12"); };
    }
    kit::UserDefaults& defaults() { return kit::UserDefaults::standard(); }
};

// ---- Header record

TEST_F(SessionTest, FifteenHeadersInOrderWithUnknownForMissingValues) {
    auto& header = QvHttpHeader::sharedInstance();
    header.loadHeader();
    auto headers = header.commonHeaders();
    ASSERT_EQ(headers.size(), 15u);
    // The checks below address headers by position in this array, so adding or moving a header
    // means updating the indices as well as the expected count.
    const char* order[] = {"Quvela-Token", "Quvela-Userid", "Phone-Type", "Phone-Number", "Latitude",
                           "Longitude", "Api-Version", "Kernel-Version", "Client-Version", "App-Name",
                           "Com-Id", "Push-Id", "Channel", "os", "Device-Uuid"};
    for (size_t i = 0; i < 15; ++i) EXPECT_EQ(headers[i].first, order[i]);
    // Not signed in: no token or user id; no phone number ever.
    EXPECT_EQ(headers[0].second, "unknown");
    EXPECT_EQ(headers[1].second, "unknown");
    EXPECT_EQ(headers[3].second, "unknown");
    // Before any fix the position reads zero.
    EXPECT_EQ(headers[4].second, "+00.0000");
    // Longitude is padded to three whole digits and latitude to two, hence the extra zero here.
    EXPECT_EQ(headers[5].second, "+000.0000");
    EXPECT_EQ(headers[2].second.rfind("ios_", 0), 0u);
    EXPECT_EQ(headers[13].second, "ios");
    EXPECT_EQ(headers[8].second, kit::Bundle::main().version());
    EXPECT_EQ(headers[9].second, QvConfigPlist::text("appName"));
    // An identifier is present although the package offers none, because the value falls back to
    // another source.
    EXPECT_FALSE(headers[14].second.empty());
    EXPECT_NE(headers[14].second, "unknown");
}

TEST_F(SessionTest, HeaderTakesTheSessionOnReloadAndForgetsItAtSignOut) {
    auto& me = QvCurrentUserInfo::sharedInstance();
    me.quvelaUserId = "42";
    me.quvelaToken = "tok";
    me.saveUserInfo();
    auto& header = QvHttpHeader::sharedInstance();
    header.loadHeader();
    EXPECT_EQ(header.commonHeaders()[0].second, "tok");
    EXPECT_EQ(header.commonHeaders()[1].second, "42");
    // Logging out clears the two identity headers by itself, without a reload. The reload that
    // follows then proves that storage holds nothing that would bring the old token back.
    me.logout();
    EXPECT_EQ(header.commonHeaders()[0].second, "unknown");
    EXPECT_EQ(header.commonHeaders()[1].second, "unknown");
    header.loadHeader();  // a signed-out reload keeps nothing of the old session
    EXPECT_EQ(header.commonHeaders()[0].second, "unknown");
}

// ---- Location

TEST_F(SessionTest, LocationTextsAndValidityWindow) {
    EXPECT_FALSE(QvLocationService::isValidLocationData());
    QvLocationService::updateLocationData(31.23f, 121.47f, "上海");
    EXPECT_EQ(QvLocationService::stringWithLatitude(), "+31.2300");
    EXPECT_EQ(QvLocationService::stringWithLongitude(), "+121.4700");
    EXPECT_EQ(QvLocationService::getCity(), "上海");
    // The window includes its last second: a fix is valid at an age of 180 seconds and no longer
    // at 181. Expiry affects validity alone, since the position text can still be read after the
    // restart below.
    advance(180);
    EXPECT_TRUE(QvLocationService::isValidLocationData());
    advance(1);
    EXPECT_FALSE(QvLocationService::isValidLocationData());
    // The stored fix survives a restart.
    restartContext();
    EXPECT_EQ(QvLocationService::stringWithLatitude(), "+31.2300");
}

TEST_F(SessionTest, LocationFixesOutsideTheEarthOrWithoutCityAreIgnored) {
    // Zero in both coordinates together is refused, but a small value such as 0.5 with 10 is a
    // real place. Latitude ends at 90 and longitude at 180, so 91 and 181 fail. NaN needs its own
    // row because comparisons such as NaN > 90 are false, and a plain range test could let it
    // through.
    struct Case {
        float lat, lon;
        const char* city;
        bool accepted;
    } cases[] = {
        {40.71f, -73.99f, "New York", true},  // western hemisphere counts
        {-33.86f, 151.2f, "Sydney", true},    // southern too
        {0.5f, 10.0f, "Somewhere", true},
        {0, 0, "Null Island", false},
        {91, 10, "X", false},
        {10, 181, "X", false},
        {31.2f, 121.4f, "", false},
        {std::nanf(""), 1, "X", false},
    };
    for (const auto& c : cases) {
        restartContext();
        // A stored fix survives a restart, so the time and latitude are removed by hand. Otherwise
        // a refused row would still see the valid fix of the accepted row before it.
        kit::UserDefaults::standard().removeObjectForKey("quvelapro_updatetime");
        kit::UserDefaults::standard().removeObjectForKey("quvelapro_latitude");
        QvLocationService::updateLocationData(c.lat, c.lon, c.city);
        EXPECT_EQ(QvLocationService::isValidLocationData(), c.accepted) << c.city << " " << c.lat << "," << c.lon;
    }
    restartContext();
    QvLocationService::updateLocationData(-33.86f, -70.5f, "Santiago");
    EXPECT_EQ(QvLocationService::stringWithLatitude(), "-33.8600");
    // The sign comes first and the padding after it: -70.5 becomes "-070.5000".
    EXPECT_EQ(QvLocationService::stringWithLongitude(), "-070.5000");
}

// ---- Signature

TEST_F(SessionTest, SignatureVectors) {
    const std::string secret = "S3cret";
    // The expected text is built in four steps: sort the keys, join key=value pairs with nothing
    // between them, percent-escape the whole, then append the secret unescaped. Digits inside keys
    // compare as numbers, so item2 precedes item10 although plain text order would reverse them.
    // In the second row the space becomes %20, the Chinese character its three UTF-8 bytes, "!"
    // becomes %21 and "*" stays.
    struct Case {
        json params;
        std::string escapedText;  // what is hashed
    } cases[] = {
        {{{"item10", "b"}, {"item2", "a"}}, "item2%3Daitem10%3DbS3cret"},
        {{{"k", "a b你*!"}}, "k%3Da%20b%E4%BD%A0*%21S3cret"},
        {{{"B", "1"}, {"a", "2"}}, "B%3D1a%3D2S3cret"},  // upper case before lower
        {{{"n", 20}}, "n%3D20S3cret"},                  // numbers as text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QvUtil::paramsSign(c.params, secret), QvUtil::md5(c.escapedText)) << c.params.dump();
        std::map<std::string, std::string> entries;
        // dump() would put quotes around a string, so strings are taken as they are and other
        // values, such as 20, by their JSON text.
        for (auto& [k, v] : c.params.items()) entries[k] = v.is_string() ? v.get<std::string>() : v.dump();
        // The test helper's own signature must agree with the application's for the same input, so
        // that the helper can be used to check requests.
        EXPECT_EQ(kit::test::computeSign(entries, secret), QvUtil::md5(c.escapedText)) << c.params.dump();
    }
    // The two sets differ by one second in "time", which shows that the time takes part in the
    // signature.
    json a = {{"x", "1"}, {"time", "1700000000"}};
    json b = {{"x", "1"}, {"time", "1700000001"}};
    EXPECT_NE(QvUtil::paramsSign(a, secret), QvUtil::paramsSign(b, secret));
}

TEST_F(SessionTest, SecretIsASettingOf113PrintableCharacters) {
    std::string secret = QvConfigPlist::signSecret();
    ASSERT_EQ(secret.size(), 113u);
    // The bounds leave out the space, control characters and DEL. Bytes above 127 fail as well,
    // whether char is signed or unsigned on the platform.
    for (char c : secret) EXPECT_TRUE(c > ' ' && c < 127) << int(c);
}

// ---- Signed-in user

TEST_F(SessionTest, TokenLivesInTheKeychainNotInTheDefaults) {
    auto& me = QvCurrentUserInfo::sharedInstance();
    me.quvelaUserId = "7";
    me.quvelaToken = "secret-token";
    me.loginPwd = "pw";
    me.saveUserInfo();
    // Both the token and the password must be missing from the defaults after a save. The restart
    // and load below then show that the token was stored elsewhere and not lost.
    EXPECT_FALSE(defaults().objectForKey("current_user_quvelatoken"));
    EXPECT_FALSE(defaults().objectForKey("current_user_loginpwd"));
    restartContext();
    auto& again = QvCurrentUserInfo::sharedInstance();
    again.loadUserInfo();
    EXPECT_TRUE(again.isLogined());
    EXPECT_EQ(again.quvelaToken, "secret-token");
    EXPECT_EQ(again.quvelaUserId, "7");
}

TEST_F(SessionTest, AnOlderStoresTokenMovesIntoTheKeychain) {
    // Sets up the layout of an older store, where the token lay in the defaults under its own key.
    defaults().setString("old-token", "current_user_quvelatoken");
    defaults().synchronize();
    auto& me = QvCurrentUserInfo::sharedInstance();
    me.loadUserInfo();
    EXPECT_EQ(me.quvelaToken, "old-token");
    // The token is moved and not copied. With the defaults entry gone, the second load after the
    // restart can find it in the keychain alone.
    EXPECT_FALSE(defaults().objectForKey("current_user_quvelatoken"));
    restartContext();
    QvCurrentUserInfo::sharedInstance().loadUserInfo();
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaToken, "old-token");
}

// An absent token and an empty one both count as signed out. The answer follows the record in
// memory, with no save needed in between.
TEST_F(SessionTest, EmptyTokenIsNotSignedIn) {
    auto& me = QvCurrentUserInfo::sharedInstance();
    EXPECT_FALSE(me.isLogined());
    me.quvelaToken = "";
    EXPECT_FALSE(me.isLogined());
    me.quvelaToken = "t";
    EXPECT_TRUE(me.isLogined());
}

TEST_F(SessionTest, SaveRestoresAFieldThatWasAbsentInMemory) {
    auto& me = QvCurrentUserInfo::sharedInstance();
    me.quvelaNickname = "小明";
    me.saveUserInfo();
    // Resetting a field and saving does not delete its stored value. The save keeps the old one
    // and puts it back in memory, so code that wants the nickname gone cannot rely on reset() plus
    // saveUserInfo().
    me.quvelaNickname.reset();
    me.saveUserInfo();
    EXPECT_EQ(me.quvelaNickname, "小明");
}

TEST_F(SessionTest, LogoutRemovesEveryUserKeyAndTheToken) {
    auto& me = QvCurrentUserInfo::sharedInstance();
    me.quvelaToken = "t";
    me.quvelaUserId = "1";
    // These fields are filled so that the sweep after logout has stored keys to find. A new user
    // field belongs in this list too, or a key left behind by it would go unnoticed.
    me.quvelaNickname = me.quvelaEmail = me.quvelaUserState = me.quvelaAvatar = me.quvelaCoins = "x";
    me.isVip = me.vipValidateDate = me.realname = me.mobile = me.intro = me.gender = me.birthday = "x";
    me.constellation = me.age = me.city = me.photos = me.loginName = me.sinaId = me.sinaToken = "x";
    me.qqId = me.qqToken = me.pId = "x";
    me.saveUserInfo();
    int heard = 0;
    auto token = kit::NotificationCenter::defaultCenter().addObserverForName(
        QvCurrentUserDidLogoutNotification, nullptr, [&](const kit::Notification&) { ++heard; });
    me.logout();
    EXPECT_EQ(heard, 1);  // on the main thread (this one): at once
    EXPECT_FALSE(me.isLogined());
    json all = defaults().dictionaryRepresentation();
    // The sweep looks for the key prefix instead of a list of names, so it also catches a key that
    // logout forgot.
    for (auto& [key, value] : all.items()) {
        EXPECT_NE(key.rfind("current_user_", 0), 0u) << key << " left behind";
    }
    // The token does not live in the defaults, so its removal is checked by loading again after a
    // restart.
    restartContext();
    QvCurrentUserInfo::sharedInstance().loadUserInfo();
    EXPECT_FALSE(QvCurrentUserInfo::sharedInstance().isLogined());
}

// A worker (the upload queue) reads the identity as the main thread last loaded, saved
// or cleared it, never the record while the main thread rewrites it field by field.
TEST_F(SessionTest, WorkersReadThePublishedIdentityOnly) {
    // Runs the read on a fresh thread and joins it before returning, so writing to the local by
    // reference is finished by then.
    auto offMain = [] {
        QvCurrentUserInfo::Text seen;
        std::thread([&] { seen = QvCurrentUserInfo::getQvUserId(); }).join();
        return seen;
    };
    auto& me = QvCurrentUserInfo::sharedInstance();
    me.loadUserInfo();
    // Loading publishes an identity even when nobody is signed in; its user id is then absent.
    EXPECT_EQ(offMain(), std::nullopt);
    me.quvelaUserId = "u1";
    me.quvelaToken = "t1";
    EXPECT_EQ(offMain(), std::nullopt);  // being written: not published yet
    // The same call answers differently by thread. The main thread sees the record it is editing,
    // while a worker gets the last published identity until saveUserInfo() runs.
    EXPECT_EQ(QvCurrentUserInfo::getQvUserId(), "u1");
    me.saveUserInfo();
    EXPECT_EQ(offMain(), "u1");
    EXPECT_EQ(QvCurrentUserInfo::identity()->quvelaToken, "t1");

    // Sign-ins and sign-outs while a worker keeps reading: each read is one whole identity.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            // One snapshot is taken per round and both fields are read from it. Calling identity()
            // twice could mix two publications and count a tear that never happened.
            auto id = QvCurrentUserInfo::identity();
            // User id and token are published together and cleared together, so a snapshot holding
            // one without the other is torn.
            if (id->quvelaUserId.has_value() != id->quvelaToken.has_value()) ++torn;
        }
    });
    for (int i = 0; i < 50; ++i) {
        // After the previous logout both fields are absent, so between this line and the next the
        // record holds an id without a token. That half-written state is what the reader must not
        // see.
        me.quvelaUserId = "u" + std::to_string(i);
        me.quvelaToken = "t" + std::to_string(i);
        me.saveUserInfo();
        me.logout();
    }
    // The flag must be set before the join, or the reader would loop forever.
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(offMain(), std::nullopt);
}

TEST_F(SessionTest, CoinsAndVipUpdates) {
    QvCurrentUserInfo::updateUserCoins(std::string("120"));
    // An empty or absent amount is ignored, so "120" stays both in memory and in the defaults.
    QvCurrentUserInfo::updateUserCoins(std::string(""));
    QvCurrentUserInfo::updateUserCoins(std::nullopt);
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaCoins, "120");
    EXPECT_EQ(defaults().stringForKey("current_user_coins"), "120");

    // The two arguments are treated differently. With the VIP flag given and no date, the date is
    // cleared in memory while the defaults keep "26-01-01". With no flag, the new date "27-01-01"
    // is not stored.
    QvCurrentUserInfo::updateUserVip(std::string("1"), std::string("26-01-01"));
    QvCurrentUserInfo::updateUserVip(std::string("1"), std::nullopt);
    EXPECT_FALSE(QvCurrentUserInfo::sharedInstance().vipValidateDate);  // cleared in memory
    EXPECT_EQ(defaults().stringForKey("current_user_vipvalidatedate"), "26-01-01");  // kept on disk
    QvCurrentUserInfo::updateUserVip(std::nullopt, std::string("27-01-01"));
    EXPECT_EQ(defaults().stringForKey("current_user_vipvalidatedate"), "26-01-01");
}

TEST_F(SessionTest, ProfileCopyVipExpiryAndPhotos) {
    // Expiry 0 means no date and must not be formatted as an instant. 1767225600 is midnight UTC
    // on 1 January 2026: 08:00 that day in Shanghai, but 19:00 on 31 December in New York, hence
    // "25-12-31".
    struct Case {
        const char* tz;
        int64_t expire;
        const char* expected;
    } cases[] = {
        {"Asia/Shanghai", 0, "00-00-00"},
        {"America/New_York", 0, "00-00-00"},  // no "69-12-31" west of Greenwich
        {"Asia/Shanghai", 1767225600, "26-01-01"},  // 2026-01-01 00:00 UTC
        {"America/New_York", 1767225600, "25-12-31"},
    };
    for (const auto& c : cases) {
        kit::test::setTimeZone(c.tz);
        auto& me = QvCurrentUserInfo::sharedInstance();
        // The record must carry the same id as the reply, because a profile for another account is
        // dropped whole. The numeric 9 in the reply matches the text "9" here.
        me.quvelaUserId = "9";
        me.photos = "a.jpg,b.jpg";
        // The null photos leave the stored list alone, self_intro wins over intro, and the number
        // 35 is stored as text.
        json reply = {{"nickname", "阿花"}, {"quvela_userid", 9}, {"photos", nullptr}, {"vipExpire", c.expire},
                      {"is_vip", "1"},      {"coins", 35},         {"self_intro", "hi"}, {"intro", "other"}};
        CurrentUserProfileCopy(reply);
        EXPECT_EQ(me.vipValidateDate, c.expected) << c.tz;
        EXPECT_EQ(me.photos, "a.jpg,b.jpg");
        EXPECT_EQ(me.quvelaUserId, "9");
        EXPECT_EQ(me.intro, "hi");
        EXPECT_EQ(me.quvelaCoins, "35");
        EXPECT_EQ(defaults().stringForKey("current_user_coins"), "35");
        EXPECT_EQ(defaults().stringForKey("current_user_vipvalidatedate"), c.expected);
    }
    // The second argument names the key to read the introduction from. Empty photos are treated
    // like null and keep the old list.
    CurrentUserProfileCopy(json{{"photos", ""}, {"intro", "from intro"}}, "intro");
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().photos, "a.jpg,b.jpg");
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().intro, "from intro");
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaUserId, "9") << "an answer without the id keeps the user";
}

// The one form of a VIP expiry, whichever way the server gave the instant: its seconds, or
// a time text in the zone it names, read in the device's zone; a date as it names it;
// no VIP as "00-00-00"; anything else as it came.
TEST_F(SessionTest, AVipExpiryIsTheInstantsDateInTheDevicesZoneHoweverTheServerGaveIt) {
    const json instant = 1799958480;  // 2027-01-14 20:28 UTC
    // Four spellings of one instant. 20:28 UTC is 04:28 the next day in Shanghai and 15:28 the
    // same day in New York, so the zone in a text affects the instant but not the zone of the
    // result.
    const json sameInstant[] = {instant, "1799958480", "2027-01-15 04:28:00 +0800", "2027-01-14T20:28:00+0000"};
    const struct {
        const char* tz;
        const char* date;
    } zones[] = {{"UTC", "27-01-14"}, {"Asia/Shanghai", "27-01-15"}, {"America/New_York", "27-01-14"}};
    for (const auto& z : zones) {
        kit::test::setTimeZone(z.tz);
        for (const json& value : sameInstant)
            EXPECT_EQ(QvCurrentUserInfo::vipDateText(&value), z.date) << z.tz << " " << value;
        // A bare date names a day, not an instant. Reading it as midnight UTC would turn it into
        // the 13th in New York.
        const json date = "2027-01-14";
        EXPECT_EQ(QvCurrentUserInfo::vipDateText(&date), "27-01-14") << z.tz;
        // Besides zero and empty values, an array and a boolean count as no VIP; true is not taken
        // for one second.
        for (const json& none : {json(), json(0), json(""), json("0"), json::array(), json(true)})
            EXPECT_EQ(QvCurrentUserInfo::vipDateText(&none), "00-00-00") << z.tz << " " << none;
        EXPECT_EQ(QvCurrentUserInfo::vipDateText(nullptr), "00-00-00");
        for (const char* kept : {"27-01-14", "明年"}) {
            const json text = kept;
            EXPECT_EQ(QvCurrentUserInfo::vipDateText(&text), kept) << z.tz;
        }
    }
}

// A profile answer of an earlier session (late, or its stored copy) must not overwrite the
// account signed in now, nor sign anybody in after a sign-out.
TEST_F(SessionTest, AProfileOfAnotherAccountChangesNothing) {
    auto& me = QvCurrentUserInfo::sharedInstance();
    me.quvelaUserId = "7";
    me.quvelaNickname = "现在的";
    // The foreign id 8 makes the whole reply void, so the nickname stays as well as the id.
    CurrentUserProfileCopy(json{{"quvela_userid", "8"}, {"nickname", "以前的"}, {"coins", 99}});
    EXPECT_EQ(me.quvelaUserId, "7");
    EXPECT_EQ(me.quvelaNickname, "现在的");
    me.logout();
    // This reply names the account that was signed in a moment ago. With no current id to match,
    // it must be dropped too.
    CurrentUserProfileCopy(json{{"quvela_userid", "7"}, {"nickname", "以前的"}});
    EXPECT_FALSE(me.quvelaUserId) << "signed out stays signed out";
    EXPECT_NE(me.quvelaNickname, std::optional<std::string>("以前的"));
}

// ---- Device identifier

TEST_F(SessionTest, DeviceIdentifierFallBacks) {
    // The package's own value wins unless it is empty or "nil" in any case.
    DeviceUuidPackageValue = [] { return std::optional<std::string>("PKG-1"); };
    EXPECT_EQ(DeviceUuidValue(), "PKG-1");
    for (const char* none : {"", "nil", "NiL"}) {
        DeviceUuidPackageValue = [none] { return std::optional<std::string>(none); };
        std::string first = DeviceUuidValue();
        // 36 is the length of a UUID as text: 32 hex digits and four hyphens. The next check shows
        // that the generated value was also written to the keychain.
        EXPECT_EQ(first.size(), 36u) << none;
        EXPECT_EQ(SvUDIDTools::getUDIDFromKeyChain(), first);
    }
    // Once stored, the keychain's value stays, whatever the vendor identifier does.
    std::string stored = *SvUDIDTools::getUDIDFromKeyChain();
    kit::KeychainItem other;
    EXPECT_TRUE(SvUDIDTools::settUDIDToKeyChain(stored));
    EXPECT_EQ(DeviceUuidValue(), stored);
    // Storing the same identifier again updates the existing entry, so the keychain still holds a
    // single item.
    EXPECT_EQ(kit::Keychain::findAll(kit::KeychainQuery{}).size(), 1u);
    // An older system falls back to the MD5 over the hardware address and bundle id.
    SvUDIDTools::systemVersion = [] { return std::string("6.1"); };
    // On this branch the value has the 32 characters of an MD5 in hex, although the keychain still
    // holds the 36-character identifier.
    std::string old = DeviceUuidValue();
    ASSERT_EQ(old.size(), 32u);
    // isxdigit needs the cast because a negative char is undefined input. It accepts upper-case
    // digits as well, so those are ruled out separately.
    for (char c : old) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(c));
}

}  // namespace
