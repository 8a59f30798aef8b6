// The save command: a device's whole state, memory as a load file or as a
// memory-image file.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cdb/cdb_frame.h"
#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/commands/datacmd_shared.h"
#include "base/fe.h"
#include "engine/commands/filecmd_files.h"
#include "base/fmt_text.h"
#include "engine/session/file_users.h"
#include "engine/session/input_line.h"
#include "engine/session/sess_print.h"
#include "engine/session/scr_screen.h"
#include "engine/state/state_file.h"
#include "instr/errmsg.h"
#include "objfile/coff_image.h"
#include "objfile/coff_load.h"
#include "objfile/coff_tables.h"
#include "target/device.h"
#include "objfile/image_file.h"
#include "objfile/image_target.h"
#include "objfile/imagelist.h"
#include "objfile/lod_load.h"
#include "objfile/lod_write.h"
#include "target/mem_format.h"
#include "target/path_search.h"
#include "platform/file_open.h"
#include "platform/file_stage.h"

namespace {
enum { SAVE_STATE, SAVE_LOD, SAVE_MAT };


// Layout of a save line: blocks from token `first` up to the file name,
// then the options.
struct save_line {
    int first = 2;
    int file = 0;
    int radix = 3;   // b 0, d 1, f 2, h 3, u 4, s 5
    int mode = 0;    // ask_output_file_mode's mode
};

save_line read_save_line() {
    save_line s;
    if (cmd_token_is(2, "m")) s.first = 3;
    int last = command_line.count;
    while (last > s.first) {
        const char *t = cmd_token_lower(last);
        if (!std::strcmp(t, "-a") || !std::strcmp(t, "-c") || !std::strcmp(t, "-o")) {
            s.mode = filecmd_mode_option(last);
        } else if (t[0] == '-' && t[1] == 'r' && std::strchr("bdfhus", t[2]) && t[2] && !t[3]) {
            s.radix = int(std::strchr("bdfhus", t[2]) - "bdfhus");
        } else {
            break;
        }
        --last;
    }
    s.file = last;
    return s;
}

// One block of a save line as words to read: the region row and its range.
struct save_block {
    int row;
    image_range range;
};

// The blocks of the line in order.  A block whose end lies below its start
// means what it means to display, change and copy: from the start up to
// the top of the region's addresses, then on from 0 to the end.
std::vector<save_block> blocks_of(const save_line &s) {
    std::vector<save_block> blocks;
    for (int n = s.first; n < s.file; ++n) {
        const token_value &v = command_line.values[n];
        int row = v.group_index;
        int code = cur_device_type && row < cur_device_type->region_count ? cur_device_type->regions[row].code : 0;
        uint32_t mask = cur_device_type && row < cur_device_type->region_count ? datacmd_region_mask(row) : ~0u;
        uint32_t start = v.lo & mask;
        uint32_t end = (command_line.kinds[n] == TK_ADDRESS ? v.lo : v.hi) & mask;
        if (end < start) {
            blocks.push_back({row, {code, start, mask}});
            blocks.push_back({row, {code, 0, end}});
        } else {
            blocks.push_back({row, {code, start, end}});
        }
    }
    return blocks;
}

std::vector<image_range> ranges_of(const save_line &s) {
    std::vector<image_range> ranges;
    for (const save_block &b : blocks_of(s)) ranges.push_back(b.range);
    return ranges;
}


// Says where a break ended a save and what became of the file.
void report_cut(const image_save_break &brk, const std::string &path) {
    const int dev = current_device;
    char where[32];
    image_target.format_address(dev, brk.code, brk.last, where, sizeof where);
    const char *region = image_target.region_name(dev, brk.code);
    std::string text = std::string("Save stopped by a break after ") + (region ? region : "?") + ":$" + where + ": " +
                       path + (brk.kept ? " left as it was" : " holds the memory up to there");
    fe_report_error(text.c_str());
}

// The output file, its announcement and the append question: false when
// cancelled or when the name is no file a save may write (a FIFO, a device,
// a directory: refused before any memory is read, and left as it is).
// links gets the other hard links of the file it replaces.
bool open_question(const save_line &s, const char *ext, std::string &path, int &append, long &links) {
    if (!path_build(cur_device_record ? cur_device_record->work_dir : "", cmd_token_text(s.file), ext, path)) {
        fe_report_error("Error opening file.");
        return false;
    }
    if (file_refuse_if_in_use(path.c_str(), file_writer{WRITER_NONE, 0, 0})) return false;
    filecmd_announce_output(path);
    append = ask_output_file_mode(path.c_str(), s.mode);
    if (append < 0) return false;
    std::string target;
    if (!image_file_target(path.c_str(), target)) {
        fe_report_error("Error opening file.");
        return false;
    }
    links = filecmd_other_links(path);
    return true;
}

void cmd_save_lod(char *) {
    filecmd_break_spender spend;
    save_line s = read_save_line();
    std::string path;
    int append = 0;
    long links = 0;
    if (!open_question(s, ".lod", path, append, links)) return;
    std::vector<image_range> ranges = ranges_of(s);
    image_save_break brk;
    if (filecmd_is_cld(path)) {
        // The object writer's own reasons stay behind its one error, but
        // for a temporary it could not make, which it names.
        if (!coff_image_save(path.c_str(), append, ranges, &brk)) {
            const bool named = std::strncmp(error_message(), "Error saving file.", 18) == 0;
            fe_report_error(named ? error_message() : "Error saving file.");
            return;
        }
    } else if (!lod_save(path.c_str(), append, ranges, &brk)) {
        fe_report_error(error_message());
        return;
    }
    if (brk.cut) report_cut(brk, path);
    if (!brk.kept) filecmd_tell_split_links(path, links);
}

// A matrix file is written beside its target and moved over it when
// complete, so a save that fails half-way leaves an existing file as it was
// (appending copies the old text first).
void cmd_save_mat(char *) {
    filecmd_break_spender spend;
    save_line s = read_save_line();
    std::string path;
    int append = 0;
    long links = 0;
    if (!open_question(s, ".mat", path, append, links)) return;
    file_stage out;
    if (!file_stage_open(out, path.c_str())) {
        const std::string why = file_stage_open_failure(out);
        fe_report_error(why.empty() ? "Error opening file." : ("Error opening file. " + why).c_str());
        return;
    }
    if (append == 1 && !file_stage_copy_target(out)) {
        fe_report_error("Error opening file.");
        return;
    }
    FILE *fp = out.fp;
    const int dev = current_device;
    const std::vector<save_block> blocks = blocks_of(s);
    image_save_break brk;
    for (size_t bi = 0; bi < blocks.size() && !brk.cut; ++bi) {
        const save_block &b = blocks[bi];
        const int row = b.row;
        const image_range &r = b.range;
        const bool two = image_region_two_word(r.code);
        uint32_t count = r.end - r.start + 1;
        std::vector<uint32_t> words(512);
        for (uint32_t done = 0; done < count;) {
            uint32_t piece = count - done < 256 ? count - done : 256;
            char where[32], help[128];
            image_target.format_address(dev, r.code, r.start + done, where, sizeof where);
            const char *name = image_target.region_name(dev, r.code);
            std::snprintf(help, sizeof help, "Saving Dv#%d at %s:$%s\t", dev, name ? name : "?", where);
            show_help_line(help);
            fe_scr_redraw();
            if (!image_target.read_block(dev, r.code, r.start + done, words.data(), piece)) {
                fe_report_error("Error reading memory");
                return;
            }
            for (uint32_t k = 0; k < piece; ++k) {
                std::string text;
                mem_format_for_output(row, r.start + done + k, s.radix, text, two ? 0 : words[k]);
                std::fprintf(fp, "%s\n", text.c_str());
            }
            done += piece;
            if (image_target.poll_break()) {  // the save ends where the break came
                if (done < count || bi + 1 < blocks.size()) brk = {1, 0, r.code, r.start + done - 1};
                break;
            }
        }
    }
    // A cut save does not take the place of a whole file.
    if (brk.cut && out.existed) {
        file_stage_abandon(out);
        brk.kept = 1;
        report_cut(brk, path);
        return;
    }
    if (!file_stage_commit(out)) {
        fe_report_error(("Error writing file:" + path).c_str());
        return;
    }
    if (brk.cut) report_cut(brk, path);
    filecmd_tell_split_links(path, links);
}

void cmd_save_state(char *) {
    filecmd_break_spender spend;
    std::string path;
    if (!path_build(cur_device_record ? cur_device_record->work_dir : "", cmd_token_text(3), ".ekm", path)) {
        fe_report_error("Error opening file.");
        return;
    }
    if (file_refuse_if_in_use(path.c_str(), file_writer{WRITER_NONE, 0, 0})) return;
    filecmd_announce_output(path);
    std::string text;
    int answer = ask_output_file_mode(path.c_str(), filecmd_mode_option(4));
    if (answer < 0) return;
    // A state file holds one state, which a load takes whole: a second one
    // after it would make the file unloadable, so the old one is kept.
    if (answer == 1) {
        text = "A state file cannot be appended to: " + path;
        fe_report_error(text.c_str());
        return;
    }
    // A file that cannot be opened is told by the writer, once.
    const long links = filecmd_other_links(path);
    switch (state_file_save_all(path.c_str())) {
    case 0: filecmd_tell_split_links(path, links); break;
    case 1:
        text = "Error writing file:" + path;
        fe_report_error(text.c_str());
        break;
    default: break;
    }
}
}  // namespace

