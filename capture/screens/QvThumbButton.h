#pragma once
// A button that shows one frame of a clip and carries the media time of that frame; the
// thumbnail strips of the edit screen and of the cover page are rows of them.

#include <memory>

#include "platform/media/MediaTime.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"

class QvThumbButton : public kit::Button {
public:
    std::string className() const override { return "QvThumbButton"; }
    // A plain custom button of `frame` with the frame's picture as its background and its
    // time (the zero time when `time` is invalid).
    static std::shared_ptr<QvThumbButton> make(const kit::Rect& frame, const kit::Image& picture,
                                               const kit::media::MediaTime& time);
    kit::media::MediaTime currentTime;
};

// One thumbnail of a clip: the frame's picture and its media time ("imageValue" and
// "timeValue"); the edit screen makes them and hands them to the cover page.
struct QvThumbImage {
    kit::Image imageValue;
    kit::media::MediaTime timeValue;
};
