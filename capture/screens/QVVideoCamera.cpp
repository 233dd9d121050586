/*
 * Turns captured camera pictures and microphone sound into a live preview and a movie file. The
 * session delivers samples on one serial queue, where the camera copies its current look, preview
 * and writers under its lock, then runs the look, shows the result and passes it on with the lock
 * released. The movie writer moves capture times onto a file timeline that starts at zero and
 * closes up over pauses. Writer and camera each have their own lock; the pause takes the camera's
 * first and then the writer's, and the writer never calls back into the camera. A recording needs
 * startRecording on the writer, and setAudioEncodingTarget as well if it is to have sound.
 */
#include "capture/screens/QVVideoCamera.h"


#include "capture/kit/KtRecorderTools.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/media/capture/CaptureDevice.h"

using namespace kit;
using namespace kit::media;

// ---- the movie writer ------------------------------------------------------------------

std::shared_ptr<QVMovieWriter> QVMovieWriter::make(const std::string& path, int width, int height) {
    auto writer = std::make_shared<QVMovieWriter>();
    writer->path_ = path;
    writer->width_ = width;
    writer->height_ = height;
    return writer;
}

// Does nothing once a writer exists or the movie was finished or cancelled, so one object makes at
// most one movie. A failure on the way leaves recording_ false, which isRecording shows to the
// caller. encodingLiveVideo is read here only, so it must be set before this call.
void QVMovieWriter::startRecording() {
    std::lock_guard lock(mutex_);
    if (writer_ || finished_) return;
    MediaError error;
    auto writer = AssetWriter::assetWriterWithURL(path_, FileType::QuickTimeMovie, &error);
    if (!writer) return;
    VideoSettings video;
    video.width = width_;
    video.height = height_;
    video.scalingMode = ScalingMode::ResizeAspectFill;
    auto videoInput = WriterInput::videoInput(video);
    videoInput->expectsMediaDataInRealTime = encodingLiveVideo;
    AudioSettings sound;
    sound.channels = 1;
    auto audioInput = WriterInput::audioInput(sound);
    audioInput->expectsMediaDataInRealTime = encodingLiveVideo;
    writer->addInput(videoInput);
    writer->addInput(audioInput);
    writer->metadata = KtRecorderTools::assetWriterMetadata();  // every movie is dated
    if (!writer->startWriting()) {
        writer->cancelWriting();
        return;
    }
    // The session starts at zero because samples are appended in file time, not capture time.
    writer->startSessionAtSourceTime(MediaTime::zero());
    writer_ = writer;
    adaptor_ = PixelBufferAdaptor::make(videoInput);
    audioInput_ = audioInput;
    recording_ = true;
}

void QVMovieWriter::newFrame(const PixelBufferPtr& picture, const MediaTime& captureTime,
                             const MediaTime& frameDuration) {
    // A cheap test without the lock, repeated under it: a finish or cancel may have got the lock
    // while this picture waited.
    if (!recording_.load() || !picture) return;
    std::lock_guard lock(mutex_);
    if (!recording_.load() || !adaptor_) return;
    if (!offset_.isValid()) {
        offset_ = captureTime;
    } else if (gap_ && !(pausedAt_.isValid() && captureTime <= pausedAt_)) {
        // The first picture taken after a pause follows the last one without a gap.
        offset_ = captureTime - end_;
        gap_ = false;
    }
    const MediaTime t = captureTime - offset_;
    // A picture may start up to one frame duration before end_, so small jitter in the capture
    // times drops nothing; an earlier one would go back behind the last picture.
    if (t < end_ - frameDuration && end_ > MediaTime::zero()) return;  // out of order
    if (maxDuration.isValid() && t >= maxDuration) return;
    if (!adaptor_->appendPixelBuffer(picture, t, frameDuration)) return;
    end_ = t + frameDuration;
    // The last picture may run over the limit: with a limit of 15 s, one at 14.98 s lasting 0.033
    // s would end at 15.013 s. Cutting end_ to 15 s keeps both the session end and recordedSeconds
    // within the limit.
    if (maxDuration.isValid() && end_ > maxDuration) end_ = maxDuration;
    recordedSeconds_ = end_.seconds();
}

