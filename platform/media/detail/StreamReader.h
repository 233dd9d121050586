#pragma once
// Decoded frames of one stream of an asset, in presentation order, with seeking to the
// frame shown at a time (exact, or anywhere within tolerances). A reader that is asked
// for later and later times decodes forward in one pass and seeks only where the next
// key frame before the time lies ahead of what it already decoded. A reader of pictures
// above 1080p holds a turn of the large decoders (LargeDecoders.h) while it is open.

#include <memory>

#include "platform/media/LargeDecoders.h"
#include "platform/media/detail/FFmpeg.h"

namespace kit::media::detail {

class StreamReader {
public:
    // The best stream of `type` (or `streamIndex` when given). `threads`: decoder threads.
    static std::unique_ptr<StreamReader> open(const Asset& asset, AVMediaType type, int streamIndex, int threads,
                                              InputHooks hooks, MediaError* error);
    ~StreamReader();

    AVStream* stream() const { return stream_; }
    Demuxer& demuxer() { return *demuxer_; }
    Decoder& decoder() { return *decoder_; }
    // Seconds of a decoded frame's presentation time.
    double ptsOf(const AVFrame* frame) const;

    // The next frame in presentation order; null at the end or on failure (then
    // `error` is set).
    FramePtr next(MediaError* error);
    // Moves to the key frame at or before `seconds`; frames come from there on.
    bool seekTo(double seconds, MediaError* error);

    // The frame shown at `seconds` (the last one starting at or before it), or, with
    // tolerances, the first frame met within [seconds − before, seconds + after]. Null
    // when there is none (after the end).
    FramePtr frameAt(double seconds, double toleranceBefore, double toleranceAfter, MediaError* error);

    // Packets and seeks so far (the benchmark and tests check the one-pass batch).
    long seeks() const { return seeks_; }
    long decodedFrames() const { return decoded_; }

private:
    StreamReader() = default;
    // Whether reaching `seconds` from where decoding stands needs a seek.
    bool needsSeek(double seconds) const;

    LargeDecoderTurn turn_;  // ends after the decoder has closed
    std::unique_ptr<Demuxer> demuxer_;
    std::unique_ptr<Decoder> decoder_;
    AVStream* stream_ = nullptr;
    PacketPtr packet_ = makePacket();
    FramePtr lookahead_;       // a decoded frame not yet handed out
    bool demuxEnded_ = false;  // the decoder was told to drain
    bool decodeEnded_ = false;
    bool started_ = false;     // something was decoded since the last seek
    // Pictures shown before this time are not wanted: packets of pictures that no other
    // picture refers to are skipped up to there (seconds; -infinity: none).
    double unwantedBefore_ = -1e300;
    int64_t lastPacketDts_ = AV_NOPTS_VALUE;
    double lastPts_ = -1e300;  // of the last frame handed out
    long seeks_ = 0;
    long decoded_ = 0;
};

}  // namespace kit::media::detail
