/*
 * Runs the checks from cheap to costly and returns the first error met: the probe, the declared
 * size and length, then opening the readers, and last the decoding of one picture. An empty
 * MediaError means that all of them passed. The readers are local to the call and are let go when
 * it returns.
 */
#include "platform/media/VideoCheck.h"

#include "platform/media/MediaLimits.h"
#include "platform/media/detail/StreamReader.h"

namespace kit::media {

MediaError checkVideo(Asset& asset) { return checkVideo(asset, {}, nullptr); }

MediaError checkVideo(Asset& asset, Size fill, PixelBufferPtr* firstPicture) {
    // Cleared before the first check, so that no error return leaves the caller with a picture
    // from an earlier call.
    if (firstPicture) firstPicture->reset();
    if (asset.load() != Asset::Status::Loaded) return asset.error();
    const auto videos = asset.tracksWithMediaType(MediaType::Video);
    if (videos.empty()) return MediaError::make(MediaErrorNoSuchTrack, "the movie has no video");
    const AssetTrack& video = videos.front();
    // Too large whatever the codec, and before a decoder is tried: one that refuses the
    // picture size says only that it could not open or decode.
    const VideoSizeLimit limit = videoSizeLimit();
    const int width = int(video.naturalSize.width), height = int(video.naturalSize.height);
    if (!limit.allows(width, height)) return tooLargeError(width, height, limit);
    if (!(video.timeRange.duration > MediaTime::zero())) return MediaError::make(MediaErrorEmpty, "the video has no length");

    MediaError error;
    auto reader = detail::StreamReader::open(asset, AVMEDIA_TYPE_VIDEO, video.streamIndex, 1, {}, &error);
    if (!reader) return error;
    // Asked of the demuxer that the reader has just opened, and before any decoding, so a cut-off
    // file is reported as truncated and not as a decoder failure.
    if (reader->demuxer().indexPastEnd(video.streamIndex))
        return MediaError::make(MediaErrorTruncated, "the file ends before the samples its container lists");
    const auto sounds = asset.tracksWithMediaType(MediaType::Audio);
    if (!sounds.empty()) {
        if (reader->demuxer().indexPastEnd(sounds.front().streamIndex))
            return MediaError::make(MediaErrorTruncated, "the file ends before the samples its container lists");
        // The reader is dropped at once: opening it is the whole test, and no sound is decoded.
        if (!detail::StreamReader::open(asset, AVMEDIA_TYPE_AUDIO, sounds.front().streamIndex, 1, {}, &error))
            return error;
    }
    auto first = reader->next(&error);
    // A null picture may come without an error, so that case gets one of its own; otherwise it
    // would look like success.
    if (!first) return error ? error : MediaError::make(MediaErrorNoFrameAtTime, "no picture of the video decodes");
    if (firstPicture) {
        detail::VideoConverter converter;
        *firstPicture = detail::stillPicture(first.get(), detail::displayTransform(reader->stream()), {}, fill, converter);
    }
    return {};
}

}  // namespace kit::media
