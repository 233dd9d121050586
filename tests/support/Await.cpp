#include "tests/support/Await.h"

#include "platform/foundation/RunLoop.h"

namespace kit::test {

bool runMainUntil(const std::function<bool()>& done, double timeoutSeconds) {
    return RunLoop::main().runUntil(done, timeoutSeconds);
}

}  // namespace kit::test
