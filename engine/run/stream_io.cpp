// Peripheral streams: the records, the input-file reader and the stop
// services.  The input and output commands are in streamcmd_stream.cpp.
#include "engine/run/stream_io.h"
#include "engine/session/engine_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/reset.h"
#include "base/fe.h"
#include "engine/session/input_line.h"
#include "engine/run/run_prep.h"
#include "engine/run/run_service.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_print.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/mem_access.h"
#include "target/mem_format.h"

namespace {

const char *const space_names[4] = {"p", "x", "y", "l"};

// Per device: the input stream whose file ended at the last request served.
int ended_stream[DEVICE_SLOTS];

void clear_ended_streams() {
    for (int &n : ended_stream) n = 0;
}


// Closes a stream's file; a failed write (failed set) or a close that could
// not write what was left is reported once, by the file's name.  An output
// stream then writes to the session, as one whose file could not be opened
// does, so no later word is lost without a trace; it is listed as the
// session's ("term"), since its file is no longer written.  A regular file
// is cut back to value_end (>= 0: where its last whole value ends): the part
// of a value the full disk took would read back as another, valid value.
void end_output_file(io_stream *s, bool failed, long value_end = -1) {
    FILE *fp = s->file;
    s->file = nullptr;
    int fd = fp && value_end >= 0 ? ::dup(fileno(fp)) : -1;
    if (fp && std::fclose(fp) != 0) failed = true;
    if (fd >= 0) {
        struct stat sb;
        if (::fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_size > value_end) {
            int rc = ::ftruncate(fd, off_t(value_end));
            (void)rc;
        }
        ::close(fd);
    }
    if (!failed) return;
    fe_report_error((std::string("Error writing file:") + s->path).c_str());
    std::snprintf(s->path, sizeof s->path, "term");
}

// The size of a regular file (each value is flushed, so that is where the
// last whole value ends, in append mode too), else -1.
long file_size(FILE *f) {
    struct stat sb;
    if (!f || ::fstat(fileno(f), &sb) != 0 || !S_ISREG(sb.st_mode)) return -1;
    return long(sb.st_size);
}

int peek_char(FILE *f) {
    int c = std::fgetc(f);
    if (c != EOF) std::ungetc(c, f);
    return c;
}

int skip_blanks(FILE *f) {
    int c;
    while ((c = std::fgetc(f)) != EOF && std::isspace(c)) {
    }
    if (c != EOF) std::ungetc(c, f);
    return c;
}

// " # %ld": 1 with the count when it follows; else the file stays where the
// blanks end.
int read_count(FILE *f, long *n) {
    skip_blanks(f);
    long at = std::ftell(f);
    if (peek_char(f) != '#') return 0;
    std::fgetc(f);
    if (std::fscanf(f, " %ld", n) == 1) return 1;
    std::fseek(f, at, SEEK_SET);
    return 0;
}

void free_groups(io_stream *s) {
    while (s->groups) {
        io_group *g = s->groups;
        s->groups = g->next;
        std::free(g);
    }
}

void mark_eof(io_stream *s, int *eof) {
    s->repeat = -1;
    *eof = 1;
}

// The file cannot be read on at `at`: the read stops there, and the stream
// is left at its end so that later requests see end of file instead of
// meeting the same fault again.
void fail(io_stream *s, const char *why, long at) {
    s->failure = why;
    s->failure_at = at;
    s->repeat = -1;
    free_groups(s);
    std::fseek(s->file, 0, SEEK_END);
}

// Moves past closing brackets (repeating or ending groups), comments and
// opening brackets; end of file marks the stream.  A group that would start
// another pass without having given a value since its last one holds no
// values, and would otherwise loop for ever.
void skip_punctuation(io_stream *s, int *eof) {
    FILE *f = s->file;
    for (;;) {
        if (poll_user_break()) {
            // The stream stays where it is: the next request goes on from here.
            s->failure = "stopped by the user";
            s->failure_at = std::ftell(f);
            return;
        }
        int c = skip_blanks(f);
        if (c == ')') {
            long at = std::ftell(f);
            std::fgetc(f);
            long count = -1;
            if (peek_char(f) == ')') std::fgetc(f);   // doubled: without end
            else if (!read_count(f, &count)) count = -1;
            io_group *g = s->groups;
            if (!g) continue;                          // no open group: ignored
            if (!g->counted) {
                g->counted = 1;
                g->remaining = count;
            }
            if (g->remaining != -1 && --g->remaining <= 0) {
                s->groups = g->next;
                std::free(g);
                continue;
            }
            if (g->values_at_pass == s->values_read) {
                fail(s, "repeat group without values", at);
                return;
            }
            g->values_at_pass = s->values_read;
            std::fseek(f, g->position, SEEK_SET);
            continue;
        }
        if (c == ';') {
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
            continue;
        }
        if (c == '(') {
            std::fgetc(f);
            io_group *g = static_cast<io_group *>(std::calloc(1, sizeof(io_group)));
            if (!g) {
                fail(s, "out of memory", std::ftell(f));
                return;
            }
            g->position = std::ftell(f);
            g->remaining = -1;
            g->values_at_pass = s->values_read;
            g->next = s->groups;
            s->groups = g;
            continue;
        }
        if (c == EOF) mark_eof(s, eof);
        return;
    }
}

const char *radix_name(int radix) {
    static const char *const names[] = {"binary", "decimal", "float", "hexadecimal", "unsigned"};
    return radix >= 0 && radix <= 4 ? names[radix] : "hexadecimal";
}

int ask_by_editor(io_stream *s, char *text, int size);

// The next value of the file into s->value: 1 read, 0 none here (a stray
// character was skipped), -1 end of the stream.
int next_value(io_stream *s, uint32_t fmt, int *eof) {
    FILE *f = s->file;
    skip_blanks(f);
    const long at = std::ftell(f);
    char token[STREAM_TOKEN_MAX + 1] = "";
    int got = std::fscanf(f, " %89[^ #()\n\t;]", token);
    if (got != 1) {
        if (std::feof(f)) {
            mark_eof(s, eof);
            return -1;
        }
        std::fgetc(f);   // a "#" with no value before it
        return 0;
    }
    if (token[0] == 't' || token[0] == 'T') {
        char text[STREAM_PATH_SIZE] = "";
        if (io_ask_value(s, text, (int)sizeof text) == 27) {
            mark_eof(s, eof);
            return -1;
        }
        if (!io_parse_value(text, s, fmt)) {
            fail(s, "value too wide for the word", at);
            return -1;
        }
        return 1;
    }
    if (!io_parse_value(token, s, fmt)) {
        fail(s, "value too wide for the word", at);
        return -1;
    }
    return 1;
}

int ask_by_editor(io_stream *s, char *text, int size) {
    char line[256];
    std::snprintf(line, sizeof line, "Enter %s value for %s:", radix_name(s->radix), s->name);
    int prompt = (int)std::strlen(line);
    show_help_line("{CR}=change   {^U}=ln-up    {^N}=ln-dn   {ESC}=exit  <{space}>=more");
    for (;;) {
        line[prompt] = 0;
        int key = edit_line(line, prompt, prompt, "tio2");
        if (key == 27) return 27;
        if (key == 13) {
            std::snprintf(text, (size_t)size, "%s", line + prompt);
            return 13;
        }
    }
}

// The request in the stopped device's registers.
struct request {
    int stream;
    int count;
    uint32_t buffer;
    int code;
    int row;
};

int read_request(int dev, request &r) {
    uint32_t x0 = 0, r0 = 0, r1 = 0;
    if (!run_reg_read(dev, "x0", &x0) || !run_reg_read(dev, "r0", &r0) || !run_reg_read(dev, "r1", &r1))
        return 0;
    r.stream = (int)((x0 >> 16) & 0xff);
    r.count = (int)(x0 & 0xffff);
    r.buffer = r0;
    if (r1 > 3) return 0;
    if (!mem_space_by_name(dev, space_names[r1], &r.code)) return 0;
    r.row = -1;
    for (int i = 0; i < cur_device_type->region_count; ++i)
        if (cur_device_type->regions[i].code == r.code) {
            r.row = i;
            break;
        }
    return r.row >= 0;
}

int input_read(int dev, io_stream *s, const request &r) {
    const memory_region &region = cur_device_type->regions[r.row];
    s->region = r.row;
    const int per = mem_words_per_address(dev, r.code) == 2 ? 2 : 1;
    std::vector<uint32_t> words((size_t)r.count * (size_t)per + 2);
    int eof = 0, n = 0;
    const uint32_t fmt = region.value_format;
    for (int i = 0; i < r.count; ++i) {
        uint32_t pair[2];
        if (io_stream_take(s, fmt, 1, pair, &eof) != 1) break;
        words[(size_t)n * per] = pair[0];
        if (per == 2) words[(size_t)n * per + 1] = pair[1];
        ++n;
    }
    if (s->failure) {
        // The words read before the fault still reach the target; the stop
        // then fails, so the program does not run on with half a buffer.
        std::string line = "{Error reading:" + sess_markup_literal(s->path) + " at byte " + std::to_string(s->failure_at) +
                           ", " + s->failure + "}";
        sess_print_common(line.c_str(), 0, 1);
        if (n > 0) mem_write_block(dev, r.code, r.buffer, n, words.data());
        return 0;
    }
    if (eof) {
        char line[96];
        std::snprintf(line, sizeof line, "{EKM#%d End of input file #%d}", dev, s->number);
        sess_print_common(line, 0, 1);
        cur_device_state->input_eof = 1;
        if (dev >= 0 && dev < DEVICE_SLOTS) ended_stream[dev] = s->number;
    }
    if (n > 0 && !mem_write_block(dev, r.code, r.buffer, n, words.data())) return 0;
    if (eof) {
        uint32_t sr = 0;
        if (!run_reg_read(dev, "sr", &sr) || !run_reg_write(dev, "sr", sr | 1u)) return 0;
    }
    return 1;
}

int output_write(int dev, io_stream *s, const request &r) {
    s->region = r.row;
    const bool two_words = mem_words_per_address(dev, r.code) == 2;
    uint32_t block[512];
    for (int done = 0; done < r.count;) {
        int piece = r.count - done > 256 ? 256 : r.count - done;
        uint32_t at = r.buffer + (uint32_t)done;
        if (!mem_read_block(dev, r.code, at, piece, block)) return 0;
        for (int i = 0; i < piece; ++i) {
            std::string text;
            uint32_t value = block[two_words ? 2 * i : i];
            if (!mem_format_for_output(r.row, at + (uint32_t)i, s->radix, text, value)) return 0;
            long value_end = file_size(s->file);
            if (s->file && !(std::fprintf(s->file, "%s\n", text.c_str()) >= 0 && std::fflush(s->file) == 0))
                end_output_file(s, true, value_end);
            if (!s->file) sess_print_common(text.c_str(), 0, 1);
        }
        done += piece;
    }
    return 1;
}

int serve(int dev, int *claimed, io_stream *list, int input) {
    int64_t at = stop_pc(dev);
    if (at < 0) return 0;
    bool any = false;
    for (io_stream *s = list ? list->next : nullptr; s; s = s->next)
        if (s->address == (uint32_t)at) any = true;
    if (!any) return 1;
    request r{};
    if (!read_request(dev, r)) return 0;
    for (io_stream *s = list->next; s; s = s->next) {
        if (s->address != (uint32_t)at || s->number != r.stream) continue;
        *claimed = 1;
        if (!(input ? input_read(dev, s, r) : output_write(dev, s, r))) return 0;
    }
    return 1;
}

void free_lists(device_state *st) {
    io_stream_remove(&st->input_streams, 1);
    io_stream_remove(&st->output_streams, 1);
}



}  // namespace

