#include "tests/support/UiDriver.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Transition.h"

namespace kit::test {

// The automation works this window (not whatever is key), and lets time pass on the
// virtual clock (its default).
UiDriver::UiDriver(const ViewControllerPtr& root) : window_(Window::make()), ui_(window_) {
    if (root) window_->setRootViewController(root);
    window_->makeKeyAndVisible();
    settle();
}

UiDriver::~UiDriver() {
    Transition::finishAll();
    if (window_) window_->setRootViewController(nullptr);
}

void UiDriver::setRoot(const ViewControllerPtr& root) {
    window_->setRootViewController(root);
    settle();
}

void UiDriver::advance(double seconds) {
    RunLoop::main().advance(seconds);
    runUntilIdle();
}

}  // namespace kit::test
