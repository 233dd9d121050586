#pragma once
// The audio route: which output the sound goes to (headphones or the speaker). Where a
// sound server answers (PulseAudio, or PipeWire through its PulseAudio service) the
// route is the active port of the default output; elsewhere it comes from the user
// setting "audioOutputPort". A change of route is posted as
// AVAudioSessionRouteChangeNotification on the main queue, with the reason
// (AVAudioSessionRouteChangeReasonKey: 1 a new device, 2 the old device went away, 0
// otherwise) and the previous route's first port type under
// "AVAudioSessionRouteChangePreviousRouteKey".

#include <memory>
#include <string>
#include <vector>

namespace kit {
struct ContextAccess;
}

namespace kit::media {

// Port types.
inline constexpr char AVAudioSessionPortHeadphones[] = "Headphones";
inline constexpr char AVAudioSessionPortBuiltInSpeaker[] = "Speaker";
inline constexpr char AVAudioSessionPortBuiltInReceiver[] = "Receiver";
inline constexpr char AVAudioSessionPortHDMI[] = "HDMIOutput";
inline constexpr char AVAudioSessionPortBluetoothA2DP[] = "BluetoothA2DPOutput";
inline constexpr char AVAudioSessionPortUSBAudio[] = "USBAudio";
inline constexpr char AVAudioSessionPortLineOut[] = "LineOut";

inline constexpr char AVAudioSessionRouteChangePreviousRouteKey[] = "AVAudioSessionRouteChangePreviousRouteKey";

enum AudioRouteChangeReason {
    AudioRouteChangeReasonUnknown = 0,
    AudioRouteChangeReasonNewDeviceAvailable = 1,
    AudioRouteChangeReasonOldDeviceUnavailable = 2,
};

struct AudioPortDescription {
    std::string portType;  // one of the port types above
    std::string portName;  // the sound server's description, or the port type
    friend bool operator==(const AudioPortDescription&, const AudioPortDescription&) = default;
};

struct AudioRouteDescription {
    std::vector<AudioPortDescription> outputs;
    friend bool operator==(const AudioRouteDescription&, const AudioRouteDescription&) = default;
    // The first output's port type ("" without one).
    std::string firstPortType() const { return outputs.empty() ? std::string() : outputs.front().portType; }
    bool hasPort(const std::string& portType) const;
};

class AudioRoute {
public:
    // The setting read without a sound server: a port type ("Headphones" or "Speaker";
    // the speaker when unset).
    static constexpr char kSettingKey[] = "audioOutputPort";

    enum class Origin { SoundServer, Setting };

    // The application context's route (kit::AppContext); the sound server's thread
    // ends with it.
    static AudioRoute& shared();

    // The route now. The first call connects to the sound server (without starting one)
    // and follows its changes from then on.
    AudioRouteDescription currentRoute();
    Origin origin();

    // Changes the setting; when the route comes from the setting and changes, the
    // change is posted.
    void setFallbackPortType(const std::string& portType);

    // Tests: never ask a sound server (the route comes from the setting), and forget the
    // route seen so far.
    void setSoundServerEnabled(bool enabled);

    // The port type a sound server's port maps to (its type, else words in its name).
    static std::string portTypeFor(int pulsePortType, const std::string& portName);

    struct Impl;

private:
    friend struct kit::ContextAccess;
    AudioRoute();
    std::shared_ptr<Impl> impl_;
};

}  // namespace kit::media
