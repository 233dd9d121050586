/*
 * Holds pictures as BGRA, NV12 or I420 planes, backed either by a Bitmap or by a reference to an
 * FFmpeg frame. A PixelBuffer keeps raw plane pointers and strides, and its shared Storage keeps
 * the memory behind them alive, also for bitmaps and frames handed out by bitmap() and
 * makeAVFrame(). PixelBufferPool recycles BGRA memory: a deleter on each bitmap returns the pixels
 * to a shared list under a mutex. A per-thread counter records new picture allocations so that
 * reuse can be checked.
 */
#include "platform/media/PixelBuffer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/foundation/Uncleared.h"
#include "platform/ui/Image.h"
#include "platform/media/MediaLibraries.h"
#include "platform/media/detail/FFmpegCalls.h"


namespace kit::media {

// What keeps the pixels alive: a bitmap (packed BGRA made here) or a decoded frame.
struct PixelBuffer::Storage {
    // At most one of these two is set, and code tells the cases apart by testing which. BGRA alone
    // can be backed by either: create() and the pool use a bitmap, wrap() a frame.
    std::shared_ptr<Bitmap> bitmap;
    AVFrame* frame = nullptr;
    ~Storage() {
        if (frame) av_frame_free(&frame);
    }
};

namespace {

// One count per thread, so work on other threads doesn't disturb a measurement. Wrapping a frame
// isn't counted, since it copies no pixels.
thread_local uint64_t t_allocations = 0;

AVPixelFormat avFormat(PixelFormat f) {
    switch (f) {
    case PixelFormat::BGRA: return AV_PIX_FMT_BGRA;
    case PixelFormat::NV12: return AV_PIX_FMT_NV12;
    case PixelFormat::I420: return AV_PIX_FMT_YUV420P;
    }
    return AV_PIX_FMT_NONE;
}

// Pixels of slack behind a packed BGRA picture: the scaler's vector code writes the last
// row in whole blocks of pixels, past its end when the width is not a multiple of the
// block (a 540-pixel clip), so the memory goes on a little beyond the picture.
constexpr size_t kBgraSlackPixels = 64;

// Sized for the picture, its new pixels left as they are: whoever fills a buffer writes
// every pixel.
void sizeBgra(PixelVector& pixels, int width, int height) {
    const size_t count = static_cast<size_t>(width) * height;
    // Reserving first puts the slack into the capacity while size() stays the exact picture. A 540
    // x 960 clip has 518400 pixels and room for 518464. Memory that already has the room is kept.
    pixels.reserve(count + kBgraSlackPixels);
    pixels.resize(count);
}

std::shared_ptr<Bitmap> newBitmap(int width, int height) {
    auto bm = std::make_shared<Bitmap>();
    bm->width = width;
    bm->height = height;
    sizeBgra(bm->pixels, width, height);
    return bm;
}

}  // namespace

uint64_t PixelBuffer::allocationsOnThisThread() { return t_allocations; }

// BGRA gets tightly packed memory and needs no media library. The planar formats get an FFmpeg
// frame, whose rows may be padded, so callers must step by bytesPerRow and not by the width.
std::shared_ptr<PixelBuffer> PixelBuffer::create(PixelFormat format, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    ++t_allocations;
    std::shared_ptr<PixelBuffer> pb(new PixelBuffer);
    pb->format_ = format;
    pb->width_ = width;
    pb->height_ = height;
    pb->storage_ = std::make_shared<Storage>();
    if (format == PixelFormat::BGRA) {
        pb->storage_->bitmap = newBitmap(width, height);
        pb->planes_[0] = reinterpret_cast<uint8_t*>(pb->storage_->bitmap->pixels.data());
        pb->strides_[0] = width * 4;
        return pb;
    }
    // A true result means the libraries could not be loaded; no FFmpeg function may be called
    // before this has succeeded.
    if (loadMediaLibraries(MediaNeed::Pictures)) return nullptr;
    AVFrame* f = av_frame_alloc();
    if (!f) return nullptr;
    f->format = avFormat(format);
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f, 0) < 0) {
        av_frame_free(&f);
        return nullptr;
    }
    pb->storage_->frame = f;
    // NV12 has only two planes and leaves the third pointer null; the accessors check planeCount()
    // first.
    for (int i = 0; i < 3; ++i) {
        pb->planes_[i] = f->data[i];
        pb->strides_[i] = f->linesize[i];
    }
    return pb;
}

