#include "capture/screens/QvThumbButton.h"

#include "platform/foundation/Object.h"

KIT_REGISTER_CLASS(QvThumbButton);