int (*io_ask_value)(io_stream *s, char *text, int size) = ask_by_editor;

void io_stream_remove(io_stream **list, int mode) {
    io_stream **link = list;
    while (*link) {
        io_stream *s = *link;
        if (mode == 1 || (mode >= 2 && s->number == mode - 1)) {
            *link = s->next;
            free_groups(s);
            end_output_file(s, false);
            std::free(s);
            continue;
        }
        link = &s->next;
    }
}

namespace {
// Bits of the destination's word from its format: one word, two words, or an
// accumulator (two words and an 8-bit extension); 64 when the format names no
// width.
int value_bits(uint32_t fmt) {
    int w = (fmt & FMT_W16) ? 16 : (fmt & FMT_W24) ? 24 : (fmt & FMT_W32) ? 32 : 0;
    if (!w) return 64;
    if (fmt & FMT_THREE_WORDS) return 2 * w + 8;
    if (fmt & FMT_TWO_WORDS) return 2 * w;
    return w;
}
}  // namespace

int io_parse_value(const char *text, io_stream *s, uint32_t fmt) {
    int radix = s->radix;
    bool prefixed = false;
    const char *p = text;
    if (*p == '$') radix = STREAM_RADIX_HEX, prefixed = true, ++p;
    else if (*p == '%') radix = STREAM_RADIX_BINARY, prefixed = true, ++p;
    else if (*p == '`') radix = STREAM_RADIX_DECIMAL, prefixed = true, ++p;
    bool negative = false;
    if (*p == '-') negative = true, ++p;
    expr_value &v = s->value;
    v = expr_value{};
    if (radix == STREAM_RADIX_FLOAT) {
    as_float:
        double d = std::strtod(p, nullptr);
        v.value = negative ? -d : d;
        v.flags = fmt | EV_FLOAT;
        expr_value_from_double(fmt, v);
        v.flags = fmt | EV_FLOAT;
        return 1;
    }
    const int base = radix == STREAM_RADIX_BINARY ? 2 : radix == STREAM_RADIX_HEX ? 16 : 10;
    // The magnitude must fit the word: up to 2^bits - 1 unsigned, down to
    // -2^(bits-1) negative.  Anything wider would be cut without notice.
    const int bits = value_bits(fmt);
    const uint64_t most = negative ? (uint64_t(1) << (bits - 1))
                                   : bits >= 64 ? UINT64_MAX : (uint64_t(1) << bits) - 1;
    uint64_t n = 0;
    bool too_wide = false;
    const char *q = p;
    for (;; ++q) {
        int c = std::tolower((unsigned char)*q), d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else break;
        if (d >= base) break;
        if (n > (most - (uint64_t)d) / (uint64_t)base) too_wide = true;
        else n = n * (uint64_t)base + (uint64_t)d;
    }
    if (*q == '.' && !prefixed) goto as_float;
    if (too_wide) return 0;
    if (negative) n = 0 - n;
    v.lo = (uint32_t)(n & 0xffffffu);
    v.hi = (uint32_t)((n >> 24) & 0xffffffffu);
    v.flags = fmt | EV_INTEGER;
    return 1;
}

