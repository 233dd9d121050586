#pragma once
// Stand-in of the social-share SDK with its connectors (QQ, chat platform, Weibo,
// Facebook) and its outside-account sign-in.
//
// Sharing: share(platform, parameters, handler) reports state 0 (begin) and then one
// final state: 1 success, 2 failure (with an error), 3 cancelled. The handler runs on
// the thread the script names: by default on a background queue of the stand-ins,
// as the real SDK may deliver it; callers that touch views move to the main queue
// themselves. Sharing to the chat platform or QQ fails when that app is missing;
// "copy" succeeds at once.
//
// Sign-in: ThirdPartyLoginHelper::loginByPlatform() authorises with the outside
// account (a stand-in page, or the script), hands the outside user to the
// application's user-sync step, which links it under a link id (the outside platform's
// server having issued the credential's token, see ShareScript::user); the SDK then makes an
// object of the application's user class (setUserClass), feeds it through
// BaseUser::updateInfo(), keeps it as the current user (archived under the data root
// through BaseUser::encodeWithCoder) and reports the result state on the main thread.

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/sdk/StandIn.h"

namespace kit::sdk {

// Platform numbers.
enum SharePlatformType {
    SharePlatformTypeUnknown = 0,
    SharePlatformTypeSinaWeibo = 1,
    SharePlatformSubTypeQZone = 6,
    SharePlatformTypeFacebook = 10,
    SharePlatformTypeCopy = 21,
    SharePlatformSubTypeWechatSession = 22,
    SharePlatformSubTypeWechatTimeline = 23,
    SharePlatformSubTypeQQFriend = 24,
    SharePlatformTypeWechat = 997,
    SharePlatformTypeQQ = 998,
};

enum ShareContentType {
    ShareContentTypeAuto = 0,
    ShareContentTypeText = 1,
    ShareContentTypeImage = 2,
    ShareContentTypeWebPage = 3,
};

enum ShareResponseState {
    ShareResponseStateBegin = 0,
    ShareResponseStateSuccess = 1,
    ShareResponseStateFail = 2,
    ShareResponseStateCancel = 3,
};

enum ShareAuthType {
    ShareAuthTypeBoth = 0,  // single sign-on through the outside app, else the web
    ShareAuthTypeSSO = 1,
    ShareAuthTypeWeb = 2,
};

enum SocialGender {
    SocialGenderMale = 0,
    SocialGenderFemale = 1,
    SocialGenderUnknown = 2,
};

// ---- parameters ----------------------------------------------------------------------

// The parameters of one share.
class ShareParams {
public:
    void setupShareParams(const std::string& text, const std::vector<std::string>& images, const std::string& url,
                          const std::string& title, int type);
    // QQ-specific parameters for a sub-platform (6 QQ Zone, 24 QQ friend).
    void setupQQParams(const std::string& text, const std::string& title, const std::string& url,
                       const std::string& thumbImage, const std::string& image, int type, int forPlatformSubType);

    std::string text;
    std::vector<std::string> images;  // addresses or file paths
    std::string url;
    std::string title;
    int type = ShareContentTypeAuto;

    struct QQParams {
        std::string text, title, url, thumbImage, image;
        int type = ShareContentTypeAuto;
    };
    std::map<int, QQParams> qq;  // by sub-platform

    nlohmann::json toJson() const;
};

// What the configuration callback of registerApp sets up for one platform.
class PlatformConfig {
public:
    explicit PlatformConfig(int platformType) : platformType_(platformType) {}

    void setupSinaWeibo(const std::string& appKey, const std::string& appSecret, const std::string& redirectUri,
                        int authType);
    void setupFacebook(const std::string& apiKey, const std::string& appSecret, int authType);
    void setupWeChat(const std::string& appId, const std::string& appSecret);
    void setupQQ(const std::string& appId, const std::string& appKey, int authType);

