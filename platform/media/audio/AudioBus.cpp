/*
 * Carries decoded sound from a producer thread to the output through a ring of fixed-size blocks,
 * and sums the playing sources into the buffer a sink asks for. AudioSource::write fills a block
 * and publishes it by advancing writeIndex_; mixInto plays it and returns the slot by advancing
 * readIndex_, so neither side locks to touch samples. AudioBus::mix is pulled by the SDL callback
 * or by NullAudioSink::catchUp, which turns elapsed clock time into frames. Locks nest in one
 * direction, the silent sink's mutex, the bus's mutex_, a source's listenerMutex_, so code holding
 * mutex_ must not call catchUp.
 */
#include "platform/media/audio/AudioBus.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iostream>
#include <utility>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/media/audio/AudioSink.h"
#include "platform/media/audio/SdlAudio.h"

#include "platform/foundation/detail/SdlCalls.h"

namespace kit::media {

// ---- AudioSource ---------------------------------------------------------------------

struct AudioSource::Block {
    uint32_t generation = 0;
    double pts = 0;
    int frames = 0;
    std::vector<float> samples;
};

AudioSource::AudioSource(double capacitySeconds) {
    // Rounded up to whole blocks: the default 0.5 s is 22050 frames, or 21.5 blocks, which gives
    // 22. Very short requests still get four.
    capacity_ = std::max<size_t>(
        4, static_cast<size_t>(std::ceil(capacitySeconds * kAudioSampleRate / kBlockFrames)));
    blocks_.resize(capacity_);
    for (auto& b : blocks_) b.samples.resize(static_cast<size_t>(kBlockFrames) * kAudioChannels);
}

AudioSource::~AudioSource() = default;

int AudioSource::write(const float* samples, int frames, double pts, uint32_t generation) {
    int taken = 0;
    while (taken < frames) {
        // Only the producer moves writeIndex_, so a relaxed load is enough. The acquire on
        // readIndex_ pairs with the consumer's release: a slot that counts as free has been fully
        // read before it is overwritten.
        uint64_t w = writeIndex_.load(std::memory_order_relaxed);
        uint64_t r = readIndex_.load(std::memory_order_acquire);
        if (w - r >= capacity_) break;
        Block& b = blocks_[w % capacity_];
        // The first frame of a block sets its stamp; later calls append to the open block without
        // using their pts. If a call with pts 2.0 opens a block after 441 of its frames went into
        // the previous one, the new block is stamped 2.01.
        if (fill_ == 0) {
            b.generation = generation;
            b.pts = pts + static_cast<double>(taken) / kAudioSampleRate;
        } else if (b.generation != generation) {
            fill_ = 0;  // a block of an older generation is never finished
            continue;
        }
        int n = std::min(frames - taken, kBlockFrames - fill_);
        std::memcpy(&b.samples[static_cast<size_t>(fill_) * kAudioChannels],
                    samples + static_cast<size_t>(taken) * kAudioChannels,
                    sizeof(float) * static_cast<size_t>(n) * kAudioChannels);
        fill_ += n;
        taken += n;
        if (fill_ == kBlockFrames) {
            b.frames = fill_;
            fill_ = 0;
            writeIndex_.store(w + 1, std::memory_order_release);
        }
    }
    return taken;
}

// write() publishes full blocks only, so the tail of a stream would stay unheard without this. No
// check for room is needed: fill_ is above zero only after write() found the slot free, and the
// consumer can only free more.
void AudioSource::flushPartial() {
    if (fill_ == 0) return;
    uint64_t w = writeIndex_.load(std::memory_order_relaxed);
    blocks_[w % capacity_].frames = fill_;
    fill_ = 0;
    writeIndex_.store(w + 1, std::memory_order_release);
}

void AudioSource::dropPartial() { fill_ = 0; }

// Counts the open slot as free, then takes off what it already holds: with 22 slots, 20 of them
// published and 100 frames in the open block, the result is 2 * 1024 - 100 = 1948. It reads the
// plain int fill_, so it belongs on the producer's thread.
int AudioSource::writableFrames() const {
    uint64_t w = writeIndex_.load(std::memory_order_relaxed);
    uint64_t r = readIndex_.load(std::memory_order_acquire);
    if (w - r >= capacity_) return 0;
    return static_cast<int>((capacity_ - (w - r)) * kBlockFrames) - fill_;
}

// The listener runs with listenerMutex_ held, so it must not call this method itself. In return,
// the former listener is no longer running once this returns.
void AudioSource::setSpaceListener(std::function<void()> listener) {
    std::lock_guard lock(listenerMutex_);
    spaceListener_ = std::move(listener);
    hasListener_.store(static_cast<bool>(spaceListener_));
}

// Adds to what is in `out`, so the caller zeroes it first. The wanted generation is read once: a
// seek made during the call takes effect with the next one.
int AudioSource::mixInto(float* out, int frames, float volume) {
    int done = 0;
    uint32_t want = wanted_.load(std::memory_order_acquire);
    bool freed = false;
    while (done < frames) {
        uint64_t r = readIndex_.load(std::memory_order_relaxed);
        uint64_t w = writeIndex_.load(std::memory_order_acquire);
        if (r == w) break;
        Block& b = blocks_[r % capacity_];
        if (b.generation != want) {
            // The dropped block may have been partly played; a leftover offset_ would skip the
            // start of the next block.
            offset_ = 0;
            readIndex_.store(r + 1, std::memory_order_release);
            freed = true;
            continue;
        }
        int n = std::min(frames - done, b.frames - offset_);
        const float* src = &b.samples[static_cast<size_t>(offset_) * kAudioChannels];
        float* dst = out + static_cast<size_t>(done) * kAudioChannels;
        for (int i = 0; i < n * kAudioChannels; ++i) dst[i] += volume * src[i];
        offset_ += n;
        done += n;
        // Publish the position of the next frame.
        // A sequence lock of sequentially consistent atomics: readers retry while the
        // count is odd or changed under them.
        uint32_t seq = positionSeq_.load();
        positionSeq_.store(seq + 1);
        // offset_ has already moved on, so a block stamped 2.0 with 441 frames played publishes
        // 2.01.
        positionSeconds_.store(b.pts + static_cast<double>(offset_) / kAudioSampleRate);
        positionGeneration_.store(b.generation);
        positionSeq_.store(seq + 2);
        if (offset_ >= b.frames) {
            offset_ = 0;
            readIndex_.store(r + 1, std::memory_order_release);
            freed = true;
        }
    }
    played_.fetch_add(static_cast<uint64_t>(done), std::memory_order_relaxed);
    if (freed && hasListener_.load()) {
        std::lock_guard lock(listenerMutex_);
        if (spaceListener_) spaceListener_();
    }
    return done;
}

// Stops at the first block of the wanted generation and leaves offset_ alone there, so a paused
// source resumes in mid-block. It moves the consumer's index, so it must not run beside mixInto.
void AudioSource::discardStale() {
    uint32_t want = wanted_.load(std::memory_order_acquire);
    bool freed = false;
    for (;;) {
        uint64_t r = readIndex_.load(std::memory_order_relaxed);
        uint64_t w = writeIndex_.load(std::memory_order_acquire);
        if (r == w || blocks_[r % capacity_].generation == want) break;
        offset_ = 0;
        readIndex_.store(r + 1, std::memory_order_release);
        freed = true;
    }
    if (freed && hasListener_.load()) {
        std::lock_guard lock(listenerMutex_);
        if (spaceListener_) spaceListener_();
    }
}

void AudioSource::setWantedGeneration(uint32_t generation) { wanted_.store(generation, std::memory_order_release); }

// After a seek this stays false until a frame of the new generation is mixed, so the old place is
// not mistaken for the new one. `seconds` may be null and is untouched on false.
bool AudioSource::position(uint32_t generation, double* seconds) const {
    for (;;) {
        uint32_t s1 = positionSeq_.load();
        if (s1 & 1) continue;  // the consumer is writing it
        double pos = positionSeconds_.load();
        uint32_t gen = positionGeneration_.load();
        if (positionSeq_.load() != s1) continue;
        if (gen != generation) return false;
        if (seconds) *seconds = pos;
        return true;
    }
}

// Sums whole published blocks: the producer's open block is left out, and the front block counts
// in full even when partly played.
int AudioSource::availableFrames() const {
    uint64_t r = readIndex_.load(std::memory_order_acquire);
    uint64_t w = writeIndex_.load(std::memory_order_acquire);
    uint32_t want = wanted_.load(std::memory_order_acquire);
    int frames = 0;
    for (uint64_t i = r; i < w; ++i) {
        const Block& b = blocks_[i % capacity_];
        if (b.generation == want) frames += b.frames;
    }
    return frames;
}

// ---- AudioBus ------------------------------------------------------------------------

AudioBus& AudioBus::shared() { return AppContext::current().get<AudioBus>(); }

void AudioBus::contextWillEnd() {
    // The device closes here (its thread ends with it); nothing opens it again.
    setSink(std::make_shared<NullAudioSink>());
    // Declared before the lock and so destroyed after it: the sources are released once mutex_ is
    // free.
    std::vector<AudioSourcePtr> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(sources_);
}

void AudioBus::addSource(const AudioSourcePtr& source) {
    sink();  // open the output before the first sound
    std::lock_guard lock(mutex_);
    // A source listed twice would be mixed twice in each turn and drain at double speed.
    if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(source);
}

void AudioBus::removeSource(const AudioSourcePtr& source) {
    AudioSourcePtr dropped;  // released outside the lock
    std::lock_guard lock(mutex_);
    auto it = std::find(sources_.begin(), sources_.end(), source);
    if (it != sources_.end()) {
        dropped = std::move(*it);
        sources_.erase(it);
    }
}

// catchUp() must come before the flag changes, so that the time already passed is rendered in the
// old state. On resume the count then restarts, so the resumed source owes nothing for time before
// now.
void AudioBus::setPaused(const AudioSourcePtr& source, bool paused) {
    auto s = sink();
    s->catchUp();
    source->setPaused(paused);
    if (!paused) s->restartCount();
}

// The choice is kept, the silent sink included: after a failed open the device is not tried again
// until setSink(nullptr) clears it.
std::shared_ptr<AudioSink> AudioBus::sink() {
    std::lock_guard lock(sinkMutex_);
    if (!sink_) {
        std::string why;
        std::shared_ptr<AudioSink> device = SdlAudioSink::open(&why);
        if (device) {
            sink_ = device;
        } else {
            // Said once a process: the sound is silent and keeps time on the clock.
            static std::once_flag said;
            std::call_once(said, [&] { kit::log::line("audio: " + why + "; playing silently"); });
            sink_ = std::make_shared<NullAudioSink>();
        }
    }
    return sink_;
}

void AudioBus::setSink(std::shared_ptr<AudioSink> sink) {
    // Outlives the lock, so when this was the last reference the old sink is destroyed, and its
    // device closed, with sinkMutex_ free.
    std::shared_ptr<AudioSink> old;
    std::lock_guard lock(sinkMutex_);
    old = std::move(sink_);
    sink_ = std::move(sink);
}

void AudioBus::catchUp() { sink()->catchUp(); }

double AudioBus::latency() { return sink()->latency(); }

int AudioBus::mix(float* out, int frames, bool mayWait) {
    // Comes before the lock attempt, because a device thread that fails to get the lock must still
    // leave silence in its buffer.
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(frames) * kAudioChannels);
    std::unique_lock lock(mutex_, std::defer_lock);
    if (mayWait)
        lock.lock();
    else if (!lock.try_lock())
        return 0;
    int most = 0;
    for (const auto& s : sources_) {
        if (s->isPaused())
            s->discardStale();
        else
            most = std::max(most, s->mixInto(out, frames, s->volume()));
    }
    return most;
}

