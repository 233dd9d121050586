#include "tests/support/TestEnv.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <random>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "LeakSuppressions.h"

// Leaks inside libraries we do not build (tests/lsan.supp).
extern "C" const char* __lsan_default_suppressions() { return kLeakSuppressions; }

namespace kit::test {

namespace fs = std::filesystem;

namespace {

// One parent folder per test process, removed when the process ends.
const fs::path& processRoot() {
    static TempDir root;
    return root.path();
}

std::string names(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& n : list) out += (out.empty() ? "" : ", ") + n;
    return out;
}

void setZone(const char* zone) {
    if (zone) {
        ::setenv("TZ", zone, 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

// The zone the test program started with.
const std::optional<std::string> programZone = [] {
    const char* zone = std::getenv("TZ");
    return zone ? std::optional<std::string>(zone) : std::nullopt;
}();

// A case without the fixture (a plain TEST) that touched a service made a context on
// first use: it ends with the case, as the fixture's does. Every case starts in the
// program's time zone.
class EndContextAfterEachCase : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { setZone(programZone ? programZone->c_str() : nullptr); }
    void OnTestEnd(const ::testing::TestInfo&) override { AppContext::endDefault(); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { AppContext::endDefault(); }
};

const bool listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndContextAfterEachCase);
    return true;
}();

}  // namespace

void setTimeZone(const char* zone) { setZone(zone); }

TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        path_ = fs::temp_directory_path() / ("quvela-test-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(path_, ec)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

TestEnv::TestEnv() { (void)listening; }

TestEnv::~TestEnv() {
    // The fixture's members went after TearDown; what they touched made a context of its own.
    AppContext::endDefault();
    Thread::joinHandedOver();
    EXPECT_EQ(Thread::unjoined(), 0u) << "threads not joined: " << names(Thread::runningNames());
    std::error_code ec;
    fs::remove_all(home_, ec);
    fs::remove_all(home_.string() + "-user", ec);
}

void TestEnv::SetUp() {
    beforeCase();
    static int counter = 0;
    home_ = processRoot() / ("case" + std::to_string(++counter));
    fs::create_directories(home_);
    ::setenv("QUVELA_HOME", home_.c_str(), 1);
    // The user's music, pictures and videos folders are the case's own too (beside the data
    // root, outside it), empty until a case puts something there: never the folders of
    // the person running the tests.
    const fs::path config = home_ / "config";
    fs::create_directories(config);
    {
        std::ofstream dirs(config / "user-dirs.dirs");
        for (const char* name : {"MUSIC", "PICTURES", "VIDEOS"})
            dirs << "XDG_" << name << "_DIR=\"" << home_.string() << "-user/" << name << "\"\n";
    }
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    RunLoop::main().bindToCurrentThread();
    RunLoop::main().reset();
    context_ = std::make_unique<AppContext>();
    Clock::useVirtual(1700000000.0);
}

void TestEnv::TearDown() {
    RunLoop::main().runUntilIdle();
    if (context_) context_->end();
    EXPECT_EQ(Thread::running(), 0u) << "threads still running: " << names(Thread::runningNames());
}

void TestEnv::restartContext() { restartContext({}); }

void TestEnv::restartContext(const std::function<void()>& whileEnded) {
    RunLoop::main().runUntilIdle();
    // The time goes on across the restart, as it would for a new process.
    const bool onVirtualClock = Clock::isVirtual();
    const double now = Clock::now();
    context_->end();
    lastRunLost_ = context_->lostSomething();
    if (whileEnded) {
        context_.reset();
        whileEnded();
    }
    context_ = std::make_unique<AppContext>();
    if (onVirtualClock) Clock::useVirtual(now);
    setUpContext();
}

void TestEnv::drain() { RunLoop::main().runUntilIdle(); }
void TestEnv::advance(double seconds) { RunLoop::main().advance(seconds); }

}  // namespace kit::test
