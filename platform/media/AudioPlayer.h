#pragma once
// A player of one local sound file (the edit screen's song) with its own volume, loops
// and a delegate told of the end. Built on Player; the sound goes to the bus with the
// other sources.

#include <memory>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/media/MediaError.h"
#include "platform/media/Player.h"

namespace kit::media {

class AudioPlayer;

class AudioPlayerDelegate {
public:
    virtual ~AudioPlayerDelegate() = default;
    // Playback reached the end of the last loop (on the main thread).
    virtual void audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) {}
    virtual void audioPlayerDecodeErrorDidOccur(AudioPlayer& player, const MediaError& error) {}
};

class AudioPlayer : public Object {
public:
    // A file (path or file:// address) the application may open that holds sound; null,
    // with the reason in `error`, otherwise. Reads the file's header at once.
    static std::shared_ptr<AudioPlayer> initWithContentsOfURL(const std::string& address, MediaError* error = nullptr);
    ~AudioPlayer() override;
    std::string className() const override { return "AudioPlayer"; }

    const std::string& url() const { return url_; }

    // Opens the file for playing (play() does it too); false when it cannot play.
    bool prepareToPlay();
    bool play();
    void pause();
    // Stops playing and lets go of the output; the position stays.
    void stop();
    bool isPlaying() const { return playing_; }

    // Seconds from the start of the sound.
    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const;

    float volume() const { return volume_; }
    void setVolume(float volume);
    // Further times to play after the first (a negative number: for ever).
    int numberOfLoops = 0;

    std::weak_ptr<AudioPlayerDelegate> delegate;

private:
    void onEnd();

    std::string url_;
    AssetPtr asset_;
    PlayerPtr player_;
    std::shared_ptr<void> endToken_;
    float volume_ = 1;
    bool playing_ = false;
    int loopsLeft_ = 0;
    double position_ = 0;  // while no item is open
};

using AudioPlayerPtr = std::shared_ptr<AudioPlayer>;

}  // namespace kit::media
