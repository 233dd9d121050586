#pragma once
// SDL's audio subsystem, started on a driver chosen here instead of by SDL's own probing.
// Left to itself, SDL falls through from PulseAudio to ALSA on a machine with neither a
// sound server nor a sound card, and the ALSA library prints its failures to open the
// "default" device on the terminal. Here the driver is the user's SDL_AUDIODRIVER, else
// PulseAudio where a server answers (PipeWire's PulseAudio service too), else ALSA
// where the kernel has a sound card, else none: the caller then goes without a device.
// The speaker (AudioBus's device sink) and the microphone share it.

#include <string>

namespace kit::media {

class SdlAudio {
public:
    // The driver for these conditions; "" for none.
    static std::string chooseDriver(const std::string& userChoice, bool soundServer, bool soundCard);

    // Starts the audio subsystem (counted, as SDL_InitSubSystem counts); false, with the
    // reason in `why`, when there is no driver to start or it does not start. A started
    // subsystem is stopped once for each successful start.
    static bool start(std::string* why = nullptr);
    static void stop();
    // The driver running now ("" when stopped).
    static std::string currentDriver();

    // Whether a PulseAudio server answers within a second (none is started for it).
    static bool soundServerAnswers();
    // Whether the kernel offers a sound device (/dev/snd/pcmC*D*[pc]).
    static bool hasSoundCard();
};

}  // namespace kit::media
