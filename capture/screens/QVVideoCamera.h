#pragma once
// The camera screen's live chain: a camera source, an optional look, a preview and a
// movie writer.
//
//   QVVideoCamera  one camera (640 x 480 asked) and the microphone in a capture session;
//                  every picture, mirrored for the front camera, goes through the look
//                  and then to the preview and, while one records, to the movie writer;
//                  sound goes to the writer that takes the camera's audio.
//   QVMovieWriter  one movie file (H.264 at its own size, AAC) written from that chain.
//                  Pausing the camera leaves no gap in the file: the first picture after
//                  a pause continues where the last one ended, so the file's length is
//                  the recorded time. Pictures past the maximum duration are dropped.
//
// Threads: the chain is configured on the main thread; pictures and sound are handled
// on the camera's serial queue; a finished file is reported on the main queue.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "capture/screens/PixvoBeautifyFilter.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/capture/CaptureSession.h"
#include "platform/ui/ProducerView.h"

class QVMovieWriter : public kit::Object {
public:
    std::string className() const override { return "QVMovieWriter"; }
    // A writer of a QuickTime movie at `path` with pictures of `width` x `height`.
    static std::shared_ptr<QVMovieWriter> make(const std::string& path, int width, int height);

    const std::string& movieURL() const { return path_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool encodingLiveVideo = true;
    // Nothing is written from this length on (invalid: no limit).
    kit::media::MediaTime maxDuration = kit::media::MediaTime::invalid();

    // Pictures and sound are written from now on.
    void startRecording();
    // Stops taking samples and finishes the file; `handler` runs on the main queue with
    // true when the file is complete (false: nothing was written or writing failed; no
    // file is left then).
    void finishRecordingWithCompletionHandler(std::function<void(bool completed)> handler);
    // Stops and removes the file.
    void cancelRecording();
    bool isRecording() const { return recording_.load(); }
    // The length of what the file holds so far (seconds; any thread).
    double recordedSeconds() const { return recordedSeconds_.load(); }

    // From the camera's queue.
    void newFrame(const kit::media::PixelBufferPtr& picture, const kit::media::MediaTime& captureTime,
                  const kit::media::MediaTime& frameDuration);
    void newAudio(const kit::media::SampleBufferPtr& sound);
    // The camera paused: the next picture taken after now (capture times are the run's
    // monotonic clock) continues the file where it stopped. A picture taken before the
    // pause that is still on its way is written as it came, and the pause stays marked.
    void markPause();

private:
    std::string path_;
    int width_ = 480, height_ = 640;
    std::mutex mutex_;  // the writer and the timeline
    kit::media::AssetWriterPtr writer_;
    std::shared_ptr<kit::media::PixelBufferAdaptor> adaptor_;
    kit::media::WriterInputPtr audioInput_;
    bool finished_ = false, gap_ = false;
    kit::media::MediaTime pausedAt_ = kit::media::MediaTime::invalid();  // capture time of the pause
    // File time = capture time - offset_.
    kit::media::MediaTime offset_ = kit::media::MediaTime::invalid();
    kit::media::MediaTime end_ = kit::media::MediaTime::zero();       // the end of the last picture
    kit::media::MediaTime audioEnd_ = kit::media::MediaTime::zero();  // the end of the last sound
    std::atomic<bool> recording_{false};
    std::atomic<double> recordedSeconds_{0};
};

using QVMovieWriterPtr = std::shared_ptr<QVMovieWriter>;

class QVVideoCamera : public kit::Object {
public:
    std::string className() const override { return "QVVideoCamera"; }
    // A camera at `position` (the other one when that is missing) with the session preset.
    static std::shared_ptr<QVVideoCamera> make(const std::string& sessionPreset,
                                               kit::media::CaptureDevicePosition position);
    ~QVVideoCamera() override;

    bool horizontallyMirrorFrontFacingCamera = false;
    bool horizontallyMirrorRearFacingCamera = false;
    // The orientation the pictures are meant for (kept: pictures are not turned).
    long outputImageOrientation = 1;

    void startCameraCapture();
    void stopCameraCapture();
    // While paused no picture or sound goes anywhere (the preview keeps its last frame).
    void pauseCameraCapture();
    void resumeCameraCapture();
    bool isPaused() const { return paused_.load(); }
    // The other camera, when there is one; false when there is none. A capture that
    // stopped because its camera failed starts again with the other one.
    bool rotateCamera();
    kit::media::CaptureDevicePosition cameraPosition() const;
    kit::media::CaptureDevicePtr inputCamera() const;
    const kit::media::CaptureSessionPtr& captureSession() const { return session_; }

    // ---- the chain ----
    void setFilter(const QVLookFilterPtr& filter);
    QVLookFilterPtr filter() const;
    void setPreview(const std::shared_ptr<kit::ProducerView>& preview);
    // Main thread: the preview drops its picture, also one of the pictures still on their
    // way, and shows its background (a camera that failed leaves no picture of another).
    void clearPreview();
    void setMovieWriter(const QVMovieWriterPtr& writer);
    QVMovieWriterPtr movieWriter() const;
    void setAudioEncodingTarget(const QVMovieWriterPtr& writer);
    // Where the looks run (all CPUs by default).
    void setFilterContext(std::shared_ptr<kit::filters::Context> context);

    // Pictures handled so far (tests, figures).
    long framesProcessed() const { return frames_.load(); }

private:
    void processVideo(const kit::media::SampleBufferPtr& sample);
    void processAudio(const kit::media::SampleBufferPtr& sample);
    void attachCamera(const kit::media::CaptureDevicePtr& camera);
    void updateMirroring();

    kit::media::CaptureSessionPtr session_;
    std::shared_ptr<kit::dispatch::Queue> queue_;
    std::shared_ptr<kit::media::CaptureVideoDataOutput> videoOutput_;
    std::shared_ptr<kit::media::CaptureAudioDataOutput> audioOutput_;
    kit::media::CaptureDeviceInputPtr cameraInput_, microphoneInput_;
    mutable std::mutex mutex_;  // the chain and the camera's input
    QVLookFilterPtr filter_;
    std::weak_ptr<kit::ProducerView> preview_;
    QVMovieWriterPtr writer_, audioTarget_;
    std::shared_ptr<kit::filters::Context> context_;
    std::atomic<bool> paused_{false};
    bool capturing_ = false;  // between startCameraCapture and stopCameraCapture (main thread)
    std::atomic<long> frames_{0};
};

using QVVideoCameraPtr = std::shared_ptr<QVVideoCamera>;
