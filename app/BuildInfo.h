#pragma once
// What a program was built from: the bundle's version (CFBundleShortVersionString of
// resources/Info.plist, read when the build is configured) and the source revision
// (the commit, with "-dirty" for uncommitted changes; "unknown" outside a git checkout).
// Both live in one small source file that the build writes (cmake/BuildInfo.cmake), and
// rewrites only when the revision changed, so that a new commit recompiles that file
// alone and relinks the programs that print it.

#include <string>

namespace buildinfo {

extern const char* const version;
extern const char* const revision;

// "<program> <version> (<revision>)", what --version prints.
inline std::string versionLine(const std::string& program) {
    return program + " " + version + " (" + revision + ")";
}

}  // namespace buildinfo
