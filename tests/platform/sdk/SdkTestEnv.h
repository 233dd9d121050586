#pragma once
// Fixture of the stand-in tests: a fresh data root and virtual clock (TestEnv), and
// every stand-in back at its built-in defaults with an empty journal.

#include <gtest/gtest.h>

#include <functional>

#include "platform/foundation/RunLoop.h"
#include "platform/sdk/StandIn.h"
#include "platform/sdk/StandInRecord.h"
#include "tests/support/TestEnv.h"

namespace kit::sdk::test {

class SdkTestEnv : public kit::test::TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        resetStandIns();
    }
    void TearDown() override {
        TestEnv::TearDown();
    }
    // Runs the main loop until `done` (callbacks from the stand-ins' background queue).
    static bool waitFor(const std::function<bool()>& done) { return RunLoop::main().runUntil(done, 5.0); }
};

// A page presenter that keeps the pages it was asked to show and lets the test choose.
class ScriptedPresenter : public PagePresenter {
public:
    void present(const StandInPage& page, std::function<void(size_t)> done) override {
        pages.push_back(page);
        dones.push_back(std::move(done));
    }
    void choose(size_t choice) {
        ASSERT_FALSE(dones.empty());
        auto done = std::move(dones.back());
        dones.pop_back();
        done(choice);
    }
    std::vector<StandInPage> pages;
    std::vector<std::function<void(size_t)>> dones;
};

}  // namespace kit::sdk::test
