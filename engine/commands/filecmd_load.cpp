// The load command: programs, symbols, memory and device states from files.
#include <algorithm>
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
#include "engine/run/brk_list.h"
#include "engine/run/watch_list.h"
#include "base/fmt_text.h"
#include "engine/session/input_line.h"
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

namespace {
enum { LOAD_PROGRAM, LOAD_STATE, LOAD_MEMORY, LOAD_SYMBOLS, LOAD_BYTES };


void print_raw(const std::string &text) { fe_sess_print_raw(text.c_str(), 1); }

// Finds a program file: the name with ".lod", else with ".cld"; when there
// is neither, the name as typed with ".lod", which the messages name.
std::string find_program(const char *name) {
    std::string path, cld;
    if (path_find_file(name, ".lod", path)) return path;
    if (path_find_file(name, ".cld", cld) || path.empty()) return cld;
    return path;
}

// The heads of the front end's own watch lists of dev.
std::vector<watch_entry *> lists_elsewhere(int dev) {
    std::vector<watch_entry *> heads;
    if (watch_lists_elsewhere) watch_lists_elsewhere(dev, heads);
    return heads;
}

// Loads a file's symbols; the C watches (the device's and the front end's
// own lists) and breakpoint conditions are compiled again against them,
// where each was made (their trees named the old symbols).
void load_symbols(int dev, const std::string &path) {
    watch_entry *watches = cur_device_state ? cur_device_state->watches : nullptr;
    std::vector<uint32_t> scopes;
    watch_list_scopes(watches, scopes);
    const std::vector<watch_entry *> heads = lists_elsewhere(dev);
    std::vector<std::vector<uint32_t>> head_scopes(heads.size());
    for (size_t i = 0; i < heads.size(); ++i) watch_list_scopes(watch_next(heads[i]), head_scopes[i]);
    if (coff_load(dev, path.c_str()) < 0) fe_report_error("Error reading symbols");
    watch_list_recompile(watches, scopes);
    // A list closed meanwhile (by what the report ran) is gone with its entries.
    const std::vector<watch_entry *> still = lists_elsewhere(dev);
    for (size_t i = 0; i < heads.size(); ++i)
        if (std::find(still.begin(), still.end(), heads[i]) != still.end())
            watch_list_recompile(watch_next(heads[i]), head_scopes[i]);
    break_recompile_c_conditions();
}

void load_memory(bool with_symbols) {
    int dev = current_device;
    image_list_free();
    cdb_free_backtrace();
    std::string path = find_program(cmd_token_text(command_line.count));
    if (path.empty()) {
        fe_report_error("File name too long");
        return;
    }
    print_raw(fmt_text("Loading file:%s", path.c_str()));
    fe_scr_redraw();
    set_error_message_raw("");
    int r = lod_load(dev, path.c_str());
    if (r != 1) {
        // A failed write or pc update says what went wrong first.
        if (r < 0 && *error_message()) fe_report_error(error_message());
        fe_report_error("Error reading input file");
    } else if (with_symbols && filecmd_is_cld(path)) {
        load_symbols(dev, path);
    }
    image_list_free();
}

void cmd_load(char *) { load_memory(true); }
void cmd_load_memory(char *) { load_memory(false); }

void cmd_load_symbols(char *) {
    int dev = current_device;
    cdb_free_backtrace();
    std::string path;
    // No path could be made of the name: nothing to name in the message.
    if (!path_find_file(cmd_token_text(command_line.count), ".cld", path) && path.empty()) {
        fe_report_error("File name too long");
        return;
    }
    print_raw(fmt_text("Loading Debug info from file:%s", path.c_str()));
    fe_scr_redraw();
    load_symbols(dev, path);
    if (!coff_tables_of(dev)) {
        if (cur_device_state) cur_device_state->view_mode = 0;
        fe_sess_print("{No Debug Info}", 1);
    }
}

void cmd_load_bytes(char *) {
    int dev = current_device;
    cdb_free_backtrace();
    uint32_t offset = command_line.values[3].lo;
    std::string path;
    if (!path_find_file(cmd_token_text(command_line.count), ".lod", path) && path.empty()) {
        fe_report_error("File name too long");
        return;
    }
    print_raw(fmt_text("Loading bytewide with offset %lx file:%s", (unsigned long)offset, path.c_str()));
    fe_scr_redraw();
    if (lod_load_bytes(dev, offset, path.c_str()) != 1) fe_report_error("Error reading input file");
}

void cmd_load_state(char *) {
    std::string path;
    if (!path_find_file(cmd_token_text(command_line.count), ".ekm", path) && path.empty()) {
        fe_report_error("File name too long");
        return;
    }
    print_raw(fmt_text("Loading State file:%s", path.c_str()));
    fe_scr_redraw();
    cdb_free_backtrace();   // registers and memory are about to change
    if (state_file_load(path.c_str()) != 0) {
        std::string text = "Error reading file:" + path;
        fe_report_error(text.c_str());
    }
}

}  // namespace

bool filecmd_is_cld(const std::string &name) {
    if (name.size() < 4) return false;
    return text_compare_nocase(name.c_str() + name.size() - 4, ".cld") == 0;
}

command_variant cmd_load_variants[5] = {
    {cmd_load, 0}, {cmd_load_state, 0}, {cmd_load_memory, 0}, {cmd_load_symbols, 0}, {cmd_load_bytes, 0}};

// load [s|m|d] file ; load b offset file
command_variant *cmd_match_load() {
    if (!arg_present(2)) return nullptr;
    int variant = LOAD_PROGRAM, n = 2;
    if (!cmd_at_end(3)) {
        if (cmd_token_is(2, "s")) variant = LOAD_STATE;
        else if (cmd_token_is(2, "m")) variant = LOAD_MEMORY;
        else if (cmd_token_is(2, "d")) variant = LOAD_SYMBOLS;
        else if (cmd_token_is(2, "b")) variant = LOAD_BYTES;
        else {
            cmd_refuse("Too many parameters", 3);
            return nullptr;
        }
        n = 3;
    }
    if (variant == LOAD_BYTES) {
        if (!arg_integer(3) || !arg_present(4)) return nullptr;
        n = 4;
    }
    if (!arg_end(n + 1)) return nullptr;
    return &cmd_load_variants[variant];
}
