#pragma once
// The descriptor of the window system's connection behind an SDL window (the X11
// display's socket, or Wayland's), which the main run loop watches so that it sleeps
// until the window system has something. Kept apart from the window host: the system
// headers it needs define macros (None, Status, Bool) that clash with the kit's names.

struct SDL_Window;

namespace kit::host {

// -1 when the video driver's connection is not known (the host then looks every few
// milliseconds, as SDL itself would).
int windowSystemDescriptor(SDL_Window* window);

// The X11 window behind an SDL window (for reading back what the X server shows); 0 on
// other window systems.
unsigned long x11WindowOf(SDL_Window* window);

}  // namespace kit::host
