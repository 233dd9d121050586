/*
 * Sets up a re-encoding of one asset on the media layer's ExportSession, and holds a bounded
 * producer-consumer queue for picture stages. A start copies the configuration into a fresh
 * ExportSession and, when there is something to render, installs a per-picture function that
 * applies filter, watermark and overlay in that order. Progress and the outcome come back through
 * handlers that hold the exporter weakly, with the error and the current session guarded by one
 * mutex. The queue is separate from that path: its producer thread and its callers meet at one
 * mutex and one condition variable.
 */
#include "capture/kit/KtAssetExportSession.h"

#include "capture/kit/KtFilter.h"
#include "capture/kit/KtRecorderTools.h"
#include "capture/kit/KtRenderingViews.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/render/Renderer.h"
#include "platform/ui/View.h"

#include <cstring>

using namespace kit;
using namespace kit::media;

// ---- the overlay ---------------------------------------------------------------------------------

KtExportOverlay::KtExportOverlay(std::shared_ptr<View> view) : view_(std::move(view)) {}

KtExportOverlay::~KtExportOverlay() {
    // The view is let go on the main thread, where views live.
    dispatch::main().async([view = std::move(view_)] {});
}

void KtExportOverlay::drawOver(PixelBuffer& picture, double seconds) {
    const int w = picture.width(), h = picture.height();
    // Views are told the time, laid out and drawn on the main thread only; the export's
    // thread waits for the drawing (the main thread never waits for the export).
    dispatch::main().sync([&] {
        render::install();
        if (auto* timed = dynamic_cast<KtVideoOverlay*>(view_.get())) timed->updateWithVideoTime(seconds);
        view_->setFrame({0, 0, double(w), double(h)});
        view_->setNeedsLayout();
        render::Renderer renderer(Size{double(w), double(h)}, 1.0);
        renderer.renderView(*view_, frame_, Color::clear());
    });
    // A frame of another size would be read with the wrong row length below, so the picture is
    // then left as it was.
    if (frame_.width() != w || frame_.height() != h) return;
    // Source over: both are premultiplied 32-bit pixels in the same byte order (B, G, R, A).
    for (int y = 0; y < h; ++y) {
        // Rows of the drawn frame are packed, w pixels each, while the picture's rows are
        // bytesPerRow apart and may carry padding.
        const uint32_t* src = frame_.data() + ptrdiff_t(y) * w;
        auto* dst = reinterpret_cast<uint32_t*>(picture.data(0) + ptrdiff_t(y) * picture.bytesPerRow(0));
        for (int x = 0; x < w; ++x) {
            uint32_t s = src[x];
            // On a little-endian machine the bytes B, G, R, A read as one word with alpha in the
            // top eight bits.
            uint32_t a = s >> 24;
            if (a == 0) continue;
            if (a == 255) {
                dst[x] = s;
                continue;
            }
            uint32_t d = dst[x], out = 0;
            // Each channel becomes s + d * (255 - a) / 255, with 127 added to round to nearest.
            // With s = 100, a = 128 and d = 200: (200 * 127 + 127) / 255 = 100, so the result is
            // 200. The cap at 255 keeps a rounding excess from carrying into the next channel.
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t c = ((s >> shift) & 0xff) + (((d >> shift) & 0xff) * (255 - a) + 127) / 255;
                out |= std::min<uint32_t>(c, 255) << shift;
            }
            dst[x] = out;
        }
    }
}

std::shared_ptr<KtAssetExportSession> KtAssetExportSession::initWithAsset(AssetPtr asset) {
    auto s = std::make_shared<KtAssetExportSession>();
    s->inputAsset = std::move(asset);
    return s;
}

KtAssetExportSession::KtAssetExportSession() = default;

KtError KtAssetExportSession::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

ExportSession::Statistics KtAssetExportSession::statistics() const {
    std::lock_guard lock(mutex_);
    return export_ ? export_->statistics() : ExportSession::Statistics{};
}

