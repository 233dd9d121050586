/*
 * Pauses and resumes a timer by moving its fire date only; a null or invalidated timer is left
 * alone.
 */
#include "UtilHelper/Other/NSTimer_QvEx.h"

#include "platform/foundation/Clock.h"

void NSTimer_QvEx::pauseTimer(const std::shared_ptr<kit::Timer>& timer) {
    if (timer && timer->isValid()) timer->setFireDate(kit::Clock::distantFuture);
}

void NSTimer_QvEx::resumeTimer(const std::shared_ptr<kit::Timer>& timer) {
    if (timer && timer->isValid()) timer->setFireDate(kit::Clock::now());
}
