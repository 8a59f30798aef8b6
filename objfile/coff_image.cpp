/*
 * Loads a memory image file into a target device's regions, and saves target memory ranges into
 * such a file, either as a new file or appended to an existing one. Both paths read the whole file
 * into a byte vector, check its header with is_image_for, and work on big-endian 32-bit words
 * through get and set. Loading walks the section headers and writes each text or data section in
 * pieces of at most IMAGE_PIECE addresses, recording each piece and checking for a break between
 * pieces. Saving reads ranges from the target, merges them with any old sections, rebuilds the
 * whole file in memory with every offset recomputed, and only then replaces the file on disk.
 */
#include "objfile/coff_image.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "instr/errmsg.h"
#include "objfile/coff_write.h"
#include "objfile/image_file.h"
#include "objfile/image_target.h"
#include "platform/file_open.h"

namespace {
// IMAGE_PIECE is the number of addresses moved per target call; the other three are section header
// flag bits, where the fill bit marks a section whose stored words are one pattern repeated.
constexpr uint32_t IMAGE_PIECE = 256, SEC_TEXT = 0x20, SEC_DATA = 0x40, FILL_FLAG = 0x400;

// The caller must have checked that the four bytes are in range, for example with fits; bytes 00
// 00 01 02 give 258.
uint32_t get(const std::vector<uint8_t> &f, size_t at) {
    return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
}

// Overwrites four bytes that must already exist in f; it never grows the vector.
void set(std::vector<uint8_t> &f, size_t at, uint32_t w) {
    f[at] = uint8_t(w >> 24);
    f[at + 1] = uint8_t(w >> 16);
    f[at + 2] = uint8_t(w >> 8);
    f[at + 3] = uint8_t(w);
}

// Checking at first and then subtracting avoids the overflow of at + bytes: in a 100-byte file, at
// 96 with 8 bytes fails because 8 > 100 - 96.
bool fits(const std::vector<uint8_t> &f, uint64_t at, uint64_t bytes) { return at <= f.size() && bytes <= f.size() - at; }

// Appends the file to out in 64 KiB reads; on a read error it returns false and out may hold part
// of the file.
bool read_all(const char *path, std::vector<uint8_t> &out) {
    FILE *fp = file_open(path, "rb");
    if (!fp) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, fp)) > 0) out.insert(out.end(), buffer, buffer + n);
    bool ok = !std::ferror(fp);
    std::fclose(fp);
    return ok;
}

// The header check shared by loading and appending.
bool is_image_for(int dev, const std::vector<uint8_t> &f) {
    // The file must hold the 28-byte file header plus the optional header, its magic must equal
    // the family code or a nonzero extra magic, and the word at 20 must give the expected optional
    // header size.
    if (f.size() < 28 + COFF_IMAGE_OPTHDR) return false;
    uint32_t magic = get(f, 0);
    int family = image_target.family_code(dev), extra = image_target.extra_magic(dev);
    if (magic != uint32_t(family) && (extra == 0 || magic != uint32_t(extra))) return false;
    return get(f, 20) == COFF_IMAGE_OPTHDR;
}

// The format takes the device number, the region name (or "?"), and the target-formatted address;
// snprintf cuts the text at 128 bytes.
void progress(const char *format, int dev, int code, uint32_t address) {
    char where[32], text[128];
    image_target.format_address(dev, code, address, where, sizeof where);
    const char *name = image_target.region_name(dev, code);
    std::snprintf(text, sizeof text, format, dev, name ? name : "?", where);
    image_target.help_line(text);
}
}  // namespace

