#pragma once
// The base fixture of every test: a fresh data root per case, an empty main run loop
// bound to the test's thread, and an application context of the case's own
// (kit::AppContext) on the virtual clock. Every service the case touches is made in that
// context and ends with it, and so does every setting of the run (the clock, the screen's
// size, the media limits, the picture budget, the strict modes, the handler of broken
// rules): this is the one reset between cases, also when the cases of a binary share one
// process in any order. The device's time zone, the process's own, is put back before
// each case (setTimeZone below).

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/AppContext.h"

namespace kit::test {

class TestEnv : public ::testing::Test {
protected:
    TestEnv();
    // Ends what the fixture's members touched after TearDown, then checks that every
    // thread of ours was joined.
    ~TestEnv() override;
    void SetUp() override;
    // Ends the case's context: its services stop in reverse order, every thread of ours
    // ends and is joined, the services go.
    void TearDown() override;

    // Runs at the start of SetUp, before the case's context is made (what a fixture
    // shared by several cases settles first).
    virtual void beforeCase() {}

    // The application ended and started again as a new process on the same data root:
    // the context ends and a new one is made (what is kept is what was written; the
    // virtual clock goes on from where it stood), then setUpContext() runs.
    void restartContext();
    // The same, with `whileEnded` run after the context ended and before the new one is
    // made: what happens to the data root while no application runs (moved, copied,
    // restored from a backup).
    void restartContext(const std::function<void()>& whileEnded);
    // Whether the run that restartContext() ended lost something it could not keep (a
    // real run ends with a non-zero status then: AppContext::noteLoss).
    bool lastRunLost() const { return lastRunLost_; }
    // What a fixture puts into each context of its case (hooks, scripted stand-ins,
    // server addresses): its SetUp calls it, restartContext() calls it again.
    virtual void setUpContext() {}

    // Drains posted work of the main run loop.
    static void drain();
    // Advances the virtual clock, firing timers in order.
    static void advance(double seconds);

    std::filesystem::path home_;

private:
    std::unique_ptr<AppContext> context_;
    bool lastRunLost_ = false;
};

// The device's time zone for the rest of the case: $TZ, which the C library and ICU read
// at each use of local time (nullptr: none, the system's zone). The test kit puts back
// the zone the test program started with before every case, whatever its fixture, so a
// case sets its zone and leaves it. Set it before the case starts work on other threads.
void setTimeZone(const char* zone);

// Makes a fresh temporary folder and removes it with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace kit::test
