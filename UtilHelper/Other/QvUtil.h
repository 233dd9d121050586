#pragma once
// QvUtil: the application's utility class (class methods only).

#include <string>

class QvUtil {
public:
    // The documents folder (<data root>/Library) and its four media and database
    // folders. Each call creates the folder with intermediates and marks it excluded
    // from backup; the path is returned even when creation failed.
    static std::string documentFolderPath();
    static std::string videoFolderPath();  // "zaradorurud"
    static std::string imageFolderPath();  // "quvelaimage"
    static std::string musicFolderPath();  // "quvelamusic"
    static std::string dbFolderPath();     // "quveladb"
};