void filecmd_spend_break() { user_break_request = 0; }

long filecmd_other_links(const std::string &path) {
    std::string target;
    struct stat sb;
    if (!image_file_target(path.c_str(), target) || stat(target.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return 0;
    return sb.st_nlink > 1 ? (long)sb.st_nlink - 1 : 0;
}

void filecmd_tell_split_links(const std::string &path, long links) {
    if (links <= 0) return;
    std::string text = "Note: " + sess_markup_literal(path.c_str()) + " is a new file; " +
                       (links == 1 ? std::string("its other hard link keeps") :
                                     "its " + std::to_string(links) + " other hard links keep") +
                       " the old contents";
    fe_sess_print(text.c_str(), 1);
}

void filecmd_announce_output(const std::string &path) {
    std::string text = "Output file:" + sess_markup_literal(path.c_str());
    fe_sess_print(text.c_str(), 1);
    fe_scr_redraw();
}

command_variant cmd_save_variants[3] = {{cmd_save_state, 0}, {cmd_save_lod, 0}, {cmd_save_mat, 0}};

// save s file [mode] ; save [m] block... file [radix] [mode]
command_variant *cmd_match_save() {
    if (!arg_present(2)) return nullptr;
    if (cmd_token_is(2, "s") && !cmd_at_end(3)) {
        int n = 4;
        if (!cmd_at_end(4) && filecmd_mode_option(4)) n = 5;
        if (!arg_end(n)) return nullptr;
        return &cmd_save_variants[SAVE_STATE];
    }
    save_line s = read_save_line();
    bool mat = s.first == 3;
    // A radix option belongs to the m form only.
    for (int n = s.file + 1; n <= command_line.count; ++n) {
        const char *t = cmd_token_lower(n);
        if (!mat && t[1] == 'r') {
            cmd_refuse("Invalid parameter", n);
            return nullptr;
        }
    }
    if (s.file <= s.first) {
        if (!arg_present(s.first + (s.file == s.first ? 1 : 0))) return nullptr;
        cmd_refuse("Need more parameters", s.file);
        return nullptr;
    }
    for (int n = s.first; n < s.file; ++n)
        if (!arg_address_block(n)) return nullptr;
    return &cmd_save_variants[mat ? SAVE_MAT : SAVE_LOD];
}