// ---- NullAudioSink -------------------------------------------------------------------

NullAudioSink::NullAudioSink() : base_(Clock::monotonic()) {}

uint64_t NullAudioSink::framesRendered() const {
    std::lock_guard lock(mutex_);
    return rendered_;
}

// The total is taken from base_ each time, so rounding does not add up. Half a second after base_
// the total is 22050 frames; if 21000 were already rendered, 1050 are due now.
void NullAudioSink::catchUp() {
    std::lock_guard lock(mutex_);
    double owed = (Clock::monotonic() - base_) * kAudioSampleRate;
    uint64_t total = owed > 0 ? static_cast<uint64_t>(std::llround(owed)) : 0;
    if (total <= sinceBase_) return;
    uint64_t due = total - sinceBase_;
    sinceBase_ = total;
    // Counted before mixing, so leaving the loop early still keeps rendered_ in step with the
    // clock.
    rendered_ += due;
    constexpr int kChunk = 4096;
    scratch_.resize(static_cast<size_t>(kChunk) * kAudioChannels);
    while (due > 0) {
        int n = static_cast<int>(std::min<uint64_t>(due, kChunk));
        int played = AudioBus::shared().mix(scratch_.data(), n, true);
        if (capture_) captured_.insert(captured_.end(), scratch_.begin(), scratch_.begin() + n * kAudioChannels);
        due -= static_cast<uint64_t>(n);
        // No source had anything left: the rest is silence that need not be mixed.
        if (played == 0 && !capture_) break;
    }
}

