/*
 * Sorts errno values into the kinds callers branch on, keeping the error and step for the log.
 */
#include "platform/foundation/Failure.h"

#include <cerrno>
#include <cstring>

namespace kit::files {

Failure Failure::of(int error, std::string step) { return Failure{kindOf(error), error, std::move(step)}; }

Failure::Kind Failure::kindOf(int error) {
    switch (error) {
        case ENOENT: return Kind::Gone;
        case ELOOP: return Kind::Link;
        case EISDIR:
        case ENXIO: return Kind::NotAFile;
        case EFBIG: return Kind::TooLarge;
        case ENOSPC:
        case EDQUOT: return Kind::NoRoom;
        case EMFILE:
        case ENFILE: return Kind::NoDescriptor;
        case EACCES:
        case EPERM:
        case EROFS: return Kind::NoPermission;
        // EXDEV from a refused mount lands here, as do EINVAL and EBADF; Busy and Damaged come
        // from no errno.
        default: return Kind::Other;
    }
}

// Without the test, error 0 would append strerror's words for success.
std::string Failure::describe() const { return error ? step + ": " + std::strerror(error) : step; }

}  // namespace kit::files
