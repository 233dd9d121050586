/*
 * Asks SDL for the native handles behind a window and picks out the X11 or Wayland part, where SDL
 * was built with that driver; a null window or a failed query gives the "not known" value.
 */
#include "platform/host/WindowSystem.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include "platform/foundation/detail/SdlCalls.h"

namespace kit::host {

int windowSystemDescriptor(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL checks this version to learn which struct layout the caller was built with, so it must
    // be set before the query.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info)) return -1;
    switch (info.subsystem) {
#if defined(SDL_VIDEO_DRIVER_X11)
    case SDL_SYSWM_X11:
        return info.info.x11.display ? ConnectionNumber(info.info.x11.display) : -1;
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    case SDL_SYSWM_WAYLAND: {
        // SDL loaded the Wayland client library; ask it without linking it ourselves.
        void* library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
        if (!library || !info.info.wl.display) return -1;
        using GetFd = int (*)(struct wl_display*);
        auto getFd = reinterpret_cast<GetFd>(dlsym(library, "wl_display_get_fd"));
        int fd = getFd ? getFd(info.info.wl.display) : -1;
        // Gives back only the reference taken above; SDL's own keeps the library loaded.
        dlclose(library);
        return fd;
    }
#endif
    default:
        return -1;
    }
}

unsigned long x11WindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return static_cast<unsigned long>(info.info.x11.window);
#endif
    return 0;
}

}  // namespace kit::host
