#pragma once
// The signed-in user: identity and access token, profile fields, coins, VIP state
// and bound outside accounts. One shared record in memory; the user defaults keep it
// across starts, except the access token, which is a secret and lives in the
// keychain. Being signed in means having a non-empty token.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sdk/SocialShare.h"

// Posted by QvCurrentUserInfo::logout (every sign-out and an expired login end there),
// delivered on the main thread, no object. What belongs to the signed-in user and runs
// by itself (the message pollers, their badge counts) stops on it.
inline constexpr char QvCurrentUserDidLogoutNotification[] = "QvCurrentUserDidLogoutNotification";

// Derived from the share SDK's user class: an outside-account sign-in makes one of
// these for the outside account (see updateInfo) and archives it with the SDK.
//
// The shared record belongs to the application context and to the main thread, which
// alone reads and changes it (checked in debug builds). Other threads (the upload
// worker) read the identity the main thread last loaded, saved or cleared, published
// whole as an immutable snapshot (identity()); getQvUserId() reads it off the main
// thread.
class QvCurrentUserInfo : public kit::sdk::BaseUser {
public:
    using Text = std::optional<std::string>;

    // Main thread.
    static QvCurrentUserInfo& sharedInstance();

    // The signed-in identity as the record was last loaded, saved or cleared. Any thread.
    struct Identity {
        Text quvelaUserId;
        Text quvelaToken;
        Text quvelaNickname;
    };
    static std::shared_ptr<const Identity> identity();

    // Stored fields (each under its "current_user_" key; the token in the keychain).
    Text quvelaUserId;
    Text quvelaToken;
    Text quvelaNickname;
    Text quvelaEmail;
    Text quvelaUserState;
    Text quvelaAvatar;
    Text quvelaCoins;
    Text isVip;
    Text vipValidateDate;
    Text realname;
    Text mobile;
    Text intro;
    Text gender;
    Text birthday;
    Text constellation;
    Text age;
    Text city;
    Text photos;
    // Kept in memory only (the profile editor's copy).
    Text attribute;
    Text character;
    Text appearance;
    Text interest;
    // Stored.
    Text loginName;
    Text loginPwd;  // never stored: a password does not belong on disk
    Text sinaId;
    Text sinaToken;
    Text qqId;
    Text qqToken;
    // Filled by an outside-account sign-in (updateInfo); never persisted.
    Text avatar;
    Text nickname;
    Text pId;  // stored
    Text aboutMe;
    std::optional<int64_t> sex;
    Text thirdUid;
    Text token;

    // Every stored field from the user defaults (absent key: none) and the token
    // from the keychain. A token left in the user defaults by an older store is moved
    // into the keychain and its key removed.
    void loadUserInfo();
    // Writes every present stored field under its key (absent fields leave their key
    // as it is), writes the defaults to disk, then loadUserInfo().
    void saveUserInfo();
    bool isLogined() const;
    // Clears the identity and profile fields, removes their keys and the token, writes
    // the defaults to disk, then posts QvCurrentUserDidLogoutNotification.
    void logout();
    void removeQqInfo();
    void removeSinaInfo();

    // The outside account of a social-share sign-in: avatar, nickname, about-me, sex,
    // outside uid and token (empty texts stay absent).
    void updateInfo(const kit::sdk::SocialUser& user) override;
    // The SDK's archive: the base's keys, then each present field of the outside
    // account under "avatar", "nickname", "aboutme", "sex", "tuid", "ttoken".
    void encodeWithCoder(nlohmann::json& coder) const override;
    void initWithCoder(const nlohmann::json& coder) override;

    static void updateUserCoins(const Text& coins);
    static void updateUserVip(const Text& vip, const Text& validateDate);
    // The VIP expiry as the application keeps and shows it, on every screen alike: the
    // server's instant written "yy-MM-dd" in the device's time zone, "00-00-00" for none.
    // `expiry` is the server's value: whole seconds since 1970 (the profile's
    // "vipExpire"), a time text read with the zone it names (the VIP information's
    // "vip_expire", "2027-01-15 04:28:00 +0800"; QvText::parseTimeText) or a date
    // "yyyy-MM-dd" (that day). Absent, null, empty, 0 and an instant on 1970-01-01 are
    // none; a text that is none of these is kept as it stands.
    static std::string vipDateText(const nlohmann::json* expiry);
    // The record's user id on the main thread; on any other thread the published
    // identity's.
    static Text getQvUserId();
    // Whether `userId` is the signed-in user's (never for a missing id or nobody signed in):
    // the user's own rows and videos offer no follow.
    static bool isSignedInUser(const Text& userId);

    std::string className() const override { return "QvCurrentUserInfo"; }

private:
    // Publishes the identity for other threads when this is the shared record.
    void publishIdentity() const;
};

// The copy of a profile reply ("CurrentUserInfo") into the shared record, ending with
// saveUserInfo(). `introKey` is "self_intro" or "intro" depending on the screen.
void CurrentUserProfileCopy(const nlohmann::json& reply, std::string_view introKey = "self_intro");
// The sign-in copy: user id, token and nickname of a sign-in or registration reply,
// then saveUserInfo().
void CurrentUserLoginCopy(const nlohmann::json& reply);
