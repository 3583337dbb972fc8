/*
 * Formats printf-style into a std::string while the calling thread is switched to the "C" locale.
 * It measures the length first, then formats into a buffer of that size.
 */
#include "platform/c_format.h"

#include <locale.h>
#include <clocale>
#include <cstdio>

namespace corvale {

namespace {

// Switches the calling thread to the "C" locale for its lifetime.
class ScopedCLocale {
public:
    // uselocale changes only this thread; if newlocale fails, the current locale stays in effect.
    ScopedCLocale() : locale_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))) {
        if (locale_ != static_cast<locale_t>(0)) {
            previous_ = uselocale(locale_);
        }
    }
    ~ScopedCLocale() {
        if (locale_ != static_cast<locale_t>(0)) {
            uselocale(previous_);
            freelocale(locale_);
        }
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t locale_;
    locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace

std::string VFormatC(const char* format, va_list args) {
    ScopedCLocale cLocale;
    va_list copy;
    // The first vsnprintf consumes the argument list, so the measuring pass works on a copy and
    // leaves args for the real pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // An empty result or a format error gives an empty string.
    if (length <= 0) {
        return std::string();
    }
    // One extra byte holds the terminating NUL: "%.1f" with 2.5 measures 3, fills 4 bytes and is
    // trimmed back to "2.5".
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string FormatC(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = VFormatC(format, args);
    va_end(args);
    return text;
}

}  // namespace corvale
