#pragma once
// SDL2 is not linked into the programs: a program that never opens a window nor plays a
// sound (the headless host, the servers, the tools) never loads it, nor the display and
// sound libraries it brings in. It is opened, once per process, by the first window or
// the first sound through SDL (detail/SdlCalls.h holds the table its calls go through).
// Callers of SDL call loadSdlLibrary first and fail with its reason.

#include <string>

namespace kit {

// Opens libSDL2 and looks its functions up (already done: nothing to do). "" when it is
// there; else "cannot load libSDL2 (libSDL2-2.0.so.0): <the loader's reason>".
std::string loadSdlLibrary();
// Whether a call through the table may run now.
bool isSdlLibraryLoaded();

// The file the loader opens: the soname the program was built against
// ("libSDL2-2.0.so.0").
std::string sdlLibraryFile();
// Makes the loader open `file` from now on (LazyLibrary::setFile). For tests of the
// failure; the file given before restores it.
void setSdlLibraryFile(std::string file);

}  // namespace kit
