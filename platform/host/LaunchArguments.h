#pragma once
// The command line of the application binary.
//
//   --headless            no window, even when a display is present
//   --snapshot FILE.png   headless: render once start-up has settled, write FILE, exit
//   --data DIR            the data root ($QUVELA_HOME)
//   --resources DIR       the resources folder (ahead of the installed one and $QUVELA_RESOURCES)
//   --screen WxH          the logical screen in points (default 375x667)
//   --scale S             pixels per point (default 2)
//   --open-url URL        an address handed to the delegate after launch (repeatable)
//   URL                   the same (how a desktop launcher hands over a quvela: address)
//   --open-web-links      lets http and https addresses out to the desktop's browser
//   --settle SECONDS      how long a snapshot may wait for start-up to settle (default 4)
//   --script FILE         runs a developer script once start-up settled (ScriptRunner.h)
//   --script-text STEPS   the same with the steps on the command line ("tap 广场; back")
//   --version             prints what the program was built from
//   --check-layout        the script's steps are each followed by the layout check
//   --help
//
// The push stand-in takes its own options ("--push JSON", "--push-file PATH") first.
//
// One application runs per data root (SingleInstance.h): a start on a root where one
// runs already hands its addresses to it and ends with status 0; a --script or
// --snapshot run there ends with status 1 (it needs a root of its own).

#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace kit::host {

struct LaunchArguments {
    std::string program = "quvela";
    bool headless = false;
    std::string snapshot;
    std::string dataDir;
    std::string resourcesDir;
    Size screen{375, 667};
    double scale = 2;
    std::vector<std::string> openURLs;
    bool openWebLinks = false;
    double settleSeconds = 4;
    std::string script;      // the script file
    std::string scriptText;  // or its steps
    bool checkLayout = false;  // after every step of the script
    bool help = false;
    bool version = false;
    // What was not understood; empty when the line was fine.
    std::string error;
};

LaunchArguments parseLaunchArguments(const std::vector<std::string>& arguments);
std::string launchUsage(const std::string& program);

}  // namespace kit::host
