#include "objfile/lod_load.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "instr/errmsg.h"
#include "objfile/coff_image.h"
#include "objfile/image_target.h"
#include "target/path_search.h"
#include "platform/file_open.h"

namespace {
constexpr size_t LOD_TOKEN_MAX = 90;
constexpr uint32_t LOD_BLOCK = 256;

enum lod_kind { LOD_BLOCKDATA, LOD_COMMENT, LOD_DATA, LOD_END, LOD_START, LOD_SYMBOL, LOD_UNKNOWN };

lod_kind keyword(const std::string &token) {
    static const char *const words[] = {"blockdata", "comment", "data", "end", "start", "symbol"};
    for (int i = 0; i < 6; ++i)
        if (text_compare_nocase(token.c_str() + 1, words[i]) == 0) return lod_kind(i);
    return LOD_UNKNOWN;
}

// Whitespace-separated tokens of at most 90 characters. A longer token is
// read to its end and keeps its first 90: never a keyword, space name or
// number, so it is a format error wherever a field is needed, while a long
// word in a skipped field (a comment, a start record's path) does no harm.
struct lod_reader {
    FILE *fp = nullptr;
    std::string pending;
    bool have_pending = false;

    bool next(std::string &out) {
        if (have_pending) {
            have_pending = false;
            out = pending;
            return true;
        }
        out.clear();
        int c;
        while ((c = std::fgetc(fp)) != EOF && std::isspace(c)) {
        }
        if (c == EOF) return false;
        do {
            if (out.size() < LOD_TOKEN_MAX) out += char(c);
        } while ((c = std::fgetc(fp)) != EOF && !std::isspace(c));
        return true;
    }
    void push_back(const std::string &t) {
        pending = t;
        have_pending = true;
    }
};

bool parse_hex(const std::string &t, uint32_t &out) {
    if (t.empty() || t.size() > 8) return false;
    uint32_t v = 0;
    for (char c : t) {
        if (!std::isxdigit((unsigned char)c)) return false;
        v = v << 4 | uint32_t(std::isdigit((unsigned char)c) ? c - '0' : std::tolower((unsigned char)c) - 'a' + 10);
    }
    out = v;
    return true;
}

bool is_record(const std::string &t) { return !t.empty() && t[0] == '_'; }

// How words reach the target: plain words, bytes, or the adapter's memory.
enum lod_mode { MODE_WORDS, MODE_BYTES, MODE_ADAPTER };

struct lod_job {
    int dev;
    lod_mode mode;
    uint32_t offset;
    int bytes_per_word;
};

void progress(const lod_job &job, int code, uint32_t address) {
    char where[32];
    image_target.format_address(job.dev, code, address, where, sizeof where);
    const char *name = image_target.region_name(job.dev, code);
    char text[128];
    std::snprintf(text, sizeof text, job.mode == MODE_BYTES ? "Byte Loading Dv#%d at %s:$%s\t" : "Loading Dv#%d at %s:$%s\t",
                  image_target.current_device(), name ? name : "?", where);
    image_target.help_line(text);
}

// Writes count values (words: one or two per address) starting at address.
// 1 written, -1 failed (message set).
int put_words(const lod_job &job, int code, uint32_t address, const std::vector<uint32_t> &words, uint32_t count) {
    if (job.mode == MODE_ADAPTER) {
        // A failed adapter write is reported and ends the load.
        for (uint32_t i = 0; i < count; ++i)
            if (!image_target.vl_write(job.dev, code, address + i, words[i])) {
                set_error_message("Error writing vexlink memory");
                return -1;
            }
        return 1;
    }
    progress(job, code, job.mode == MODE_BYTES ? job.offset + address : address);
    if (job.mode == MODE_WORDS) {
        if (!image_target.write_block(job.dev, code, address, words.data(), count)) {
            set_error_message("Error writing memory");
            return -1;
        }
        return 1;
    }
    // Bytes: each value becomes n byte words, least significant first; in a
    // two-word region each byte takes one address with a zero X word.
    bool two = image_region_two_word(code);
    int n = job.bytes_per_word;
    std::vector<uint32_t> bytes;
    for (uint32_t i = 0; i < count; ++i) {
        for (int half = 0; half < (two ? 2 : 1); ++half) {
            uint32_t value = words[i * (two ? 2 : 1) + uint32_t(half)];
            for (int k = 0; k < n; ++k) {
                bytes.push_back((value >> (8 * k)) & 0xff);
                if (two) bytes.push_back(0);
            }
        }
    }
    uint32_t per_value = uint32_t(n) * (two ? 2 : 1);
    if (!image_target.write_block(job.dev, code, job.offset + address, bytes.data(), count * per_value)) {
        set_error_message("Error writing memory");
        return -1;
    }
    return 1;
}

int load_text(const lod_job &job, const char *path) {
    if (!image_target.device_exists(job.dev)) return 0;
    FILE *fp = file_open(path, "r");
    if (!fp) return 0;
    struct closer {
        FILE *f;
        ~closer() { std::fclose(f); }
    } close_at_end{fp};
    lod_reader in;
    in.fp = fp;
    std::string token;
    if (!in.next(token) || !is_record(token)) return 0;
    in.push_back(token);
    const int values_per_block = LOD_BLOCK;
    while (in.next(token)) {
        if (!is_record(token)) continue;  // fields after a record's own are skipped
        lod_kind kind = keyword(token);
        if (kind == LOD_UNKNOWN) return 0;
        if (kind == LOD_DATA || kind == LOD_BLOCKDATA) {
            std::string space, at;
            uint32_t address = 0;
            if (!in.next(space) || !in.next(at) || !parse_hex(at, address)) return 0;
            int code;
            if (job.mode == MODE_ADAPTER) {
                // One letter in either case, as a device's region names.
                const int c = space.size() == 1 ? std::tolower((unsigned char)space[0]) : 0;
                code = c == 'y' ? 0 : c == 'x' ? 1 : c == 'p' ? 2 : -1;
            } else {
                code = image_target.region_by_name(job.dev, space.c_str());
            }
            if (code < 0) return 0;
            const int per = job.mode != MODE_ADAPTER && image_region_two_word(code) ? 2 : 1;
            // Addresses advance one per value, or one per byte in byte mode.
            const uint32_t step = job.mode == MODE_BYTES ? uint32_t(job.bytes_per_word * per) : 1;
            auto read_value = [&](uint32_t *value) {
                // Two-word values are written high (X) word first.
                std::string t;
                uint32_t v[2] = {0, 0};
                for (int k = 0; k < per; ++k)
                    if (!in.next(t) || !parse_hex(t, v[k])) return false;
                if (per == 2) {
                    value[0] = v[1];
                    value[1] = v[0];
                } else {
                    value[0] = v[0];
                }
                return true;
            };
            if (kind == LOD_BLOCKDATA) {
                std::string count_text;
                uint32_t count = 0, value[2];
                if (!in.next(count_text) || !parse_hex(count_text, count) || !read_value(value)) return 0;
                // The block lies inside the space: a count from the file would
                // otherwise wrap round it and write it over and over.
                const uint64_t top = image_target.region_address_mask(job.dev, code);
                const uint64_t first = job.mode == MODE_BYTES ? uint64_t(job.offset) + address : address;
                if (first > top || uint64_t(count) * step > top + 1 - first) return 0;
                if (job.mode == MODE_ADAPTER) {
                    // The count comes from the file: written in pieces, so a
                    // huge one neither allocates its whole run up front nor
                    // overflows the link's count; a failing piece ends it.
                    const std::vector<uint32_t> words(LOD_BLOCK, value[0]);
                    while (count) {
                        uint32_t piece = count < LOD_BLOCK ? count : LOD_BLOCK;
                        if (!image_target.vl_write_block(job.dev, code, address, piece, words.data())) {
                            set_error_message("Error writing vexlink memory");
                            return -1;
                        }
                        address += piece;
                        count -= piece;
                        if (count && image_target.poll_break()) return -1;
                    }
                    continue;
                }
                while (count) {
                    uint32_t piece = count < LOD_BLOCK ? count : LOD_BLOCK;
                    if (job.mode == MODE_BYTES) {
                        std::vector<uint32_t> words(size_t(piece) * size_t(per));
                        for (uint32_t i = 0; i < piece; ++i)
                            for (int k = 0; k < per; ++k) words[i * uint32_t(per) + uint32_t(k)] = value[k];
                        if (put_words(job, code, address, words, piece) < 0) return -1;
                    } else if (!image_target.fill(job.dev, code, address, piece, value)) {
                        set_error_message("Error writing memory");
                        return -1;
                    }
                    address += piece * step;
                    count -= piece;
                    if (image_target.poll_break()) return -1;
                }
                continue;
            }
            std::vector<uint32_t> words;
            uint32_t start = address, filled = 0;
            for (;;) {
                std::string t;
                bool more = in.next(t);
                bool end = !more || is_record(t);
                if (!end) {
                    in.push_back(t);
                    uint32_t value[2];
                    if (!read_value(value)) return 0;
                    words.insert(words.end(), value, value + per);
                    ++filled;
                }
                if (filled == uint32_t(values_per_block) || (end && filled)) {
                    if (put_words(job, code, start, words, filled) < 0) return -1;
                    bool full = filled == uint32_t(values_per_block);
                    start += filled * step;
                    filled = 0;
                    words.clear();
                    if (full && job.mode != MODE_ADAPTER && image_target.poll_break()) return -1;
                }
                if (end) {
                    if (more) in.push_back(t);
                    break;
                }
            }
        } else if (kind == LOD_END) {
            std::string at;
            uint32_t address = 0;
            if (!in.next(at)) break;
            if (!parse_hex(at, address)) {
                in.push_back(at);
                continue;
            }
            if (job.mode != MODE_ADAPTER && image_target.has_pc(job.dev) && !image_target.write_pc(job.dev, address)) {
                set_error_message("Error writing register");
                return -1;
            }
        }
    }
    return 1;
}
}  // namespace

int lod_load(int dev, const char *path) {
    if (!image_target.device_exists(dev)) return 0;
    int image = coff_image_load(dev, path);
    if (image != 0) return image;
    return load_text({dev, MODE_WORDS, 0, 1}, path);
}

int lod_load_bytes(int dev, uint32_t offset, const char *path) {
    if (!image_target.device_exists(dev)) return 0;
    int n = image_target.region_word_bits(dev) == 16 ? 2 : image_target.region_is_float(dev) ? 4 : 3;
    return load_text({dev, MODE_BYTES, offset, n}, path);
}

int lod_load_vl_memory(int dev, const char *path) { return load_text({dev, MODE_ADAPTER, 0, 1}, path); }