void QVMovieWriter::newAudio(const SampleBufferPtr& sound) {
    if (!recording_.load() || !sound) return;
    // Pictures alone set offset_, so sound that comes earlier has no place in the file yet.
    std::lock_guard lock(mutex_);
    // Sound follows the pictures: none before the first picture after a start or a pause.
    if (!recording_.load() || !audioInput_ || !offset_.isValid() || gap_) return;
    const MediaTime t = sound->presentationTimeStamp() - offset_;
    // Sound that would overlap what is written (heard just before a resume) is dropped.
    if (t < audioEnd_ || (maxDuration.isValid() && t >= maxDuration)) return;
    // audioEnd_ moves only when the append succeeds, so a refused buffer does not block the ones
    // after it.
    if (audioInput_->appendSampleBuffer(SampleBuffer::makeRetimed(*sound, -offset_)))
        audioEnd_ = sound->duration().isValid() ? t + sound->duration() : t;
}

void QVMovieWriter::markPause() {
    std::lock_guard lock(mutex_);
    // Before the first picture there is no timeline to close up; that picture will set offset_
    // itself.
    if (!offset_.isValid()) return;
    gap_ = true;
    pausedAt_ = MediaTime::withSeconds(Clock::monotonic(), 90000);
}

void QVMovieWriter::finishRecordingWithCompletionHandler(std::function<void(bool completed)> handler) {
    // Cleared before waiting for the lock, so samples arriving meanwhile turn back at their first
    // test.
    recording_ = false;
    std::lock_guard lock(mutex_);
    // The handler is posted, never called directly: mutex_ is held here, and a handler that used
    // this writer at once would lock it a second time.
    auto done = [handler](bool ok) {
        if (handler) dispatch::main().async([handler, ok] { handler(ok); });
    };
    if (finished_ || !writer_) {
        done(false);
        return;
    }
    finished_ = true;
    auto writer = writer_;
    // Started but without a single picture: there is no length to end the session at, so the
    // writing is cancelled and reported as false.
    if (!offset_.isValid()) {
        writer->cancelWriting();
        done(false);
        return;
    }
    writer->endSessionAtSourceTime(end_);
    // The completion holds the writer object, so path_ is still there to remove the file even if
    // the camera has let go of it.
    auto self = std::static_pointer_cast<QVMovieWriter>(shared_from_this());
    writer->finishWritingWithCompletion([self, writer, done] {
        const bool ok = writer->status() == AssetWriter::Status::Completed;
        if (!ok) {
            kit::files::removeFile(self->path_);
        }
        done(ok);
    });
}

void QVMovieWriter::cancelRecording() {
    recording_ = false;
    std::lock_guard lock(mutex_);
    finished_ = true;
    if (writer_) writer_->cancelWriting();
    kit::files::removeFile(path_);
}

// ---- the camera --------------------------------------------------------------------------

