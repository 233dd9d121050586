#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <thread>

#include <nlohmann/json.hpp>
#include <pulse/def.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Player.h"
#include "platform/media/audio/AudioBus.h"
#include "platform/media/audio/AudioRoute.h"
#include "tests/platform/media/MediaTestSupport.h"

namespace kit::media {
namespace {

using test::clipPath;

class AudioTest : public test::MediaTest {
protected:
    // The root mean square of one channel of the captured mix between two times.
    static double rms(const std::vector<float>& mix, double from, double to) {
        size_t a = static_cast<size_t>(from * kAudioSampleRate), b = static_cast<size_t>(to * kAudioSampleRate);
        double sum = 0;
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
    std::vector<float> clipAlone = playTogether(1.0f, 0.0f);
    std::vector<float> songAlone = playTogether(0.0f, 1.0f);
    std::vector<float> mixed = playTogether(1.0f, 0.2f);
    ASSERT_EQ(mixed.size(), size_t(1.5 * kAudioSampleRate) * 2);
    // One second: whole periods of both tones, so that they do not correlate.
    double a = rms(clipAlone, 0.25, 1.25), b = rms(songAlone, 0.25, 1.25), m = rms(mixed, 0.25, 1.25);
    // ffmpeg's sine source has an amplitude of 1/8, spread from mono to each of the two
    // channels at -3 dB: an RMS of 1/8 × 1/√2 × 1/√2.
    EXPECT_NEAR(a, 0.0625, 0.003);
    EXPECT_NEAR(b, 0.0625, 0.003);
    EXPECT_NEAR(m, std::sqrt(a * a + 0.04 * b * b), 0.0005);
    EXPECT_GT(m, a * 1.01);  // the song is heard
}

TEST_F(AudioTest, TheSilentSinkOwesExactlyTheClocksFrames) {
    uint64_t before = sink_->framesRendered();
    advance(2.0);
    sink_->catchUp();
    EXPECT_EQ(sink_->framesRendered() - before, 88200u);
    EXPECT_EQ(sink_->latency(), 0);
}

TEST_F(AudioTest, TheRingKeepsGenerationsApartAndReportsItsPosition) {
    AudioSource source(0.1);
    std::vector<float> ramp(3000 * 2);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i / 2);
    source.setWantedGeneration(1);
    EXPECT_EQ(source.write(ramp.data(), 3000, 2.0, 1), 3000);
    EXPECT_EQ(source.availableFrames(), 2048);  // the last block is still open
    source.flushPartial();
    EXPECT_EQ(source.availableFrames(), 3000);

    std::vector<float> out(100 * 2, 0.0f);
    EXPECT_EQ(source.mixInto(out.data(), 100, 0.5f), 100);
    EXPECT_EQ(out[2 * 99], 0.5f * 99);
    double pos = 0;
    ASSERT_TRUE(source.position(1, &pos));
    EXPECT_DOUBLE_EQ(pos, 2.0 + 100.0 / kAudioSampleRate);
    EXPECT_FALSE(source.position(2, &pos));

    // After a seek only the new generation plays; the old blocks are dropped unplayed.
    source.setWantedGeneration(2);
    EXPECT_EQ(source.mixInto(out.data(), 100, 1.0f), 0);
    EXPECT_EQ(source.availableFrames(), 0);
    EXPECT_EQ(source.write(ramp.data(), 1024, 0.5, 2), 1024);
    EXPECT_EQ(source.mixInto(out.data(), 100, 1.0f), 100);
    ASSERT_TRUE(source.position(2, &pos));
    EXPECT_DOUBLE_EQ(pos, 0.5 + 100.0 / kAudioSampleRate);
    EXPECT_EQ(source.framesPlayed(), 200u);
}

TEST_F(AudioTest, AProducerThreadAndTheMixAgreeOnEverySample) {
    // A decoder thread fills the ring while the mix drains it: every frame arrives once,
    // in order (the thread sanitizer watches the hand-over).
    auto source = std::make_shared<AudioSource>(0.05);
    source->setWantedGeneration(7);
    constexpr int kFrames = 200000;
    std::atomic<bool> space{false};
    source->setSpaceListener([&] { space = true; });
    std::thread producer([&] {
        std::vector<float> chunk(333 * 2);
        int sent = 0;
        while (sent < kFrames) {
            int n = std::min(333, kFrames - sent);
            for (int i = 0; i < n; ++i) chunk[2 * i] = chunk[2 * i + 1] = float(sent + i);
            int offset = 0;
            while (offset < n) {
                offset += source->write(chunk.data() + 2 * offset, n - offset, (sent + offset) / 44100.0, 7);
                if (offset < n) std::this_thread::yield();
            }
            sent += n;
        }
        source->flushPartial();
    });
    std::vector<float> out(512 * 2);
    int received = 0;
    bool ordered = true;
    while (received < kFrames) {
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
    void SetUp() override {
        MediaTest::SetUp();
        AudioRoute::shared().setSoundServerEnabled(false);
    }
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
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0][AVAudioSessionRouteChangeReasonKey], AudioRouteChangeReasonNewDeviceAvailable);
    EXPECT_EQ(changes[0][AVAudioSessionRouteChangePreviousRouteKey], "Speaker");
    EXPECT_EQ(changes[1][AVAudioSessionRouteChangeReasonKey], AudioRouteChangeReasonOldDeviceUnavailable);
    EXPECT_EQ(changes[1][AVAudioSessionRouteChangePreviousRouteKey], "Headphones");
}

TEST(AudioRoutePorts, SoundServerPortsMapToPortTypes) {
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

}  // namespace
}  // namespace kit::media
