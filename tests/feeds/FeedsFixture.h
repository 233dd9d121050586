#pragma once
// Shared ground of the feeds' screen tests: a fixture server standing for every server
// role (canned list pages made from numbered videos, each request recorded), a signed-in
// user, fresh services per case, and waiting on the main loop until the screens' answers
// have come.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/request/ServerRoles.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvHttpHeader.h"
#include "core/user/QvLocationService.h"
#include "platform/sdk/StandIn.h"
#include "platform/sdk/StandInRecord.h"
#include "platform/ui/Toast.h"
#include "tests/support/Await.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/HeldReply.h"
#include "tests/support/UiDriver.h"

namespace feedstest {

using nlohmann::json;
using kit::test::CannedReply;
using kit::test::RecordedRequest;

// A video of the canned lists: "v<n>", by user "u<n>".
inline json video(int n) {
    std::string id = std::to_string(n);
    return {{"video_id", "v" + id},
            {"blog_id", "v" + id},
            {"user_id", "u" + id},
            {"nickname", "作者" + id},
            {"user_avatar", "http://127.0.0.1:9/avatar/" + id + ".png"},
            {"is_vip", n % 2 ? "1" : "0"},
            {"video_screenshots", "http://127.0.0.1:9/cover/" + id + ".png"},
            {"video_screenshots_v", "http://127.0.0.1:9/cover/" + id + ".png"},
            {"video_play_num", std::to_string(100 + n)},
            {"video_desc", "视频" + id},
            {"color", "#a8d8ea"}};
}

// A list page of videos [from, to) with `next` as "next_cursor" ("" leaves it out).
inline json page(int from, int to, const std::string& next, const char* listKey = "video_list") {
    json list = json::array();
    for (int n = from; n < to; ++n) list.push_back(video(n));
    json reply = {{"state", 1}, {"reason", ""}, {listKey, list}};
    if (!next.empty()) reply["next_cursor"] = next;
    return reply;
}

// `count` adverts whose pages lie under `base`.
inline json adverts(int count, const std::string& base) {
    json list = json::array();
    for (int i = 0; i < count; ++i)
        list.push_back({{"img", "http://127.0.0.1:9/ad/" + std::to_string(i) + ".png"},
                        {"url", base + "/ad/" + std::to_string(i)},
                        {"title", "广告" + std::to_string(i)}});
    return {{"state", 1}, {"adlist", list}};
}

// Whether the request carries the query parameter at all.
inline bool hasParam(const RecordedRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.queryParams)
        if (key == name) return true;
    return false;
}

using kit::test::HeldReply;

class FeedsTest : public kit::test::SuiteServer<kit::test::UiTest> {
protected:
    void SetUp() override {
        UiTest::SetUp();
        kit::sdk::resetStandIns();
        server().clearRequests();
        ServerRoles::update([&](ServerRoles& r) { r.configServer = server().baseUrl(); });
        auto& user = QvCurrentUserInfo::sharedInstance();
        user.quvelaUserId = "5a1b2c3d4e5f60718293a4b5";
        user.quvelaToken = "token-1";
        user.saveUserInfo();
        RequestService::reInitHeader();
    }

    void TearDown() override {
        for (const auto& path : handled_) server().handle("GET", path, nullptr);
        SuiteServer::TearDown();  // the context ends, then its calls on the server
    }

    // Runs the main loop until `done` (real time: the fixture server answers on its own
    // threads), then lets queued work and transitions finish.
    bool until(const std::function<bool()>& done, kit::test::UiDriver* ui = nullptr) {
        bool ok = kit::test::runMainUntil(done);
        if (ui) ui->settle();
        return ok;
    }
    // Until the server saw `count` requests of `path` and the loop went idle.
    bool requested(const std::string& path, size_t count, kit::test::UiDriver* ui = nullptr) {
        return until([&] { return server().requests(path).size() >= count; }, ui);
    }
    std::vector<RecordedRequest> requests(const std::string& path) { return server().requests(path); }
    // A handler for GET `path` for this case only.
    void handle(const std::string& path, kit::test::FixtureServer::Handler handler) {
        handled_.push_back(path);
        server().handle("GET", path, std::move(handler));
    }
    static std::vector<std::string> toastTexts() {
        std::vector<std::string> texts;
        for (auto& t : kit::Toast::visibleToasts()) texts.push_back(t->text());
        return texts;
    }

private:
    std::vector<std::string> handled_;
};

}  // namespace feedstest
