#pragma once
// The application's log: lines on standard error, each "quvela: " and the text. What the
// libraries under the application say (FFmpeg's messages) goes here too, in the same
// form, rather than onto the terminal by the library's own printing. The log is
// process-wide, like standard error itself; any thread may write to it.

#include <functional>
#include <string>
#include <string_view>

namespace kit::log {

// Writes one line (a line end in `text` is not needed: one is added).
void line(std::string_view text);

// Writes one line made as printf makes it (without a line end).
void format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// Where the lines go instead of standard error (empty: standard error again); the sink
// gets each line without its prefix and line end, one at a time. Returns the sink that
// was in place. For tests.
using Sink = std::function<void(std::string_view)>;
Sink setSink(Sink sink);

}  // namespace kit::log