// Returns 0 when the device is missing or the file is unreadable or not an image for it, -1 with
// an error message on a bad file, failed write or break, and 1 on success. Sections not named
// ".txt" or ".dat" are skipped.
int coff_image_load(int dev, const char *path) {
    std::vector<uint8_t> f;
    if (!image_target.device_exists(dev) || !read_all(path, f) || !is_image_for(dev, f)) return 0;
    const uint32_t nscns = get(f, 4);
    // Section headers are 52 bytes each and follow the file header and the optional header.
    const size_t headers = 28 + COFF_IMAGE_OPTHDR;
    if (!fits(f, headers, 52ull * nscns)) {
        set_error_message("cannot read section headers");
        return -1;
    }
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < nscns; ++i) {
        size_t at = headers + 52 * size_t(i);
        char name[9] = {};
        std::memcpy(name, f.data() + at, 8);
        if (std::strcmp(name, ".txt") && std::strcmp(name, ".dat")) continue;
        uint32_t address = get(f, at + 8), fill_count = get(f, at + 16), size = get(f, at + 24);
        uint32_t raw = get(f, at + 28), flags = get(f, at + 48);
        int code = int(get(f, at + 12));
        // In a two-word region each address takes two file words, so a plain section of size 6
        // covers 3 addresses, and a fill section stores one address's worth of words.
        const uint32_t per = image_region_two_word(code) ? 2 : 1;
        const bool is_fill = flags & FILL_FLAG;
        // For a fill section the size field is unused; fill_count gives how many addresses get the
        // pattern.
        uint64_t file_words = is_fill ? per : size;
        if (!is_fill && size % per) {
            set_error_message("section size does not fit its region");
            return -1;
        }
        if (file_words && !fits(f, raw, 4 * file_words)) {
            set_error_message("section data outside the file");
            return -1;
        }
        words.resize(size_t(file_words));
        for (size_t k = 0; k < words.size(); ++k) words[k] = get(f, raw + 4 * k);
        uint32_t count = is_fill ? fill_count : size / per;
        // A section lies inside its memory space: a count from the file
        // would otherwise have a fill wrap round the space for minutes.
        const uint64_t top = image_target.region_address_mask(dev, code);
        // top is the region's highest address, held in 64 bits so top + 1 cannot wrap. With top
        // 0xffff and address 0xfff0, a count of 0x20 is refused because only 0x10 addresses
        // remain.
        if (address > top || count > top + 1 - address) {
            set_error_message("section outside its memory space");
            return -1;
        }
        for (uint32_t done = 0; done < count;) {
            // A count of 600 goes out as pieces of 256, 256 and 88.
            uint32_t piece = count - done < IMAGE_PIECE ? count - done : IMAGE_PIECE;
            if (is_fill) {
                if (!image_target.fill(dev, code, address + done, piece, words.data())) {
                    set_error_message("Error writing memory");
                    return -1;
                }
            } else {
                progress("Loading Dv#%d at %s:$%s\t", dev, code, address + done);
                // done counts addresses, so the data offset is done times per words.
                if (!image_target.write_block(dev, code, address + done, words.data() + size_t(done) * per, piece)) {
                    set_error_message("Error Writing Memory");
                    return -1;
                }
            }
            // Each piece is recorded before the break check, so a stopped load has recorded
            // exactly what reached the target.
            image_target.image_record(dev, code, address + done, piece, is_fill,
                                      is_fill ? words.data() : words.data() + size_t(done) * per);
            done += piece;
            if (image_target.poll_break()) {
                set_error_message("Load stopped");
                return -1;
            }
        }
    }
    // The pc is optional header word 5, which a save sets to the lowest start among program
    // sections.
    if (image_target.has_pc(dev) && !image_target.write_pc(dev, get(f, 28 + 20))) {
        set_error_message("Error writing pc");
        return -1;
    }
    return 1;
}

