// The user record as the share SDK's user class: an outside-account sign-in fills a
// record of its own, which the SDK archives and brings back after a restart.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvHttpHeader.h"
#include "core/user/QvLocationService.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sdk/SocialShare.h"
#include "platform/sdk/StandIn.h"
#include "tests/support/Await.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace kit::sdk;

// The class under test is the shared user record plugged into the share SDK, so the fixture tells
// the SDK how to make one and signs in through the SDK's own entry point.
class OutsideAccountTest : public kit::test::TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        resetStandIns();
        useUserClass();
    }
    void TearDown() override {
        TestEnv::TearDown();
    }
    static void useUserClass() {
        ThirdPartyLoginHelper::setUserClass([] { return std::make_shared<QvCurrentUserInfo>(); });
    }
    // Turns the callback sign-in into a plain call: it spins the main loop until the result
    // callback has run, then returns the record. The result is null when the SDK gave no user or
    // one of another class, so callers assert it before use.
    static std::shared_ptr<QvCurrentUserInfo> signIn(int platform) {
        std::shared_ptr<BaseUser> result;
        bool done = false;
        // The first callback links the outside account under its own uid, which is why the
        // restored record later reads "wb-42" as its linkId.
        ThirdPartyLoginHelper::loginByPlatform(
            platform, [](const SocialUser& user, auto associate) { associate(user.uid, user); },
            [&](int, std::shared_ptr<BaseUser> user, const std::optional<Error>&) {
                result = user;
                done = true;
            });
        EXPECT_TRUE(kit::RunLoop::main().runUntil([&] { return done; }, kit::test::kRealWaitSeconds));
        return std::dynamic_pointer_cast<QvCurrentUserInfo>(result);
    }
};

TEST_F(OutsideAccountTest, ASignInFillsARecordOfItsOwnThatTheSdkKeepsAcrossARestart) {
    shareScript().user.uid = "wb-42";
    shareScript().user.nickname = "小明";
    shareScript().user.icon = "http://img.example/a.png";
    shareScript().user.aboutMe = "";
    shareScript().user.gender = SocialGenderFemale;
    shareScript().user.credential.token = "tok-42";
    auto user = signIn(SharePlatformTypeSinaWeibo);
    ASSERT_TRUE(user) << "the SDK made the application's user class";
    EXPECT_EQ(user->thirdUid, "wb-42");
    EXPECT_EQ(user->token, "tok-42");
    EXPECT_EQ(user->nickname, "小明");
    EXPECT_EQ(user->avatar, "http://img.example/a.png");
    EXPECT_EQ(user->sex, SocialGenderFemale);
    EXPECT_FALSE(user->aboutMe) << "an empty text stays absent";
    // The signed-in user's own record is another object and does not change.
    EXPECT_NE(user.get(), &QvCurrentUserInfo::sharedInstance());
    EXPECT_FALSE(QvCurrentUserInfo::sharedInstance().thirdUid);

    resetStandIns();  // a new start of the process; the data root stays
    // The factory must be in place before currentUser() is asked, because the cast below needs the
    // archive to come back as this class.
    useUserClass();
    auto again = std::dynamic_pointer_cast<QvCurrentUserInfo>(ThirdPartyLoginHelper::currentUser());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->linkId, "wb-42");
    EXPECT_EQ(again->thirdUid, "wb-42");
    EXPECT_EQ(again->token, "tok-42");
    EXPECT_EQ(again->nickname, "小明");
    EXPECT_EQ(again->avatar, "http://img.example/a.png");
    EXPECT_EQ(again->sex, SocialGenderFemale);
    EXPECT_FALSE(again->aboutMe);
    EXPECT_EQ(again->socialUsers.at(SharePlatformTypeSinaWeibo).credential.token, "tok-42");
}

TEST_F(OutsideAccountTest, TheArchiveHasTheBaseKeysAndOnlyThePresentFields) {
    QvCurrentUserInfo user;
    user.linkId = "link-1";
    user.nickname = "阿花";
    user.sex = 1;
    // The coder starts as an empty object. Reading a missing key with [] would insert null and
    // fail the comparison, while the absent keys below are tested with contains(), which inserts
    // nothing.
    nlohmann::json coder = nlohmann::json::object();
    user.encodeWithCoder(coder);
    EXPECT_EQ(coder["linkId"], "link-1");
    EXPECT_TRUE(coder.contains("socialUsers"));
    EXPECT_EQ(coder["nickname"], "阿花");
    EXPECT_EQ(coder["sex"], 1);
    for (const char* absent : {"avatar", "aboutme", "tuid", "ttoken"}) EXPECT_FALSE(coder.contains(absent)) << absent;

    // Reading back an archive with wrong types leaves those fields absent.
    coder["avatar"] = 7;
    // Two fields now hold the wrong type, a number for a text and a text for a number. The link id
    // and nickname are left intact to show that a bad field does not stop its neighbours from
    // loading.
    coder["sex"] = "female";
    QvCurrentUserInfo back;
    back.initWithCoder(coder);
    EXPECT_EQ(back.linkId, "link-1");
    EXPECT_EQ(back.nickname, "阿花");
    EXPECT_FALSE(back.avatar);
    EXPECT_FALSE(back.sex);
}

}  // namespace
