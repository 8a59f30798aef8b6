// printf-style formatting into a std::string.
#include "base/fmt_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

std::string fmt_text(const char *format, ...) {
    va_list ap, again;
    va_start(ap, format);
    va_copy(again, ap);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    std::string text;
    if (n >= 0 && (size_t)n < sizeof small) {
        text = small;
    } else if (n >= 0) {
        text.resize((size_t)n);
        std::vsnprintf(text.data(), (size_t)n + 1, format, again);
        // A NUL printed by %c ends the text, as it would in a C buffer.
        text.resize(std::strlen(text.c_str()));
    }
    va_end(again);
    return text;
}
