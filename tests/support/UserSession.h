#pragma once
// The user side of the core as a new process finds it: the signed-in user, the last
// known place, the common request headers and Config.plist are dropped, and read again
// from the case's data root and resources when next used. Header only: a test that
// includes it links the user library (core_user) itself.

#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvHttpHeader.h"
#include "core/user/QvLocationService.h"

namespace kit::test {

inline void resetUserSession() {
    QvCurrentUserInfo::resetForTests();
    QvLocationService::resetForTests();
    QvHttpHeader::resetForTests();
    QvConfigPlist::resetForTests();
}

}  // namespace kit::test
