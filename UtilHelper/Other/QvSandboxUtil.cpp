/*
 * Builds sandbox paths by joining fixed folder names onto the data root or the Library path.
 */
#include "UtilHelper/Other/QvSandboxUtil.h"

#include "platform/foundation/Files.h"

std::string QvSandboxUtil::homePath() { return kit::files::dataRoot(); }
std::string QvSandboxUtil::appPath() { return homePath() + "/Applications"; }
std::string QvSandboxUtil::docPath() { return homePath() + "/Documents"; }
std::string QvSandboxUtil::libPrefPath() { return kit::files::libraryPath() + "/Preference"; }
std::string QvSandboxUtil::libCachePath() { return kit::files::libraryPath() + "/Caches"; }
std::string QvSandboxUtil::tmpPath() { return homePath() + "/tmp"; }

bool QvSandboxUtil::hasLive(const std::string& path) {
    // False covers an empty path, something already there and a failed creation, so it does not
    // tell whether the folder exists.
    if (path.empty() || kit::files::exists(path)) return false;
    return kit::files::createFolder(path).has_value();
}
