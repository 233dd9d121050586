#pragma once
// Clips in the user's words. A clip picked from the album is checked when it is picked
// (kit::media::checkVideo, on a worker, while the camera screen shows it is busy): one the
// player or the editor could not take is refused at once with the reason, and only one
// that passes goes on to the edit screen. The edit screen tells in the same words why its
// export failed, and asks the user to try again only where that can help.

#include <functional>
#include <string>

#include "capture/kit/KtError.h"
#include "platform/media/Asset.h"
#include "platform/media/LargeDecoders.h"
#include "platform/media/MediaError.h"
#include "platform/media/PixelBuffer.h"
#include "platform/sdk/StandIn.h"
#include "platform/ui/Geometry.h"

// Why a clip cannot be used, and whether trying again could help.
struct QvClipProblem {
    std::string text;
    bool retryHelps = false;
};

class QvClipCheck {
public:
    static constexpr char kUnreadableText[] = "无法读取这个视频,文件可能已损坏";
    static constexpr char kNoPictureText[] = "这个文件没有视频画面,无法编辑";
    static constexpr char kUnsupportedText[] = "不支持这种视频格式,无法编辑";
    static constexpr char kEmptyText[] = "视频时长为0,无法编辑";
    static constexpr char kTruncatedText[] = "视频文件不完整,无法编辑";
    static constexpr char kNoDecoderText[] = "缺少视频解码组件,无法编辑";
    static constexpr char kNoSpaceText[] = "存储空间不足,请清理后重试";
    static constexpr char kFailedText[] = "视频处理出错";
    static constexpr char kPickFailedText[] = "选择视频异常,请重试";
    // "视频尺寸过大(WxH),无法编辑" of the size as shown ("视频尺寸过大,无法编辑" without one).
    static std::string tooLargeText(kit::Size shown);

    // A media failure of a clip whose picture shows at `shown` (zero when unknown): what
    // the clip itself is (too large, no video, a codec, no length, cut short, unreadable)
    // cannot be helped by trying again; running out of space or memory, a cancel, a place
    // the file may not be read from or written to, and other failures of the machine can.
    static QvClipProblem problemOf(const kit::media::MediaError& error, kit::Size shown = {});
    // The same for a failure of the recording kit (a media failure carried as it stands).
    static QvClipProblem problemOf(const KtError& error, kit::Size shown = {});

    // What the camera screens say of the album picker's error: a picked file that is empty,
    // damaged or no movie at all gets the unreadable clip's reason, any other error
    // kPickFailedText.
    static std::string albumRefusal(const kit::sdk::Error& error);

    // Checks the clip at `path` on a worker, in its turn of the large decoders (after the
    // decoders that hold one, a screen's that went still closing on its thread, and holding
    // it while it decodes: kit::media::LargeDecoderTurn); `done` runs on the main thread
    // with "" when the clip can be played and edited, else with the reason. A clip that
    // passes comes with its first picture, decoded by the check, turned upright and scaled
    // down to fill `stillPixels` (the edit screen's preview, which shows it until its
    // player has a picture), and with the clip's asset as the check probed it (its tracks
    // and duration known), so that nothing opens the clip again on the main thread.
    using Checked = std::function<void(const std::string& refusal, const kit::media::PixelBufferPtr& still,
                                       const kit::media::AssetPtr& clip)>;
    static void checkPicked(const std::string& path, kit::Size stillPixels, Checked done);

private:
    static void check(const std::string& path, kit::Size stillPixels, Checked done, kit::media::LargeDecoderTurn turn);
};