void KtAssetExportSession::exportAsynchronouslyWithCompletionHandler(std::function<void()> completion) {
    {
        std::lock_guard lock(mutex_);
        error_ = {};
    }
    cancelled_ = false;
    progress = 0.0f;
    // Needs the exporter to be owned by a shared_ptr already, as initWithAsset arranges.
    auto self = std::static_pointer_cast<KtAssetExportSession>(shared_from_this());
    // Captures by reference, so it may only be called before this method returns; the queued task
    // takes its own copy of the completion.
    auto failNow = [&](KtError e) {
        {
            std::lock_guard lock(mutex_);
            error_ = std::move(e);
        }
        dispatch::main().async([completion] {
            if (completion) completion();
        });
    };
    if (!inputAsset) return failNow(KtError::make(kMediaErrorDomain, "There is no asset to export", MediaErrorInvalidState));
    if (inputAsset->status() != Asset::Status::Loaded) inputAsset->load();

    auto session = ExportSession::exportWithAsset(inputAsset);
    session->outputURL = outputUrl;
    session->outputFileType = outputFileType;
    // Works on a copy, so repeated exports do not pile the kit's items up in videoMetaData.
    std::vector<MetadataItem> metadata = videoMetaData.value_or(std::vector<MetadataItem>{});
    for (auto& item : KtRecorderTools::assetWriterMetadata()) metadata.push_back(item);
    session->metadata = std::move(metadata);
    session->timeRange = timeRange;
    session->shouldOptimizeForNetworkUse = true;

    // Video.
    auto videoTracks = inputAsset->tracksWithMediaType(MediaType::Video);
    const KtVideoConfiguration& v = *videoConfiguration_;
    session->videoEnabled = !videoTracks.empty() && v.enabled && !v.shouldIgnore;
    if (session->videoEnabled) {
        // Only the first video track decides the size and the settings.
        const AssetTrack& track = videoTracks.front();
        Size input = track.naturalSize;
        VideoSettings settings = v.createAssetWriterOptionsWithVideoSize(input);
        // A buffer size other than the input's cuts the pictures to it.
        if (v.bufferSize.width > 0 && v.bufferSize.height > 0 && !v.options && !v.preset) {
            // Explicit options or a preset take precedence over the buffer size. Fractions are cut
            // off: 719.5 becomes 719.
            settings.width = int(v.bufferSize.width);
            settings.height = int(v.bufferSize.height);
        }
        session->videoSettings = settings;
        if (!v.keepInputAffineTransform) session->videoTransform = v.affineTransform;
        session->maxFrameRate = v.maxFrameRate;

        // An empty filter counts as none, so on its own it does not cause the rendering function
        // to be installed.
        KtFilterPtr filter = v.filter && !v.filter->isEmpty() ? v.filter : nullptr;
        KtFilterPtr watermark;
        if (v.watermarkImage) {
            // The watermark drawn at its corner into a transparent picture of the input's
            // size, laid over every frame.
            int w = int(input.width), h = int(input.height);
            auto picture = std::make_shared<filters::RgbaImage>(w, h);
            Size ws = v.watermarkFrame.size;
            // Anchors 1 and 3 measure x from the right edge, 2 and 3 measure y from the bottom;
            // otherwise the origin counts from the left and top. For a picture 1920 wide, a mark
            // 200 wide and an origin x of 20, anchor 1 gives x = 1920 - 200 - 20 = 1700.
            uint64_t a = v.watermarkAnchorLocation;
            double x = (a == 1 || a == 3) ? w - ws.width - v.watermarkFrame.origin.x : v.watermarkFrame.origin.x;
            double y = (a == 2 || a == 3) ? h - ws.height - v.watermarkFrame.origin.y : v.watermarkFrame.origin.y;
            if (auto bitmap = v.watermarkImage.bitmap()) {
                auto mark = filters::RgbaImage::fromPremultipliedARGB32(bitmap->pixels.data(), bitmap->width,
                                                                        bitmap->height, bitmap->width * 4);
                for (int py = 0; py < int(ws.height); ++py)
                    for (int px = 0; px < int(ws.width); ++px) {
                        // Nearest-pixel scaling, rounded down: a bitmap 100 wide shown 50 wide
                        // takes source column 20 for px = 10. The max guards the division.
                        int sx = mark.width() > 0 ? px * mark.width() / std::max(1, int(ws.width)) : 0;
                        int sy = mark.height() > 0 ? py * mark.height() / std::max(1, int(ws.height)) : 0;
                        int tx = int(x) + px, ty = int(y) + py;
                        if (tx < 0 || ty < 0 || tx >= w || ty >= h || sx >= mark.width() || sy >= mark.height())
                            continue;
                        const uint8_t* p = mark.pixel(sx, sy);
                        picture->setPixel(tx, ty, p[0], p[1], p[2], p[3]);
                    }
            }
            watermark = KtFilter::filterWithCIFilterName("CISourceOverCompositing");
            if (watermark) watermark->setParameterValue(filters::ImagePtr(picture), "inputImage");
        }
        auto d = delegate.lock();
        bool forced = d && d->assetExportSessionNeedsInputPixelBufferAdaptor(*this);
        auto overlay = v.overlay ? std::make_shared<KtExportOverlay>(v.overlay) : nullptr;
        if (filter || watermark || overlay) {
            // One context serves all pictures of this export and lives as long as the function
            // that captures it.
            auto context = std::make_shared<KtContext>();
            session->setFrameFilter([filter, watermark, overlay, context](const PixelBufferPtr& picture,
                                                                          const MediaTime& time) -> PixelBufferPtr {
                auto out = PixelBuffer::create(PixelFormat::BGRA, picture->width(), picture->height());
                if (!out) return nullptr;
                double seconds = time.seconds();
                if (filter || watermark) {
                    KtImage image = CIImageRendererUtils::imageOfPicture(*picture);
                    if (!image) return nullptr;
                    if (filter) image = filter->imageByProcessingImage(image, seconds);
                    if (watermark && image) {
                        // The picture so far, already filtered, becomes the background, and the
                        // fixed watermark picture is passed as the image to process. The
                        // background therefore has to be set anew for every picture.
                        watermark->setParameterValue(image, "inputBackgroundImage");
                        image = watermark->imageByProcessingImage(
                            std::get<filters::ImagePtr>(watermark->parameterValueForKey("inputImage")), seconds);
                    }
                    if (!image) return nullptr;
                    context->CIContext()->renderBGRA(*image, filters::Region{0, 0, picture->width(), picture->height()},
                                                     out->data(0), out->bytesPerRow(0));
                } else {
                    // Copied row by row because the two buffers may have different row strides;
                    // this counts on four bytes per pixel in the incoming picture.
                    for (int y = 0; y < picture->height(); ++y)
                        std::memcpy(out->data(0) + ptrdiff_t(y) * out->bytesPerRow(0),
                                    picture->data(0) + ptrdiff_t(y) * picture->bytesPerRow(0),
                                    size_t(picture->width()) * 4);
                }
                // Last, so that the overlay lies above both the filter's result and the watermark.
                if (overlay) overlay->drawOver(*out, seconds);
                return out;
            });
        }
        session->forcePixelBufferPath = forced;
    }

    // Audio.
    const KtAudioConfiguration& a = *audioConfiguration_;
    bool hasAudio = !inputAsset->tracksWithMediaType(MediaType::Audio).empty();
    session->audioEnabled = hasAudio && a.enabled && !a.shouldIgnore;
    if (session->audioEnabled) {
        session->audioSettings = a.createAssetWriterOptionsUsingSampleBuffer(nullptr);
        session->audioMix = a.audioMix;
    }

    // This object owns the session through export_ and the session owns the handlers; a strong
    // reference here would close a cycle.
    std::weak_ptr<KtAssetExportSession> weak = self;
    session->progressHandler = [weak](float p) {
        auto me = weak.lock();
        if (!me) return;
        me->progress = p;
        if (auto d = me->delegate.lock()) d->assetExportSessionDidProgress(*me);
    };
    {
        std::lock_guard lock(mutex_);
        export_ = session;
    }
    // If the exporter is gone by the end, its outcome is skipped but the completion still runs.
    // The session is captured strongly so that its error can be read here.
    session->exportAsynchronously([weak, session, completion] {
        if (auto me = weak.lock()) {
            {
                std::lock_guard lock(me->mutex_);
                MediaError e = session->error();
                // A cancel is reported through cancelled_ and not as an error; an error already
                // recorded is kept.
                if (!me->error_ && e.isError() && e.code != MediaErrorCancelled) me->error_ = KtError::fromMedia(e);
            }
            if (session->isCancelled()) me->cancelled_ = true;
            if (!me->cancelled_ && !me->error_) {
                me->progress = 1.0f;
                if (auto d = me->delegate.lock()) d->assetExportSessionDidProgress(*me);
            }
        }
        if (completion) completion();
    });
}

