#include "platform/media/audio/PulseLibrary.h"

#include "platform/foundation/LazyLibrary.h"
#include "platform/media/detail/PulseCalls.h"

namespace kit::media {

namespace detail {
PulseTable pulse;
}

namespace {

// `#` and `##` keep the names from standing for the table's entries.
#define QV_PULSE_SLOT(function) {#function, static_cast<void*>(&detail::pulse.function##_)},

// Process-wide like the dynamic linker's own state (LazyLibrary.h).
LazyLibrary& library() {
    static LazyLibrary l("libpulse", QV_PULSE_SONAME, {QV_PULSE_FUNCTIONS(QV_PULSE_SLOT)});
    return l;
}

#undef QV_PULSE_SLOT

}  // namespace

std::string loadPulseLibrary() { return library().load(); }
std::string pulseLibraryFile() { return library().file(); }
void setPulseLibraryFile(std::string file) { library().setFile(std::move(file)); }

}  // namespace kit::media
