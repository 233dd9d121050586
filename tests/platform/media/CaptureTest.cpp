// Capture on the virtual clock: the synthetic and file cameras, the synthetic
// microphone, the session's delivery to its queue (and the dropping of late pictures),
// device controls, the preview, and recording segments into movies.

#include <filesystem>
#include <mutex>

#include "platform/foundation/NotificationCenter.h"
#include "platform/media/capture/CameraSource.h"
#include "platform/media/capture/CaptureSession.h"
#include "platform/media/capture/PreviewView.h"
#include "platform/render/Renderer.h"
#include "tests/platform/media/WriteTestSupport.h"
#include "tests/support/Await.h"

namespace kit::media::test {
namespace {

// Pixels are packed with red in bits 16 to 23 and blue in the lowest eight: 0xff204060 gives red
// 32 and blue 96.
int red(uint32_t px) { return int((px >> 16) & 0xff); }
int blue(uint32_t px) { return int(px & 0xff); }

class CaptureTest : public WriteTest {
protected:
    // Strict mode is set again for each case, so a case that turns it off does not affect the next
    // one in this fixture. The devices are made afresh too, so locks, zoom and frame rates do not
    // carry over.
    void SetUp() override {
        WriteTest::SetUp();
        capture::setStrictMode(true);
        back_ = CaptureDevice::syntheticCamera(CaptureDevicePosition::Back);
        front_ = CaptureDevice::syntheticCamera(CaptureDevicePosition::Front);
        microphone_ = CaptureDevice::syntheticMicrophone(440, 0.25);
        CaptureDevice::setDevices({back_, front_, microphone_});
    }
    // Sessions are stopped before they are let go, and drain() then runs what they had already
    // posted, while the base fixture is still in place.
    void TearDown() override {
        for (auto& s : sessions_) s->stopRunning();
        sessions_.clear();
        drain();
        WriteTest::TearDown();
    }

    // Each session is also kept in sessions_, so that TearDown stops it even when an ASSERT leaves
    // the case early.
    CaptureSessionPtr session(std::vector<CaptureDevicePtr> devices) {
        auto s = CaptureSession::make();
        for (auto& d : devices) s->addInput(CaptureDeviceInput::deviceInputWithDevice(d));
        sessions_.push_back(s);
        return s;
    }

    // What a data output's handler saw.
    struct Seen {
        // The handler fills this from the session queue while the test reads from its own thread,
        // hence the lock.
        std::mutex mutex;
        std::vector<SampleBufferPtr> samples;
        // This can only turn from true to false, so one delivery off the queue is enough to fail
        // the case.
        bool allOnQueue = true;
        size_t count() {
            std::lock_guard lock(mutex);
            return samples.size();
        }
    };
    // The handler holds shared pointers to both the record and the queue, so both live as long as
    // the output keeps the handler.
    static CaptureHandler recorder(const std::shared_ptr<Seen>& seen, const std::shared_ptr<dispatch::Queue>& queue) {
        return [seen, queue](const SampleBufferPtr& s, const CaptureConnection&) {
            std::lock_guard lock(seen->mutex);
            seen->samples.push_back(s);
            seen->allOnQueue = seen->allOnQueue && queue->isCurrent();
        };
    }

    // A picture output on `s` keeping what it is handed.
    std::shared_ptr<Seen> watchPictures(const CaptureSessionPtr& s) {
        auto output = CaptureVideoDataOutput::make();
        auto seen = std::make_shared<Seen>();
        output->setSampleBufferDelegate(recorder(seen, s->queue()));
        s->addOutput(output);
        return seen;
    }

