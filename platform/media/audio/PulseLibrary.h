#pragma once
// libpulse (the sound server's client) is not linked into the programs: it is opened,
// once per process, by the first question to the sound server, so that a start that
// plays no sound and asks for no route never loads it (detail/PulseCalls.h holds the
// table its calls go through). Without it there is no sound server to ask: the route
// comes from the setting, and SDL's driver is chosen without one.

#include <string>

namespace kit::media {

// "" when libpulse is there; else "cannot load libpulse (libpulse.so.0): <why>".
std::string loadPulseLibrary();

// The file the loader opens: the soname the layer was built against ("libpulse.so.0").
std::string pulseLibraryFile();
// Makes the loader open `file` from now on (LazyLibrary::setFile). For tests of the
// failure; the file given before restores it.
void setPulseLibraryFile(std::string file);

}  // namespace kit::media
