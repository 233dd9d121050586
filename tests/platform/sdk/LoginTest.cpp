/*
 * Runs third-party sign-in from the platform's answer to the stored user. loginByPlatform takes
 * two callbacks: the first receives the social user and must call the associate handler to link
 * it, and the second then receives the state, user and error. Failure and cancel skip the linking
 * step. The user class is registered before signing in, and drain() delivers the queued steps; the
 * current user is then kept across a reset until logout.
 */
#include "platform/foundation/Dispatch.h"
#include "platform/sdk/SocialShare.h"
#include "tests/platform/sdk/SdkTestEnv.h"

namespace kit::sdk::test {
namespace {

// An application user class as the application writes one: fed by updateInfo, with
// its own archiving keys after the base's.
class AppUser : public BaseUser {
public:
    std::string avatar, nickname, aboutMe, thirdUid, token;
    int sex = -1;

    // Copies just the application's own fields; linkId is not set here, and the first test expects
    // it to equal the id passed to the associate handler.
    void updateInfo(const SocialUser& user) override {
        avatar = user.icon;
        nickname = user.nickname;
        aboutMe = user.aboutMe;
        sex = user.gender;
        thirdUid = user.uid;
        token = user.credential.token;
    }
    // Keys must match those read in initWithCoder. The base writes first, so a key here with the
    // same name as one of its own would replace it.
    void encodeWithCoder(nlohmann::json& coder) const override {
        BaseUser::encodeWithCoder(coder);
        coder["avatar"] = avatar;
        coder["nickname"] = nickname;
        coder["aboutme"] = aboutMe;
        coder["sex"] = sex;
        coder["tuid"] = thirdUid;
        coder["ttoken"] = token;
    }
    // A missing key falls back to the default given, so an archive without "sex" yields -1, the
    // same as a new object.
    void initWithCoder(const nlohmann::json& coder) override {
        BaseUser::initWithCoder(coder);
        avatar = coder.value("avatar", "");
        nickname = coder.value("nickname", "");
        aboutMe = coder.value("aboutme", "");
        sex = coder.value("sex", -1);
        thirdUid = coder.value("tuid", "");
        token = coder.value("ttoken", "");
    }
    std::string className() const override { return "AppUser"; }
};

struct Outcome {
    // A list rather than a single value, so a result delivered twice shows up as a second entry;
    // user and error keep just the latest.
    std::vector<int> states;
    std::shared_ptr<BaseUser> user;
    std::optional<Error> error;
    bool onMain = false;
    std::vector<std::string> linkedUnder;
};

class LoginTest : public SdkTestEnv {
protected:
    void SetUp() override {
        SdkTestEnv::SetUp();
        // Done after the base set-up. The call is itself recorded, which is why share.setUserClass
        // heads the list in the first test.
        ThirdPartyLoginHelper::setUserClass([] { return std::make_shared<AppUser>(); });
    }
    // Both callbacks hold a reference to out and run on a later turn, so out must live until
    // drain() has returned.
    static void login(int platform, Outcome& out) {
        ThirdPartyLoginHelper::loginByPlatform(
            platform,
            [&out](const SocialUser& user, ThirdPartyLoginHelper::UserAssociateHandler associate) {
                out.linkedUnder.push_back(user.uid);
                // Links at once under the platform's own uid; a test that needs to delay this step
                // has to call loginByPlatform itself.
                associate(user.uid, user);
            },
            [&out](int state, std::shared_ptr<BaseUser> user, const std::optional<Error>& error) {
                out.states.push_back(state);
                out.user = user;
                out.error = error;
                out.onMain = dispatch::isMainThread();
            });
    }
};

TEST_F(LoginTest, ASuccessfulSignInFeedsTheApplicationsUserClass) {
    shareScript().user.uid = "wb-42";
    shareScript().user.nickname = "小明";
    shareScript().user.icon = "http://img.example/a.png";
    shareScript().user.gender = SocialGenderMale;
    shareScript().user.credential.token = "tok-42";
    Outcome out;
    login(SharePlatformTypeSinaWeibo, out);
    EXPECT_TRUE(out.states.empty()) << "the result comes on a later turn";
    drain();
    ASSERT_EQ(out.states, std::vector<int>{ShareResponseStateSuccess});
    EXPECT_TRUE(out.onMain);
    EXPECT_EQ(out.linkedUnder, std::vector<std::string>{"wb-42"});
    auto user = std::dynamic_pointer_cast<AppUser>(out.user);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->thirdUid, "wb-42");
    EXPECT_EQ(user->token, "tok-42");
    EXPECT_EQ(user->nickname, "小明");
    EXPECT_EQ(user->avatar, "http://img.example/a.png");
    EXPECT_EQ(user->sex, SocialGenderMale);
    EXPECT_EQ(user->linkId, "wb-42");
    // Compares pointers: the current user must be the very object handed to the result callback,
    // not an equal copy.
    EXPECT_EQ(ThirdPartyLoginHelper::currentUser(), out.user);
    EXPECT_EQ(Record::names("share"), (std::vector<std::string>{"share.setUserClass", "share.loginByPlatform",
                                                                "share.associate", "share.loginResult"}));
}

TEST_F(LoginTest, FailureAndCancelLeaveNoCurrentUser) {
    struct Case {
        int state;
        bool error;
    };
    // A failure brings an error with it, while a cancel reports its state alone.
    for (const Case& c : {Case{ShareResponseStateFail, true}, Case{ShareResponseStateCancel, false}}) {
        shareScript().loginState = c.state;
        Outcome out;
        login(SharePlatformTypeWechat, out);
        drain();
        EXPECT_EQ(out.states, std::vector<int>{c.state});
        EXPECT_EQ(out.error.has_value(), c.error);
        EXPECT_FALSE(out.user);
        EXPECT_TRUE(out.linkedUnder.empty()) << "no user-sync step without an account";
        EXPECT_FALSE(ThirdPartyLoginHelper::currentUser());
    }
}

TEST_F(LoginTest, TheCurrentUserIsArchivedAcrossARestartAndLogoutForgetsIt) {
    Outcome out;
    login(SharePlatformTypeQQ, out);
    drain();
    ASSERT_TRUE(out.user);
    resetStandIns();  // a new start of the process; the data root stays
    // Registered again before currentUser() is read, because the cast below needs the restored
    // object to be an AppUser.
    ThirdPartyLoginHelper::setUserClass([] { return std::make_shared<AppUser>(); });
    auto again = std::dynamic_pointer_cast<AppUser>(ThirdPartyLoginHelper::currentUser());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->thirdUid, "standin-998");
    EXPECT_EQ(again->token, "token-standin-998");
    EXPECT_EQ(again->socialUsers.at(SharePlatformTypeQQ).nickname, "替身用户");
    EXPECT_TRUE(ThirdPartyLoginHelper::logout(again));
    // With the in-memory state reset again, a user found below could come only from the archive,
    // so this shows that logout removed that as well.
    resetStandIns();
    EXPECT_FALSE(ThirdPartyLoginHelper::currentUser());
}

