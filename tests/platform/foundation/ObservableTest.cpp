/*
 * Checks when and on which thread an Observable calls its observers, and that an observation lasts
 * only as long as its token. Observers append to locals, which the assertions compare with the
 * expected sequence once the last change is made.
 */
#include "platform/foundation/Observable.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kit {
namespace {

TEST(ObservableTest, OnChangeSkipsTheSameValueAlwaysDoesNot) {
    struct Case {
        Notify notify;
        std::vector<bool> heard;
    };
    // Starting from false, the sets are true, true, false: OnChange drops the repeated true,
    // Always reports it.
    for (const auto& c : {Case{Notify::OnChange, {true, false}}, Case{Notify::Always, {true, true, false}}}) {
        Observable<bool> enabled{false, c.notify};
        std::vector<bool> heard;
        auto token = enabled.observe([&](const bool& v) { heard.push_back(v); });
        enabled = true;
        enabled = true;
        enabled = false;
        EXPECT_EQ(heard, c.heard);
        EXPECT_FALSE(enabled.get());
    }
}

TEST(ObservableTest, NewValueOnTheChangingThreadPriorBeforeTheChange) {
    Observable<std::string> device{"back"};
    std::vector<std::string> log;
    std::thread::id thread;
    auto will = device.observePrior([&](const std::string& old) { log.push_back("will:" + old + "/" + device.get()); });
    auto did = device.observe([&](const std::string& now) {
        log.push_back("did:" + now);
        thread = std::this_thread::get_id();
    });
    std::thread changer([&] { device.set("front"); });
    auto changerId = changer.get_id();
    // The join orders the changer's writes to log and thread before the reads below, so neither
    // needs a lock.
    changer.join();
    EXPECT_EQ(log, (std::vector<std::string>{"will:back/back", "did:front"}));
    EXPECT_EQ(thread, changerId);
}

TEST(ObservableTest, ObservationEndsWithItsToken) {
    Observable<int> progress{0};
    int calls = 0;
    Observable<int>::Token self;
    self = progress.observe([&](const int&) {
        ++calls;
        self.reset();  // an observer may end its own observation while notified
    });
    auto initial = progress.observe([&](const int& v) { calls += 100 * (v + 1); }, /*initial=*/true);
    EXPECT_EQ(calls, 100);
    // This change adds 1 from self, which then ends, and 200 from initial; the next adds only 300.
    progress = 1;
    progress = 2;
    EXPECT_EQ(calls, 100 + 1 + 200 + 300);
    initial.reset();
    EXPECT_EQ(progress.observerCount(), 0u);
    {
        auto outliving = std::make_unique<Observable<int>>(0);
        self = outliving->observe([](const int&) {});
    }
    self.reset();  // the property went first: nothing to do
}

}  // namespace
}  // namespace kit