// Returns 1 when the file was written or when a cut save left an existing file in place, and 0
// with an error message otherwise. brk is always reset, and it is filled in when a break stops the
// save before all ranges are read.
int coff_image_save(const char *path, int append, const std::vector<image_range> &ranges, image_save_break *brk) {
    const int dev = image_target.current_device();
    image_save_break ignored;
    if (!brk) brk = &ignored;
    *brk = image_save_break{};
    std::vector<uint8_t> old;
    // Optional header words: 2 and 3 total the program and data words, 5 and 6 hold the entry
    // start and code, 7 to 10 the lowest start and code for program then data, and 11 to 14 the
    // highest address and code.
    uint32_t opt[15] = {};
    uint32_t old_sections = 0, old_raw_words = 0, old_lines = 0, old_line_offset = 0;
    bool have_entry = false, have_low[2] = {false, false};
    if (append) {
        if (!read_all(path, old) || !is_image_for(dev, old)) {
            set_error_message("Error saving file.");
            return 0;
        }
        for (int k = 0; k < 15; ++k) opt[k] = get(old, 28 + 4 * size_t(k));
        old_sections = get(old, 4);
        // The old data is copied out later without further checks, so it is bounded here. Only the
        // first section's line pointer and count are read, because all line records move as one
        // block.
        if (!fits(old, 28 + COFF_IMAGE_OPTHDR, 52ull * old_sections)) {
            set_error_message("cannot read section headers");
            return 0;
        }
        for (uint32_t i = 0; i < old_sections; ++i) {
            size_t at = 28 + COFF_IMAGE_OPTHDR + 52 * size_t(i);
            uint32_t size = get(old, at + 24), raw = get(old, at + 28);
            if (raw && !fits(old, raw, 4ull * size)) {
                set_error_message("section data outside the file");
                return 0;
            }
            if (raw) old_raw_words += size;
            if (i == 0) {
                old_line_offset = get(old, at + 36);
                old_lines = get(old, at + 44);
            }
        }
        if (old_lines && !fits(old, old_line_offset, 12ull * old_lines)) {
            set_error_message("cannot read line number records");
            return 0;
        }
        // An old file that already holds words has valid bounds in opt, so new ranges only widen
        // them.
        have_entry = opt[2] != 0;
        have_low[0] = opt[2] != 0;
        have_low[1] = opt[3] != 0;
    }

    // The new sections' contents, read from the target.
    struct new_section {
        int code;
        uint32_t start;
        // Chooses the text or data name and flag, and which opt totals and bounds the section
        // updates.
        bool program;
        // Holds per words for each address read.
        std::vector<uint32_t> words;
    };
    std::vector<new_section> added;
    for (size_t ri = 0; ri < ranges.size() && !brk->cut; ++ri) {
        const image_range &r = ranges[ri];
        const uint32_t per = image_region_two_word(r.code) ? 2 : 1;
        // At most the region's addresses: a range over a whole region holds
        // all of them (masked, their count would be 0).
        uint64_t span = uint64_t(r.end) - r.start + 1;
        const uint64_t room = uint64_t(image_target.region_address_mask(dev, r.code)) + 1;
        if (span > room) span = room;
        uint32_t count = span > 0xffffffffu ? 0xffffffffu : uint32_t(span);
        if (r.end < r.start) count = 0;
        new_section s{r.code, r.start, image_target.region_is_program(dev, r.code) != 0, {}};
        s.words.reserve(size_t(count) * per);
        // Sized for one piece at two words per address.
        std::vector<uint32_t> piece_words(IMAGE_PIECE * 2);
        for (uint32_t done = 0; done < count;) {
            uint32_t piece = count - done < IMAGE_PIECE ? count - done : IMAGE_PIECE;
            progress("Saving Dv#%d from %s:$%s\t", dev, r.code, r.start + done);
            if (!image_target.read_block(dev, r.code, r.start + done, piece_words.data(), piece)) {
                set_error_message("Error reading memory");
                return 0;
            }
            s.words.insert(s.words.end(), piece_words.begin(), piece_words.begin() + long(piece * per));
            done += piece;
            if (image_target.poll_break()) {  // the save ends where the break came
                // A break after the final piece of the final range is not a cut, because nothing
                // was left out. Otherwise brk records the region and the last address read, and
                // the outer loop stops on cut.
                if (done < count || ri + 1 < ranges.size()) *brk = {1, 0, r.code, r.start + done - 1};
                break;
            }
        }
        // A range stopped by a break keeps what was read, while an empty range adds no section.
        uint32_t saved = uint32_t(s.words.size() / per);
        if (!saved) continue;
        uint32_t last = r.start + saved - 1;
        int kind = s.program ? 0 : 1;
        opt[2 + kind] += uint32_t(s.words.size());
        // The entry is compared against an appended file's entry too, so it ends as the lowest
        // program start overall.
        if (s.program && (!have_entry || r.start < opt[5])) {
            opt[5] = r.start;
            opt[6] = uint32_t(r.code);
            have_entry = true;
        }
        uint32_t *low = &opt[7 + 2 * kind], *high = &opt[11 + 2 * kind];
        if (!have_low[kind] || r.start < low[0]) {
            low[0] = r.start;
            low[1] = uint32_t(r.code);
        }
        if (!have_low[kind] || last > high[0]) {
            high[0] = last;
            high[1] = uint32_t(r.code);
        }
        have_low[kind] = true;
        added.push_back(std::move(s));
    }

    const uint32_t nsections = old_sections + uint32_t(added.size());
    uint64_t new_raw_words = 0;
    for (const auto &s : added) new_raw_words += s.words.size();
    // The layout is the headers, then the old and then the new section data, then the line
    // records, then the symbol data at symptr. Offsets are 32-bit words, so a larger file is
    // refused.
    const uint64_t headers_end = 28 + COFF_IMAGE_OPTHDR + 52ull * nsections;
    const uint64_t raw_end = headers_end + 4 * (old_raw_words + new_raw_words);
    const uint64_t symptr = raw_end + 12ull * old_lines;
    if (symptr > 0xffffffffull) {
        set_error_message("Error saving file.");
        return 0;
    }

    std::vector<uint8_t> out;
    uint32_t old_symptr = append ? get(old, 12) : 0, old_nsyms = append ? get(old, 16) : 0;
    for (uint32_t w : {uint32_t(image_target.family_code(dev)), nsections, uint32_t(std::time(nullptr)),
                       uint32_t(symptr), old_nsyms, uint32_t(COFF_IMAGE_OPTHDR), append ? get(old, 24) : 15u})
        coff_put_word(out, w);
    // An appended file keeps its own magic, which may be the extra magic.
    if (append) set(out, 0, get(old, 0));
    for (uint32_t w : opt) coff_put_word(out, w);
    // Old section headers with their data and line records moved.
    uint64_t raw_at = headers_end;
    // The line records move to raw_end, so every line pointer shifts by the same amount: with an
    // old offset of 1000 and a raw_end of 1500, a pointer of 1024 becomes 1524.
    const int64_t line_shift = int64_t(raw_end) - int64_t(old_line_offset);
    for (uint32_t i = 0; i < old_sections; ++i) {
        size_t at = 28 + COFF_IMAGE_OPTHDR + 52 * size_t(i);
        size_t mine = out.size();
        out.insert(out.end(), old.begin() + long(at), old.begin() + long(at + 52));
        set(out, mine + 32, 0);
        set(out, mine + 40, 0);
        // The raw pointers are reassigned in header order, so the data copied below must follow
        // that same order, and sections without data keep a zero pointer.
        if (get(old, at + 28)) {
            set(out, mine + 28, uint32_t(raw_at));
            raw_at += 4ull * get(old, at + 24);
        }
        uint32_t line_at = get(old, at + 36);
        if (line_at) set(out, mine + 36, uint32_t(int64_t(line_at) + line_shift));
    }
    for (const auto &s : added) {
        coff_put_word(out, s.program ? 0x2e747874u : 0x2e646174u);  // ".txt" / ".dat"
        coff_put_word(out, 0);
        for (uint32_t w : {s.start, uint32_t(s.code), 0u, 0u, uint32_t(s.words.size()), uint32_t(raw_at), 0u, 0u, 0u,
                           0u, s.program ? uint32_t(SEC_TEXT) : uint32_t(SEC_DATA)})
            coff_put_word(out, w);
        raw_at += 4ull * s.words.size();
    }
    // The old data goes first, matching the raw pointers given above.
    for (uint32_t i = 0; i < old_sections; ++i) {
        size_t at = 28 + COFF_IMAGE_OPTHDR + 52 * size_t(i);
        uint32_t raw = get(old, at + 28), size = get(old, at + 24);
        if (raw) out.insert(out.end(), old.begin() + long(raw), old.begin() + long(raw + 4ull * size));
    }
    for (const auto &s : added)
        for (uint32_t w : s.words) coff_put_word(out, w);
    if (old_lines)
        out.insert(out.end(), old.begin() + long(old_line_offset), old.begin() + long(old_line_offset + 12ull * old_lines));
    // Everything from the old symbol pointer to the end of the file is carried over unchanged.
    if (append && old_symptr && old_symptr <= old.size()) out.insert(out.end(), old.begin() + long(old_symptr), old.end());
    else if (!append) coff_put_word(out, 0);  // an empty string table

    // A cut save does not take the place of a whole file.
    if (brk->cut && image_file_exists(path)) {
        // The partial image is dropped and the existing file is left untouched; kept tells the
        // caller this happened.
        brk->kept = 1;
        return 1;
    }
    // A failure leaves the old file as it was.
    std::string why;
    // On failure, the reason from image_file_replace is added to the message when it gives one.
    if (image_file_replace(path, out.data(), out.size(), &why) != IMAGE_FILE_DONE) {
        set_error_message(why.empty() ? "Error saving file." : "Error saving file. " + why);
        return 0;
    }
    return 1;
}
