// The application binary: hands the command line and the application delegate's class
// name to the application object, which runs until the window closes.

#include "app/BuildInfo.h"
#include "platform/ui/Application.h"
#include "shell/base/ClassNames.h"

int main(int argc, char** argv) {
    return kit::Application::run(argc, argv, class_name::AppDelegate, buildinfo::versionLine("quvela"));
}
