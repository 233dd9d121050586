#pragma once
// The sources that call SDL2 include it through this header, after their other includes.
// SDL2 is not linked into the programs: the library is opened when first needed
// (SdlLibrary.h), and each function called is looked up then into one table. Below SDL's
// headers, every such function name stands for its entry in the table, so that calls read
// as plain SDL calls. A call may only run once loadSdlLibrary() has succeeded: the window
// host loads it when it opens its window, the sound when it starts SDL's audio.
//
// A function used anywhere is listed twice here: in QV_SDL_FUNCTIONS and as a #define. One
// missing from the list does not compile; one missing as a #define shows as an undefined
// symbol when a program links, since none links SDL2. SDL's macros that stand for a
// function (SDL_BlitScaled for SDL_UpperBlitScaled) reach the table through the function.

#include <SDL.h>

// SDL_syswm.h brings the window systems' own headers, whose macros clash with ordinary
// names; the one source that needs it includes it before this header.
struct SDL_SysWMinfo;

#define QV_SDL_FUNCTIONS(X) \
    X(SDL_CloseAudioDevice) \
    X(SDL_ConvertPixels) \
    X(SDL_CreateRenderer) \
    X(SDL_CreateRGBSurfaceWithFormatFrom) \
    X(SDL_CreateTexture) \
    X(SDL_CreateWindow) \
    X(SDL_DestroyRenderer) \
    X(SDL_DestroyTexture) \
    X(SDL_DestroyWindow) \
    X(SDL_DisableScreenSaver) \
    X(SDL_EnableScreenSaver) \
    X(SDL_free) \
    X(SDL_FreeSurface) \
    X(SDL_GetClipboardText) \
    X(SDL_GetCurrentAudioDriver) \
    X(SDL_GetDisplayUsableBounds) \
    X(SDL_GetError) \
    X(SDL_GetModState) \
    X(SDL_GetNumAudioDevices) \
    X(SDL_GetRGB) \
    X(SDL_GetWindowFromID) \
    X(SDL_GetWindowID) \
    X(SDL_GetWindowSize) \
    X(SDL_GetWindowSizeInPixels) \
    X(SDL_GetWindowSurface) \
    X(SDL_HasEvents) \
    X(SDL_InitSubSystem) \
    X(SDL_LockSurface) \
    X(SDL_OpenAudioDevice) \
    X(SDL_PauseAudioDevice) \
    X(SDL_PollEvent) \
    X(SDL_PumpEvents) \
    X(SDL_PushEvent) \
    X(SDL_QuitSubSystem) \
    X(SDL_RaiseWindow) \
    X(SDL_RenderClear) \
    X(SDL_RenderCopy) \
    X(SDL_RenderPresent) \
    X(SDL_RestoreWindow) \
    X(SDL_SetClipboardText) \
    X(SDL_SetHint) \
    X(SDL_SetTextInputRect) \
    X(SDL_SetWindowTitle) \
    X(SDL_StartTextInput) \
    X(SDL_StopTextInput) \
    X(SDL_UnlockSurface) \
    X(SDL_UpdateTexture) \
    X(SDL_UpdateWindowSurface) \
    X(SDL_UpdateWindowSurfaceRects) \
    X(SDL_UpperBlitScaled) \
    X(SDL_WasInit)

namespace kit::detail {

struct SdlTable {
#define QV_SDL_ENTRY(function) decltype(&::function) function##_ = nullptr;
    QV_SDL_FUNCTIONS(QV_SDL_ENTRY)
#undef QV_SDL_ENTRY
    SDL_bool (*SDL_GetWindowWMInfo_)(SDL_Window*, SDL_SysWMinfo*) = nullptr;
};

// Filled by the loader before loadSdlLibrary reports success.
extern SdlTable sdl;

}  // namespace kit::detail

