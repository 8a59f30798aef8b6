// The input and output commands: bind files (or the session, "term") to the
// program address of a stream request, list them and remove them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <vector>

#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/commands/filecmd_files.h"
#include "engine/session/file_users.h"
#include "engine/session/input_line.h"
#include "engine/session/sess_print.h"
#include "engine/run/stream_io.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "target/path_search.h"
#include "engine/session/file_users.h"
#include "platform/file_open.h"

namespace {

// Indices into the four-entry variant tables at the end of the file. match returns one of them, so
// this order must match cmd_input_variants and cmd_output_variants.
enum { STREAM_LIST, STREAM_OFF, STREAM_FILE, STREAM_TERM };

// The line as the matcher read it, for the executor.
struct stream_line {
    int number;          // 0: none given
    // Program address the stream is bound to, as arg_address read it.
    uint32_t address;
    std::string name;
    // match sets STREAM_RADIX_HEX unless a "-r" option gives another.
    int radix;
    int mode;            // ask_output_file_mode's mode
    // Filled only by number_list. Each pair is (low, high) with low <= high.
    std::vector<std::pair<int, int>> off_ranges;   // "#a,b..c off"
};
// Shared between match and the cmd_* executors. Each match call resets it, and the executors read
// whatever the last match left, so they depend on match having run for the same line.
stream_line parsed;

// term_file_name tries indices 0 to 9999, the range the "%04d" field can print in four digits.
const int TERM_FILE_LIMIT = 10000;   // termNNNN.io: four digits


// "a,b..c" (numbers from 1) into parsed.off_ranges.
bool number_list(const char *s) {
    // Each pass reads one item, "a" or "a..b", then expects the end of the text or a comma. For
    // example, "2,5..3" pushes (2,2), then reads 5..3 and stores (3,5).
    for (;;) {
        char *end;
        long a = std::strtol(s, &end, 10);
        // The isdigit test refuses a leading sign or space that strtol would otherwise skip. Zero
        // and negative numbers are refused too.
        if (end == s || a < 1 || !std::isdigit((unsigned char)*s)) return false;
        long b = a;
        s = end;
        if (s[0] == '.' && s[1] == '.') {
            b = std::strtol(s + 2, &end, 10);
            if (end == s + 2 || !std::isdigit((unsigned char)s[2]) || b < 1) return false;
            s = end;
            if (b < a) std::swap(a, b);
        }
        // Both ends are bounded before the narrowing to int.
        if (a > 0xffffff || b > 0xffffff) return false;
        parsed.off_ranges.emplace_back((int)a, (int)b);
        if (*s == 0) return true;
        // A trailing comma, as in "1,", fails on the next pass because strtol finds no digits.
        if (*s++ != ',') return false;
    }
}

command_variant *match(command_variant *variants, bool output) {
    // Resets everything, so no value from an earlier command line can reach the executors.
    parsed = stream_line{0, 0, "", STREAM_RADIX_HEX, 0, {}};
    int n = 2;
    const char *first = cmd_at_end(n) ? "" : cmd_token_text(n);
    // A '#' token holding a comma or ".." is a removal list. It must be followed by "off" and
    // nothing else. For example, "#1,3..4 off" stores (1,1) and (3,4) and selects STREAM_OFF.
    if (first[0] == '#' && (std::strchr(first, ',') || std::strstr(first, ".."))) {
        if (!number_list(first + 1)) {
            cmd_refuse("Stream numbers are 1 and up", n);
            return nullptr;
        }
        command_line.kinds[n] = TK_BREAK_NUMBER;
        if (cmd_at_end(n + 1) || std::strcmp(cmd_token_lower(n + 1), "off") != 0) {
            // The error points at the list token when "off" is missing, and at the wrong word
            // otherwise.
            cmd_refuse("Invalid parameter", cmd_at_end(n + 1) ? n : n + 1);
            return nullptr;
        }
        command_line.kinds[n + 1] = TK_KEYWORD;
        if (!arg_end(n + 2)) return nullptr;
        return &variants[STREAM_OFF];
    }
    // A single "#n" picks one stream number, used for listing, removing or binding under that
    // number.
    if (first[0] == '#') {
        if (!arg_break_number(n)) return nullptr;
        parsed.number = (int)command_line.values[n].lo;
        ++n;
    }
    // Nothing after the optional number means a listing. list_streams filters it by parsed.number.
    if (cmd_at_end(n)) return &variants[STREAM_LIST];
    if (!std::strcmp(cmd_token_lower(n), "off")) {
        command_line.kinds[n] = TK_KEYWORD;
        if (!arg_end(n + 1)) return nullptr;
        return &variants[STREAM_OFF];
    }
    if (!arg_address(n)) {
        // The generic message is set only when arg_address left none of its own.
        if (!*error_message()) cmd_refuse("Invalid parameter", n);
        return nullptr;
    }
    parsed.address = command_line.values[n].lo;
    ++n;
    if (!arg_present(n)) return nullptr;
    command_line.kinds[n] = TK_WORD;
    parsed.name = cmd_token_text(n);
    // "term" in any letter case selects STREAM_TERM.
    const bool term = text_compare_nocase(parsed.name.c_str(), "term") == 0;
    ++n;
    bool radix_seen = false, mode_seen = false;
    // Options may follow the name in any order, each at most once: a "-r" radix, and for output
    // only a file mode. A repeated option or any other word refuses the line.
    while (!cmd_at_end(n)) {
        const char *t = cmd_token_lower(n);
        // Only tokens beginning "-r" are handed to arg_stream_radix.
        if (!radix_seen && t[0] == '-' && t[1] == 'r' && arg_stream_radix(n)) {
            parsed.radix = (int)command_line.values[n].lo;
            radix_seen = true;
        } else if (output && !mode_seen && arg_file_mode(n)) {
            parsed.mode = filecmd_mode_option(n);
            mode_seen = true;
        } else {
            cmd_refuse("Invalid parameter", n);
            return nullptr;
        }
        ++n;
    }
    // For output, STREAM_FILE and STREAM_TERM both lead to cmd_output_file.
    return &variants[term ? STREAM_TERM : STREAM_FILE];
}

io_stream *find(io_stream *list, int number) {
    // The first record is a head placeholder and is never searched. Real streams start at
    // list->next, and a null list finds nothing.
    for (io_stream *s = list ? list->next : nullptr; s; s = s->next)
        if (s->number == number) return s;
    return nullptr;
}

void list_streams(io_stream *list, const char *kind) {
    cur_device_state->view_mode = 0;
    for (io_stream *s = list ? list->next : nullptr; s; s = s->next) {
        // A number of 0 means none was given, so every stream is printed.
        if (parsed.number && s->number != parsed.number) continue;
        char line[400];
        std::snprintf(line, sizeof line, "#%d. %s file: %s at address p:$%lx", s->number, kind, s->path,
                      (unsigned long)s->address);
        sess_print_common(line, 0, 0);
    }
}

void remove_streams(io_stream **list) {
    // With ranges, each stream whose number lies in any range is removed. Otherwise one call is
    // made with parsed.number + 1, or with 1 when no number was given.
    if (!parsed.off_ranges.empty()) {
        for (const auto &r : parsed.off_ranges)
            for (io_stream *s = *list ? (*list)->next : nullptr; s;) {
                // next is saved before the call, because io_stream_remove may unlink s.
                io_stream *next = s->next;
                if (s->number >= r.first && s->number <= r.second) io_stream_remove(list, s->number + 1);
                s = next;
            }
        return;
    }
    if (parsed.number) io_stream_remove(list, parsed.number + 1);
    else io_stream_remove(list, 1);
}

// A zeroed record with the line's number (the existing stream of that number
// is removed), or the lowest free number.  Not linked yet.
io_stream *new_record(io_stream **list) {
    int number = parsed.number;
    // A given number replaces the stream already holding it. Otherwise the lowest unused number is
    // taken: with streams 1, 2 and 4, the new one gets 3.
    if (number) {
        io_stream_remove(list, number + 1);
    } else {
        number = 1;
        while (find(*list, number)) ++number;
    }
    // calloc leaves file and next null and name and path empty. free_record relies on file being
    // null when nothing was opened.
    io_stream *s = static_cast<io_stream *>(std::calloc(1, sizeof(io_stream)));
    if (!s) return nullptr;
    s->number = number;
    s->address = parsed.address;
    s->radix = parsed.radix;
    return s;
}

// Links s in number order, creating the head record on first use.
bool link_record(io_stream **list, io_stream *s) {
    // The head record is a zeroed placeholder, never a stream itself.
    if (!*list) {
        *list = static_cast<io_stream *>(std::calloc(1, sizeof(io_stream)));
        if (!*list) return false;
    }
    io_stream *at = *list;
    while (at->next && at->next->number < s->number) at = at->next;
    s->next = at->next;
    at->next = s;
    return true;
}

void free_record(io_stream *s) {
    // Closes the file only if one was opened, then releases the calloc'd record.
    if (s->file) std::fclose(s->file);
    std::free(s);
}

void bind_input(const char *name, bool full_path) {
    io_stream **list = &cur_device_state->input_streams;
    io_stream *s = new_record(list);
    if (!s) {
        fe_report_error("Out of memory");
        return;
    }
    std::snprintf(s->name, sizeof s->name, "%s", name);
    std::string path = name;
    // With full_path the name is used as it stands. Otherwise it is searched for with the ".io"
    // extension.
    if (!full_path) path_find_file(name, ".io", path);
    std::snprintf(s->path, sizeof s->path, "%s", path.c_str());
    // An empty path from a failed search is not opened and goes straight to the error.
    s->file = path.empty() ? nullptr : file_open(path.c_str(), "rb");
    if (!s->file) {
        // The message names the found path when there is one, and the typed name otherwise.
        std::string line = "{Error opening:" + sess_markup_literal(path.empty() ? name : path.c_str()) + "}";
        sess_print_common(line.c_str(), 0, 1);
        free_record(s);
        return;
    }
    // An input record is linked only once its file is open.
    if (!link_record(list, s)) {
        free_record(s);
        fe_report_error("Out of memory");
    }
}

void cmd_input_list(char *) { list_streams(cur_device_state->input_streams, "Input"); }
void cmd_input_off(char *) { remove_streams(&cur_device_state->input_streams); }
void cmd_input_file(char *) { bind_input(parsed.name.c_str(), false); }

// The first "termNNNN.io" of the working directory that does not exist.
bool term_file_name(std::string &path) {
    for (int i = 0; i < TERM_FILE_LIMIT; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "term%04d.io", i);
        if (!path_build(cur_device_record->work_dir, name, "", path)) return false;
        struct stat st;
        // A failing stat is taken to mean the name is free, and the first such name wins.
        if (stat(path.c_str(), &st) != 0) return true;
    }
    // Reached when every one of the 10000 names exists.
    return false;
}

