#include "tests/support/TestEnv.h"

#include <cstdlib>
#include <random>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

namespace kit::test {

namespace fs = std::filesystem;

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

void TestEnv::SetUp() {
    static TempDir* root = new TempDir;  // one parent folder per test process
    static int counter = 0;
    home_ = root->path() / ("case" + std::to_string(++counter));
    fs::create_directories(home_);
    ::setenv("QUVELA_HOME", home_.c_str(), 1);
    Clock::useVirtual(1700000000.0);
    RunLoop::main().bindToCurrentThread();
    RunLoop::main().reset();
    UserDefaults::resetForTests();  // domains are read afresh from the new data root
    Reachability::resetForTests();  // no case inherits a forced network state
}

void TestEnv::TearDown() {
    RunLoop::main().runUntilIdle();
    RunLoop::main().reset();
    std::error_code ec;
    fs::remove_all(home_, ec);
}

void TestEnv::drain() { RunLoop::main().runUntilIdle(); }
void TestEnv::advance(double seconds) { RunLoop::main().advance(seconds); }

}  // namespace kit::test
