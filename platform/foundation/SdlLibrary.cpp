#include "platform/foundation/SdlLibrary.h"

#include "platform/foundation/LazyLibrary.h"
#include "platform/foundation/detail/SdlCalls.h"

namespace kit {

namespace detail {
SdlTable sdl;
}

namespace {

// `#` and `##` keep the names from standing for the table's entries.
#define QV_SDL_SLOT(function) {#function, static_cast<void*>(&detail::sdl.function##_)},

// Process-wide like the dynamic linker's own state (LazyLibrary.h).
LazyLibrary& library() {
    static LazyLibrary l("libSDL2", QV_SDL2_SONAME,
                         {QV_SDL_FUNCTIONS(QV_SDL_SLOT) QV_SDL_SLOT(SDL_GetWindowWMInfo)});
    return l;
}

#undef QV_SDL_SLOT

}  // namespace

std::string loadSdlLibrary() { return library().load(); }
bool isSdlLibraryLoaded() { return library().isLoaded(); }
std::string sdlLibraryFile() { return library().file(); }
void setSdlLibraryFile(std::string file) { library().setFile(std::move(file)); }

}  // namespace kit
