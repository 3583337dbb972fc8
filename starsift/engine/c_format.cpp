/*
 * Formats printf-style text with the calling thread switched to the "C" locale for the duration of
 * the call. The length is measured first with vsnprintf on a copy of the argument list, and the
 * text is then formatted into a buffer of exactly that size.
 */
#include "c_format.h"

#include <locale.h>

#include <cstdarg>
#include <cstdio>

namespace starsift {

std::string FormatC(const char* format, ...) {
    const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    // uselocale changes only the calling thread's locale. If newlocale fails, formatting goes
    // ahead in the current locale and nothing is restored.
    const locale_t previous =
        cLocale != static_cast<locale_t>(0) ? uselocale(cLocale) : static_cast<locale_t>(0);
    va_list args;
    va_start(args, format);
    va_list copy;
    // vsnprintf consumes a va_list, so the measuring pass uses a copy and leaves args for the real
    // pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        // One extra byte is reserved for the terminating null that vsnprintf writes, then trimmed
        // off. A length of zero or less (empty output or an encoding error) returns an empty
        // string.
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(length));
    }
    va_end(args);
    if (cLocale != static_cast<locale_t>(0)) {
        uselocale(previous);
        freelocale(cLocale);
    }
    return text;
}

}  // namespace starsift
