/*
 * Test waits run the main loop here until a condition holds or time runs out.
 */
#include "tests/support/Await.h"

#include "platform/foundation/RunLoop.h"

namespace kit::test {

bool runMainUntil(const std::function<bool()>& done, double timeoutSeconds) {
    return RunLoop::main().runUntil(done, timeoutSeconds);
}

bool runMainUntilQuiescent(double timeoutSeconds) {
    auto& loop = RunLoop::main();
    return loop.runUntil([&] { return loop.isQuiescent(0); }, timeoutSeconds);
}

// Arrival calls this after storing its value, so the woken loop's next check finds it.
void wakeMain() { RunLoop::main().wakeUp(); }

}  // namespace kit::test
