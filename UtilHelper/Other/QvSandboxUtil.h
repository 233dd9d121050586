#pragma once
// QvSandboxUtil: paths of the application's sandbox (class methods only).

#include <string>

class QvSandboxUtil {
public:
    static std::string homePath();      // the data root
    static std::string appPath();       // <data root>/Applications
    static std::string docPath();       // <data root>/Documents
    static std::string libPrefPath();   // <Library>/Preference
    static std::string libCachePath();  // <Library>/Caches
    static std::string tmpPath();       // <home>/tmp
    // Creates the folder with intermediates when nothing is at the path; true when it
    // created it.
    static bool hasLive(const std::string& path);
};
