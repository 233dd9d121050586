/*
 * Tests a notification center that calls handlers by name, and optionally by the object posted.
 * Observations are tied to an owner, a token or a plain key, and most of the tests concern when
 * they end: by explicit removal, by the owner's death, or in the middle of a broadcast. Plain
 * posts run handlers on the posting thread, while postOnMain hands work from other threads to the
 * main thread, where drain() lets it run. The last test mixes posting, adding and removing across
 * threads.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/PlatformNotifications.h"
#include "tests/support/TestEnv.h"

namespace kit {
namespace {

// Stands in as an observation's owner. The counter is atomic because several posting threads can
// run handlers for the same owner at once.
class Screen : public Object {
public:
    std::vector<std::string> heard;
    std::atomic<int> hits{0};
};

// GoogleTest builds a new fixture for each test, so every center starts without observations and
// the counts below are exact.
class NotificationCenterTest : public test::TestEnv {
protected:
    NotificationCenter center;
};

TEST_F(NotificationCenterTest, DeliversInOrderByNameAndObjectFilter) {
    auto a = std::make_shared<Screen>();
    auto item = std::make_shared<Object>();
    auto otherItem = std::make_shared<Object>();
    std::vector<std::string> log;
    // Three kinds of observation: one name with any object, an empty name that hears everything,
    // and a name limited to one object.
    center.addObserver(a, "menuClick", [&](const Notification& n) { log.push_back("menu:" + n.objectText()); });
    center.addObserver(a, "", [&](const Notification& n) { log.push_back("any:" + n.name()); });
    center.addObserver(a, AVPlayerItemDidPlayToEndTimeNotification, item,
                       [&](const Notification&) { log.push_back("end of item"); });

    center.post("menuClick", box(std::string("bill")));
    center.post(AVPlayerItemDidPlayToEndTimeNotification, otherItem);
    center.post(AVPlayerItemDidPlayToEndTimeNotification, item);

    // Handlers run in the order they were added. The first post reaches "menu" and "any", the
    // second only "any" because its object is another one, and the third "any" before "end of
    // item", which was added last.
    EXPECT_EQ(log, (std::vector<std::string>{"menu:bill", "any:menuClick", "any:AVPlayerItemDidPlayToEndTimeNotification",
                                             "any:AVPlayerItemDidPlayToEndTimeNotification", "end of item"}));
}

TEST_F(NotificationCenterTest, UserInfoAndPostingThread) {
    Json seen;
    std::thread::id thread;
    // The token has to be kept in a variable: the observation ends when the token is released.
    auto token = center.addObserverForName("notifi_upload_changestatus", nullptr, [&](const Notification& n) {
        seen = n.userInfo();
        thread = std::this_thread::get_id();
    });
    std::thread worker([&] {
        center.post("notifi_upload_changestatus", nullptr, Json{{"key_upload_step", 2003}, {"key_upload_finish", false}});
    });
    // Read before join(), because a joined std::thread no longer reports the id it had.
    auto workerId = worker.get_id();
    worker.join();
    // The handler wrote these variables on the worker without a lock; join() makes those writes
    // visible here.
    EXPECT_EQ(thread, workerId);
    EXPECT_EQ(seen["key_upload_step"], 2003);
    EXPECT_EQ(center.observerCount(), 1u);
}

TEST_F(NotificationCenterTest, PostOnMainDeliversOnTheMainThreadInOrder) {
    // Plain vectors are enough, since the handler is expected to run on the main thread only,
    // whichever thread posts.
    std::vector<int> steps;
    std::vector<bool> onMain;
    auto token = center.addObserverForName("notifi_upload_changestatus", nullptr, [&](const Notification& n) {
        steps.push_back(static_cast<int>(n.userInfo().value("key_upload_step", 0)));
        onMain.push_back(dispatch::isMainThread());
    });
    center.postOnMain("notifi_upload_changestatus", nullptr, Json{{"key_upload_step", 2001}});
    EXPECT_EQ(steps, std::vector<int>{2001});  // on the main thread: at once

    std::thread worker([&] {
        center.postOnMain("notifi_upload_changestatus", nullptr, Json{{"key_upload_step", 2003}});
        center.postOnMain("notifi_upload_changestatus", nullptr, Json{{"key_upload_step", 2006}});
    });
    worker.join();
    // The worker has finished, but the main thread has been busy in this test and has run nothing
    // yet, so only 2001 is recorded.
    EXPECT_EQ(steps.size(), 1u);  // handed over, not yet delivered
    drain();
    EXPECT_EQ(steps, (std::vector<int>{2001, 2003, 2006}));
    EXPECT_EQ(onMain, (std::vector<bool>{true, true, true}));
}

// What a handler does to the observation list during a broadcast.
struct ChangeDuringPost {
    const char* name;
    // Observers 0, 1 and 2 are added in order; observer `actor` runs `change` once.
    int actor;
    // RemoveOther2 takes out observer 2 by owner and name. With actor 0 that observer hasn't had
    // its turn yet, so the running broadcast must skip it.
    enum { RemoveSelf, RemoveOther2, RemoveAll, AddNew } change;
    std::vector<int> firstPost;   // observers called by the first broadcast
    std::vector<int> secondPost;  // ... and by the next one (3 = the one added)
};

class NotificationRemovalTest : public NotificationCenterTest,
                                public ::testing::WithParamInterface<ChangeDuringPost> {};

// Removals count within the running broadcast, additions only from the next one. Two posts are
// compared with the lists in the parameter: the first while the change is made, the second to show
// what remains.
TEST_P(NotificationRemovalTest, ChangesTakeEffectAtOnce) {
    const auto& c = GetParam();
    // Owners 0 to 2 observe from the start and owner 3 is the spare for AddNew. The vector keeps
    // all four alive, so observations end here only by explicit removal.
    std::vector<std::shared_ptr<Screen>> owners;
    for (int i = 0; i < 4; ++i) owners.push_back(std::make_shared<Screen>());
    std::vector<int> calls;
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        // The index is captured by value because the loop variable is gone by the time a handler
        // runs; the other captures outlive both posts.
        center.addObserver(owners[i], "n", [&, i](const Notification&) {
            calls.push_back(i);
            // The call is recorded before this check, so the actor appears in the first list even
            // if it then removes itself.
            if (i != c.actor || changed) return;
            changed = true;
            switch (c.change) {
                case ChangeDuringPost::RemoveSelf: center.removeObserver(owners[i]); break;
                case ChangeDuringPost::RemoveOther2: center.removeObserver(owners[2], "n"); break;
                case ChangeDuringPost::RemoveAll:
                    // Observer 1 removes itself halfway through this loop and carries on using its
                    // captures, so the center must keep a running handler alive until it returns.
                    for (auto& o : owners) center.removeObserver(o);
                    break;
                case ChangeDuringPost::AddNew:
                    center.addObserver(owners[3], "n", [&](const Notification&) { calls.push_back(3); });
                    break;
            }
        });
    }
    center.post("n");
    EXPECT_EQ(calls, c.firstPost);
    calls.clear();
    center.post("n");
    EXPECT_EQ(calls, c.secondPost);
}

// In "RemoveEveryone", observer 0 has already run when observer 1 clears the list, so the first
// post gives 0, 1 and the second nothing. In "AddDuringPost", observer 3 is first called by the
// second post. The names become test name suffixes, so they must be unique and use only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationRemovalTest,
    ::testing::Values(ChangeDuringPost{"RemoveSelf", 0, ChangeDuringPost::RemoveSelf, {0, 1, 2}, {1, 2}},
                      ChangeDuringPost{"RemoveLaterObserver", 0, ChangeDuringPost::RemoveOther2, {0, 1}, {0, 1}},
                      ChangeDuringPost{"RemoveEarlierObserver", 2, ChangeDuringPost::RemoveOther2, {0, 1, 2}, {0, 1}},
                      ChangeDuringPost{"RemoveEveryone", 1, ChangeDuringPost::RemoveAll, {0, 1}, {}},
                      ChangeDuringPost{"AddDuringPost", 1, ChangeDuringPost::AddNew, {0, 1, 2}, {0, 1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NotificationCenterTest, RemoveByNameKeepsTheOwnersOtherNames) {
    auto a = std::make_shared<Screen>();
    int x = 0, y = 0;
    center.addObserver(a, "x", [&](const Notification&) { ++x; });
    center.addObserver(a, "y", [&](const Notification&) { ++y; });
    // Owner and name together select what goes; the same owner's "y" stays until the removal
    // without a name below.
    center.removeObserver(a, "x");
    center.post("x");
    center.post("y");
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 1);
    // A raw pointer (e.g. `this` inside the owner) names the same owner.
    center.removeObserver(static_cast<Object*>(a.get()));
    center.post("y");
    EXPECT_EQ(y, 1);
}

TEST_F(NotificationCenterTest, ObservationsEndWithTheirOwnerOrToken) {
    auto screen = std::make_shared<Screen>();
    std::weak_ptr<Screen> weak = screen;
    int calls = 0;
    // Raw `this` of an object owned by a shared_ptr is tracked too.
    center.addObserver(screen.get(), "n", [&calls, raw = screen.get()](const Notification& n) {
        raw->heard.push_back(n.name());
        ++calls;
    });
    // This observation has no owner object; the token alone keeps it going.
    auto token = center.addObserverForName("n", nullptr, [&](const Notification&) { ++calls; });
    auto plain = std::make_shared<int>(0);  // any shared_ptr is tracked as well
    center.addObserver(plain, "n", [&](const Notification&) { ++calls; });
    int key = 0;  // a plain key lasts until it is removed
    // The cast selects the form that treats the address as a mere key, with no lifetime to follow.
    center.addObserver(static_cast<const void*>(&key), "n", [&](const Notification&) { ++calls; });
    center.post("n");
    // One call each from the screen, token, shared_ptr and key observations.
    EXPECT_EQ(calls, 4);
    screen.reset();
    token.reset();
    plain.reset();
    // The center must hold no strong reference to an owner. The handler captured a raw pointer for
    // the same reason: a shared_ptr in it would keep the screen alive.
    EXPECT_TRUE(weak.expired());
    center.post("n");
    // Only the key's observation is left, so the count goes from 4 to 5.
    EXPECT_EQ(calls, 5);
    center.removeObserver(static_cast<const void*>(&key));
    center.post("n");
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST_F(NotificationCenterTest, ObjectFilterDoesNotMatchAReusedAddress) {
    int calls = 0;
    auto owner = std::make_shared<Screen>();
    auto item = std::make_shared<Object>();
    center.addObserver(owner, "end", item, [&](const Notification&) { ++calls; });
    // The new object posted next may be allocated at the address just freed. A filter comparing
    // bare addresses could then match it, so the filter has to notice that its object died.
    item.reset();
    center.post("end", std::make_shared<Object>());
    EXPECT_EQ(calls, 0);
    // The owner is still alive; the death of the filter object alone ends the observation.
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST_F(NotificationCenterTest, ConcurrentPostsAddsAndRemovals) {
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (!stop) center.post("n", nullptr, Json{{"k", 1}});
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
            auto owner = std::make_shared<Screen>();
            // The raw pointer avoids a cycle of ownership, since a shared_ptr captured here would
            // keep the owner alive as long as its observation. It also means the center must hold
            // the owner while the handler runs.
            center.addObserver(owner, "n", [&calls, owner = owner.get()](const Notification&) {
                ++owner->hits;  // touches the owner: it must still be alive
                ++calls;
            });
            // Odd rounds remove the observation explicitly, 1000 of the 2000; even rounds leave it
            // to end with its owner.
            if (i % 2) center.removeObserver(owner);
            // otherwise the owner dies here with its observation still registered
        }
        // Set only after the last round, so the posting threads keep broadcasting while
        // observations come and go.
        stop = true;
    });
    for (auto& t : threads) t.join();
    // One more broadcast after all threads have ended, then nothing may be left registered. The
    // number of calls isn't checked, as it depends on timing.
    center.post("n");
    EXPECT_EQ(center.observerCount(), 0u);
}

}  // namespace
}  // namespace kit