std::shared_ptr<QVVideoCamera> QVVideoCamera::make(const std::string& sessionPreset, CaptureDevicePosition position) {
    auto camera = std::make_shared<QVVideoCamera>();
    camera->queue_ = dispatch::serial("QVVideoCamera");
    // The shared context belongs to the library, so this pointer gets a deleter that does nothing.
    camera->context_ = std::shared_ptr<filters::Context>(&filters::Context::shared(), [](filters::Context*) {});
    auto session = CaptureSession::make();
    camera->session_ = session;
    session->audioChannels = 1;
    session->beginConfiguration();
    if (session->canSetSessionPreset(sessionPreset)) session->setSessionPreset(sessionPreset);
    auto device = CaptureDevice::cameraWithPosition(position);
    if (!device) device = CaptureDevice::defaultDevice(MediaType::Video);
    camera->attachCamera(device);
    if (auto microphone = CaptureDevice::defaultDevice(MediaType::Audio)) {
        camera->microphoneInput_ = CaptureDeviceInput::deviceInputWithDevice(microphone);
        if (camera->microphoneInput_ && session->canAddInput(camera->microphoneInput_))
            session->addInput(camera->microphoneInput_);
    }
    // The camera owns the outputs and they own these callbacks; a strong pointer here would be a
    // cycle, and the camera would never be destroyed.
    std::weak_ptr<QVVideoCamera> weak = camera;
    camera->videoOutput_ = CaptureVideoDataOutput::make();
    camera->videoOutput_->setSampleBufferDelegate(
        [weak](const SampleBufferPtr& s, const CaptureConnection&) {
            if (auto self = weak.lock()) self->processVideo(s);
        },
        camera->queue_);
    if (session->canAddOutput(camera->videoOutput_)) session->addOutput(camera->videoOutput_);
    camera->audioOutput_ = CaptureAudioDataOutput::make();
    camera->audioOutput_->setSampleBufferDelegate(
        [weak](const SampleBufferPtr& s, const CaptureConnection&) {
            if (auto self = weak.lock()) self->processAudio(s);
        },
        camera->queue_);
    if (session->canAddOutput(camera->audioOutput_)) session->addOutput(camera->audioOutput_);
    session->commitConfiguration();
    return camera;
}

QVVideoCamera::~QVVideoCamera() {
    if (session_) session_->stopRunning();
}

void QVVideoCamera::attachCamera(const CaptureDevicePtr& camera) {
    if (!camera) return;
    auto input = CaptureDeviceInput::deviceInputWithDevice(camera);
    if (!input) return;
    // The lock covers only the copy of the pointer, not the session calls, so the camera's queue
    // is not held up while the session changes.
    auto current = [&] {
        std::lock_guard lock(mutex_);
        return cameraInput_;
    }();
    if (current) session_->removeInput(current);
    if (session_->canAddInput(input)) {
        session_->addInput(input);
        std::lock_guard lock(mutex_);
        cameraInput_ = input;
    }
}

// The mirror flags are read only here, on start and after a rotation, so a later change waits for
// the next of these. A camera of unspecified position follows the rear flag.
void QVVideoCamera::updateMirroring() {
    auto connection = videoOutput_ ? videoOutput_->connectionWithMediaType(MediaType::Video) : nullptr;
    if (!connection) return;
    connection->automaticallyAdjustsVideoMirroring = false;
    connection->videoMirrored = cameraPosition() == CaptureDevicePosition::Front ? horizontallyMirrorFrontFacingCamera
                                                                                 : horizontallyMirrorRearFacingCamera;
}

void QVVideoCamera::startCameraCapture() {
    updateMirroring();
    paused_ = false;
    capturing_ = true;
    if (!session_->isRunning()) session_->startRunning();
}

void QVVideoCamera::stopCameraCapture() {
    capturing_ = false;
    session_->stopRunning();
}

void QVVideoCamera::pauseCameraCapture() {
    paused_ = true;
    std::lock_guard lock(mutex_);
    if (writer_) writer_->markPause();
    // A writer that takes both pictures and sound is marked once.
    if (audioTarget_ && audioTarget_ != writer_) audioTarget_->markPause();
}

void QVVideoCamera::resumeCameraCapture() { paused_ = false; }

bool QVVideoCamera::rotateCamera() {
    const auto other = cameraPosition() == CaptureDevicePosition::Front ? CaptureDevicePosition::Back
                                                                        : CaptureDevicePosition::Front;
    auto device = CaptureDevice::cameraWithPosition(other);
    if (!device) return false;
    session_->beginConfiguration();
    attachCamera(device);
    session_->commitConfiguration();
    // Must follow attachCamera, since the position is read from the new input.
    updateMirroring();
    // A camera that failed stopped the session: the other one may well work.
    if (capturing_ && !session_->isRunning()) session_->startRunning();
    // attachCamera gives up silently, so success is judged by the device actually in use.
    return inputCamera() == device;
}