TEST_F(LoginTest, ThePageChoosesTheOutcomeAndTheSyncStepGatesTheResult) {
    auto presenter = std::make_shared<ScriptedPresenter>();
    setPagePresenter(presenter);
    ThirdPartyLoginHelper::UserAssociateHandler later;
    Outcome out;
    ThirdPartyLoginHelper::loginByPlatform(
        SharePlatformTypeFacebook,
        [&](const SocialUser&, ThirdPartyLoginHelper::UserAssociateHandler associate) { later = associate; },
        [&](int state, std::shared_ptr<BaseUser> user, const std::optional<Error>&) {
            out.states.push_back(state);
            out.user = user;
        });
    drain();
    ASSERT_EQ(presenter->pages.size(), 1u);
    EXPECT_EQ(presenter->pages[0].title, "Stand-in: sign in with Facebook");
    presenter->choose(0);
    drain();
    // The page was answered and the queue drained, so the unlinked user is the one thing still
    // holding back the result.
    EXPECT_TRUE(out.states.empty()) << "not complete before the application links the user";
    ASSERT_TRUE(later);
    SocialUser linked;
    linked.platformType = SharePlatformTypeFacebook;
    linked.uid = "fb-7";
    later("fb-7", linked);
    later("fb-7", linked);  // a second call changes nothing
    drain();
    // A second result from the repeated call would make this list two entries long.
    EXPECT_EQ(out.states, std::vector<int>{ShareResponseStateSuccess});
}

}  // namespace
}  // namespace kit::sdk::test
