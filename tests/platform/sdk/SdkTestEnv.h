#pragma once
// Fixture of the stand-in tests: a fresh data root and virtual clock (TestEnv), and
// every stand-in back at its built-in defaults with an empty journal.

#include <gtest/gtest.h>

#include <functional>

#include "platform/foundation/RunLoop.h"
#include "platform/sdk/StandIn.h"
#include "platform/sdk/StandInRecord.h"
#include "tests/support/Await.h"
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
    static bool waitFor(const std::function<bool()>& done) { return kit::test::runMainUntil(done); }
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
    // A list page (the last one shown): row `row` of its list chosen.
    void chooseRow(size_t row) {
        ASSERT_FALSE(pages.empty());
        choose(pages.back().choices.size() + row);
    }
    // Runs the main loop until the last page's list is filled in (the pickers list on a
    // worker); false without a list page. A listing of ten thousand files takes about a
    // second under the sanitizers: the bound is far past that on any machine.
    bool listed() {
        if (pages.empty() || !pages.back().list) return false;
        auto list = pages.back().list;
        return RunLoop::main().runUntil([&] { return list->isFilled(); }, 60.0);
    }
    // The titles of the last page's rows, in order.
    std::vector<std::string> rowTitles() const {
        std::vector<std::string> titles;
        if (pages.empty() || !pages.back().list) return titles;
        for (const auto& row : pages.back().list->rows()) titles.push_back(row.title);
        return titles;
    }
    std::vector<StandInPage> pages;
    std::vector<std::function<void(size_t)>> dones;
};

}  // namespace kit::sdk::test