int io_stream_take(io_stream *s, uint32_t fmt, int count, uint32_t *words, int *eof) {
    int n = 0;
    s->failure = nullptr;
    if (!s->file) {
        mark_eof(s, eof);
        return 0;
    }
    while (n < count) {
        if (s->repeat > 0) {
            --s->repeat;
        } else {
            int got = 0;
            while (!got) {
                skip_punctuation(s, eof);
                if (*eof || s->failure) return n;
                got = next_value(s, fmt, eof);
                if (got < 0) return n;
            }
            ++s->values_read;
            long times;
            if (read_count(s->file, &times) && times > 1) s->repeat = times > INT_MAX ? INT_MAX : (int)(times - 1);
        }
        words[2 * n] = s->value.lo;
        words[2 * n + 1] = s->value.hi;
        ++n;
    }
    return n;
}

int io_input_service(int dev, int *claimed) {
    if (dev >= 0 && dev < DEVICE_SLOTS) ended_stream[dev] = 0;
    return serve(dev, claimed, cur_device_state->input_streams, 1);
}

int io_input_ended_stream(int dev) { return dev >= 0 && dev < DEVICE_SLOTS ? ended_stream[dev] : 0; }

int io_output_service(int dev, int *claimed) {
    return serve(dev, claimed, cur_device_state->output_streams, 0);
}

// For engine_install (engine/session/engine_install.h).
void stream_io_reset() {
    clear_ended_streams();
    io_ask_value = ask_by_editor;
}
void stream_io_dev_delete(device_state *st) { free_lists(st); }