CaptureDevicePosition QVVideoCamera::cameraPosition() const {
    auto camera = inputCamera();
    return camera ? camera->position() : CaptureDevicePosition::Unspecified;
}

CaptureDevicePtr QVVideoCamera::inputCamera() const {
    std::lock_guard lock(mutex_);
    return cameraInput_ ? cameraInput_->device() : nullptr;
}

void QVVideoCamera::setFilter(const QVLookFilterPtr& filter) {
    std::lock_guard lock(mutex_);
    filter_ = filter;
}

QVLookFilterPtr QVVideoCamera::filter() const {
    std::lock_guard lock(mutex_);
    return filter_;
}

void QVVideoCamera::setPreview(const std::shared_ptr<ProducerView>& preview) {
    std::lock_guard lock(mutex_);
    preview_ = preview;
}

void QVVideoCamera::clearPreview() {
    std::weak_ptr<ProducerView> preview;
    {
        std::lock_guard lock(mutex_);
        preview = preview_;
    }
    // The preview is held weakly, so a view that goes away before the second clearing is not kept
    // alive by it.
    auto clear = [preview] {
        if (auto p = preview.lock()) p->clearFrame();
    };
    clear();
    // Pictures already handed to the queue are shown before this comes through: cleared again
    // after them.
    queue_->async([clear] { dispatch::main().async(clear); });
}

void QVVideoCamera::setMovieWriter(const QVMovieWriterPtr& writer) {
    std::lock_guard lock(mutex_);
    writer_ = writer;
}

QVMovieWriterPtr QVVideoCamera::movieWriter() const {
    std::lock_guard lock(mutex_);
    return writer_;
}

void QVVideoCamera::setAudioEncodingTarget(const QVMovieWriterPtr& writer) {
    std::lock_guard lock(mutex_);
    audioTarget_ = writer;
}

void QVVideoCamera::setFilterContext(std::shared_ptr<filters::Context> context) {
    std::lock_guard lock(mutex_);
    // A null context is ignored because processVideo dereferences context_ without a test.
    if (context) context_ = std::move(context);
}

void QVVideoCamera::processVideo(const SampleBufferPtr& sample) {
    if (paused_.load() || !sample || !sample->imageBuffer()) return;
    QVLookFilterPtr filter;
    std::shared_ptr<ProducerView> preview;
    QVMovieWriterPtr writer;
    std::shared_ptr<filters::Context> context;
    {
        std::lock_guard lock(mutex_);
        filter = filter_;
        preview = preview_.lock();
        writer = writer_;
        context = context_;
    }
    auto picture = sample->imageBuffer();
    // While a movie is being recorded a cold look is run at once instead, even if that takes
    // longer, so no picture without the look gets into the file.
    if (filter && !filter->isWarm() && !(writer && writer->isRecording())) {
        // A new look makes its working planes on a worker; until then the preview shows
        // the camera as it is, so the screen never waits for them.
        filter->warmUpAsync(picture);
        ++frames_;
        if (preview) preview->presentFrame(picture->bitmap());
        return;
    }
    if (filter) picture = filter->processPicture(picture, *context);
    ++frames_;
    if (preview) preview->presentFrame(picture->bitmap());
    if (writer) {
        // inputCamera takes mutex_ itself, so it can be called only after the block above has
        // released it. Without a camera a picture counts as 1/30 s.
        auto camera = inputCamera();
        auto duration = camera ? camera->activeVideoMinFrameDuration() : MediaTime::make(1, 30);
        writer->newFrame(picture, sample->presentationTimeStamp(), duration);
    }
}

void QVVideoCamera::processAudio(const SampleBufferPtr& sample) {
    if (paused_.load()) return;
    QVMovieWriterPtr target;
    {
        std::lock_guard lock(mutex_);
        target = audioTarget_;
    }
    if (target) target->newAudio(sample);
}
