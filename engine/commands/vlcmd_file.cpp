// The vload and vsave commands: sequences between ".lod" files and the
// Vexlink's own memory.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>


#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/commands/filecmd_files.h"
#include "engine/session/file_users.h"
#include "engine/session/input_line.h"
#include "engine/session/sess_print.h"
#include "base/fmt_text.h"
#include "objfile/image_file.h"
#include "engine/commands/vlcmd_shared.h"
#include "target/device.h"
#include "link/link.h"
#include "objfile/lod_load.h"
#include "target/path_search.h"
#include "platform/file_open.h"

namespace {


const char *work_dir() { return cur_device_record ? cur_device_record->work_dir : ""; }

// ---- vload -------------------------------------------------------------------------

void cmd_vload(char *) {
    if (vlcmd_refuse_packet_link()) return;
    std::string path;
    if (!path_find_file(cmd_token_text(2), ".lod", path) && path.empty()) {
        fe_report_error("File name too long");
        return;
    }
    std::string text = "Loading file:" + sess_markup_literal(path.c_str());
    fe_sess_print(text.c_str(), 1);
    fe_scr_redraw();
    if (lod_load_vl_memory(current_device, path.c_str()) != 1) fe_report_error("Error reading input file");
}

// ---- vsave -------------------------------------------------------------------------

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Where the old end record of a file being appended to starts, and its start
// address.  The record is found in any case (the writer writes "_END"); its
// last occurrence counts.  Without one the new records follow what is there.
struct end_record {
    long position;
    bool has_start;
    unsigned long start;
};

end_record find_end_record(const std::string &text) {
    end_record r{(long)text.size(), false, 0};
    size_t at = std::string::npos;
    for (size_t i = 0; i + 4 <= text.size(); ++i) {
        if (i > 0 && !is_space((unsigned char)text[i - 1])) continue;
        if (text[i] != '_' || std::tolower((unsigned char)text[i + 1]) != 'e' ||
            std::tolower((unsigned char)text[i + 2]) != 'n' || std::tolower((unsigned char)text[i + 3]) != 'd')
            continue;
        if (i + 4 < text.size() && !is_space((unsigned char)text[i + 4])) continue;
        at = i;
    }
    if (at == std::string::npos) return r;
    // The old record is overwritten from the line break before it.
    size_t cut = at;
    while (cut > 0 && is_space((unsigned char)text[cut - 1])) --cut;
    r.position = (long)cut;
    const char *after = text.c_str() + at + 4;
    char *stop = nullptr;
    unsigned long v = std::strtoul(after, &stop, 16);
    if (stop != after) {
        r.has_start = true;
        r.start = v & 0xffff;
    }
    return r;
}

bool read_all(const std::string &path, std::string &out) {
    FILE *fp = file_open(path.c_str(), "rb");
    if (!fp) return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
    bool ok = !std::ferror(fp);
    std::fclose(fp);
    return ok;
}

// The block's words, read before the file is touched: a failed read leaves
// the file as it was.  False after a read failure (reported).
bool read_block(int space, uint32_t start, uint32_t count, std::vector<uint32_t> &words) {
    words.assign(count, 0);
    for (uint32_t k = 0; k < count; ++k)
        if (!link_read_vl_memory(current_device, space, (int)((start + k) & 0xffff), &words[k])) {
            fe_report_error("Error reading Vexlink memory");
            return false;
        }
    return true;
}

// The block as "_DATA" records (a new record where the range wraps past
// $ffff), eight words a line.
void write_block(std::string &out, int space, uint32_t start, const std::vector<uint32_t> &words) {
    uint32_t count = (uint32_t)words.size();
    uint32_t done = 0;
    while (done < count) {
        uint32_t at = (start + done) & 0xffff;
        uint32_t piece = count - done;
        if (piece > 0x10000 - at) piece = 0x10000 - at;
        out += fmt_text("\n_DATA %s %lx\n", vlcmd_space_letter(space), (unsigned long)at);
        for (uint32_t k = 0; k < piece; ++k) {
            out += fmt_text(" %lx", (unsigned long)words[done + k]);
            if ((k + 1) % 8 == 0 && k + 1 < piece) out += '\n';
        }
        done += piece;
    }
}

void cmd_vsave(char *) {
    filecmd_break_spender spend_at_end;
    if (vlcmd_refuse_packet_link()) return;
    std::string path;
    if (!path_build(work_dir(), cmd_token_text(3), ".lod", path)) {
        fe_report_error("Error opening file");
        return;
    }
    if (file_refuse_if_in_use(path.c_str(), file_writer{WRITER_NONE, 0, 0})) return;
    filecmd_announce_output(path);
    int append = ask_output_file_mode(path.c_str(), filecmd_mode_option(4));
    if (append < 0) return;
    std::string target;
    if (!image_file_target(path.c_str(), target)) {
        fe_report_error("Error opening file");
        return;
    }
    const long links = filecmd_other_links(path);
    const token_value &t = command_line.values[2];
    uint32_t start = t.lo & 0xffff, count = 1;
    if (command_line.kinds[2] == TK_RANGE || command_line.kinds[2] == TK_ADDR_COUNT)
        count = ((t.hi - t.lo) & 0xffff) + 1;
    std::vector<uint32_t> words;
    if (!read_block(t.group_index, start, count, words)) return;
    // The new file is made whole (appending: the old text up to its end
    // record first) and then takes the old one's place, so a write that
    // fails leaves the old file as it was.
    std::string content;
    end_record old{0, false, 0};
    if (append) {
        if (!read_all(path, content)) {
            fe_report_error(("Error reading file:" + path).c_str());
            return;
        }
        old = find_end_record(content);
        content.resize((size_t)old.position);
    }
    write_block(content, t.group_index, start, words);
    if (old.has_start)
        content += fmt_text("\n_END %lx \n", old.start);
    else
        content += "\n_END \n";
    std::string why;
    switch (image_file_replace(path.c_str(), content.data(), content.size(), &why)) {
    case IMAGE_FILE_DONE: filecmd_tell_split_links(path, links); break;
    case IMAGE_FILE_NOT_OPENED:
        fe_report_error(why.empty() ? "Error opening file" : ("Error opening file. " + why).c_str());
        break;
    default: fe_report_error(("Error writing file:" + path).c_str()); break;
    }
}

}  // namespace

command_variant cmd_vload_variants[1] = {{cmd_vload, 0}};
command_variant cmd_vsave_variants[1] = {{cmd_vsave, 0}};

command_variant *cmd_match_vload() {
    if (!arg_present(2)) return nullptr;
    command_line.kinds[2] = TK_WORD;
    if (!arg_end(3)) return nullptr;
    return &cmd_vload_variants[0];
}

command_variant *cmd_match_vsave() {
    if (!arg_vl_address_block(2)) return nullptr;
    if (!arg_present(3)) return nullptr;
    command_line.kinds[3] = TK_WORD;
    if (!cmd_at_end(4)) {
        if (!arg_file_mode(4)) return nullptr;
        if (!arg_end(5)) return nullptr;
    }
    return &cmd_vsave_variants[0];
}
