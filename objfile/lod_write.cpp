/*
 * Writes memory blocks of the current device as a text load file. With append, the old file is
 * read and cut at its first _END, and the start address after that _END is kept. Each block then
 * becomes a _DATA record, read from the target 256 addresses at a time. A closing _END gets the
 * start address, and image_file_replace swaps the text in for the file. A user break cuts the
 * save; brk says where, and a file already at the name is then left as it was.
 */
#include "objfile/lod_write.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "base/fmt_text.h"
#include "instr/errmsg.h"
#include "objfile/image_file.h"
#include "objfile/image_target.h"
#include "target/path_search.h"
#include "platform/file_open.h"

namespace {
// Addresses per read; the word buffer is twice this so two-word regions fit.
constexpr uint32_t LOD_PIECE = 256;

// Appends the whole file to out. Gives false when the file cannot be opened or a read fails; out
// may then hold part of it.
bool read_text(const char *path, std::string &out) {
    FILE *fp = file_open(path, "rb");
    if (!fp) return false;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, fp)) > 0) out.append(buffer, n);
    bool ok = !std::ferror(fp);
    std::fclose(fp);
    return ok;
}

// Byte offset of the first "_end" token (any case), npos when none; start
// receives the address after it when there is one.
size_t find_end_record(const std::string &text, bool &has_start, uint32_t &start) {
    has_start = false;
    size_t i = 0, n = text.size();
    while (i < n) {
        while (i < n && std::isspace((unsigned char)text[i])) ++i;
        size_t b = i;
        while (i < n && !std::isspace((unsigned char)text[i])) ++i;
        // Only a whole token of exactly four characters matches, in any case, so "_endx" or
        // "x_end" does not.
        if (i - b == 4 && text_compare_nocase_n(text.c_str() + b, "_end", 4) == 0) {
            size_t j = i;
            while (j < n && std::isspace((unsigned char)text[j])) ++j;
            size_t k = j;
            uint32_t v = 0;
            // At most 8 hex digits are taken, and the number must end the token. "_END 40 " gives
            // start 0x40. "_END 123456789" or "_END 12g" gives no start, because the character
            // after the digits is not a space.
            while (k < n && std::isxdigit((unsigned char)text[k]) && k - j < 8) {
                char c = char(std::tolower((unsigned char)text[k]));
                v = v << 4 | uint32_t(std::isdigit((unsigned char)c) ? c - '0' : c - 'a' + 10);
                ++k;
            }
            if (k > j && (k == n || std::isspace((unsigned char)text[k]))) {
                has_start = true;
                start = v;
            }
            // The offset of "_end" itself, so resizing the text there drops that record and
            // everything after it.
            return b;
        }
    }
    return std::string::npos;
}
}  // namespace

int lod_save(const char *path, int append, const std::vector<image_range> &blocks, image_save_break *brk) {
    const int dev = image_target.current_device();
    image_save_break ignored;
    if (!brk) brk = &ignored;
    *brk = image_save_break{};
    std::string text;
    bool has_start = false;
    uint32_t start = 0;
    if (append) {
        // An old file that cannot be read is not replaced by the new blocks
        // alone.
        if (!read_text(path, text)) {
            set_error_message("Error opening file.");
            return 0;
        }
        size_t end = find_end_record(text, has_start, start);
        if (end != std::string::npos) text.resize(end);
    }
    // With no start from an old file, the first block's region high is the start. A block in a
    // program region may replace it below.
    if (!has_start && !blocks.empty()) start = image_target.region_high(dev, blocks[0].code);

    std::vector<uint32_t> words(LOD_PIECE * 2);
    for (size_t bi = 0; bi < blocks.size() && !brk->cut; ++bi) {
        const image_range &b = blocks[bi];
        const char *name = image_target.region_name(dev, b.code);
        text += "\n_DATA ";
        text += name ? name : "?";
        text += fmt_text(" %lx\n", (unsigned long)b.start);
        const bool two = image_region_two_word(b.code);
        // A block whose end is below its start writes only its _DATA header line.
        uint32_t count = b.end >= b.start ? b.end - b.start + 1 : 0;
        uint32_t written = 0;
        for (uint32_t done = 0; done < count;) {
            // For example, a count of 600 is read as 256, 256 and 88 addresses.
            uint32_t piece = count - done < LOD_PIECE ? count - done : LOD_PIECE;
            char where[32], help[128];
            image_target.format_address(dev, b.code, b.start + done, where, sizeof where);
            std::snprintf(help, sizeof help, "Saving Dv#%d at %s:$%s\t", dev, name ? name : "?", where);
            image_target.help_line(help);
            if (!image_target.read_block(dev, b.code, b.start + done, words.data(), piece)) {
                set_error_message("Error reading memory");
                return 0;
            }
            for (uint32_t k = 0; k < piece; ++k) {
                // The second word of each pair is written first, the order lod_load reverses when
                // it reads two-word values.
                if (two) {
                    text += fmt_text(" %lx", (unsigned long)words[2 * k + 1]);
                    text += fmt_text(" %lx", (unsigned long)words[2 * k]);
                } else {
                    text += fmt_text(" %lx", (unsigned long)words[k]);
                }
                // The count runs across pieces, so a line holds 8 values within a block.
                if (++written % 8 == 0) text += "\n";
            }
            done += piece;
            // A whole 16M-word region takes a while: the save ends where a
            // user break came.
            if (image_target.poll_break()) {
                // A save is cut only when something was left unread. A break after the last piece
                // of the last block still counts as a whole save. last is the final address read.
                if (done < count || bi + 1 < blocks.size()) *brk = {1, 0, b.code, b.start + done - 1};
                break;
            }
        }
        // The lowest start of a program-region block becomes the start. An appended file's start
        // is replaced only by a lower one.
        if (image_target.region_is_program(dev, b.code) && (!has_start || b.start < start)) {
            start = b.start;
            has_start = true;
        }
    }
    if (has_start) text += fmt_text("\n_END %lx \n", (unsigned long)start);
    else text += "\n_END \n";

    // A cut save does not take the place of a whole file.
    if (brk->cut && image_file_exists(path)) {
        brk->kept = 1;
        return 1;
    }
    std::string why;
    switch (image_file_replace(path, text.data(), text.size(), &why)) {
    case IMAGE_FILE_DONE: return 1;
    case IMAGE_FILE_NOT_OPENED:
        set_error_message(why.empty() ? "Error opening file." : "Error opening file. " + why);
        return 0;
    // The remaining case, IMAGE_FILE_NOT_WRITTEN, reports the path.
    default: set_error_message("Error writing file:" + std::string(path)); return 0;
    }
}