void KtAssetExportSession::cancelExport() {
    cancelled_ = true;
    // The pointer is copied out so that the session's cancel runs without mutex_, which the
    // completion handler takes too.
    ExportSessionPtr session;
    {
        std::lock_guard lock(mutex_);
        session = export_;
    }
    if (session) session->cancelExport();
}

// ---- the pixel-buffer pair ------------------------------------------------------------------------

std::shared_ptr<KtIOPixelBuffers> KtIOPixelBuffers::IOPixelBuffersWithInputPixelBuffer(PixelBufferPtr input,
                                                                                      PixelBufferPtr output,
                                                                                      MediaTime time) {
    auto r = std::make_shared<KtIOPixelBuffers>();
    r->input_ = std::move(input);
    r->output_ = std::move(output);
    r->time_ = time;
    return r;
}

// ---- the processing queue --------------------------------------------------------------------------

KtProcessingQueue::~KtProcessingQueue() {
    // Stopping comes first because it wakes a producer waiting for a place; otherwise the join
    // could wait forever. A block already running is still waited for.
    stopProcessing();
    producer_.join();
}

void KtProcessingQueue::setMaxQueueSize(size_t size) {
    std::lock_guard lock(mutex_);
    // With a limit of 0 the producer's condition inFlight_ < maxQueueSize_ could never hold, so 1
    // is the least.
    maxQueueSize_ = std::max<size_t>(1, size);
}

