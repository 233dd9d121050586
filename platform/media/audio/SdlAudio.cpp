/*
 * Brings up SDL's audio subsystem on a driver picked beforehand and takes it down again. A start
 * opens the SDL library, and while audio is not running yet it settles the driver from the
 * environment variable, a short handshake with the sound server and a look through /dev/snd. One
 * mutex covers that choice and the initialisation, so two starting threads cannot probe at the
 * same time.
 */
#include "platform/media/audio/SdlAudio.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/foundation/SdlLibrary.h"
#include "platform/media/audio/PulseLibrary.h"

#include "platform/foundation/detail/SdlCalls.h"
#include "platform/media/detail/PulseCalls.h"

namespace kit::media {

namespace {

std::mutex& startMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

std::string SdlAudio::chooseDriver(const std::string& userChoice, bool soundServer, bool soundCard) {
    if (!userChoice.empty()) return userChoice;
    if (soundServer) return "pulseaudio";
    if (soundCard) return "alsa";
    return "";
}

bool SdlAudio::start(std::string* why) {
    std::lock_guard lock(startMutex());
    // SDL2 is opened with the first sound or microphone: a start that plays nothing
    // never loads it.
    if (std::string missing = loadSdlLibrary(); !missing.empty()) {
        if (why) *why = missing;
        return false;
    }
    // Once audio runs, its driver is settled: a further start skips the choice and only raises
    // SDL's count below.
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
        const char* env = std::getenv("SDL_AUDIODRIVER");
        const std::string user = env ? env : "";
        const bool chosen = !user.empty();
        // With the user's variable set, `&&` skips both probes, and so the wait of up to a second.
        // Without it both run, even when the server answers.
        const std::string driver = chooseDriver(user, !chosen && soundServerAnswers(), !chosen && hasSoundCard());
        if (driver.empty()) {
            if (why) *why = "no sound server and no sound card";
            return false;
        }
        // SDL reads the user's variable itself; otherwise the hint names the driver.
        if (!chosen) SDL_SetHint(SDL_HINT_AUDIODRIVER, driver.c_str());
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (why) *why = SDL_GetError();
        return false;
    }
    return true;
}

void SdlAudio::stop() {
    std::lock_guard lock(startMutex());
    // Without the library no start can have succeeded, so there is nothing to undo.
    if (isSdlLibraryLoaded()) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::string SdlAudio::currentDriver() {
    if (!isSdlLibraryLoaded()) return "";
    const char* d = SDL_GetCurrentAudioDriver();
    // SDL gives null while no driver is initialised, and a std::string must not be built from
    // null.
    return d ? d : "";
}

bool SdlAudio::soundServerAnswers() {
    if (!loadPulseLibrary().empty()) return false;  // no client library: no server to ask
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return false;
    bool ready = false;
    if (pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Quvela")) {
        // Connecting only begins the handshake; the loop below drives it, as nothing else runs
        // this mainloop.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            // A server on this machine answers at once or not at all; a second bounds it.
            const pa_usec_t deadline = pa_rtclock_now() + PA_USEC_PER_SEC;
            for (;;) {
                pa_context_state_t state = pa_context_get_state(context);
                if (state == PA_CONTEXT_READY) {
                    ready = true;
                    break;
                }
                // A failed or ended connection leaves here at once instead of using up the second.
                if (!PA_CONTEXT_IS_GOOD(state)) break;
                pa_usec_t now = pa_rtclock_now();
                if (now >= deadline) break;
                // The timeout is in microseconds and at most 1,000,000, so it fits an int; after
                // 300 ms it is 700,000.
                if (pa_mainloop_prepare(loop, static_cast<int>(deadline - now)) < 0 || pa_mainloop_poll(loop) < 0 ||
                    pa_mainloop_dispatch(loop) < 0)
                    break;
            }
            pa_context_disconnect(context);
        }
        // The context works through the loop's API, so it goes before the loop does.
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return ready;
}

bool SdlAudio::hasSoundCard() {
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/dev/snd", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // "pcmC0D0p" (playback) and "pcmC0D0c" (capture) count, "controlC0" does not. A missing
        // /dev/snd sets `ec`, and the answer is false.
        if (name.rfind("pcmC", 0) == 0 && (name.back() == 'p' || name.back() == 'c')) return true;
    }
    return false;
}

}  // namespace kit::media