    int platformType() const { return platformType_; }
    const nlohmann::json& values() const;
    ~PlatformConfig();
    PlatformConfig(const PlatformConfig&);

private:
    void set(const char* call, nlohmann::json values);
    int platformType_;
    std::shared_ptr<nlohmann::json> values_;
};

// ---- connectors --------------------------------------------------------------------

// The import callback of registerApp connects the outside SDKs.
class SocialShareConnector {
public:
    static void connectQQ();      // the QQ SDK's API and OAuth classes
    static void connectWeChat();  // the chat platform's SDK
    static void connectWeibo();   // the Weibo SDK
    static void connectFacebook();
    static bool isConnected(int platformType);
};

class QQApiInterface {
public:
    static bool isQQInstalled();
    static bool isQQSupportApi();
};

// ---- sharing -----------------------------------------------------------------------

class SocialShare {
public:
    using ImportHandler = std::function<void(int platformType)>;
    using ConfigurationHandler = std::function<void(int platformType, PlatformConfig& appInfo)>;
    using StateChangedHandler =
        std::function<void(int state, const nlohmann::json& userData, const std::optional<Error>& error)>;

    // Registers with the application key and the active platforms; calls `onImport`
    // and then `onConfiguration` for each platform, in the order given, at once.
    static void registerApp(const std::string& appKey, const std::vector<int>& activePlatforms,
                            ImportHandler onImport, ConfigurationHandler onConfiguration);
    static void share(int platformType, const ShareParams& parameters, StateChangedHandler onStateChanged);

    static bool isRegistered();
    static std::vector<int> activePlatforms();
    // The configuration the application gave for a platform (null when none).
    static nlohmann::json configuration(int platformType);
    // Text put on the pasteboard by sharing to "copy".
    static std::string copiedText();
};

// ---- outside-account sign-in -----------------------------------------------------

struct SocialCredential {
    std::string uid;
    std::string token;
    std::string secret;
    double expired = 0;
};

// The outside account as the SDK reports it.
struct SocialUser {
    int platformType = SharePlatformTypeUnknown;
    std::string uid;
    std::string nickname;
    std::string icon;
    std::string aboutMe;
    int gender = SocialGenderUnknown;
    SocialCredential credential;
};

// Base of the application's user class.
class BaseUser : public Object {
public:
    // Fed with every outside account linked to this user.
    virtual void updateInfo(const SocialUser& user) {}
    // Archiving: the base writes its link id and linked accounts; a subclass calls the
    // base first, then adds its own keys.
    virtual void encodeWithCoder(nlohmann::json& coder) const;
    virtual void initWithCoder(const nlohmann::json& coder);

    std::string linkId;
    std::map<int, SocialUser> socialUsers;

    std::string className() const override { return "BaseUser"; }
};

class ThirdPartyLoginHelper {
public:
    using UserClass = std::function<std::shared_ptr<BaseUser>()>;
    // The application links the outside user under `linkId` by calling this.
    using UserAssociateHandler = std::function<void(const std::string& linkId, const SocialUser& user)>;
    using UserSyncHandler = std::function<void(const SocialUser& user, UserAssociateHandler associateHandler)>;
    using LoginResultHandler =
        std::function<void(int state, std::shared_ptr<BaseUser> user, const std::optional<Error>& error)>;

    static void setUserClass(UserClass factory);
    static void loginByPlatform(int platformType, UserSyncHandler onUserSync, LoginResultHandler onLoginResult);
    // The user of the last successful sign-in (also after a restart), or null.
    static std::shared_ptr<BaseUser> currentUser();
    static bool logout(const std::shared_ptr<BaseUser>& user);
};

// ---- script ----------------------------------------------------------------------

struct ShareScript {
    int state = ShareResponseStateSuccess;   // final state of a share
    std::map<int, int> statePerPlatform;    // overrides `state` for a platform
    std::string errorDescription = "分享失败";
    double delay = 0;
    CallbackThread thread = CallbackThread::Background;

    // Sign-in.
    int loginState = ShareResponseStateSuccess;
    std::string loginErrorDescription = "授权失败";
    double loginDelay = 0;
    // The outside account handed out by a successful sign-in; an empty uid gives
    // "standin-<platform>". Its credential's token, when none is set here, comes from the
    // outside platform's server (vendorServer(), StandIn.h), which authorises the account
    // and issues the token and its expiry for the product's servers to check (a sign-in it
    // refuses fails); without a vendor server the token is the unsigned "token-<uid>".
    SocialUser user{SharePlatformTypeUnknown, "", "替身用户", "", "一个替身账号", SocialGenderFemale, {}};
};

ShareScript& shareScript();

}  // namespace kit::sdk