bool KtProcessingQueue::completed() const {
    std::lock_guard lock(mutex_);
    return completed_;
}

void KtProcessingQueue::startProcessingWithBlock(std::function<Item()> block) {
    producer_ = kit::Thread("kt.processing", [this, block = std::move(block)] {
        for (;;) {
            {
                // A place first, so that at most maxQueueSize results are made or wait.
                std::unique_lock lock(mutex_);
                // With a limit of 2 and two results waiting, inFlight_ is 2 and the producer
                // sleeps until a dequeue brings it to 1.
                changed_.wait(lock, [&] { return completed_ || inFlight_ < maxQueueSize_; });
                if (completed_) return;
                ++inFlight_;
            }
            // Runs without the lock, so results can be taken and the queue stopped while the next
            // one is made.
            Item item = block();
            std::lock_guard lock(mutex_);
            // Stopped while the block ran: its result is dropped instead of entering the cleared
            // queue.
            if (completed_) return;
            if (!item) {
                --inFlight_;
                // The end of the input: what waits still goes out, then the queue ends.
                inputEnded_ = true;
                // With results still waiting, completion is left to the dequeue that takes the
                // last one.
                if (queue_.empty()) completed_ = true;
                changed_.notify_all();
                return;
            }
            queue_.push_back(std::move(item));
            // Producer and consumers wait on the same condition variable, so all are woken and
            // each checks its own condition.
            changed_.notify_all();
        }
    });
}

KtProcessingQueue::Item KtProcessingQueue::dequeue() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return completed_ || !queue_.empty(); });
    if (completed_ && queue_.empty()) return nullptr;
    Item item = std::move(queue_.front());
    queue_.pop_front();
    // The place is freed when a result is taken, not when the caller has finished with it.
    --inFlight_;
    if (inputEnded_ && queue_.empty()) completed_ = true;
    changed_.notify_all();
    return item;
}

void KtProcessingQueue::stopProcessing() {
    std::lock_guard lock(mutex_);
    // Nothing sets this back, so a stopped queue stays completed and dequeue returns null from
    // then on.
    completed_ = true;
    queue_.clear();
    changed_.notify_all();
}
