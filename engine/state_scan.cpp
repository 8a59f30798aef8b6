// Bounded scanning of device-state files (see state_scan.h).
#include "engine/state_scan.h"

#include <cstdio>
#include <cstring>

namespace {
// The six characters the "C" locale's isspace accepts, tested directly so the current locale
// cannot change the result.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
}  // namespace

bool state_scan::fail(const char *what) {
    if (why.empty()) {
        char text[200];
        std::snprintf(text, sizeof text, "line %d: %s", line, what);
        why = text;
    }
    // Moving p to end leaves nothing to scan, so every later read fails at once.
    p = end;
    return false;
}

// Skips blanks and counts newlines into line; a '[' starts a comment running to the end of its
// line.
void state_scan::skip() {
    for (;;) {
        while (p < end && blank(*p)) {
            if (*p == '\n') ++line;
            ++p;
        }
        // The comment's newline is left in place so the next pass counts it.
        if (p < end && *p == '[') {
            while (p < end && *p != '\n') ++p;
            continue;
        }
        return;
    }
}

// Reads an optionally signed decimal that must end at a blank or at the end of input: "12x" is
// refused, while "-5" with range -10 to 10 gives -5.
bool state_scan::dec(int64_t low, int64_t high, int64_t &out, const char *what) {
    if (!ok()) return false;
    skip();
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    if (p >= end || *p < '0' || *p > '9') {
        char text[120];
        std::snprintf(text, sizeof text, "%s: a number is missing", what);
        return fail(text);
    }
    // Past 19 digits the value is out of every range this file uses.
    uint64_t v = 0;
    // At most 19 digits are accumulated; 19 nines still fit in a uint64_t, so the sum cannot wrap.
    int digits = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        // A 20th digit stops the loop with p on that digit; leading zeros count too, so a 20-digit
        // "000…01" is out of range.
        if (++digits > 19) break;
        v = v * 10 + (uint64_t)(*p++ - '0');
    }
    bool too_long = digits > 19;
    // Only a short number is checked for trailing junk; a too-long one goes straight to the range
    // message.
    if (!too_long && p < end && !blank(*p)) {
        char text[120];
        std::snprintf(text, sizeof text, "%s: not a number", what);
        return fail(text);
    }
    int64_t n = negative ? -(int64_t)v : (int64_t)v;
    if (too_long || n < low || n > high) {
        char text[160];
        std::snprintf(text, sizeof text, "%s out of range (%lld to %lld)", what, (long long)low, (long long)high);
        return fail(text);
    }
    out = n;
    return true;
}

// The range is checked in 64 bits before narrowing, so the cast cannot change the value.
bool state_scan::dec32(int32_t low, int32_t high, int32_t &out, const char *what) {
    int64_t v = 0;
    if (!dec(low, high, v, what)) return false;
    out = (int32_t)v;
    return true;
}

// Bare hexadecimal with no sign or prefix, either case: "1F" gives 31. Any other character before
// the next blank fails, and more than 16 digits, leading zeros included, is out of range.
bool state_scan::hex_max(uint64_t max, uint64_t &out, const char *what) {
    if (!ok()) return false;
    skip();
    uint64_t v = 0;
    int digits = 0;
    while (p < end && !blank(*p)) {
        char c = *p;
        // d is -1 for any non-hexadecimal character.
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) {
            char text[120];
            std::snprintf(text, sizeof text, "%s: not a hexadecimal number", what);
            return fail(text);
        }
        if (++digits > 16) break;
        v = v * 16 + (uint64_t)d;
        ++p;
    }
    // A blank or end of input straight after skip leaves zero digits.
    if (digits == 0) {
        char text[120];
        std::snprintf(text, sizeof text, "%s: a number is missing", what);
        return fail(text);
    }
    if (digits > 16 || v > max) {
        char text[120];
        std::snprintf(text, sizeof text, "%s out of range", what);
        return fail(text);
    }
    out = v;
    return true;
}

bool state_scan::hex(uint32_t &out, const char *what) {
    uint64_t v = 0;
    if (!hex_max(0xffffffffu, v, what)) return false;
    out = (uint32_t)v;
    return true;
}

// A text starts with '^' and runs to the end of its line, so "^abc\r\n" gives "abc". It may be
// empty, and it must end in a newline even on the file's last line.
bool state_scan::text(size_t max, std::string &out, const char *what) {
    if (!ok()) return false;
    skip();
    if (p >= end || *p != '^') {
        char text[120];
        std::snprintf(text, sizeof text, "%s: a text is missing", what);
        return fail(text);
    }
    ++p;
    const char *start = p;
    const char *nl = static_cast<const char *>(std::memchr(p, '\n', (size_t)(end - p)));
    if (!nl) {
        char text[120];
        std::snprintf(text, sizeof text, "%s: the text has no end", what);
        return fail(text);
    }
    size_t n = (size_t)(nl - start);
    // Only one carriage return right before the newline is dropped, so files with CRLF line ends
    // read the same.
    if (n > 0 && start[n - 1] == '\r') --n;
    // A NUL byte inside the text fails with the same length message as an overlong text.
    if (n > max || std::memchr(start, 0, n)) {
        char text[160];
        std::snprintf(text, sizeof text, "%s: the text is longer than %zu characters", what, max);
        return fail(text);
    }
    out.assign(start, n);
    // The newline is consumed here rather than by skip, so the line count is advanced by hand.
    p = nl + 1;
    ++line;
    return true;
}

// Matches the whole token: "break" does not match "breaks", but it does match "break" at the very
// end of the input.
bool state_scan::word(const char *expected) {
    if (!ok()) return false;
    skip();
    size_t n = std::strlen(expected);
    if ((size_t)(end - p) < n || std::memcmp(p, expected, n) != 0 || (p + n < end && !blank(p[n]))) {
        char text[120];
        std::snprintf(text, sizeof text, "\"%s\" expected", expected);
        return fail(text);
    }
    p += n;
    return true;
}
