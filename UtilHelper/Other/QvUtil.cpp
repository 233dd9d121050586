#include "UtilHelper/Other/QvUtil.h"

#include "platform/foundation/Files.h"

namespace {
std::string folder(const char* name) {
    std::string path = QvUtil::documentFolderPath() + "/" + name;
    kit::files::createFolder(path);
    kit::files::excludeFromBackup(path);
    return path;
}
}  // namespace

std::string QvUtil::documentFolderPath() { return kit::files::libraryPath(); }
std::string QvUtil::videoFolderPath() { return folder("zaradorurud"); }
std::string QvUtil::imageFolderPath() { return folder("quvelaimage"); }
std::string QvUtil::musicFolderPath() { return folder("quvelamusic"); }
std::string QvUtil::dbFolderPath() { return folder("quveladb"); }