// Shares the decoded pixels instead of copying them: the new frame takes its own reference, so the
// caller may release its frame afterwards. Formats outside the four below give null.
std::shared_ptr<PixelBuffer> PixelBuffer::wrap(const AVFrame* frame) {
    if (!frame || frame->width <= 0 || frame->height <= 0) return nullptr;
    PixelFormat format;
    bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    switch (frame->format) {
    case AV_PIX_FMT_YUV420P: format = PixelFormat::I420; break;
    // This older FFmpeg format has the I420 layout but implies full-range values, so the flag is
    // set whatever color_range says.
    case AV_PIX_FMT_YUVJ420P: format = PixelFormat::I420; fullRange = true; break;
    case AV_PIX_FMT_NV12: format = PixelFormat::NV12; break;
    case AV_PIX_FMT_BGRA: format = PixelFormat::BGRA; break;
    default: return nullptr;
    }
    AVFrame* ref = av_frame_alloc();
    if (!ref || av_frame_ref(ref, frame) < 0) {
        av_frame_free(&ref);
        return nullptr;
    }
    std::shared_ptr<PixelBuffer> pb(new PixelBuffer);
    pb->format_ = format;
    pb->width_ = frame->width;
    pb->height_ = frame->height;
    pb->fullRange_ = fullRange;
    // Anything not marked BT.709, unspecified included, is treated as BT.601.
    pb->matrix_ = frame->colorspace == AVCOL_SPC_BT709 ? ColorMatrix::BT709 : ColorMatrix::BT601;
    pb->storage_ = std::make_shared<Storage>();
    pb->storage_->frame = ref;
    for (int i = 0; i < 3; ++i) {
        pb->planes_[i] = ref->data[i];
        pb->strides_[i] = ref->linesize[i];
    }
    return pb;
}

PixelBuffer::~PixelBuffer() = default;

int PixelBuffer::planeCount() const {
    switch (format_) {
    case PixelFormat::BGRA: return 1;
    case PixelFormat::NV12: return 2;
    case PixelFormat::I420: return 3;
    }
    return 0;
}

uint8_t* PixelBuffer::data(int plane) { return plane >= 0 && plane < planeCount() ? planes_[plane] : nullptr; }

const uint8_t* PixelBuffer::data(int plane) const {
    return plane >= 0 && plane < planeCount() ? planes_[plane] : nullptr;
}

int PixelBuffer::bytesPerRow(int plane) const { return plane >= 0 && plane < planeCount() ? strides_[plane] : 0; }

int PixelBuffer::planeWidth(int plane) const {
    if (plane < 0 || plane >= planeCount()) return 0;
    // Chroma planes round up, so an odd last column or row keeps its colour sample: a width of 541
    // gives 271. For NV12 this counts interleaved pairs, each two bytes.
    return plane == 0 ? width_ : (width_ + 1) / 2;
}

int PixelBuffer::planeHeight(int plane) const {
    if (plane < 0 || plane >= planeCount()) return 0;
    return plane == 0 ? height_ : (height_ + 1) / 2;
}

// Null for BGRA that wraps a decoded frame, since there is no Bitmap to share; image() copies in
// that case.
std::shared_ptr<const Bitmap> PixelBuffer::bitmap() const {
    if (format_ != PixelFormat::BGRA || !storage_ || !storage_->bitmap) return nullptr;
    // Aliases the storage, so that the pixels (and a pool's return) outlive the buffer.
    return std::shared_ptr<const Bitmap>(storage_, storage_->bitmap.get());
}

// Has an effect only on bitmap-backed buffers. For frame-backed ones the call is ignored and
// isOpaque() stays false.
void PixelBuffer::setOpaque(bool opaque) {
    if (storage_ && storage_->bitmap) storage_->bitmap->opaque = opaque;
}

bool PixelBuffer::isOpaque() const { return storage_ && storage_->bitmap && storage_->bitmap->opaque; }

Image PixelBuffer::image(double scale) const {
    if (auto bm = bitmap()) return Image::fromBitmap(bm, scale);
    if (format_ != PixelFormat::BGRA) return {};
    ++t_allocations;
    Bitmap copy;
    copy.width = width_;
    copy.height = height_;
    copy.pixels.resize(static_cast<size_t>(width_) * height_);
    // Row by row, because a wrapped frame's stride may be wider than width * 4 while the copy is
    // packed.
    for (int y = 0; y < height_; ++y)
        std::memcpy(&copy.pixels[static_cast<size_t>(y) * width_], planes_[0] + static_cast<size_t>(y) * strides_[0],
                    static_cast<size_t>(width_) * 4);
    return Image::fromBitmap(std::move(copy), scale);
}

