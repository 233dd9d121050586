#pragma once
// The window host: the application's screen in an SDL2 window.
//
// - The frame is rendered at the screen's scale and shown scaled to the window, whose
//   size fits the display (QUVELA_WINDOW_SCALE sets window pixels per point).
// - The left mouse button is a finger: press, drag and release become touches of the
//   window under the pointer (the topmost visible one that takes the touch).
// - The wheel goes to the view under the pointer that takes it (Window::wheel): a scroll
//   view scrolls, a picker's column turns a row per notch; shift turns it sideways.
// - While a text input is the first responder, typed text (SDL text-input events), the
//   input method's composition (text-editing events: marked text), backspace, delete,
//   return and the editing keys go to it: arrows (Ctrl: by word), Home and End (Ctrl:
//   the whole text), Shift to select, Ctrl+A, C, X, V, Z (Shift: redo) and Y. The input
//   method's candidate list is placed at the caret. The kit's pasteboard is the system
//   clipboard while the window is open.
// - Focus gained and lost make the application active and inactive; minimising sends
//   it to the background and restoring brings it back; closing the window terminates.
// - The title is the bundle's display name, with the icon badge in brackets when it is
//   not 0. While the application disables the idle timer the screen saver is off.
// - A frame is drawn only when something changed (views, status bar, badge, exposure),
//   and then only the damaged region is drawn and uploaded into the window's texture.
// - Between frames the host sleeps in the main run loop's one wait: posted work, its
//   timers, its sockets and the window system's connection wake it; the status bar's
//   clock asks for the next minute. An idle window costs no wake-ups. (As with SDL's own
//   wait, an input method that answers only over its own bus is heard at the next
//   window-system event.)

#include <cstdint>
#include <memory>
#include <string>

#include "platform/render/Renderer.h"
#include "platform/ui/Geometry.h"

namespace kit::host {

class WindowHost {
public:
    WindowHost();
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Opens the window; false (with `error`) when there is no display or SDL fails.
    bool open(std::string* error = nullptr);
    void close();
    bool isOpen() const;

    // One turn: sleeps until an event or due work (at most `maxWait` seconds; negative:
    // no limit), handles the events, runs what the main loop has ready, and draws a
    // frame when something changed. False once the window was closed or quit() was
    // called.
    bool step(double maxWait = 0.01);
    // Steps until the window closes or quit() is called (from any thread). Returns 0.
    int run();
    void quit();
    // The end of a run in the window, before it closes: what the context must settle
    // while the user can still be told (AppContext::runEnding) runs, and the alerts it
    // shows are answered in the window before it goes; a second close (or quit) ends
    // at once. Main thread.
    void settleBeforeClosing();
    // Brings the window back from minimised and puts it on top of the others, with the
    // focus (another start handed its addresses over). Main thread.
    void raise();

    // Window pixels (SDL window coordinates) per point, and the point under a pixel.
    double windowScale() const;
    Point pointForWindowPixel(double x, double y) const;
    uint32_t windowID() const;
    std::string title() const;
    uint64_t framesDrawn() const;
    const render::Frame& lastFrame() const;
    // Puts what changed on screen now (whatever the frame pacing) and writes the frame
    // the window shows as PNG; false without a window or when the file cannot be written.
    bool snapshot(const std::string& path);
    // The window system's own id of the window (an X11 window), 0 when there is none.
    unsigned long nativeWindow() const;
    // The region (frame pixels) the last frame drew and uploaded.
    const Region& lastDamage() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kit::host
