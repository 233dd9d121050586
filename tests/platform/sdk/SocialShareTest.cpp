#include "platform/sdk/SocialShare.h"

#include <atomic>
#include <mutex>

#include "platform/foundation/Dispatch.h"
#include "tests/platform/sdk/SdkTestEnv.h"

namespace kit::sdk::test {
namespace {

// Collects the states of one share from whatever thread they arrive on.
struct States {
    // Guards `states` and `error`; the two atomics can be polled without it.
    std::mutex mutex;
    std::vector<int> states;
    std::optional<Error> error;
    std::atomic<bool> anyOnMain{false};
    std::atomic<int> finals{0};

    // The handler keeps a pointer to this object, so a States has to outlive the share it listens
    // to.
    SocialShare::StateChangedHandler handler() {
        return [this](int state, const nlohmann::json&, const std::optional<Error>& e) {
            std::lock_guard lock(mutex);
            states.push_back(state);
            if (e) error = e;
            if (dispatch::isMainThread()) anyOnMain = true;
            // Counted last, so whoever sees `finals` reach 1 also finds the state, the error and
            // `anyOnMain` already written.
            if (state != ShareResponseStateBegin) ++finals;
        };
    }
    std::vector<int> get() {
        std::lock_guard lock(mutex);
        return states;
    }
};

class SocialShareTest : public SdkTestEnv {
protected:
    static ShareParams params() {
        ShareParams p;
        p.setupShareParams("好视频 http://share.example/video/1", {"/tmp/cover.jpg"}, "http://share.example/video/1",
                           "好视频", ShareContentTypeImage);
        return p;
    }
    // Five platforms are registered, but both callbacks act on just three of them: Facebook and
    // Copy match no branch and end up with neither a connector nor a configuration.
    static void registerAsTheApplicationDoes() {
        SocialShare::registerApp(
            "0123456789ab",
            {SharePlatformTypeSinaWeibo, SharePlatformTypeFacebook, SharePlatformTypeWechat, SharePlatformTypeCopy,
             SharePlatformTypeQQ},
            [](int platform) {
                if (platform == SharePlatformTypeQQ) SocialShareConnector::connectQQ();
                if (platform == SharePlatformTypeWechat) SocialShareConnector::connectWeChat();
                if (platform == SharePlatformTypeSinaWeibo) SocialShareConnector::connectWeibo();
            },
            [](int platform, PlatformConfig& info) {
                if (platform == SharePlatformTypeSinaWeibo)
                    info.setupSinaWeibo("1234567890", "secret-w", "http://www.example/redirect", ShareAuthTypeBoth);
                if (platform == SharePlatformTypeWechat) info.setupWeChat("wx0123456789abcdef", "secret-x");
                if (platform == SharePlatformTypeQQ) info.setupQQ("123456789", "secret-q", ShareAuthTypeBoth);
            });
    }
};

TEST_F(SocialShareTest, RegistrationImportsThenConfiguresEachPlatformInOrder) {
    registerAsTheApplicationDoes();
    // Every connection is made before the first configuration. Both rounds follow the order of the
    // registered list, so Weibo, WeChat and QQ come out in that order, giving 1 + 3 + 3 = 7
    // entries.
    EXPECT_EQ(Record::names("share"),
              (std::vector<std::string>{"share.registerApp", "share.connectWeibo", "share.connectWeChat",
                                        "share.connectQQ", "share.configuration", "share.configuration",
                                        "share.configuration"}));
    EXPECT_EQ(SocialShare::configuration(SharePlatformTypeSinaWeibo)["redirectUri"], "http://www.example/redirect");
    EXPECT_EQ(SocialShare::configuration(SharePlatformTypeQQ)["authType"], ShareAuthTypeBoth);
    // Registered, but the configuration callback filled in nothing for it.
    EXPECT_TRUE(SocialShare::configuration(SharePlatformTypeFacebook).is_null());
    // Connecting WeChat covers its sub-platforms too, though the timeline was never named in the
    // registration.
    EXPECT_TRUE(SocialShareConnector::isConnected(SharePlatformSubTypeWechatTimeline));
    EXPECT_FALSE(SocialShareConnector::isConnected(SharePlatformTypeFacebook));
}

TEST_F(SocialShareTest, ScriptedStatesArriveAfterBeginOnABackgroundThread) {
    struct Case {
        int platform;
        int state;
        bool error;
    };
    // The scripted final states are 1, 2 and 3, and an error goes with 2 alone. The thread is left
    // unscripted, which means background delivery.
    for (const Case& c : {Case{SharePlatformTypeSinaWeibo, 1, false}, Case{SharePlatformSubTypeWechatTimeline, 2, true},
                          Case{SharePlatformSubTypeQZone, 3, false}}) {
        resetStandIns();
        registerAsTheApplicationDoes();
        shareScript().statePerPlatform[c.platform] = c.state;
        States got;
        SocialShare::share(c.platform, params(), got.handler());
        // The states come from another thread, so draining the main queue would not do; the wait
        // ends once a state other than begin has been counted.
        ASSERT_TRUE(waitFor([&] { return got.finals == 1; })) << c.platform;
        EXPECT_EQ(got.get(), (std::vector<int>{0, c.state})) << c.platform;
        EXPECT_EQ(got.error.has_value(), c.error);
        EXPECT_FALSE(got.anyOnMain) << "the share callback comes from another thread";
        auto shared = Record::last("share", "share").args;
        EXPECT_EQ(shared["platformType"], c.platform);
        EXPECT_EQ(shared["parameters"]["images"][0], "/tmp/cover.jpg");
        EXPECT_EQ(shared["parameters"]["type"], ShareContentTypeImage);
    }
}

TEST_F(SocialShareTest, MainThreadDeliveryAndDelayFollowTheScript) {
    shareScript().thread = CallbackThread::Main;
    shareScript().delay = 2;
    States got;
    SocialShare::share(SharePlatformTypeSinaWeibo, params(), got.handler());
    drain();
    // Begin (0) is not held back by the delay; the final state is still missing until the clock
    // has moved by 2.
    EXPECT_EQ(got.get(), std::vector<int>{0});
    advance(2);
    EXPECT_EQ(got.get(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(got.anyOnMain);
}

TEST_F(SocialShareTest, SharingNeedsTheOutsideAppAndAnActivePlatform) {
    struct Case {
        const char* name;
        int platform;
        bool wechatInstalled;
        bool registered;
        int state;
    };
    // An unregistered run turns no platform away for being inactive: Weibo gets 1 there, and the
    // chat session fails with 2 because its app is missing. Once platforms are registered, 124 is
    // refused even with the chat app installed, while QZone passes because its parent QQ is on the
    // list.
    for (const Case& c : {Case{"chat app missing", SharePlatformSubTypeWechatSession, false, false, 2},
                          Case{"web share without app", SharePlatformTypeSinaWeibo, false, false, 1},
                          Case{"platform left out of the registration", 124, true, true, 2},
                          Case{"sub-platform of an active one", SharePlatformSubTypeQZone, true, true, 1}}) {
        resetStandIns();
        shareScript().thread = CallbackThread::Main;
        setAppInstalled("wechat", c.wechatInstalled);
        if (c.registered) registerAsTheApplicationDoes();
        States got;
        SocialShare::share(c.platform, params(), got.handler());
        drain();
        EXPECT_EQ(got.get(), (std::vector<int>{0, c.state})) << c.name;
    }
}

TEST_F(SocialShareTest, CopyPutsTheLinkOnThePasteboard) {
    shareScript().thread = CallbackThread::Main;
    States got;
    SocialShare::share(SharePlatformTypeCopy, params(), got.handler());
    drain();
    EXPECT_EQ(got.get(), (std::vector<int>{0, 1}));
    // The link parameter is copied, not the share text, which holds the title in front of the same
    // link.
    EXPECT_EQ(SocialShare::copiedText(), "http://share.example/video/1");
}

TEST_F(SocialShareTest, QQParametersAreRecordedPerSubPlatform) {
    ShareParams p;
    // The empty argument is the thumbnail and the path after it the image, as the checks below
    // tell apart.
    p.setupQQParams("文字", "标题", "http://share.example/v", "", "/tmp/cover.jpg", ShareContentTypeWebPage,
                    SharePlatformSubTypeQZone);
    // A share without a handler is accepted, and its journal entry can be read as soon as the call
    // returns.
    SocialShare::share(SharePlatformSubTypeQZone, p, nullptr);
    // The settings are filed under the sub-platform's number written as a string, here "6" for
    // QZone.
    auto qq = Record::last("share", "share").args["parameters"]["qq"]["6"];
    EXPECT_EQ(qq["image"], "/tmp/cover.jpg");
    EXPECT_EQ(qq["thumbImage"], "");
    EXPECT_EQ(qq["type"], ShareContentTypeWebPage);
}

TEST_F(SocialShareTest, ThePageChoosesTheOutcome) {
    auto presenter = std::make_shared<ScriptedPresenter>();
    // With a presenter in place the final state waits for a choice on the page instead of coming
    // from the script.
    setPagePresenter(presenter);
    shareScript().thread = CallbackThread::Main;
    States got;
    SocialShare::share(SharePlatformSubTypeWechatSession, params(), got.handler());
    drain();
    ASSERT_EQ(presenter->pages.size(), 1u);
    EXPECT_EQ(presenter->pages[0].title, "Stand-in: share to 微信好友");
    // Choices count from 0, so this is the second button, which reports state 2 together with an
    // error.
    presenter->choose(1);
    drain();
    EXPECT_EQ(got.get(), (std::vector<int>{0, 2}));
    ASSERT_TRUE(got.error);
    EXPECT_FALSE(got.error->description.empty());
}

}  // namespace
}  // namespace kit::sdk::test
