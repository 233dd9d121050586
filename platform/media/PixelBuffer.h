#pragma once
// A picture in memory: one plane of packed BGRA or the planes of 4:2:0 YUV (NV12,
// I420), shared by reference between the decoder, the view tree, the filters and the
// writer. Two storages lie behind it:
//   - packed BGRA made here (create(), a pool): a kit::Bitmap, so that the view tree
//     draws it without a copy (opaque BGRA bytes are premultiplied ARGB32);
//   - a decoded FFmpeg frame (wrap()), referenced, not copied.
// Fill a buffer before sharing it; once shared it is read only.

#include <cstdint>
#include <memory>

#include "platform/ui/Geometry.h"

struct AVFrame;

namespace kit {
struct Bitmap;
class Image;
}  // namespace kit

namespace kit::media {

enum class PixelFormat { BGRA, NV12, I420 };

// How YUV maps to RGB.
enum class ColorMatrix { BT601, BT709 };

class PixelBuffer {
public:
    // A new buffer, uninitialised: BGRA is one packed plane (bytesPerRow = 4 × width),
    // the YUV formats get planes with FFmpeg's alignment. Null for a size of 0 or less.
    static std::shared_ptr<PixelBuffer> create(PixelFormat format, int width, int height);
    // References the planes of a decoded frame (yuv420p/yuvj420p as I420, nv12, bgra);
    // null for any other pixel format.
    static std::shared_ptr<PixelBuffer> wrap(const AVFrame* frame);

    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    PixelFormat format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    Size size() const { return {double(width_), double(height_)}; }
    int planeCount() const;
    uint8_t* data(int plane);
    const uint8_t* data(int plane) const;
    int bytesPerRow(int plane) const;
    int planeWidth(int plane) const;
    int planeHeight(int plane) const;

    bool isFullRange() const { return fullRange_; }
    void setFullRange(bool on) { fullRange_ = on; }
    ColorMatrix colorMatrix() const { return matrix_; }
    void setColorMatrix(ColorMatrix m) { matrix_ = m; }

    // The packed BGRA pixels as the view tree draws them (shared, no copy). Null for
    // the YUV formats and for a BGRA frame from FFmpeg with padded rows.
    std::shared_ptr<const Bitmap> bitmap() const;
    // An image of the pixels at `scale` (no copy when bitmap() is there; a copy for
    // padded BGRA; empty for YUV: convert it first).
    Image image(double scale = 1.0) const;
    // Whoever fills a BGRA buffer made here, knowing every pixel's alpha is 255 (a
    // picture converted from a format without alpha), says so before sharing it: the
    // bitmap tells the view tree (Bitmap::opaque).
    void setOpaque(bool opaque);
    bool isOpaque() const;

    // An FFmpeg frame over the same memory (width, height, format, planes), for the
    // converters and encoders. It keeps the storage alive through its buffer
    // reference; free it with av_frame_free.
    AVFrame* makeAVFrame() const;

    // Reads the B, G, R, A bytes of a BGRA pixel (tests and tools).
    uint32_t pixelBGRA(int x, int y) const;

    // Blocks of picture memory made on the calling thread: by create(), by a pool with
    // no free block or made ready (PixelBufferPool::reserve), by image() copying padded
    // rows. A pool's reused block counts nothing, so a view that draws every frame from a
    // pool makes none per frame.
    static uint64_t allocationsOnThisThread();

private:
    friend class PixelBufferPool;
    PixelBuffer() = default;
    struct Storage;
    std::shared_ptr<Storage> storage_;
    PixelFormat format_ = PixelFormat::BGRA;
    int width_ = 0;
    int height_ = 0;
    uint8_t* planes_[3] = {nullptr, nullptr, nullptr};
    int strides_[3] = {0, 0, 0};
    bool fullRange_ = false;
    ColorMatrix matrix_ = ColorMatrix::BT601;
};

using PixelBufferPtr = std::shared_ptr<PixelBuffer>;

// Reuses the memory of packed BGRA buffers of one size: a buffer's memory returns to
// the pool when the last reference to it (buffer or image) is dropped. Thread-safe;
// the pool may go before its buffers.
class PixelBufferPool {
public:
    PixelBufferPool(int width, int height, size_t keep = 8);
    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // A buffer from the pool, or a new one when none is free; its pixels hold whatever
    // they held (write every one).
    std::shared_ptr<PixelBuffer> makeBuffer();
    // Makes memory on the calling thread until `count` blocks (no more than the pool
    // keeps) wait for reuse, their pages touched there: a pool readied on a worker hands
    // out its first buffers without making memory or taking page faults on the thread
    // that fills them. Counted in allocationsOnThisThread() of the calling thread. The
    // blocks made.
    size_t reserve(size_t count);
    // Memory blocks waiting for reuse.
    size_t freeCount() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    int width_, height_;
};

}  // namespace kit::media