    CaptureDevicePtr back_, front_, microphone_;
    std::vector<CaptureSessionPtr> sessions_;
};

TEST_F(CaptureTest, TheSyntheticCameraDeliversTimedPicturesOnTheSessionQueue) {
    // Device settings are accepted only between lockForConfiguration() and
    // unlockForConfiguration().
    ASSERT_TRUE(front_->lockForConfiguration());
    ASSERT_TRUE(front_->setActiveVideoMinFrameDuration(MediaTime::make(1, 15)));
    front_->unlockForConfiguration();
    auto s = session({front_});
    ASSERT_TRUE(s->setSessionPreset(CaptureSessionPreset::k640x480));
    auto seen = watchPictures(s);
    s->startRunning();
    EXPECT_TRUE(s->isRunning());
    advance(2.0);
    // A shortest frame duration of 1/15 s gives 15 pictures a second, so 30 in 2 s. One more or
    // less is allowed for the picture due right at the edge.
    ASSERT_NEAR(double(seen->count()), 30, 1);
    EXPECT_TRUE(seen->allOnQueue);
    for (size_t k = 0; k < seen->samples.size(); ++k) {
        const auto& sample = seen->samples[k];
        // Each picture carries its own index in its pixels. Matching it against k shows that none
        // was lost, repeated or delivered out of order.
        EXPECT_EQ(frameIndexOf(*sample->imageBuffer()), int(k));
        EXPECT_EQ(sample->imageBuffer()->width(), 640);
        EXPECT_EQ(sample->duration(), MediaTime::make(1, 15));
        if (k > 0) {
            // 6000/90000 is 1/15 s again, written in a 90 kHz timescale.
            EXPECT_EQ(sample->presentationTimeStamp() - seen->samples[k - 1]->presentationTimeStamp(),
                      MediaTime::make(6000, 90000));
        }
    }
    // Stopped: nothing more comes.
    s->stopRunning();
    size_t before = seen->count();
    advance(1.0);
    EXPECT_EQ(seen->count(), before);
}

// A camera the test drives by hand: each push() is a picture from the device's thread.
class HandCamera : public CameraSource {
public:
    // The format and the frame rate are ignored: this camera has no timing of its own and sends
    // only what push() is given.
    bool start(const CaptureFormat&, const MediaTime&, Sink sink, Failure, MediaError*) override {
        sink_ = std::move(sink);
        return true;
    }
    // Clearing the sink turns a push() after the stop into a no-op.
    void stop() override { sink_ = nullptr; }
    void push(int index) {
        if (sink_) sink_(indexPicture(index), MediaTime::make(index, 30));
    }

private:
    Sink sink_;
};

TEST_F(CaptureTest, LatePicturesAreDroppedNotQueued) {
    capture::setStrictMode(false);
    struct Case {
        // With discarding on, nothing waits behind the picture being handled; with it off, two may
        // wait. Of 30 pictures that leaves 1 handled and 29 dropped, or 3 handled and 27 dropped.
        bool discardsLate;
        int handled;  // the one being handled and those let wait behind it
    } cases[] = {{true, 1}, {false, 3}};
    for (const auto& c : cases) {
        auto hand = std::make_shared<HandCamera>();
        auto device = CaptureDevice::make("hand", "Hand camera", MediaType::Video, CaptureDevicePosition::Back,
                                          {{320, 240, {{1, 30}}, 4, ""}}, {}, hand, nullptr);
        auto s = session({device});
        auto output = CaptureVideoDataOutput::make();
        output->alwaysDiscardsLateVideoFrames = c.discardsLate;
        auto release = std::make_shared<dispatch::Semaphore>(0);
        auto handled = std::make_shared<std::atomic<int>>(0);
        output->setSampleBufferDelegate([release, handled](const SampleBufferPtr&, const CaptureConnection&) {
            // The first picture blocks the handler until the test signals, so the camera gets far
            // ahead. The limit of 30 keeps a failed run from hanging for good.
            if (++*handled == 1) release->wait(30);  // a handler far behind the camera
        });
        s->addOutput(output);
        s->startRunning();
        for (int k = 0; k < 30; ++k) hand->push(k);
        release->signal();
        // An empty block run with sync() returns only after the work queued before it, so both
        // counts are final when they are read.
        s->queue()->sync([] {});
        EXPECT_EQ(handled->load(), c.handled);
        EXPECT_EQ(output->droppedFrames(), 30 - c.handled);
    }
}

TEST_F(CaptureTest, PresetsInputsAndZoom) {
    auto s = session({back_});
    EXPECT_TRUE(s->canSetSessionPreset(CaptureSessionPreset::k1280x720));
    // The preset is refused because the camera has no format of that size.
    EXPECT_FALSE(s->canSetSessionPreset("1920x1080"));
    EXPECT_FALSE(s->canAddInput(CaptureDeviceInput::deviceInputWithDevice(front_))) << "one camera at a time";
    // Adding the camera that is already an input is refused as well, while a microphone can still
    // join it.
    EXPECT_FALSE(s->canAddInput(CaptureDeviceInput::deviceInputWithDevice(back_)));
    EXPECT_TRUE(s->canAddInput(CaptureDeviceInput::deviceInputWithDevice(microphone_)));
    ASSERT_TRUE(s->setSessionPreset(CaptureSessionPreset::k1280x720));
    auto seen = watchPictures(s);
    s->startRunning();
    advance(0.1);
    ASSERT_GT(seen->count(), 0u);
    EXPECT_EQ(seen->samples.back()->imageBuffer()->width(), 1280);
    EXPECT_EQ(back_->activeFormat().height, 720);

    // Zoom 2: the middle half; the index band at the top is gone.
    ASSERT_TRUE(back_->lockForConfiguration());
    ASSERT_TRUE(back_->setVideoZoomFactor(2));
    back_->unlockForConfiguration();
    advance(0.1);
    const auto& zoomed = *seen->samples.back()->imageBuffer();
    EXPECT_EQ(zoomed.width(), 1280);
    // At zoom 2 the picture shows the source from (320, 180) on, so pixel (20, 4) comes from about
    // (330, 182). That is below the index band and still in the left half.
    uint32_t top = zoomed.pixelBGRA(20, 4);
    EXPECT_LT(red(top), 60) << "the back camera's left half is green";
    EXPECT_GT(int((top >> 8) & 0xff), 150);

    // Switching cameras inside one configuration.
    s->beginConfiguration();
    // The old camera goes before the new one is added, since a session takes one camera at a time.
    // It is at index 0 because it is the session's only input.
    s->removeInput(s->inputs()[0]);
    s->addInput(CaptureDeviceInput::deviceInputWithDevice(front_));
    s->commitConfiguration();
    size_t before = seen->count();
    advance(0.1);
    ASSERT_GT(seen->count(), before);
    EXPECT_GT(red(seen->samples.back()->imageBuffer()->pixelBGRA(100, 200)), 150) << "the front camera's red half";
}

TEST_F(CaptureTest, DeviceControlsNeedALockAndReportAdjusting) {
    EXPECT_FALSE(back_->setVideoZoomFactor(2)) << "not locked";
    ASSERT_TRUE(back_->lockForConfiguration());
    // Both ends of the range, 1 and 4, are accepted. A refused factor leaves the last accepted one
    // in place, which is why 2.5 is read back after 4.5 and 0.5 were tried.
    struct ZoomCase {
        double factor;
        bool accepted;
    } zooms[] = {{1, true}, {4, true}, {2.5, true}, {4.5, false}, {0.5, false}};
    for (const auto& z : zooms) EXPECT_EQ(back_->setVideoZoomFactor(z.factor), z.accepted) << z.factor;
    EXPECT_EQ(back_->videoZoomFactor(), 2.5);
    EXPECT_TRUE(back_->setActiveVideoMinFrameDuration(MediaTime::make(1, 15)));
    // 1/60 s would ask for more pictures a second than the format offers. The refusal keeps the
    // earlier 1/15 s.
    EXPECT_FALSE(back_->setActiveVideoMinFrameDuration(MediaTime::make(1, 60))) << "beyond the format's rates";
    EXPECT_EQ(back_->activeVideoMinFrameDuration(), MediaTime::make(1, 15));
    EXPECT_TRUE(back_->hasFlash());
    EXPECT_TRUE(back_->setTorchMode(TorchMode::On));
    EXPECT_TRUE(back_->setFlashMode(FlashMode::Off));
    EXPECT_EQ(back_->torchMode(), TorchMode::On);

    std::vector<std::pair<bool, bool>> focus;  // value, on the main thread
    auto token = back_->adjustingFocus.observe([&](const bool& v) { focus.push_back({v, dispatch::isMainThread()}); });
    EXPECT_TRUE(back_->setFocusPointOfInterest({0.25, 0.75}));
    EXPECT_TRUE(back_->setFocusMode(FocusMode::AutoFocus));
    EXPECT_TRUE(focus.empty()) << "the camera reports later, not inside the call";
    // The change to true is already waiting at this point and arrives with drain(); the change
    // back to false needs the clock to move on as well.
    drain();
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_TRUE(focus[0].first);
    advance(0.3);
    ASSERT_EQ(focus.size(), 2u);
    EXPECT_FALSE(focus[1].first);
    EXPECT_TRUE(focus[1].second);
    EXPECT_EQ(back_->focusPointOfInterest(), (Point{0.25, 0.75}));
    EXPECT_TRUE(back_->setFocusMode(FocusMode::ContinuousAutoFocus));
    advance(0.5);
    EXPECT_EQ(focus.size(), 2u) << "continuous focus reports no adjustment";
    back_->unlockForConfiguration();

    ASSERT_TRUE(front_->lockForConfiguration());
    EXPECT_FALSE(front_->hasFlash());
    // Without a flash, switching it on is refused, but setting the torch to Off still succeeds.
    EXPECT_FALSE(front_->setFlashMode(FlashMode::On));
    EXPECT_TRUE(front_->setTorchMode(TorchMode::Off));
    front_->unlockForConfiguration();
    front_->setLockable(false);
    EXPECT_FALSE(front_->lockForConfiguration());
}

TEST_F(CaptureTest, TheMicrophoneAndTheStillPicture) {
    auto s = session({back_, microphone_});
    // The session's rate and channel count shape the microphone's chunks, so 44100 and 1 are what
    // the checks below count with.
    s->audioSampleRate = 44100;
    s->audioChannels = 1;
    auto sound = CaptureAudioDataOutput::make();
    auto heard = std::make_shared<Seen>();
    sound->setSampleBufferDelegate(recorder(heard, s->queue()));
    auto still = CaptureStillImageOutput::make();
    s->addOutput(sound);
    s->addOutput(still);
    // The answer to a still picture comes through a callback, even when it is an error, so the
    // test drains before it looks.
    kit::test::Arrival<bool> picture;
    auto stillCallback = picture.callback();
    still->captureStillImage([stillCallback](const PixelBufferPtr&, const MediaError& e) { stillCallback(e.isError()); });
    drain();
    ASSERT_TRUE(picture.arrived());
    EXPECT_TRUE(picture.value()) << "not running: an error";

    s->startRunning();
    kit::test::Arrival<PixelBufferPtr> taken;
    auto takenCallback = taken.callback();
    // The picture is requested before the camera has delivered anything. The request waits for one
    // and is answered once, not for each picture of the second that follows.
    still->captureStillImage([takenCallback](const PixelBufferPtr& p, const MediaError&) { takenCallback(p); });
    advance(1.0);
    ASSERT_TRUE(taken.arrived());
    ASSERT_TRUE(taken.value());
    EXPECT_EQ(taken.value()->width(), 1280) << "the default preset is the largest format";
    EXPECT_EQ(taken.count(), 1);

    int64_t frames = 0;
    // Each chunk must start exactly where the one before it ended, so `expected` grows by
    // numSamples / 44100. A gap or an overlap of a single sample would show.
    MediaTime expected = heard->samples.front()->presentationTimeStamp();
    for (const auto& chunk : heard->samples) {
        EXPECT_EQ(chunk->presentationTimeStamp(), expected);
        expected = expected + MediaTime::make(chunk->numSamples(), 44100);
        frames += chunk->numSamples();
        EXPECT_EQ(chunk->formatDescription().channels, 1);
    }
    // One second is 44100 samples. A chunk that is not complete when the clock stops is not
    // delivered, so the total may fall short by up to one chunk.
    EXPECT_NEAR(double(frames), 44100, 1024) << "up to the last chunk due";
    EXPECT_TRUE(heard->allOnQueue);
}

TEST_F(CaptureTest, TheFileCameraShowsTheClipAndAFailingDeviceStopsTheSession) {
    auto file = CaptureDevice::fileCamera(clipPath("frames.mov"));
    EXPECT_EQ(file->activeFormat().width, 320);
    auto s = session({file});
    auto seen = watchPictures(s);
    s->startRunning();
    advance(3.5);  // past the clip's end: it starts again
    // 3.5 s at 30 pictures a second make 105.
    ASSERT_NEAR(double(seen->count()), 105, 1);
    EXPECT_EQ(frameIndexOf(*seen->samples[10]->imageBuffer()), 10);
    // The index starts over after 90 pictures, so picture 95 shows index 95 - 90 = 5. Picture 10
    // lies in the first round and still shows 10.
    EXPECT_EQ(frameIndexOf(*seen->samples[95]->imageBuffer()), 5);

    int errors = 0;
    auto token = NotificationCenter::defaultCenter().addObserverForName(
        kCaptureSessionRuntimeErrorNotification, nullptr, [&](const Notification&) { ++errors; });
    // A missing file does not fail when the device is made or added. It shows when the session
    // starts, as one notification and a session that is not running.
    auto broken = session({CaptureDevice::fileCamera(out("missing.mov"))});
    broken->startRunning();
    drain();
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(broken->isRunning());
}

// A microphone that does not open (a sound driver that cannot record) leaves the
// pictures running: the session goes on without sound and says so once; it tries the
// microphone again only when it is started again.
TEST_F(CaptureTest, AMicrophoneThatDoesNotOpenLeavesThePicturesRunning) {
    auto source = std::make_shared<FailingMicrophone>();
    auto s = session({front_, failingMicrophone(source)});
    auto seen = watchPictures(s);
    int errors = 0, silent = 0;
    std::string why;
    // This observer listens to any sender, so it would also notice an error from another session.
    // The next one listens to this session alone.
    auto t1 = NotificationCenter::defaultCenter().addObserverForName(
        kCaptureSessionRuntimeErrorNotification, nullptr, [&](const Notification&) { ++errors; });
    auto t2 = NotificationCenter::defaultCenter().addObserverForName(
        kCaptureSessionSoundUnavailableNotification, s, [&](const Notification& n) {
            ++silent;
            why = n.userInfo().value("error", "");
        });
    s->startRunning();
    advance(1.0);
    drain();
    EXPECT_TRUE(s->isRunning());
    EXPECT_NEAR(double(seen->count()), 30, 2);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(silent, 1);
    // The notice carries the driver's own reason, not just the fact that the sound is missing.
    EXPECT_NE(why.find("sdlaudio-in.raw"), std::string::npos) << why;

    // Switching cameras keeps the session without the microphone, without a new word.
    s->beginConfiguration();
    // The camera was added first, so it is the front input; the microphone behind it stays in the
    // session.
    s->removeInput(s->inputs().front());
    s->addInput(CaptureDeviceInput::deviceInputWithDevice(back_));
    s->commitConfiguration();
    advance(0.5);
    drain();
    EXPECT_TRUE(s->isRunning());
    // Changing the configuration while running does not open the microphone again: one try and one
    // notice, as before.
    EXPECT_EQ(source->tries.load(), 1);
    EXPECT_EQ(silent, 1);

    s->stopRunning();
    // A fresh start does try again, and its failure is reported again, so both counts go to 2.
    s->startRunning();
    drain();
    EXPECT_EQ(source->tries.load(), 2);
    EXPECT_EQ(silent, 2);
}

TEST_F(CaptureTest, ThePreviewShowsTheNewestPictureMirroredForTheFrontCamera) {
    auto s = session({front_});
    s->setSessionPreset(CaptureSessionPreset::k640x480);
    auto view = std::make_shared<PreviewView>();
    view->setFrame({0, 0, 240, 240});
    view->setSession(s);
    uint64_t before = view->pixelChanges();
    s->startRunning();
    advance(0.5);
    ASSERT_TRUE(view->latestPicture());
    EXPECT_TRUE(view->isMirrored());
    EXPECT_GT(view->pixelChanges(), before);
    // Half a second at 30 pictures a second brings 15 pictures, so more changes than that would
    // mean redraws without a new picture.
    EXPECT_LE(view->pixelChanges() - before, 15u) << "at most one redraw a picture";
    // Aspect fill: 640 x 480 into 240 x 240 is 320 x 240, 40 cut on each side.
    Rect r = view->videoRect();
    EXPECT_NEAR(r.width(), 320, 1e-6);
    EXPECT_NEAR(r.minX(), -40, 1e-6);
    // Mirrored: the view's left edge shows the picture's right side.
    Point poi = view->captureDevicePointOfInterestForPoint({0, 120});
    EXPECT_NEAR(poi.x, 0.875, 1e-6);
    EXPECT_NEAR(poi.y, 0.5, 1e-6);
    // The way back must undo both the crop and the mirroring, so it ends at the point it started
    // from.
    Point back = view->pointForCaptureDevicePointOfInterest(poi);
    EXPECT_NEAR(back.x, 0, 1e-6);
    EXPECT_NEAR(back.y, 120, 1e-6);

    // Drawn headless at scale 2: the camera's red left half on the right, its blue
    // right half on the left.
    render::Renderer renderer({240, 240}, 2);
    render::Frame frame;
    renderer.renderView(*view, frame, Color::black());
    // View x = 40 is (40 + 40) / 320 = 0.25 across, mirrored 0.75, in the blue half. x = 200 is
    // 0.75 across, mirrored 0.25, in the red half.
    EXPECT_GT(frame.colorAtPoint({40, 160}, 2).b, 0.7);
    EXPECT_LT(frame.colorAtPoint({40, 160}, 2).r, 0.3);
    EXPECT_GT(frame.colorAtPoint({200, 160}, 2).r, 0.7);
    EXPECT_LT(frame.colorAtPoint({200, 160}, 2).b, 0.3);
}

// Recording as the recording kit does it: on the session queue, a movie per segment,
// the first picture of a segment at time 0 of its file.
class SegmentRecorder {
public:
    SegmentRecorder(CaptureSessionPtr session, std::string folder) : session_(session), folder_(std::move(folder)) {
        video_ = CaptureVideoDataOutput::make();
        // Mirroring is set on the output's connection, so the pictures are already flipped when
        // they reach the handler and the writer needs no transform.
        video_->connectionWithMediaType(MediaType::Video)->videoMirrored = true;
        sound_ = CaptureAudioDataOutput::make();
        video_->setSampleBufferDelegate([this](const SampleBufferPtr& s, const CaptureConnection&) { picture(s); });
        sound_->setSampleBufferDelegate([this](const SampleBufferPtr& s, const CaptureConnection&) { audio(s); });
        session->addOutput(video_);
        session->addOutput(sound_);
    }
    // The flag is changed on the session queue, where the handlers run too. It therefore needs no
    // lock and never changes in the middle of a picture.
    void record() {
        session_->queue()->sync([this] { recording_ = true; });
    }
    // sync() returns only after the movie is finished, so the caller can read `segments` and open
    // the file right away.
    void pause() {
        session_->queue()->sync([this] {
            recording_ = false;
            // If no picture arrived since record(), there is no writer and so no segment.
            if (!writer_) return;
            // The segment ends where its last picture ends, not where that picture starts, so the
            // last picture keeps its full duration.
            writer_->endSessionAtSourceTime(last_);
            EXPECT_TRUE(writer_->finishWriting()) << writer_->error();
            segments.push_back(writer_->outputURL());
            // With the writer gone, the next picture after record() opens a new movie.
            writer_.reset();
        });
    }
    std::vector<std::string> segments;

private:
    void picture(const SampleBufferPtr& s) {
        if (!recording_) return;
        // The writer is made with the first picture, not in record(), because the segment's time 0
        // is that picture's timestamp.
        if (!writer_) {
            MediaError e;
            // The number is the count of finished segments, which grows only in pause(), so the
            // files become segment.0.mov, segment.1.mov and so on.
            writer_ = AssetWriter::assetWriterWithURL(folder_ + "/segment." + std::to_string(segments.size()) + ".mov",
                                                      FileType::QuickTimeMovie, &e);
            VideoSettings vs;
            vs.width = 480;
            vs.height = 640;
            vs.expectedSourceFrameRate = 30;
            vs.encoderThreads = 1;
            video_input_ = WriterInput::videoInput(vs);
            audio_input_ = WriterInput::audioInput({});
            writer_->addInput(video_input_);
            writer_->addInput(audio_input_);
            EXPECT_TRUE(writer_->startWriting());
            writer_->startSessionAtSourceTime(s->presentationTimeStamp());
        }
        EXPECT_TRUE(video_input_->appendSampleBuffer(s));
        last_ = s->presentationTimeStamp() + s->duration();
    }
    // Sound that comes before a segment's first picture has no writer to go to and is left out, so
    // the sound cannot open a segment.
    void audio(const SampleBufferPtr& s) {
        if (recording_ && writer_) audio_input_->appendSampleBuffer(s);
    }

