/*
 * Exercises sharing from registration to the final state of a share. A share reports Begin first
 * and then one outcome, taken from the script, from the platform rules or from a choice on a page.
 * By default these arrive on a background thread, so a test either waits for the final state or
 * scripts delivery on the main thread and drains. The journal shows which calls were made and with
 * what parameters.
 */
#include "platform/sdk/ShareSDK.h"

#include <atomic>
#include <mutex>

#include "platform/foundation/Dispatch.h"
#include "tests/platform/sdk/SdkTestEnv.h"

namespace kit::sdk::test {
namespace {

// Collects the states of one share from whatever thread they arrive on.
struct States {
    // Guards states and error, which the handler writes on the delivering thread; the two atomics
    // can be read without it.
    std::mutex mutex;
    std::vector<int> states;
    std::optional<Error> error;
    std::atomic<bool> anyOnMain{false};
    // Counts the states other than Begin. It is raised last in the handler, so a test that sees 1
    // here also finds the states, the error and the thread flag already written.
    std::atomic<int> finals{0};

    ShareSDK::StateChangedHandler handler() {
        // Captures this, so the object must outlive the last callback. Tests that use the handler
        // see the final state before their States goes out of scope.
        return [this](int state, const nlohmann::json&, const std::optional<Error>& e) {
            std::lock_guard lock(mutex);
            states.push_back(state);
            if (e) error = e;
            if (dispatch::isMainThread()) anyOnMain = true;
            if (state != SSDKResponseStateBegin) ++finals;
        };
    }
    std::vector<int> get() {
        // Returns a copy made under the lock, so a comparison cannot race with a late callback.
        std::lock_guard lock(mutex);
        return states;
    }
};

class ShareSDKTest : public SdkTestEnv {
protected:
    static ShareParams params() {
        ShareParams p;
        // The link appears both inside the text and as the separate address, which lets the copy
        // test tell which of the two was used.
        p.setupShareParams("好视频 http://share.example/video/1", {"/tmp/cover.jpg"}, "http://share.example/video/1",
                           "好视频", SSDKContentTypeImage);
        return p;
    }
    static void registerAsTheApplicationDoes() {
        ShareSDK::registerApp(
            "0123456789ab",
            {SSDKPlatformTypeSinaWeibo, SSDKPlatformTypeFacebook, SSDKPlatformTypeWechat, SSDKPlatformTypeCopy,
             SSDKPlatformTypeQQ},
            [](int platform) {
                // Facebook and Copy are in the list but match no branch here or in the
                // configuration below, so they are registered without being connected or
                // configured.
                if (platform == SSDKPlatformTypeQQ) ShareSDKConnector::connectQQ();
                if (platform == SSDKPlatformTypeWechat) ShareSDKConnector::connectWeChat();
                if (platform == SSDKPlatformTypeSinaWeibo) ShareSDKConnector::connectWeibo();
            },
            [](int platform, PlatformConfig& info) {
                if (platform == SSDKPlatformTypeSinaWeibo)
                    info.setupSinaWeibo("1234567890", "secret-w", "http://www.example/redirect", SSDKAuthTypeBoth);
                if (platform == SSDKPlatformTypeWechat) info.setupWeChat("wx0123456789abcdef", "secret-x");
                if (platform == SSDKPlatformTypeQQ) info.setupQQ("123456789", "secret-q", SSDKAuthTypeBoth);
            });
    }
};

TEST_F(ShareSDKTest, RegistrationImportsThenConfiguresEachPlatformInOrder) {
    registerAsTheApplicationDoes();
    // Connecting finishes for all platforms before the first configuration starts. Both follow the
    // registration list, and the platforms without a connector leave no entry.
    EXPECT_EQ(Record::names("share"),
              (std::vector<std::string>{"share.registerApp", "share.connectWeibo", "share.connectWeChat",
                                        "share.connectQQ", "share.configuration", "share.configuration",
                                        "share.configuration"}));
    EXPECT_EQ(ShareSDK::configuration(SSDKPlatformTypeSinaWeibo)["redirectUri"], "http://www.example/redirect");
    EXPECT_EQ(ShareSDK::configuration(SSDKPlatformTypeQQ)["authType"], SSDKAuthTypeBoth);
    // Registered but never configured gives null, not an empty object.
    EXPECT_TRUE(ShareSDK::configuration(SSDKPlatformTypeFacebook).is_null());
    // Connecting WeChat covers its sub-platforms as well.
    EXPECT_TRUE(ShareSDKConnector::isConnected(SSDKPlatformSubTypeWechatTimeline));
    EXPECT_FALSE(ShareSDKConnector::isConnected(SSDKPlatformTypeFacebook));
}

TEST_F(ShareSDKTest, ScriptedStatesArriveAfterBeginOnABackgroundThread) {
    struct Case {
        int platform;
        int state;
        bool error;
    };
    // Only state 2, the failure, carries an error; success (1) and cancel (3) come without one.
    for (const Case& c : {Case{SSDKPlatformTypeSinaWeibo, 1, false}, Case{SSDKPlatformSubTypeWechatTimeline, 2, true},
                          Case{SSDKPlatformSubTypeQZone, 3, false}}) {
        resetStandIns();
        registerAsTheApplicationDoes();
        // Set after the reset, which would clear it, and keyed by the exact platform passed to
        // share, here also by sub-platform.
        shareScript().statePerPlatform[c.platform] = c.state;
        States got;
        ShareSDK::share(c.platform, params(), got.handler());
        ASSERT_TRUE(waitFor([&] { return got.finals == 1; })) << c.platform;
        EXPECT_EQ(got.get(), (std::vector<int>{0, c.state})) << c.platform;
        EXPECT_EQ(got.error.has_value(), c.error);
        // The flag is raised by any state, so Begin too has to come from another thread.
        EXPECT_FALSE(got.anyOnMain) << "the share callback comes from another thread";
        auto shared = Record::last("share", "share").args;
        EXPECT_EQ(shared["platformType"], c.platform);
        EXPECT_EQ(shared["parameters"]["images"][0], "/tmp/cover.jpg");
        EXPECT_EQ(shared["parameters"]["type"], SSDKContentTypeImage);
    }
}

TEST_F(ShareSDKTest, MainThreadDeliveryAndDelayFollowTheScript) {
    shareScript().thread = CallbackThread::Main;
    shareScript().delay = 2;
    States got;
    ShareSDK::share(SSDKPlatformTypeSinaWeibo, params(), got.handler());
    drain();
    // Draining does not move the virtual clock: Begin is delivered at once, and the outcome waits
    // until the clock has advanced by 2.
    EXPECT_EQ(got.get(), std::vector<int>{0});
    advance(2);
    EXPECT_EQ(got.get(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(got.anyOnMain);
}

TEST_F(ShareSDKTest, SharingNeedsTheOutsideAppAndAnActivePlatform) {
    struct Case {
        const char* name;
        int platform;
        bool wechatInstalled;
        bool registered;
        int state;
    };
    // The list of active platforms applies only once the application has registered: Weibo
    // succeeds without any registration, while 124 fails after one that omits it. QZone passes
    // because QQ is in the list. A WeChat session fails for another reason, its app not being
    // installed.
    for (const Case& c : {Case{"chat app missing", SSDKPlatformSubTypeWechatSession, false, false, 2},
                          Case{"web share without app", SSDKPlatformTypeSinaWeibo, false, false, 1},
                          Case{"platform left out of the registration", 124, true, true, 2},
                          Case{"sub-platform of an active one", SSDKPlatformSubTypeQZone, true, true, 1}}) {
        resetStandIns();
        shareScript().thread = CallbackThread::Main;
        // Has to follow the reset, after which wechat counts as installed again.
        setAppInstalled("wechat", c.wechatInstalled);
        if (c.registered) registerAsTheApplicationDoes();
        States got;
        ShareSDK::share(c.platform, params(), got.handler());
        drain();
        EXPECT_EQ(got.get(), (std::vector<int>{0, c.state})) << c.name;
    }
}

TEST_F(ShareSDKTest, CopyPutsTheLinkOnThePasteboard) {
    shareScript().thread = CallbackThread::Main;
    States got;
    ShareSDK::share(SSDKPlatformTypeCopy, params(), got.handler());
    drain();
    EXPECT_EQ(got.get(), (std::vector<int>{0, 1}));
    // Only the address is copied, not the text that also contains it.
    EXPECT_EQ(ShareSDK::copiedText(), "http://share.example/video/1");
}

TEST_F(ShareSDKTest, QQParametersAreRecordedPerSubPlatform) {
    ShareParams p;
    p.setupQQParams("文字", "标题", "http://share.example/v", "", "/tmp/cover.jpg", SSDKContentTypeWebPage,
                    SSDKPlatformSubTypeQZone);
    ShareSDK::share(SSDKPlatformSubTypeQZone, p, nullptr);
    // There is no drain before this, so the share is in the journal by the time the call returns,
    // even with a null handler. The key is the sub-platform's number as text, since JSON object
    // keys are strings.
    auto qq = Record::last("share", "share").args["parameters"]["qq"]["6"];
    EXPECT_EQ(qq["image"], "/tmp/cover.jpg");
    // The thumbnail is passed empty and the image filled, so swapped arguments would show.
    EXPECT_EQ(qq["thumbImage"], "");
    EXPECT_EQ(qq["type"], SSDKContentTypeWebPage);
}

TEST_F(ShareSDKTest, ThePageChoosesTheOutcome) {
    auto presenter = std::make_shared<ScriptedPresenter>();
    // With a presenter in place the outcome is not taken from the script: the share stays open
    // until the page is answered.
    setPagePresenter(presenter);
    shareScript().thread = CallbackThread::Main;
    States got;
    ShareSDK::share(SSDKPlatformSubTypeWechatSession, params(), got.handler());
    drain();
    ASSERT_EQ(presenter->pages.size(), 1u);
    EXPECT_EQ(presenter->pages[0].title, "Stand-in: share to 微信好友");
    // Choices count from 0, so this is the second one, which ends the share as failed with a
    // described error.
    presenter->choose(1);
    drain();
    EXPECT_EQ(got.get(), (std::vector<int>{0, 2}));
    ASSERT_TRUE(got.error);
    EXPECT_FALSE(got.error->description.empty());
}

}  // namespace
}  // namespace kit::sdk::test
