#include "capture/screens/QvThumbButton.h"

#include "platform/foundation/Object.h"

KIT_REGISTER_CLASS(QvThumbButton);

std::shared_ptr<QvThumbButton> QvThumbButton::make(const kit::Rect& frame, const kit::Image& picture,
                                                   const kit::media::MediaTime& time) {
    auto bt = kit::View::create<QvThumbButton>(frame);
    bt->setBackgroundImage(picture);
    bt->currentTime = time.isValid() ? time : kit::media::MediaTime::zero();
    return bt;
}