    CaptureSessionPtr session_;
    std::string folder_;
    std::shared_ptr<CaptureVideoDataOutput> video_;
    std::shared_ptr<CaptureAudioDataOutput> sound_;
    AssetWriterPtr writer_;
    WriterInputPtr video_input_, audio_input_;
    MediaTime last_;
    bool recording_ = false;  // on the session queue
};

TEST_F(CaptureTest, RecordPauseRecordGivesTwoSegmentsOfTheRightLengthsMirrored) {
    auto s = session({front_, microphone_});
    s->setSessionPreset(CaptureSessionPreset::k640x480);
    SegmentRecorder recorder(s, home_.string());
    s->startRunning();
    // This half second, and the pause later on, must not show up in the files. The expected
    // lengths of 1.0 s and 0.5 s count only the time between record() and pause().
    advance(0.5);  // running, not recording
    recorder.record();
    advance(1.0);
    recorder.pause();
    advance(1.0);
    recorder.record();
    advance(0.5);
    recorder.pause();
    ASSERT_EQ(recorder.segments.size(), 2u);
    const double expected[] = {1.0, 0.5};
    for (size_t i = 0; i < 2; ++i) {
        auto asset = Asset::assetWithURL(recorder.segments[i]);
        ASSERT_EQ(asset->load(), Asset::Status::Loaded);
        // The tolerance is one picture (1/30 s) plus 0.03 s, about 0.063 s in all.
        EXPECT_NEAR(asset->duration().seconds(), expected[i], 1.0 / 30 + 0.03) << i;
        auto video = asset->tracksWithMediaType(MediaType::Video);
        ASSERT_EQ(video.size(), 1u);
        EXPECT_EQ(video[0].naturalSize, (Size{480, 640}));
        EXPECT_EQ(asset->tracksWithMediaType(MediaType::Audio).size(), 1u);
        auto reader = AssetReader::assetReaderWithAsset(asset);
        auto output = AssetReaderTrackOutput::videoOutput(video[0], PixelFormat::BGRA);
        reader->addOutput(output);
        ASSERT_TRUE(reader->startReading());
        SampleBufferPtr first = output->copyNextSampleBuffer(), fifth;
        ASSERT_TRUE(first);
        // The first picture has already been read, so counting starts at 1. The loop runs until
        // the reader returns null and keeps the fifth picture for the colour check.
        int count = 1;
        while (auto s = output->copyNextSampleBuffer()) {
            if (++count == 5) fifth = s;
        }
        EXPECT_NEAR(double(count), expected[i] * 30, 1) << i;
        // The second segment starts at zero as well, although its pictures were taken later on the
        // session's clock.
        EXPECT_EQ(first->presentationTimeStamp(), MediaTime::zero());
        // The front camera's red left half shows on the right: mirrored.
        ASSERT_TRUE(fifth);
        const auto& p = *fifth->imageBuffer();
        // In a picture 480 wide, x = 60 is near the left edge and x = 420 near the right one, well
        // away from the border between the colours.
        EXPECT_GT(blue(p.pixelBGRA(60, 400)), 150);
        EXPECT_GT(red(p.pixelBGRA(420, 400)), 150);
    }
}

TEST_F(CaptureTest, AV4l2CameraWhereOneExists) {
    if (!std::filesystem::exists("/dev/video0")) GTEST_SKIP() << "no /dev/video0 on this machine";
    auto camera = CaptureDevice::v4l2Camera("/dev/video0");
    ASSERT_TRUE(camera) << "the device could not be asked for its formats";
    EXPECT_FALSE(camera->formats().empty());
    capture::setStrictMode(false);
    auto s = session({camera});
    auto seen = watchPictures(s);
    s->startRunning();
    // A real camera does not follow the virtual clock, so the test waits in real time for the
    // first picture instead of calling advance().
    EXPECT_TRUE(kit::test::runMainUntil([&] { return seen->count() > 0; }));
    s->stopRunning();
    // The wait above only notes a timeout as a failure. This check ends the case before samples[0]
    // is read from an empty list.
    ASSERT_GT(seen->count(), 0u);
    EXPECT_EQ(seen->samples[0]->imageBuffer()->width(), camera->activeFormat().width);
}

}  // namespace
}  // namespace kit::media::test
