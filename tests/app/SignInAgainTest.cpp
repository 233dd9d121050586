// The list screens whose own request met the ended sign-in (the server's 5005): each says
// so with the sign-in popup over it, and once a user signed in again it asks the server
// again by itself, without being opened anew; a screen whose requests met no refusal
// asks nothing more.

#include <atomic>
#include <functional>
#include <memory>

#include "core/request/RequestService.h"
#include "core/request/ServerRoles.h"
#include "core/user/QvCurrentUserInfo.h"
#include "feeds/New_SquareViewController.h"
#include "platform/foundation/Object.h"
#include "platform/sdk/StandIn.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Toast.h"
#include "shell/base/SignInSteps.h"
#include "tests/support/Await.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/HeldReply.h"
#include "tests/support/UiDriver.h"

namespace shelltest {
namespace {

using nlohmann::json;
using kit::test::CannedReply;
using kit::test::RecordedRequest;
using kit::test::UiDriver;

constexpr char kUser[] = "5a1b2c3d4e5f60718293a4b5";

class SignInAgain : public kit::test::SuiteServer<kit::test::UiTest> {
protected:
    void SetUp() override {
        UiTest::SetUp();
        kit::sdk::resetStandIns();
        server().clearRequests();
        ServerRoles::update([&](ServerRoles& r) {
            for (std::string* role : {&r.configServer, &r.httpServer, &r.httpUploadServer, &r.payServer, &r.pmServer,
                                      &r.flipServer, &r.shareServer})
                *role = server().baseUrl();
        });
        server().reply("*", "/get_profile", CannedReply::json({{"state", 1}, {"nickname", "小鹿"}}));
        signIn("token-1");
    }
    void TearDown() override {
        for (const auto& path : handled_) server().handle("*", path, nullptr);
        SuiteServer::TearDown();  // the context ends, then its calls on the server
    }
    static void signIn(const std::string& token) {
        auto& me = QvCurrentUserInfo::sharedInstance();
        me.quvelaUserId = kUser;
        me.quvelaToken = token;
        me.saveUserInfo();
        RequestService::reInitHeader();
    }
    // `path` answers 5005 while `refusing`, else an empty success.
    void refuseWhile(const std::string& path, const std::shared_ptr<std::atomic<bool>>& refusing) {
        handled_.push_back(path);
        server().handle("*", path, [refusing](const RecordedRequest&) {
            return refusing->load() ? CannedReply::json({{"state", 5005}, {"reason", "登录已过期"}})
                                    : CannedReply::json({{"state", 1}});
        });
    }
    static bool until(const std::function<bool()>& done) { return kit::test::runMainUntil(done); }

