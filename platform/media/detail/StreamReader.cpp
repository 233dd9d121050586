/*
 * Opens one track of an asset and hands out its decoded frames, one after another or by time.
 * Packets go from the demuxer to the decoder inside next(), and frameAt() calls next() until it
 * can tell which frame covers the time asked for. needsSeek() chooses between decoding on and
 * seekTo(), judging by the last frame handed out and the last packet sent. A frame decoded one too
 * far waits in lookahead_ for the following next(), and a seek drops it.
 */
#include "platform/media/detail/StreamReader.h"

#include <cmath>
#include <limits>

#include "platform/media/MediaLibraries.h"
#include "platform/media/MediaLimits.h"

namespace kit::media::detail {

std::unique_ptr<StreamReader> StreamReader::open(const Asset& asset, AVMediaType type, int streamIndex, int threads,
                                                 InputHooks hooks, MediaError* error) {
    if (MediaError missing = loadMediaLibraries(MediaNeed::Codecs)) {  // the reader's packet needs them
        if (error) *error = missing;
        return nullptr;
    }
    std::unique_ptr<StreamReader> r(new StreamReader);
    r->demuxer_ = Demuxer::open(asset, std::move(hooks), error);
    if (!r->demuxer_) return nullptr;
    int index = streamIndex >= 0 ? streamIndex : r->demuxer_->bestStream(type);
    r->stream_ = r->demuxer_->stream(index);
    // A streamIndex given by the caller may name a track of another type, so the type is checked
    // as well.
    if (!r->stream_ || r->stream_->codecpar->codec_type != type) {
        if (error) *error = MediaError::make(MediaErrorNoSuchTrack, "the asset has no such track");
        return nullptr;
    }
    // Only this stream's packets are wanted.
    for (unsigned i = 0; i < r->demuxer_->context()->nb_streams; ++i) {
        if (static_cast<int>(i) != index) r->demuxer_->context()->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVCodecParameters* par = r->stream_->codecpar;
    // The turn is taken before the decoder opens; if opening then fails, destroying the reader
    // gives it back.
    if (type == AVMEDIA_TYPE_VIDEO && isLargeVideo(par->width, par->height)) r->turn_ = LargeDecoderTurn::atOnce();
    r->decoder_ = Decoder::open(r->stream_, threads, error);
    if (!r->decoder_) return nullptr;
    return r;
}

StreamReader::~StreamReader() = default;

double StreamReader::ptsOf(const AVFrame* frame) const {
    // A frame may lack its own timestamp, so the one FFmpeg estimates comes first. frameAt()
    // passes over a frame whose time is still NaN.
    int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    return seconds(ts, stream_->time_base);
}

FramePtr StreamReader::next(MediaError* error) {
    if (lookahead_) return std::move(lookahead_);
    if (decodeEnded_) return nullptr;
    for (;;) {
        FramePtr f = makeFrame();
        int r = decoder_->receive(f.get());
        if (r == 0) {
            ++decoded_;
            started_ = true;
            return f;
        }
        if (r == AVERROR_EOF) {
            decodeEnded_ = true;
            return nullptr;
        }
        if (r != AVERROR(EAGAIN)) {
            if (error) *error = MediaError::ffmpeg(r, "decoding");
            return nullptr;
        }
        // The decoder was already drained, so a request for more input also counts as the end; no
        // packet is left to read.
        if (demuxEnded_) {
            decodeEnded_ = true;
            return nullptr;
        }
        r = demuxer_->read(packet_.get());
        if (r == AVERROR_EOF) {
            // A null packet starts draining: the loop goes on to collect the frames the decoder
            // still holds back for reordering.
            decoder_->send(nullptr);
            demuxEnded_ = true;
            continue;
        }
        if (r < 0) {
            if (error)
                *error = demuxer_->stalled() ? MediaError::make(MediaErrorSourceStalled, "the source had no bytes to give")
                                             : MediaError::ffmpeg(r, "reading");
            return nullptr;
        }
        if (packet_->stream_index == stream_->index) {
            if (packet_->dts != AV_NOPTS_VALUE) lastPacketDts_ = packet_->dts;
            // A picture shown before the one wanted needs decoding only when others refer
            // to it.
            double pts = seconds(packet_->pts, stream_->time_base);
            decoder_->context()->skip_frame =
                !std::isnan(pts) && pts < unwantedBefore_ ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            r = decoder_->send(packet_.get());
            // A damaged packet is passed over and decoding goes on with the next one.
            if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_INVALIDDATA) {
                av_packet_unref(packet_.get());
                if (error) *error = MediaError::ffmpeg(r, "decoding");
                return nullptr;
            }
        }
        av_packet_unref(packet_.get());
    }
}

bool StreamReader::seekTo(double secs, MediaError* error) {
    int64_t ts = timestamp(std::max(secs, 0.0), stream_->time_base);
    // Times before the stream's first timestamp are raised to it: with a start at 1.4 s, a request
    // for 0 seeks to 1.4 s.
    if (stream_->start_time != AV_NOPTS_VALUE && ts < stream_->start_time) ts = stream_->start_time;
    int r = demuxer_->seek(stream_->index, ts);
    if (r < 0) {
        if (error) *error = MediaError::ffmpeg(r, "seeking");
        return false;
    }
    // Reached only when the demuxer has moved, so a failed seek leaves the reader's own position
    // state as it was. Frames and end marks of the old position must not reach the new one.
    decoder_->flush();
    lookahead_.reset();
    demuxEnded_ = decodeEnded_ = started_ = false;
    lastPacketDts_ = AV_NOPTS_VALUE;
    lastPts_ = -std::numeric_limits<double>::infinity();
    ++seeks_;
    return true;
}

bool StreamReader::needsSeek(double secs) const {
    if (!started_ && !lookahead_) return true;
    if (secs < lastPts_) return true;
    int64_t ts = timestamp(secs, stream_->time_base);
    int index = av_index_search_timestamp(stream_, ts, AVSEEK_FLAG_BACKWARD);
    // With no index entry at or before the time, there is no key frame to compare, so decoding
    // goes forward.
    if (index < 0) return false;
    const AVIndexEntry* key = avformat_index_get_entry(stream_, index);
    // Decoding forward beats a seek unless the key frame before the time lies ahead.
    return key && lastPacketDts_ != AV_NOPTS_VALUE && key->timestamp > lastPacketDts_;
}

FramePtr StreamReader::frameAt(double secs, double before, double after, MediaError* error) {
    constexpr double kEpsilon = 1e-7;
    MediaError local;
    MediaError& err = error ? *error : local;
    const double first =
        stream_->start_time != AV_NOPTS_VALUE ? seconds(stream_->start_time, stream_->time_base) : 0;
    // The picture shown at the time starts less than a frame before it.
    AVRational rate = stream_->avg_frame_rate.num > 0 ? stream_->avg_frame_rate : stream_->r_frame_rate;
    double frame = rate.num > 0 ? av_q2d(av_inv_q(rate)) : 0;
    // Resets the limit on every way out, so that later plain next() calls do not skip pictures.
    struct Unwanted {
        double& value;
        ~Unwanted() { value = -1e300; }
    } unwanted{unwantedBefore_};
    if (frame > 0 && std::isinf(before)) unwantedBefore_ = -1e300;
    else if (frame > 0) unwantedBefore_ = secs - before - frame - kEpsilon;
    bool sought = false;
    double seekPoint = secs;
    if (needsSeek(secs)) {
        if (!seekTo(seekPoint, &err)) return nullptr;
        sought = true;
    }
    for (int attempt = 0;; ++attempt) {
        FramePtr pending;
        double pendingPts = 0;
        bool retry = false;
        for (FramePtr f = next(&err); f; f = next(&err)) {
            double p = ptsOf(f.get());
            if (std::isnan(p)) continue;
            if (p <= secs + kEpsilon) {
                if (secs - p <= before + kEpsilon) {
                    lastPts_ = p;
                    return f;
                }
                // Too early for the tolerance, but perhaps the frame shown at the time: only a
                // later frame proves it. For 2.05 s, 2.04 is held until 2.08 arrives, then 2.04 is
                // returned and 2.08 kept as lookahead.
                pending = std::move(f);
                pendingPts = p;
                continue;
            }
            if (pending) {
                lookahead_ = std::move(f);
                lastPts_ = pendingPts;
                return pending;
            }
            if (p - secs <= after + kEpsilon || !sought || seekPoint <= first + kEpsilon || attempt >= 3) {
                lastPts_ = p;
                return f;
            }
            // The key frame found lies after the time (reordered frames): start earlier.
            seekPoint = std::max(first, seekPoint - (p - secs) - 0.5 * (attempt + 1));
            if (!seekTo(seekPoint, &err)) return nullptr;
            retry = true;
            break;
        }
        if (retry) continue;
        // Tested before the held frame, so a failed read gives null and not a frame that may be
        // too early. At a plain end, the held frame is the last one and is returned.
        if (err) return nullptr;
        if (pending) {
            lastPts_ = pendingPts;
            return pending;
        }
        err = MediaError::make(MediaErrorNoFrameAtTime, "no frame at " + std::to_string(secs) + " s");
        return nullptr;
    }
}

}  // namespace kit::media::detail
