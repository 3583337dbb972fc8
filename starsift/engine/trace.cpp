/*
 * Formats one trace text into a 512-byte stack buffer and passes it to the sink; if formatting
 * fails, the text is dropped.
 */
#include "trace.h"

#include <cstdarg>
#include <cstdio>

namespace starsift {

void Trace::operator()(const char* format, ...) const {
    if (!sink_) {
        return;
    }
    char text[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (length < 0) {
        return;
    }
    // vsnprintf returns the full length it wanted, so a longer text is cut to the 511 characters
    // actually stored.
    const size_t used =
        static_cast<size_t>(length) < sizeof(text) ? static_cast<size_t>(length) : sizeof(text) - 1;
    sink_(std::string_view(text, used));
}

}  // namespace starsift