    std::vector<std::string> handled_;  // paths answered by a handler of the case
};

struct Screen {
    const char* name;   // its class
    const char* path;   // the request that meets the refusal
};

TEST_F(SignInAgain, EveryListScreenRefusedForAnEndedSignInAsksAgainOnceSignedIn) {
    const Screen screens[] = {
        {"QVMyCollectViewController", "/user/likes"},
        {"BlackListViewController", "/blacklist/list"},
        {"FriendListViewController", "/pm/contact"},
        {"MsgVideoListViewController", "/my_messages"},
        {"RechargeGoldRecordViewController", "/getUserReChargeCoinsHistory"},
        {"ReceiveGiftListViewController", "/getUserReceivedGiftHistory"},
        {"BillCenterViewController", "/getSignInfo"},
        {"RechargeViewController", "/vip_info"},
        {"ReviewVideoViewController", "/review/more"},
        {"New_AttentionViewController", "/my_follow_user_video_list"},
        {"New_SquareViewController", "/my_follow_user_video_list"},  // its 关注 list
    };
    for (const Screen& c : screens) {
        SCOPED_TRACE(c.name);
        signIn("token-1");
        server().clearRequests();
        kit::Toast::hideAll();
        auto refusing = std::make_shared<std::atomic<bool>>(true);
        refuseWhile(c.path, refusing);
        auto screen = kit::ClassRegistry::makeAs<kit::ViewController>(c.name);
        ASSERT_TRUE(screen);
        screen->init();
        UiDriver ui(kit::NavigationController::make(screen));
        ui.settle();
        if (auto square = std::dynamic_pointer_cast<New_SquareViewController>(screen)) {
            ASSERT_TRUE(ui.tap(square->squareTitleButton_attention));
        }
        ASSERT_TRUE(until([&] { return !QvCurrentUserInfo::sharedInstance().isLogined(); })) << "refused";
        ui.settle();
        ASSERT_TRUE(screen->popupViewController()) << "the sign-in popup over the screen";
        const size_t asked = server().requests(c.path).size();

        // Signed in again (as the popup's panels do): the screen asks again by itself.
        refusing->store(false);
        SignInSteps::storeSignedInUser(
            {{"quvela_userid", kUser}, {"quvela_token", "token-2"}, {"quvela_nickname", "小鹿"}}, nullptr);
        ASSERT_TRUE(until([&] { return server().requests(c.path).size() > asked; }))
            << "asked " << asked << " times, never again";
        ui.settle();
        EXPECT_FALSE(screen->popupViewController());
        EXPECT_EQ(server().requests(c.path).back().header("Quvela-Token"), "token-2");
        ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    }
}

// The screen's call is refused after the user signed in again elsewhere (the refusal of
// the earlier session, which signs nobody out): the screen asks again at once, for the
// user signed in; the call refused before the sign-in asks again after it (the first
// case). Both orders of the refusal and the sign-in.
TEST_F(SignInAgain, ARefusalOfTheEarlierSessionAnsweredAfterTheSignInAsksAgainAtOnce) {
    kit::test::HeldReply held;
    handled_.push_back("/user/likes");
    auto calls = std::make_shared<std::atomic<int>>(0);
    server().handle("*", "/user/likes", [held, calls](const RecordedRequest&) {
        if (++*calls == 1) return held.wait(CannedReply::json({{"state", 5005}, {"reason", "登录已过期"}}));
        return CannedReply::json({{"state", 1}});
    });
    auto liked = kit::ClassRegistry::makeAs<kit::ViewController>("QVMyCollectViewController");
    ASSERT_TRUE(liked);
    liked->init();
    UiDriver ui(kit::NavigationController::make(liked));
    ASSERT_TRUE(until([&] { return held.arrived() == 1; }));
    // Signed in anew (another screen's popup, say) while the first call is out.
    SignInSteps::storeSignedInUser({{"quvela_userid", kUser}, {"quvela_token", "token-2"}, {"quvela_nickname", "小鹿"}},
                                   nullptr);
    held.release();
    ASSERT_TRUE(until([&] { return server().requests("/user/likes").size() == 2; })) << "asked again";
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    ui.settle();
    EXPECT_TRUE(QvCurrentUserInfo::sharedInstance().isLogined()) << "nobody signed out";
    EXPECT_EQ(server().requests("/user/likes").back().header("Quvela-Token"), "token-2");
    EXPECT_FALSE(liked->popupViewController()) << "nothing to sign in for";
}

// A screen whose requests were answered asks nothing more when a user signs in again
// after another screen met the refusal.
TEST_F(SignInAgain, AScreenThatMetNoRefusalAsksNothingMore) {
    server().reply("*", "/getUserReceivedGiftHistory", CannedReply::json({{"state", 1}}));
    auto refusing = std::make_shared<std::atomic<bool>>(true);
    refuseWhile("/user/likes", refusing);
    auto gifts = kit::ClassRegistry::makeAs<kit::ViewController>("ReceiveGiftListViewController");
    ASSERT_TRUE(gifts);
    gifts->init();
    auto nav = kit::NavigationController::make(gifts);
    UiDriver ui(nav);
    ui.settle();
    ASSERT_TRUE(until([&] { return server().requests("/getUserReceivedGiftHistory").size() == 1; }));
    auto liked = kit::ClassRegistry::makeAs<kit::ViewController>("QVMyCollectViewController");
    ASSERT_TRUE(liked);
    liked->init();
    nav->pushViewController(liked, false);
    ui.settle();
    ASSERT_TRUE(until([&] { return !QvCurrentUserInfo::sharedInstance().isLogined(); }));
    refusing->store(false);
    SignInSteps::storeSignedInUser({{"quvela_userid", kUser}, {"quvela_token", "token-2"}, {"quvela_nickname", "小鹿"}},
                                   nullptr);
    ASSERT_TRUE(until([&] { return server().requests("/user/likes").size() == 2; }));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(server().requests("/getUserReceivedGiftHistory").size(), 1u);
}

}  // namespace
}  // namespace shelltest