#define SDL_CloseAudioDevice (::kit::detail::sdl.SDL_CloseAudioDevice_)
#define SDL_ConvertPixels (::kit::detail::sdl.SDL_ConvertPixels_)
#define SDL_CreateRenderer (::kit::detail::sdl.SDL_CreateRenderer_)
#define SDL_CreateRGBSurfaceWithFormatFrom (::kit::detail::sdl.SDL_CreateRGBSurfaceWithFormatFrom_)
#define SDL_CreateTexture (::kit::detail::sdl.SDL_CreateTexture_)
#define SDL_CreateWindow (::kit::detail::sdl.SDL_CreateWindow_)
#define SDL_DestroyRenderer (::kit::detail::sdl.SDL_DestroyRenderer_)
#define SDL_DestroyTexture (::kit::detail::sdl.SDL_DestroyTexture_)
#define SDL_DestroyWindow (::kit::detail::sdl.SDL_DestroyWindow_)
#define SDL_DisableScreenSaver (::kit::detail::sdl.SDL_DisableScreenSaver_)
#define SDL_EnableScreenSaver (::kit::detail::sdl.SDL_EnableScreenSaver_)
#define SDL_free (::kit::detail::sdl.SDL_free_)
#define SDL_FreeSurface (::kit::detail::sdl.SDL_FreeSurface_)
#define SDL_GetClipboardText (::kit::detail::sdl.SDL_GetClipboardText_)
#define SDL_GetCurrentAudioDriver (::kit::detail::sdl.SDL_GetCurrentAudioDriver_)
#define SDL_GetDisplayUsableBounds (::kit::detail::sdl.SDL_GetDisplayUsableBounds_)
#define SDL_GetError (::kit::detail::sdl.SDL_GetError_)
#define SDL_GetModState (::kit::detail::sdl.SDL_GetModState_)
#define SDL_GetNumAudioDevices (::kit::detail::sdl.SDL_GetNumAudioDevices_)
#define SDL_GetRGB (::kit::detail::sdl.SDL_GetRGB_)
#define SDL_GetWindowFromID (::kit::detail::sdl.SDL_GetWindowFromID_)
#define SDL_GetWindowID (::kit::detail::sdl.SDL_GetWindowID_)
#define SDL_GetWindowSize (::kit::detail::sdl.SDL_GetWindowSize_)
#define SDL_GetWindowSizeInPixels (::kit::detail::sdl.SDL_GetWindowSizeInPixels_)
#define SDL_GetWindowSurface (::kit::detail::sdl.SDL_GetWindowSurface_)
#define SDL_HasEvents (::kit::detail::sdl.SDL_HasEvents_)
#define SDL_InitSubSystem (::kit::detail::sdl.SDL_InitSubSystem_)
#define SDL_LockSurface (::kit::detail::sdl.SDL_LockSurface_)
#define SDL_OpenAudioDevice (::kit::detail::sdl.SDL_OpenAudioDevice_)
#define SDL_PauseAudioDevice (::kit::detail::sdl.SDL_PauseAudioDevice_)
#define SDL_PollEvent (::kit::detail::sdl.SDL_PollEvent_)
#define SDL_PumpEvents (::kit::detail::sdl.SDL_PumpEvents_)
#define SDL_PushEvent (::kit::detail::sdl.SDL_PushEvent_)
#define SDL_QuitSubSystem (::kit::detail::sdl.SDL_QuitSubSystem_)
#define SDL_RaiseWindow (::kit::detail::sdl.SDL_RaiseWindow_)
#define SDL_RenderClear (::kit::detail::sdl.SDL_RenderClear_)
#define SDL_RenderCopy (::kit::detail::sdl.SDL_RenderCopy_)
#define SDL_RenderPresent (::kit::detail::sdl.SDL_RenderPresent_)
#define SDL_RestoreWindow (::kit::detail::sdl.SDL_RestoreWindow_)
#define SDL_SetClipboardText (::kit::detail::sdl.SDL_SetClipboardText_)
#define SDL_SetHint (::kit::detail::sdl.SDL_SetHint_)
#define SDL_SetTextInputRect (::kit::detail::sdl.SDL_SetTextInputRect_)
#define SDL_SetWindowTitle (::kit::detail::sdl.SDL_SetWindowTitle_)
#define SDL_StartTextInput (::kit::detail::sdl.SDL_StartTextInput_)
#define SDL_StopTextInput (::kit::detail::sdl.SDL_StopTextInput_)
#define SDL_UnlockSurface (::kit::detail::sdl.SDL_UnlockSurface_)
#define SDL_UpdateTexture (::kit::detail::sdl.SDL_UpdateTexture_)
#define SDL_UpdateWindowSurface (::kit::detail::sdl.SDL_UpdateWindowSurface_)
#define SDL_UpdateWindowSurfaceRects (::kit::detail::sdl.SDL_UpdateWindowSurfaceRects_)
#define SDL_UpperBlitScaled (::kit::detail::sdl.SDL_UpperBlitScaled_)
#define SDL_WasInit (::kit::detail::sdl.SDL_WasInit_)
#define SDL_GetWindowWMInfo (::kit::detail::sdl.SDL_GetWindowWMInfo_)
