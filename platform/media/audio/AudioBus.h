#pragma once
// Sound output. Every sound that plays (a player item's audio, the edit screen's song)
// is an AudioSource: a lock-free ring of PCM blocks that one decoder thread fills and
// the output drains. The AudioBus mixes the sources at their volumes into one stream of
// 44.1 kHz stereo float samples and hands it to the AudioSink: the sound device (SDL)
// where one opens, else the silent sink that keeps time on kit::Clock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kit {
struct ContextAccess;
}

namespace kit::media {

class AudioSink;

inline constexpr int kAudioSampleRate = 44100;
inline constexpr int kAudioChannels = 2;

class AudioSource {
public:
    static constexpr int kBlockFrames = 1024;

    // Room for `capacitySeconds` of sound.
    explicit AudioSource(double capacitySeconds = 0.5);
    ~AudioSource();
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    // ---- the producer (one decoder thread) ----
    // Appends interleaved stereo frames whose first one plays at `pts` seconds of the
    // item, stamped with the producer's `generation` (one per seek). Returns how many
    // frames it took (fewer when the ring is full).
    int write(const float* samples, int frames, double pts, uint32_t generation);
    // Hands over a half-filled block (the end of the stream).
    void flushPartial();
    // Drops a half-filled block (the producer seeks).
    void dropPartial();
    // Frames that write() would take now.
    int writableFrames() const;
    // Called from the consumer whenever blocks become free (keep it cheap).
    void setSpaceListener(std::function<void()> listener);

    // ---- the consumer (the sink's mixing) ----
    // Adds `volume` × the next frames of the wanted generation to `out` (interleaved
    // stereo) and moves on; returns how many frames it had. Blocks of other
    // generations are dropped on the way.
    int mixInto(float* out, int frames, float volume);
    // Drops the blocks at the front that belong to another generation (the mix does it
    // for paused sources too, so that a seek while paused frees the ring).
    void discardStale();

    // ---- control (main thread) ----
    void setVolume(float volume) { volume_.store(volume); }
    float volume() const { return volume_.load(); }
    // A paused source is skipped by the mix and keeps its position.
    void setPaused(bool paused) { paused_.store(paused); }
    bool isPaused() const { return paused_.load(); }
    // From now on only blocks of `generation` play.
    void setWantedGeneration(uint32_t generation);
    uint32_t wantedGeneration() const { return wanted_.load(); }

    // The item time of the next frame to play, when the last frame played belonged to
    // `generation`.
    bool position(uint32_t generation, double* seconds) const;
    // Frames played so far (all generations).
    uint64_t framesPlayed() const { return played_.load(); }
    // Frames of the wanted generation ready to play (an estimate while they change).
    int availableFrames() const;

private:
    struct Block;
    std::vector<Block> blocks_;
    size_t capacity_;
    std::atomic<uint64_t> writeIndex_{0};  // blocks handed over (producer)
    std::atomic<uint64_t> readIndex_{0};   // blocks finished (consumer)
    int fill_ = 0;                         // producer: frames in the open block
    int offset_ = 0;                       // consumer: frames played of the current block
    std::atomic<uint32_t> wanted_{0};
    std::atomic<float> volume_{1.0f};
    std::atomic<bool> paused_{true};
    std::atomic<uint64_t> played_{0};
    // The position, written by the consumer under a sequence counter.
    mutable std::atomic<uint32_t> positionSeq_{0};
    std::atomic<double> positionSeconds_{0};
    std::atomic<uint32_t> positionGeneration_{UINT32_MAX};
    std::mutex listenerMutex_;
    std::function<void()> spaceListener_;
    std::atomic<bool> hasListener_{false};
};

using AudioSourcePtr = std::shared_ptr<AudioSource>;

class AudioBus {
public:
    // The application context's bus (kit::AppContext).
    static AudioBus& shared();

    void addSource(const AudioSourcePtr& source);
    void removeSource(const AudioSourcePtr& source);
    // Pauses or resumes a source; the silent sink first renders the time that passed,
    // so that the change lands exactly now.
    void setPaused(const AudioSourcePtr& source, bool paused);

    // The sink in use: the one set, else the sound device when it opens, else the
    // silent sink. Opened on first use.
    std::shared_ptr<AudioSink> sink();
    // Uses `sink` from now on (tests: the silent sink). Null: choose again on next use.
    void setSink(std::shared_ptr<AudioSink> sink);
    // Renders what the silent sink owes up to now (nothing for a device).
    void catchUp();
    // Seconds between mixing a frame and hearing it.
    double latency();

    // Mixes `frames` frames of every playing source into `out` (zeroed first) and
    // returns the most frames any source had. A device thread passes `mayWait` false:
    // when the main thread is changing the sources it gets silence for this turn
    // instead of waiting.
    int mix(float* out, int frames, bool mayWait);

    // The end of the application context: the sound device closes, the sources go.
    void contextWillEnd();

private:
    friend struct kit::ContextAccess;
    AudioBus() = default;
    std::mutex mutex_;  // the sources
    std::vector<AudioSourcePtr> sources_;
    std::mutex sinkMutex_;
    std::shared_ptr<AudioSink> sink_;
};

}  // namespace kit::media
