#pragma once
// Whether a movie can be played and edited here, found out before anything opens it for
// good (a clip picked from the album): the asset is probed, and its first video track and
// its first sound track are opened by the code that the player, the readers, the
// thumbnails and the exports open them with (the size limit of MediaLimits.h and the
// codecs, MediaError{TooLarge, Unsupported}); the first picture is decoded. A video whose
// size (as its container declares it, where the stream information could not be read)
// is over the limit is MediaErrorTooLarge before any decoder is tried. A movie that
// cannot be read fails with the probe's error, one without video with
// MediaErrorNoSuchTrack, one of no length with MediaErrorEmpty, one whose samples lie past
// the end of its file with MediaErrorTruncated, one whose first picture does not decode
// with the decoder's error or MediaErrorNoFrameAtTime. Blocking: a worker's call (a local
// file takes a probe and one picture's decode). No error when the movie can be used.

#include "platform/media/Asset.h"
#include "platform/media/MediaError.h"
#include "platform/media/PixelBuffer.h"
#include "platform/ui/Geometry.h"

namespace kit::media {

MediaError checkVideo(Asset& asset);
// The same, also handing back the first picture it decoded, as the image generator makes
// the picture at time zero turned upright and scaled down to fill `fill` pixels (zero: the
// source size): a screen that shows the clip next has a picture before its own decoder
// opens. Null when the check fails.
MediaError checkVideo(Asset& asset, Size fill, PixelBufferPtr* firstPicture);

}  // namespace kit::media
