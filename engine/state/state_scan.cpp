// Bounded scanning of device-state files (see state_scan.h).
#include "engine/state/state_scan.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
// Matches the six white-space characters of the "C" locale without consulting the current locale.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
}  // namespace

// Only the first reason is kept. p moves to the end, and since ok() is false from then on, every
// later read returns false at once, so one check after a chain of reads is enough.
bool state_scan::fail(const char *what) {
    if (why.empty()) {
        char text[200];
        std::snprintf(text, sizeof text, "line %d: %s", line, what);
        why = text;
    }
    p = end;
    return false;
}

void state_scan::skip() {
    while (p < end && blank(*p)) {
        if (*p == '\n') ++line;
        ++p;
    }
}

namespace {
// The name of the header line at p ("[name]" alone on its line), or false.
bool header_at(const char *p, const char *end, std::string &name, const char **after) {
    // A header must start at p with '[' and have its line end in ']' before any "\r":
    // "[stack]\r\n" gives the name "stack" and after points past the line break. "[]" gives an
    // empty name; a lone "[" or "[x" gives no header.
    if (p >= end || *p != '[') return false;
    const char *nl = static_cast<const char *>(std::memchr(p, '\n', (size_t)(end - p)));
    const char *stop = nl ? nl : end;
    const char *last = stop;
    if (last > p && last[-1] == '\r') --last;
    if (last - p < 2 || last[-1] != ']') return false;
    name.assign(p + 1, (size_t)(last - p - 2));
    *after = nl ? nl + 1 : end;
    return true;
}

// A header shown in a reason: cut, so that the reason stays short.
std::string shown(const std::string &name) { return "[" + name.substr(0, 40) + (name.size() > 40 ? "...]" : "]"); }
}  // namespace

// Skips blanks and requires a header with exactly this name. It then moves past the header line
// and counts its line break, which skip() never saw.
bool state_scan::section(const char *name) {
    if (!ok()) return false;
    skip();
    std::string found;
    const char *after = nullptr;
    if (!header_at(p, end, found, &after)) {
        std::string text = "section [" + std::string(name) + "] is missing";
        return fail(text.c_str());
    }
    if (found != name) {
        std::string text = "section " + shown(found) + " where [" + name + "] belongs";
        return fail(text.c_str());
    }
    p = after;
    ++line;
    return true;
}

// Accepts any header except the one expected next, so a file that goes straight to [source_path]
// is caught as missing its banner.
bool state_scan::banner(const char *next) {
    if (!ok()) return false;
    skip();
    std::string found;
    const char *after = nullptr;
    if (!header_at(p, end, found, &after)) return fail("the banner section is missing");
    if (found == next) return fail(("section [" + found + "] where the banner belongs").c_str());
    p = after;
    ++line;
    return true;
}

// Answers true, after recording the failure, when a '[' stands where a value belongs. A value read
// then reports the misplaced section instead of a bare "not a number".
bool state_scan::misplaced(const char *what) {
    if (p >= end || *p != '[') return false;
    std::string found;
    const char *after = nullptr;
    if (!header_at(p, end, found, &after)) found = "...";
    std::string text = "section " + shown(found) + " where " + what + " belongs";
    return !fail(text.c_str());
}

bool state_scan::dec(int64_t low, int64_t high, int64_t &out, const char *what) {
    if (!ok()) return false;
    skip();
    if (misplaced(what)) return false;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    if (p >= end || *p < '0' || *p > '9') {
        char text[120];
        std::snprintf(text, sizeof text, "%s: a number is missing", what);
        return fail(text);
    }
    // The magnitude is held to what the range allows as each digit comes,
    // so neither it nor its negation can overflow.
    const uint64_t limit = negative ? (low < 0 ? (uint64_t)(-(low + 1)) + 1 : 0) : (high < 0 ? 0 : (uint64_t)high);
    uint64_t v = 0;
    bool over = false;
    while (p < end && *p >= '0' && *p <= '9') {
        uint64_t d = (uint64_t)(*p++ - '0');
        // Tests v*10+d > limit without computing it. With limit 255 and v = 25: d = 6 gives
        // (249)/10 = 24, so 25 is over, while d = 5 gives 250/10 = 25, which is not over, and v
        // becomes 255.
        if (!over && (d > limit || v > (limit - d) / 10)) over = true;
        if (!over) v = v * 10 + d;
    }
    // Digits must end at a blank or the end of the text: "12x" fails.
    if (p < end && !blank(*p)) {
        char text[120];
        std::snprintf(text, sizeof text, "%s: not a number", what);
        return fail(text);
    }
    int64_t n = 0;
    // Negating as -(v-1)-1 lets a magnitude of 2^63 become INT64_MIN without overflowing.
    if (!over) n = negative ? (v == 0 ? 0 : -(int64_t)(v - 1) - 1) : (int64_t)v;
    if (over || n < low || n > high) {
        char text[160];
        std::snprintf(text, sizeof text, "%s out of range (%lld to %lld)", what, (long long)low, (long long)high);
        return fail(text);
    }
    out = n;
    return true;
}

bool state_scan::dec32(int32_t low, int32_t high, int32_t &out, const char *what) {
    int64_t v = 0;
    if (!dec(low, high, v, what)) return false;
    out = (int32_t)v;
    return true;
}

// Takes hex digits up to the next blank, with no prefix: "0x10" fails at 'x'. A 17th digit stops
// the loop, and the number then fails as out of range, as does any value above max.
bool state_scan::hex_max(uint64_t max, uint64_t &out, const char *what) {
    if (!ok()) return false;
    skip();
    if (misplaced(what)) return false;
    uint64_t v = 0;
    int digits = 0;
    while (p < end && !blank(*p)) {
        char c = *p;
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

// A text starts with '^' and runs to its line break, with one trailing "\r" dropped. It must be no
// longer than max and contain no zero byte. A text on a last line with no line break fails.
bool state_scan::text(size_t max, std::string &out, const char *what) {
    if (!ok()) return false;
    skip();
    if (misplaced(what)) return false;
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
    if (n > 0 && start[n - 1] == '\r') --n;
    if (n > max || std::memchr(start, 0, n)) {
        char text[160];
        std::snprintf(text, sizeof text, "%s: the text is longer than %zu characters", what, max);
        return fail(text);
    }
    out.assign(start, n);
    p = nl + 1;
    ++line;
    return true;
}

bool state_scan::word(const char *expected) {
    if (!ok()) return false;
    skip();
    size_t n = std::strlen(expected);
    // The expected word must match exactly and be followed by a blank or the end: "(null)x" fails.
    if ((size_t)(end - p) < n || std::memcmp(p, expected, n) != 0 || (p + n < end && !blank(p[n]))) {
        char text[120];
        std::snprintf(text, sizeof text, "\"%s\" expected", expected);
        return fail(text);
    }
    p += n;
    return true;
}