void cmd_input_term(char *) {
    std::string path;
    if (!term_file_name(path)) {
        fe_report_error("No free terminal input file name (term0000.io to term9999.io all exist)");
        return;
    }
    sess_print_common(path.c_str(), 0, 0);
    FILE *f = file_open(path.c_str(), "w");
    if (!f) {
        std::string line = "{Error opening:" + sess_markup_literal(path.c_str()) + "}";
        sess_print_common(line.c_str(), 0, 1);
        return;
    }
    show_help_line("{CR}=store    {^U}=previous line  {^N}=next line  {ESC}=exit terminal input");
    // lines starts with one empty entry. at is the index being edited.
    std::vector<std::string> lines(1);
    size_t at = 0;
    for (;;) {
        char line[256];
        // The prompt is a three-digit index, as in "007 Data: ", and edit_line protects it from
        // editing.
        std::snprintf(line, sizeof line, "%03d Data: ", (int)at);
        const int prompt = (int)std::strlen(line);
        std::snprintf(line + prompt, sizeof line - (size_t)prompt, "%s", lines[at].c_str());
        int key = edit_line(line, prompt, prompt, "tio");
        // ESC drops the line being edited. Every earlier line is still written, empty ones
        // included.
        if (key == 27) break;
        lines[at] = line + prompt;
        // CR and ^N both store the line and move on, adding an empty line at the end when needed.
        if (key == 13 || key == 14) {
            sess_print_common(line, 0, 0);
            if (++at == lines.size()) lines.emplace_back();
        } else if (key == 21) {
            // ^U on the first line inserts an empty line before it and stays at index 0. Anywhere
            // else it moves back one line.
            if (at == 0) lines.insert(lines.begin(), std::string());
            else --at;
        }
    }
    for (const std::string &l : lines) std::fprintf(f, "%s\n", l.c_str());
    std::fclose(f);
    // The finished file is bound like any input file, with the path used as built rather than
    // searched for.
    bind_input(path.c_str(), true);
}