// Time not yet rendered is forgotten, which is why the bus calls catchUp() first. rendered_ is
// kept and does not go back.
void NullAudioSink::restartCount() {
    std::lock_guard lock(mutex_);
    base_ = Clock::monotonic();
    sinceBase_ = 0;
}

void NullAudioSink::setCapture(bool on) {
    std::lock_guard lock(mutex_);
    capture_ = on;
}

std::vector<float> NullAudioSink::takeCaptured() {
    std::lock_guard lock(mutex_);
    return std::exchange(captured_, {});
}

// ---- SdlAudioSink --------------------------------------------------------------------

struct SdlAudioSink::Counter {
    // The device thread holds a raw pointer to this, so it must live until the device is closed.
    std::atomic<uint64_t> frames{0};
};

std::shared_ptr<SdlAudioSink> SdlAudioSink::open(std::string* why) {
    if (!SdlAudio::start(why)) return nullptr;
    std::shared_ptr<SdlAudioSink> sink(new SdlAudioSink);
    sink->counter_ = std::make_shared<Counter>();
    SDL_AudioSpec want{};
    want.freq = kAudioSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = kAudioChannels;
    want.samples = 1024;
    want.callback = &SdlAudioSink::callback;
    want.userdata = sink->counter_.get();
    SDL_AudioSpec have{};
    // The last argument allows no changes to the format: SDL converts where needed, and the
    // callback gets the requested stereo floats.
    sink->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (sink->device_ == 0) {
        if (why) *why = SDL_GetError();
        SdlAudio::stop();
        return nullptr;
    }
    // One buffer being played and one being filled.
    sink->latency_ = 2.0 * have.samples / have.freq;
    // SDL opens devices paused, so the callback starts only here, with the counter and latency in
    // place. At 1024 samples and 44100 Hz that latency is about 46 ms.
    SDL_PauseAudioDevice(sink->device_, 0);
    return sink;
}

// Closing ends the callbacks before counter_ goes. A failed open leaves device_ at 0, so its own
// stop() is not repeated here.
SdlAudioSink::~SdlAudioSink() {
    if (device_) {
        SDL_CloseAudioDevice(device_);
        SdlAudio::stop();
    }
}

uint64_t SdlAudioSink::framesRendered() const { return counter_->frames.load(); }

// A frame is 8 bytes, so 8192 bytes are 1024 frames. They count as rendered even when the mix gave
// silence.
void SdlAudioSink::callback(void* userdata, uint8_t* stream, int length) {
    int frames = length / static_cast<int>(sizeof(float) * kAudioChannels);
    AudioBus::shared().mix(reinterpret_cast<float*>(stream), frames, false);
    static_cast<Counter*>(userdata)->frames.fetch_add(static_cast<uint64_t>(frames));
}

}  // namespace kit::media
