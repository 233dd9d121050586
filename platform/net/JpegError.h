#pragma once
// libjpeg's error handling as the kit's JPEG decoder and encoder use it: a failure
// formats its message and jumps back (longjmp) to the setjmp of the caller, warnings
// stay quiet. Include after <cstdio> and <jpeglib.h>.

#include <csetjmp>

namespace kit::jpeg {

struct ErrorManager {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

inline void fail(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

inline void quiet(j_common_ptr, int) {}

// Points `info`'s error handling at `err` (call before creating the codec).
template <class Info>
void install(Info& info, ErrorManager& err) {
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = fail;
    err.mgr.emit_message = quiet;
    err.message[0] = 0;
}

}  // namespace kit::jpeg