void cmd_output_list(char *) { list_streams(cur_device_state->output_streams, "Output"); }
void cmd_output_off(char *) { remove_streams(&cur_device_state->output_streams); }

void cmd_output_file(char *) {
    io_stream **list = &cur_device_state->output_streams;
    const bool term = text_compare_nocase(parsed.name.c_str(), "term") == 0;
    std::string path = "term";
    int append = 0;
    // For "term" no file is built or opened. The path stays "term" and s->file stays null.
    if (!term) {
        if (!path_build(cur_device_record->work_dir, parsed.name.c_str(), ".io", path)) {
            fe_report_error("File name too long");
            return;
        }
        // The writer record names this stream, so a file held by another writer is refused.
        if (file_refuse_if_in_use(path.c_str(), file_writer{WRITER_OUTPUT_STREAM, current_device, parsed.number}))
            return;
        append = ask_output_file_mode(path.c_str(), parsed.mode);
        // A negative answer cancels the command. Any other nonzero value means append.
        if (append < 0) return;
    }
    io_stream *s = new_record(list);
    if (!s) {
        fe_report_error("Out of memory");
        return;
    }
    std::snprintf(s->name, sizeof s->name, "%s", parsed.name.c_str());
    std::snprintf(s->path, sizeof s->path, "%s", path.c_str());
    if (!term) {
        s->file = file_open(path.c_str(), append ? "a" : "w");
        if (!s->file) {
            // The stream stays bound and writes to the session; the line
            // says so, so nobody takes the words for a written file.
            std::string line = "{Error opening:" + sess_markup_literal(path.c_str()) + "}";
            sess_print_common(line.c_str(), 0, 1);
        }
    }
    // Unlike input, the record is linked even when its file failed to open.
    if (!link_record(list, s)) {
        free_record(s);
        fe_report_error("Out of memory");
    }
}

}  // namespace

// The terminal input asks the user for every line: a command file skips it.
command_variant cmd_input_variants[4] = {
    {cmd_input_list, 0}, {cmd_input_off, 0}, {cmd_input_file, 0}, {cmd_input_term, VARIANT_INTERACTIVE}};
command_variant cmd_output_variants[4] = {
    {cmd_output_list, 0}, {cmd_output_off, 0}, {cmd_output_file, 0}, {cmd_output_file, 0}};

command_variant *cmd_match_input() { return match(cmd_input_variants, false); }
command_variant *cmd_match_output() { return match(cmd_output_variants, true); }
