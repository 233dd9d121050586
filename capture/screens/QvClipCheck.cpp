#include "capture/screens/QvClipCheck.h"

#include <cerrno>
#include <cmath>
#include <memory>

#include "platform/foundation/Dispatch.h"
#include "platform/media/Asset.h"
#include "platform/media/VideoCheck.h"
#include "platform/sdk/PhotoAlbum.h"

using namespace kit;
using namespace kit::media;

std::string QvClipCheck::tooLargeText(Size shown) {
    const long w = std::lround(std::abs(shown.width)), h = std::lround(std::abs(shown.height));
    if (w <= 0 || h <= 0) return "视频尺寸过大,无法编辑";
    return "视频尺寸过大(" + std::to_string(w) + "x" + std::to_string(h) + "),无法编辑";
}

QvClipProblem QvClipCheck::problemOf(const MediaError& error, Size shown) {
    switch (error.code) {
        case MediaErrorTooLarge: return {tooLargeText(shown), false};
        case MediaErrorNoSuchTrack: return {kNoPictureText, false};
        case MediaErrorUnsupported: return {kUnsupportedText, false};
        case MediaErrorEmpty: return {kEmptyText, false};
        case MediaErrorTruncated: return {kTruncatedText, false};
        case MediaErrorLibraryMissing: return {kNoDecoderText, false};
        case MediaErrorNoFrameAtTime: return {kUnreadableText, false};
        default: break;
    }
    // FFmpeg's codes: a system error (AVERROR of an errno, small and negative) is the
    // machine's, FFmpeg's own (tags, far below) say the data makes no sense.
    if (error.code == -ENOSPC) return {kNoSpaceText, true};
    if (error.code == -ENOENT) return {kUnreadableText, false};
    if (error.code < -4095) return {kUnreadableText, false};
    return {kFailedText, true};
}

QvClipProblem QvClipCheck::problemOf(const KtError& error, Size shown) {
    if (error.domain == kMediaErrorDomain) return problemOf(MediaError{error.domain, error.code, error.localizedDescription}, shown);
    return {kFailedText, true};
}

std::string QvClipCheck::albumRefusal(const sdk::Error& error) {
    if (error.domain == sdk::kAlbumPickerErrorDomain && error.code == sdk::AlbumPickerErrorUnreadable)
        return kUnreadableText;
    return kPickFailedText;
}

void QvClipCheck::checkPicked(const std::string& path, Size stillPixels, Checked done) {
    // The check decodes the clip's first picture: of a 4K clip, not beside the decoder of
    // a player's item let go before (a screen that went), still closing on its thread.
    LargeDecoderTurn::wait([path, stillPixels, done = std::move(done)](LargeDecoderTurn turn) mutable {
        check(path, stillPixels, std::move(done), std::move(turn));
    });
}

void QvClipCheck::check(const std::string& path, Size stillPixels, Checked done, LargeDecoderTurn turn) {
    // Its turn is held until its decoder has closed and its result is on its way (its
    // reader holds one of its own too): what waits for a turn meanwhile goes after it.
    auto held = std::make_shared<LargeDecoderTurn>(std::move(turn));
    dispatch::global().async([path, stillPixels, done = std::move(done), held]() mutable {
        auto asset = Asset::assetWithURL(path);
        PixelBufferPtr still;
        const MediaError error = checkVideo(*asset, stillPixels, &still);
        std::string refusal;
        if (error) {
            const auto videos = asset->tracksWithMediaType(MediaType::Video);
            refusal = problemOf(error, videos.empty() ? Size{} : videos.front().presentationSize()).text;
        }
        AssetPtr clip = error ? nullptr : asset;
        // What `done` holds (a picked copy) goes over to the main thread whole.
        dispatch::runOnMain([done = std::move(done), refusal, still, clip] { done(refusal, still, clip); }, false);
        *held = LargeDecoderTurn();
    });
}
