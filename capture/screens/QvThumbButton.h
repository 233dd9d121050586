#pragma once
// A button that shows one frame of a clip and carries the media time of that frame; the
// thumbnail strips of the edit screen and of the cover page are rows of them.

#include "platform/media/MediaTime.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"

class QvThumbButton : public kit::Button {
public:
    std::string className() const override { return "QvThumbButton"; }
    kit::media::MediaTime currentTime;
};

// One thumbnail of a clip: the frame's picture and its media time ("imageValue" and
// "timeValue"); the edit screen makes them and hands them to the cover page.
struct QvThumbImage {
    kit::Image imageValue;
    kit::media::MediaTime timeValue;
};