// Gives a frame the caller must free, sharing the pixels and not copying them. Writing through it
// therefore changes this buffer too.
AVFrame* PixelBuffer::makeAVFrame() const {
    if (loadMediaLibraries(MediaNeed::Pictures)) return nullptr;
    AVFrame* f = av_frame_alloc();
    if (!f) return nullptr;
    if (storage_->frame) {
        // av_frame_free also sets f to null, so the return below reports the failure as null. The
        // same holds at the end of this method.
        if (av_frame_ref(f, storage_->frame) < 0) av_frame_free(&f);
        return f;
    }
    f->format = avFormat(format_);
    f->width = width_;
    f->height = height_;
    for (int i = 0; i < planeCount(); ++i) {
        f->data[i] = planes_[i];
        f->linesize[i] = strides_[i];
    }
    // The frame's buffer holds a reference to the storage.
    auto* keep = new std::shared_ptr<Storage>(storage_);
    f->buf[0] = av_buffer_create(
        planes_[0], static_cast<size_t>(strides_[0]) * height_,
        [](void* opaque, uint8_t*) { delete static_cast<std::shared_ptr<Storage>*>(opaque); }, keep, 0);
    if (!f->buf[0]) {
        delete keep;
        av_frame_free(&f);
    }
    return f;
}

// Returns the four bytes in memory order B, G, R, A as one native integer, so on a little-endian
// machine blue is the lowest byte. Outside the picture or for other formats the result is 0.
uint32_t PixelBuffer::pixelBGRA(int x, int y) const {
    if (format_ != PixelFormat::BGRA || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    uint32_t v;
    std::memcpy(&v, planes_[0] + static_cast<size_t>(y) * strides_[0] + static_cast<size_t>(x) * 4, 4);
    return v;
}

// ---- pool ------------------------------------------------------------------------------

struct PixelBufferPool::Shared {
    // Guards the free list. This block is held by shared_ptr apart from the pool, so that a buffer
    // that outlives the pool can find out that it is gone.
    std::mutex mutex;
    std::vector<PixelVector> free;
    size_t keep = 8;
};

PixelBufferPool::PixelBufferPool(int width, int height, size_t keep)
    : shared_(std::make_shared<Shared>()), width_(width), height_(height) {
    shared_->keep = keep;
}

PixelBufferPool::~PixelBufferPool() = default;

// Takes the most recently returned memory, or starts with an empty vector. The pixels may still
// show an earlier picture, so the user must write all of them.
std::shared_ptr<PixelBuffer> PixelBufferPool::makeBuffer() {
    if (width_ <= 0 || height_ <= 0) return nullptr;
    PixelVector memory;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->free.empty()) {
            memory = std::move(shared_->free.back());
            shared_->free.pop_back();
        }
    }
    // Must be tested before sizeBgra grows the memory. A recycled vector has the capacity already
    // and isn't counted; an empty one has none and is.
    if (memory.capacity() < size_t(width_) * size_t(height_)) ++t_allocations;
    sizeBgra(memory, width_, height_);
    std::weak_ptr<Shared> weak = shared_;
    // The bitmap's deleter hands its memory back while the pool lives.
    std::shared_ptr<Bitmap> bm(new Bitmap{width_, height_, std::move(memory)}, [weak](Bitmap* b) {
        // The locked pointer keeps the list and its mutex alive until the pixels are back. If the
        // pool is gone or its list is full, the memory is freed with the bitmap. Only the memory
        // is recycled: each buffer gets a new Bitmap, so an opaque flag doesn't carry over.
        if (auto pool = weak.lock()) {
            std::lock_guard lock(pool->mutex);
            if (pool->free.size() < pool->keep) pool->free.push_back(std::move(b->pixels));
        }
        delete b;
    });
    std::shared_ptr<PixelBuffer> pb(new PixelBuffer);
    pb->format_ = PixelFormat::BGRA;
    pb->width_ = width_;
    pb->height_ = height_;
    pb->storage_ = std::make_shared<PixelBuffer::Storage>();
    pb->storage_->bitmap = std::move(bm);
    pb->planes_[0] = reinterpret_cast<uint8_t*>(pb->storage_->bitmap->pixels.data());
    pb->strides_[0] = width_ * 4;
    return pb;
}

// Fills the free list up to count, capped at keep, and returns how many it added. With keep 8, a
// request for 10 and 3 already free, it makes 5.
size_t PixelBufferPool::reserve(size_t count) {
    if (width_ <= 0 || height_ <= 0) return 0;
    count = std::min(count, shared_->keep);
    size_t made = 0;
    for (;;) {
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->free.size() >= count) return made;
        }
        PixelVector memory;
        sizeBgra(memory, width_, height_);
        // Uses the capacity, not the size, so the slack beyond the picture is covered too. This
        // runs outside the lock, so buffers can be taken and returned while new memory is
        // prepared.
        touchPages(memory.data(), memory.capacity() * sizeof(uint32_t));
        ++t_allocations;
        std::lock_guard lock(shared_->mutex);
        // The count is tested again because the lock was released during the allocation; without
        // this the list could grow past the limit. The spare memory is then simply freed.
        if (shared_->free.size() >= count) return made;  // another reserve made it meanwhile
        shared_->free.push_back(std::move(memory));
        ++made;
    }
}

// A snapshot: other threads may take or return memory as soon as the lock is released.
size_t PixelBufferPool::freeCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->free.size();
}

}  // namespace kit::media
