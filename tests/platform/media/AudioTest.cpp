/*
 * Checks the sound path at several levels: players mixed into a captured sink, the ring that
 * carries samples from a decoder to the mix, the route with its change notices, and the choice and
 * opening of an output device. The player cases move a test clock with advance() and then read
 * what the sink rendered, while the ring cases call an AudioSource directly, one of them from two
 * threads. The route and device cases change process-wide state (shared objects, environment
 * variables, a spawned daemon), so their fixtures put it back in TearDown.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Player.h"
#include "platform/media/audio/AudioBus.h"
#include "platform/media/audio/AudioRoute.h"
#include "platform/media/audio/AudioSink.h"
#include "platform/media/audio/SdlAudio.h"
#include "tests/platform/media/MediaTestSupport.h"
#include "tests/support/Await.h"
#include "platform/media/audio/PulseLibrary.h"

#include "platform/media/detail/PulseCalls.h"

namespace kit::media {
namespace {

using test::clipPath;

class AudioTest : public test::MediaTest {
protected:
    // The root mean square of one channel of the captured mix between two times.
    static double rms(const std::vector<float>& mix, double from, double to) {
        // Times become frame numbers: 0.25 s at 44100 Hz is frame 11025. `to` must be greater than
        // `from`, because the sum is divided by b - a, and the mix must reach as far as frame b.
        size_t a = static_cast<size_t>(from * kAudioSampleRate), b = static_cast<size_t>(to * kAudioSampleRate);
        double sum = 0;
        // The samples are interleaved stereo, so frame i has its left sample at 2i. Only that
        // channel is measured.
        for (size_t i = a; i < b; ++i) sum += double(mix[i * 2]) * mix[i * 2];
        return std::sqrt(sum / double(b - a));
    }

    // Plays the clip and the song together for 1.5 s at the given volumes; the mix.
    std::vector<float> playTogether(float clipVolume, float songVolume) {
        auto clip = Player::playerWithURL(clipPath("clip.mp4"));
        auto song = Player::playerWithURL(clipPath("song.m4a"));
        tick();
        clip->setVolume(clipVolume);
        song->setVolume(songVolume);
        // Taking the captured samples here throws away what an earlier call left behind, so that
        // the mix returned holds these 1.5 s only.
        sink_->takeCaptured();
        sink_->setCapture(true);
        clip->play();
        song->play();
        advance(1.5);
        sink_->setCapture(false);
        return sink_->takeCaptured();
    }
};

TEST_F(AudioTest, TwoSourcesMixAtTheirVolumes) {
    // Both players run in all three mixes. A volume of 0 takes one of them out of the sum without
    // changing anything else about the run.
    std::vector<float> clipAlone = playTogether(1.0f, 0.0f);
    std::vector<float> songAlone = playTogether(0.0f, 1.0f);
    std::vector<float> mixed = playTogether(1.0f, 0.2f);
    // 1.5 s is 66150 frames, or 132300 floats with two channels.
    ASSERT_EQ(mixed.size(), size_t(1.5 * kAudioSampleRate) * 2);
    // One second: whole periods of both tones, so that they do not correlate.
    double a = rms(clipAlone, 0.25, 1.25), b = rms(songAlone, 0.25, 1.25), m = rms(mixed, 0.25, 1.25);
    // ffmpeg's sine source has an amplitude of 1/8, spread from mono to each of the two
    // channels at -3 dB: an RMS of 1/8 × 1/√2 × 1/√2.
    EXPECT_NEAR(a, 0.0625, 0.003);
    EXPECT_NEAR(b, 0.0625, 0.003);
    // Tones that do not correlate add by power, so the song's volume of 0.2 counts as 0.2² = 0.04.
    // With a and b at 0.0625 the mix comes to 0.0625 × √1.04, about 0.0637.
    EXPECT_NEAR(m, std::sqrt(a * a + 0.04 * b * b), 0.0005);
    // The expected rise is about 2 percent, so a floor of 1 percent still fails if the song is
    // missing from the mix.
    EXPECT_GT(m, a * 1.01);  // the song is heard
}

TEST_F(AudioTest, TheSilentSinkOwesExactlyTheClocksFrames) {
    uint64_t before = sink_->framesRendered();
    advance(2.0);
    // The count is compared only after the sink has rendered what the clock's advance owes it.
    sink_->catchUp();
    // 2.0 s at 44100 Hz is 88200 frames. The comparison is exact: rounding up to whole blocks
    // would fail it.
    EXPECT_EQ(sink_->framesRendered() - before, 88200u);
    EXPECT_EQ(sink_->latency(), 0);
}

TEST_F(AudioTest, TheRingKeepsGenerationsApartAndReportsItsPosition) {
    AudioSource source(0.1);
    std::vector<float> ramp(3000 * 2);
    // Both channels of frame i hold the value i, so a sample read back tells which frame it came
    // from.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i / 2);
    source.setWantedGeneration(1);
    // The last two arguments are the media time of the chunk's first frame and the generation it
    // belongs to. The result is the number of frames taken, which can be fewer than offered when
    // the ring is full.
    EXPECT_EQ(source.write(ramp.data(), 3000, 2.0, 1), 3000);
    // Of the 3000 frames written, 952 sit in a block that is not full yet and cannot be read until
    // flushPartial() closes it.
    EXPECT_EQ(source.availableFrames(), 2048);  // the last block is still open
    source.flushPartial();
    EXPECT_EQ(source.availableFrames(), 3000);

    // The buffer starts at zero, so afterwards it holds this source's share alone: frame 99
    // becomes 99 × 0.5 = 49.5.
    std::vector<float> out(100 * 2, 0.0f);
    EXPECT_EQ(source.mixInto(out.data(), 100, 0.5f), 100);
    EXPECT_EQ(out[2 * 99], 0.5f * 99);
    double pos = 0;
    ASSERT_TRUE(source.position(1, &pos));
    // The position is the chunk's start time plus the frames mixed since: 2.0 + 100 / 44100, about
    // 2.00227 s.
    EXPECT_DOUBLE_EQ(pos, 2.0 + 100.0 / kAudioSampleRate);
    // A generation that has not played yet has no position, and the call says so by returning
    // false.
    EXPECT_FALSE(source.position(2, &pos));

    // After a seek only the new generation plays; the old blocks are dropped unplayed.
    source.setWantedGeneration(2);
    // 2900 frames of generation 1 are still in the ring. This call plays none of them and empties
    // the ring on the way.
    EXPECT_EQ(source.mixInto(out.data(), 100, 1.0f), 0);
    EXPECT_EQ(source.availableFrames(), 0);
    // These 1024 frames can be played without flushPartial(), unlike the tail of the first write.
    EXPECT_EQ(source.write(ramp.data(), 1024, 0.5, 2), 1024);
    EXPECT_EQ(source.mixInto(out.data(), 100, 1.0f), 100);
    ASSERT_TRUE(source.position(2, &pos));
    EXPECT_DOUBLE_EQ(pos, 0.5 + 100.0 / kAudioSampleRate);
    // The counter runs on across generations: 100 frames from each. The 2900 dropped frames are
    // not in it.
    EXPECT_EQ(source.framesPlayed(), 200u);
}

TEST_F(AudioTest, AProducerThreadAndTheMixAgreeOnEverySample) {
    // A decoder thread fills the ring while the mix drains it: every frame arrives once,
    // in order (the thread sanitizer watches the hand-over).
    auto source = std::make_shared<AudioSource>(0.05);
    // The wanted generation must be the one the producer writes (7), or the mix would drop the
    // frames instead of playing them.
    source->setWantedGeneration(7);
    constexpr int kFrames = 200000;
    std::atomic<bool> space{false};
    // The flag is atomic because the producer and the mix run on different threads. The producer
    // does not wait for it; it retries after a yield, and the flag only proves that the listener
    // was called.
    source->setSpaceListener([&] { space = true; });
    std::thread producer([&] {
        // Chunks of 333 frames against reads of 512 do not line up, so the hand-over is tried at
        // many different offsets.
        std::vector<float> chunk(333 * 2);
        int sent = 0;
        while (sent < kFrames) {
            int n = std::min(333, kFrames - sent);
            // A float holds whole numbers exactly up to 2^24, so values below 200000 can be
            // compared with == later.
            for (int i = 0; i < n; ++i) chunk[2 * i] = chunk[2 * i + 1] = float(sent + i);
            int offset = 0;
            while (offset < n) {
                // A full ring takes only part of a chunk. The rest is offered again from `offset`,
                // with the time of its own first frame, so that neither samples nor timestamps
                // skip.
                offset += source->write(chunk.data() + 2 * offset, n - offset, (sent + offset) / 44100.0, 7);
                if (offset < n) std::this_thread::yield();
            }
            sent += n;
        }
        // Without this a last block that is not full would stay unreadable, and the receiving loop
        // would never reach kFrames.
        source->flushPartial();
    });
    std::vector<float> out(512 * 2);
    int received = 0;
    bool ordered = true;
    while (received < kFrames) {
        // Clearing the buffer each round keeps the previous round's samples out of the comparison.
        std::fill(out.begin(), out.end(), 0.0f);
        int n = source->mixInto(out.data(), 512, 1.0f);
        for (int i = 0; i < n; ++i) ordered = ordered && out[2 * i] == float(received + i);
        received += n;
        if (n == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(source->framesPlayed(), uint64_t(kFrames));
    EXPECT_TRUE(space.load());
}

class RouteTest : public test::MediaTest {
protected:
    // With the sound server switched off the route comes from the stored setting, so the result
    // does not depend on the machine's own sound setup.
    void SetUp() override {
        MediaTest::SetUp();
        AudioRoute::shared().setSoundServerEnabled(false);
    }
    // AudioRoute is shared by the whole process, so the switch is put back for the tests that
    // follow.
    void TearDown() override {
        AudioRoute::shared().setSoundServerEnabled(true);
        MediaTest::TearDown();
    }
};

TEST_F(RouteTest, WithoutASoundServerTheSettingGivesTheRouteAndItsChanges) {
    AudioRoute& route = AudioRoute::shared();
    EXPECT_EQ(route.origin(), AudioRoute::Origin::Setting);
    EXPECT_EQ(route.currentRoute().firstPortType(), AVAudioSessionPortBuiltInSpeaker);
    std::vector<nlohmann::json> changes;
    auto token = NotificationCenter::defaultCenter().addObserverForName(
        AVAudioSessionRouteChangeNotification, nullptr, [&](const Notification& n) { changes.push_back(n.userInfo()); });

    route.setFallbackPortType(AVAudioSessionPortHeadphones);
    drain();
    EXPECT_EQ(route.currentRoute().firstPortType(), AVAudioSessionPortHeadphones);
    EXPECT_EQ(UserDefaults::standard().stringForKey(AudioRoute::kSettingKey), "Headphones");
    route.setFallbackPortType(AVAudioSessionPortHeadphones);  // no change, no notice
    route.setFallbackPortType(AVAudioSessionPortBuiltInSpeaker);
    drain();
    // Three calls give two notices, since the repeated Headphones call changes nothing. Each
    // notice names the route that was left, so the first says Speaker and the second Headphones.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0][AVAudioSessionRouteChangeReasonKey], AudioRouteChangeReasonNewDeviceAvailable);
    EXPECT_EQ(changes[0][AVAudioSessionRouteChangePreviousRouteKey], "Speaker");
    EXPECT_EQ(changes[1][AVAudioSessionRouteChangeReasonKey], AudioRouteChangeReasonOldDeviceUnavailable);
    EXPECT_EQ(changes[1][AVAudioSessionRouteChangePreviousRouteKey], "Headphones");
}

TEST(AudioRoutePorts, SoundServerPortsMapToPortTypes) {
    // A known port type decides by itself. With type 0 the name is searched instead, and a plain
    // analog output counts as the speaker.
    struct Case {
        int type;
        const char* name;
        const char* expected;
    } cases[] = {
        {PA_DEVICE_PORT_TYPE_HEADPHONES, "analog-output-headphones", "Headphones"},
        {PA_DEVICE_PORT_TYPE_SPEAKER, "analog-output-speaker", "Speaker"},
        {0, "analog-output-headphones Headphones", "Headphones"},
        {0, "hdmi-output-0 HDMI / DisplayPort", "HDMIOutput"},
        {0, "analog-output Analog Output", "Speaker"},
        {PA_DEVICE_PORT_TYPE_EARPIECE, "earpiece", "Receiver"},
    };
    for (const auto& c : cases) EXPECT_EQ(AudioRoute::portTypeFor(c.type, c.name), c.expected) << c.name;
}

// ---- the sound device -------------------------------------------------------------------

TEST(SoundOutputDriver, TheDriverFollowsWhatTheMachineOffers) {
    // The user's own choice comes first, even with a server present; then the server, then the
    // card. An empty result means that there is nothing to open.
    struct Case {
        const char* user;
        bool server, card;
        const char* driver;
    } cases[] = {
        {"", true, true, "pulseaudio"}, {"", true, false, "pulseaudio"}, {"", false, true, "alsa"},
        {"", false, false, ""},         {"dummy", false, false, "dummy"}, {"alsa", true, true, "alsa"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SdlAudio::chooseDriver(c.user, c.server, c.card), c.driver)
            << c.user << " " << c.server << " " << c.card;
}

// The bus opens its device afresh under a sound-server address of the case's choosing.
class SoundOutputTest : public test::MediaTest {
protected:
    // Only variables that are set get saved. SDL_AUDIODRIVER is then cleared, so that a user's
    // choice of driver does not override what these cases arrange.
    void SetUp() override {
        MediaTest::SetUp();
        for (const char* name : {"PULSE_SERVER", "SDL_AUDIODRIVER"})
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
        ::unsetenv("SDL_AUDIODRIVER");
    }
    // The order matters: the device is closed while its server still runs, then the server ends,
    // and only then is the environment restored. A variable that was unset before stays unset.
    void TearDown() override {
        AudioBus::shared().setSink(sink_);  // closes a device the case opened
        stopServer();
        ::unsetenv("PULSE_SERVER");
        for (auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
        MediaTest::TearDown();
    }

    // The bus's sink as it opens now, and what was printed meanwhile.
    std::shared_ptr<AudioSink> openDevice(std::string* printed) {
        // With no sink set, the next call of sink() opens one. That call has to come after the
        // stderr capture starts, or messages from the opening would be missed.
        AudioBus::shared().setSink(nullptr);
        ::testing::internal::CaptureStderr();
        auto sink = AudioBus::shared().sink();
        *printed = ::testing::internal::GetCapturedStderr();
        return sink;
    }

    // A PulseAudio server of the case's own in a private folder, playing into a null sink.
    // The daemon's parent ends once the server accepts clients. Empty with the reason
    // when no server can run here.
    std::string startServer() {
        std::string dir = (home_ / "pulse").string();
        std::filesystem::create_directories(dir + "/run");
        socket_ = dir + "/native";
        // -n skips the default startup script, so the server has just the two modules loaded here
        // and its only output is the null sink.
        std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=yes", "--use-pid-file=yes",
                                         "--exit-idle-time=-1", "--disallow-exit", "--disable-shm=yes",
                                         "--log-target=file:" + dir + "/log",
                                         "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_,
                                         "-L", "module-null-sink sink_name=quvela_test"};
        // The daemon gets this environment instead of the test's own, which keeps its
        // configuration, state and pid file inside the private folder.
        std::vector<std::string> env = {"HOME=" + dir, "XDG_RUNTIME_DIR=" + dir + "/run",
                                        "XDG_CONFIG_HOME=" + dir + "/config", "XDG_STATE_HOME=" + dir + "/state",
                                        "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin")};
        // These arrays point into the strings of `args` and `env`, which must stay unchanged until
        // the spawn. Each array ends with a null pointer, as posix_spawnp requires.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0)
            return "no pulseaudio program";
        int status = 0;
        waitpid(pid, &status, 0);
        std::ifstream pidFile(dir + "/run/pulse/pid");
        // The spawned process was only the daemon's parent, so the daemon's own pid comes from its
        // pid file. If that file is missing, daemon_ stays 0 and the check below reports the
        // failure.
        pidFile >> daemon_;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || daemon_ <= 0)
            return "pulseaudio did not start (see " + dir + "/log)";
        ::setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
        return "";
    }
    // Ends the daemon and waits until it has (it is no child of ours: through a pidfd).
    void stopServer() {
        if (daemon_ <= 0) return;
        // The pidfd is opened before the signal is sent, so it stands for this very process even
        // if the number is reused afterwards.
        int fd = static_cast<int>(::syscall(SYS_pidfd_open, daemon_, 0));
        ::kill(daemon_, SIGTERM);
        // A pidfd becomes readable when its process ends. The wait has a time limit, and where no
        // pidfd could be opened the signal is sent without waiting.
        if (fd >= 0) {
            pollfd gone{fd, POLLIN, 0};
            ::poll(&gone, 1, int(kit::test::kRealWaitSeconds * 1000));
            ::close(fd);
        }
        daemon_ = 0;
    }

    // The playback streams the server has, by the name of the sink each plays into.
    static std::vector<std::string> streamSinks() {
        if (std::string missing = loadPulseLibrary(); !missing.empty()) {
            ADD_FAILURE() << missing;
            return {};
        }
        // PulseAudio's callbacks are plain C function pointers, so the lambdas below cannot
        // capture. They reach this state through the user data pointer.
        struct Ask {
            pa_mainloop* loop;
            pa_context* context;
            std::map<uint32_t, std::string> sinkNames;
            std::vector<uint32_t> streamSinks;
            int pending = 0;
        } ask{pa_mainloop_new(), nullptr, {}, {}, 0};
        ask.context = pa_context_new(pa_mainloop_get_api(ask.loop), "AudioTest");
        // A null server name lets the client library use PULSE_SERVER, which startServer() has
        // set. NOAUTOSPAWN keeps it from starting a server of its own.
        pa_context_connect(ask.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        while (pa_context_get_state(ask.context) != PA_CONTEXT_READY &&
               PA_CONTEXT_IS_GOOD(pa_context_get_state(ask.context)))
            pa_mainloop_iterate(ask.loop, 1, nullptr);
        if (pa_context_get_state(ask.context) == PA_CONTEXT_READY) {
            // Two lists are requested, and each ends with one callback whose eol is not zero, also
            // on an error. That callback carries no entry, so `i` must not be read in it.
            ask.pending = 2;
            pa_operation_unref(pa_context_get_sink_info_list(
                ask.context,
                [](pa_context*, const pa_sink_info* i, int eol, void* data) {
                    auto* a = static_cast<Ask*>(data);
                    if (eol) --a->pending;
                    else a->sinkNames[i->index] = i->name;
                },
                &ask));
            pa_operation_unref(pa_context_get_sink_input_info_list(
                ask.context,
                [](pa_context*, const pa_sink_input_info* i, int eol, void* data) {
                    auto* a = static_cast<Ask*>(data);
                    if (eol) --a->pending;
                    else a->streamSinks.push_back(i->sink);
                },
                &ask));
            while (ask.pending > 0 && pa_mainloop_iterate(ask.loop, 1, nullptr) >= 0) {
            }
        }
        // The context uses the loop's API, so it is released before the loop is freed.
        pa_context_disconnect(ask.context);
        pa_context_unref(ask.context);
        pa_mainloop_free(ask.loop);
        std::vector<std::string> out;
        // Streams carry only the index of their sink. The names are looked up once both lists are
        // in, so it does not matter which answer came first.
        for (uint32_t s : ask.streamSinks) out.push_back(ask.sinkNames[s]);
        return out;
    }

    std::vector<std::pair<std::string, std::string>> saved_;
    std::string socket_;
    pid_t daemon_ = 0;
};

// Without a sound server or a sound card the bus falls back to the silent sink with one
// line at most, and nothing of the ALSA library's probing reaches the terminal.
TEST_F(SoundOutputTest, WithoutServerOrCardTheSoundIsSilentAndQuiet) {
    if (SdlAudio::hasSoundCard()) GTEST_SKIP() << "this machine has a sound card; the silent road is not taken here";
    ::setenv("PULSE_SERVER", ("unix:" + (home_ / "no-server").string()).c_str(), 1);
    EXPECT_FALSE(SdlAudio::soundServerAnswers());
    std::string printed;
    auto sink = openDevice(&printed);
    EXPECT_STREQ(sink->name(), "silent");
    EXPECT_EQ(printed.find("ALSA"), std::string::npos) << printed;
    EXPECT_LE(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
}

// With a PulseAudio server the sound goes there: the device opens on the PulseAudio
// driver and the server has its stream, playing into the server's sink.
TEST_F(SoundOutputTest, WithASoundServerTheSoundGoesThere) {
    std::string why = startServer();
    if (!why.empty()) GTEST_SKIP() << why << "; the sound-server road is not tested here";
    EXPECT_TRUE(SdlAudio::soundServerAnswers());
    std::string printed;
    auto sink = openDevice(&printed);
    EXPECT_STREQ(sink->name(), "sdl");
    EXPECT_EQ(SdlAudio::currentDriver(), "pulseaudio");
    // Comparing the whole list also proves that there is exactly one stream: a second one left
    // open would fail here.
    EXPECT_EQ(streamSinks(), std::vector<std::string>{"quvela_test"});
    EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace kit::media
