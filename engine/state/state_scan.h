// The reader's side of the device-state file's text: numbers separated by
// white space, "^" texts alone on a line, and section header lines, each
// checked by name where the layout has one (a value read where a header
// stands, or a header missing, fails).  Every read is bounded and every
// number range-checked as it is read; the first failure is kept with its
// line number.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct state_scan {
    const char *p;
    const char *end;
    int line = 1;
    std::string why;     // the first failure

    state_scan(const char *text, size_t size) : p(text), end(text + size) {}

    bool ok() const { return why.empty(); }
    // Records a failure (the first one only) and returns false.
    bool fail(const char *what);
    // Blanks and line breaks.
    void skip();
    // The header line "[name]".
    bool section(const char *name);
    // The banner's header line: any name but that of the section after it.
    bool banner(const char *next);
    // A decimal number in [low, high].
    bool dec(int64_t low, int64_t high, int64_t &out, const char *what);
    bool dec32(int32_t low, int32_t high, int32_t &out, const char *what);
    // A hexadecimal number of at most 32 bits (no prefix).
    bool hex(uint32_t &out, const char *what);
    // A hexadecimal number up to max.
    bool hex_max(uint64_t max, uint64_t &out, const char *what);
    // A "^" text of at most max characters, ended by its line break.
    bool text(size_t max, std::string &out, const char *what);
    // A word without blanks (the profiler's "(null)").
    bool word(const char *expected);
    // At a header line where `what` belongs: records it and answers true.
    bool misplaced(const char *what);
};
