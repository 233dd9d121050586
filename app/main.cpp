// The application binary: hands the command line and the application delegate's class
// name to the application object, which runs until the window closes.

#include <malloc.h>

#include "app/BuildInfo.h"
#include "platform/ui/Application.h"
#include "shell/base/ClassNames.h"

int main(int argc, char** argv) {
    // Blocks of 256 KB and more (decoded pictures, downloads) go straight back to the
    // system when freed. Without this the allocator raises its threshold to the size of
    // the largest block freed so far (up to 32 MB): pictures then come from the worker
    // threads' arenas, which keep the freed room, and memory stays high long after the
    // pictures are gone.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    return kit::Application::run(argc, argv, class_name::AppDelegate, buildinfo::versionLine("quvela"));
}
