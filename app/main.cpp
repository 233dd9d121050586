// The application binary: hands the command line and the application delegate's class
// name to the application object, which runs until the window closes.

#include "app/BuildInfo.h"
#include "platform/foundation/Object.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    // The shell's delegate once it is linked in; the demonstration screen until then.
    const char* delegate = kit::ClassRegistry::has("AppDelegate") ? "AppDelegate" : "DemoAppDelegate";
    return kit::Application::run(argc, argv, delegate, buildinfo::versionLine("quvela"));
}
