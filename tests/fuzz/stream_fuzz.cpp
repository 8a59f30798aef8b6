// Peripheral input files: values, repeats, repeat groups and comments read
// word by word the way the target asks for them.  The first byte picks the
// stream's radix and whether the words go to a one-word or a two-word space.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/reset.h"
#include "engine/run/stream_io.h"
#include "support/fuzz_support.h"
#include "target/devtype.h"

namespace {
int answers = 0;
// "t" values: the first few are typed as a number, then the user escapes.
int ask(io_stream *, char *text, int size) {
    if (++answers > 3) return 27;
    std::snprintf(text, size_t(size), "%d", answers);
    return 13;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    fuzz_enter_sandbox();
    // The file is read from memory: the reader only reads, seeks and tells.
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    io_stream s{};
    s.radix = data[0] % 5;
    s.file = fmemopen(text.data(), text.size(), "rb");
    if (!s.file) return 0;
    io_ask_value = ask;
    answers = 0;
    const uint32_t fmt = (data[0] & 0x80) ? (FMT_W24 | FMT_TWO_WORDS) : (FMT_W24 | FMT_ONE_WORD);
    uint32_t words[2 * 64];
    int eof = 0;
    // Requests as the target makes them, until the file ends or fails.
    for (int request = 0; request < 64 && !eof; ++request) {
        int count = 1 + (request * 7) % 64;
        int n = io_stream_take(&s, fmt, count, words, &eof);
        if (n < count && !eof && !s.failure) std::abort();   // short without a reason
        if (s.failure) break;
    }
    io_stream *head = static_cast<io_stream *>(std::calloc(1, sizeof(io_stream)));
    io_stream *copy = static_cast<io_stream *>(std::malloc(sizeof(io_stream)));
    *copy = s;
    copy->number = 1;
    head->next = copy;
    io_stream_remove(&head, 1);   // closes the file and frees the groups
    return 0;
}
