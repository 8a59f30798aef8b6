/*
 * Turns a typed line into a command variant and runs it. cmd_parse_line checks a line, optionally
 * cutting a device argument out in place and running the command's matcher once per listed device.
 * cmd_run_line later parses the stripped line again on one device, without the cut, and calls the
 * chosen variant's executor. Both use the shared command_line, so cmd_run_line saves a copy when
 * called from inside an executor and restores it afterwards. saved_line holds the line as typed,
 * for the echo; checked_line holds the stripped line, so a run can recognise a line that was
 * checked first.
 */
#include "engine/cmdline/cmd_dispatch.h"
#include "engine/session/engine_install.h"

#include <cstring>
#include <memory>
#include <string>

#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_devarg.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/reset.h"
#include "base/fe.h"
#include "engine/session/link_loss.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "instr/errmsg.h"

// Executor for comment lines; there is nothing to do.
void cmd_comment(char *) {}

command_variant comment_variant = {cmd_comment, 0};
command_variant macro_variant = {macro_start, 0};

namespace {

// Count of active cmd_run_line calls. Above zero, a new run must preserve the outer command_line.
int run_depth = 0;

void dispatch_reset() { run_depth = 0; }

void refuse(const char *text, int offset) {
    set_error_message_raw(text);
    command_line.error_offset = offset;
}

void save_line(const char *line) {
    // strncpy writes no terminator when the line fills LINE_MAX_CHARS, so one is written at that
    // index. This relies on the buffer holding LINE_MAX_CHARS + 1 characters.
    std::strncpy(command_line.saved_line, line, LINE_MAX_CHARS);
    command_line.saved_line[LINE_MAX_CHARS] = 0;
}

command_variant *run_matcher(const command_record *rec) { return rec->matcher(); }

// Re-reads the current line text so the next matcher starts from its tokens, then marks token 1 as
// the command again.
void tokenize_and_lookup(char *line) {
    cmd_tokenize(line);
    cmd_lookup(1);
}

void keep_checked(const char *line) {
    std::strncpy(command_line.checked_line, line, LINE_MAX_CHARS);
    command_line.checked_line[LINE_MAX_CHARS] = 0;
}

command_variant *parse_line(char *line, int per_device);

}  // namespace

int cmd_run_depth() { return run_depth; }

int cmd_lookup(int n) {
    parsed_line &cl = command_line;
    if (n < 1 || n > cl.count) return 0;
    const char *tok = cl.lower + cl.offsets[n];
    size_t len = std::strlen(tok);
    int found = -1;
    // Three passes, each stopping at the first hit, give exact names priority over abbreviations
    // and both over prefixes. Token text comes from the lower-case copy, so matching ignores the
    // case typed.
    for (int i = 0; i < command_count && found < 0; ++i)
        if (std::strcmp(command_table[i]->name, tok) == 0) found = i;
    for (int i = 0; i < command_count && found < 0; ++i)
        if (std::strcmp(command_table[i]->abbreviation, tok) == 0) found = i;
    for (int i = 0; i < command_count && found < 0; ++i) {
        const command_record *rec = command_table[i];
        // A prefix must be at least as long as its record's abbreviation. "re" is too short for
        // redirect ("red") and is not a prefix of radix, so it finds nothing.
        if (len >= std::strlen(rec->abbreviation) && std::strncmp(rec->name, tok, len) == 0) found = i;
    }
    if (found < 0) return 0;
    cl.kinds[n] = TK_COMMAND;
    cl.values[n].lo = static_cast<uint32_t>(found);
    return 1;
}

// A line checked on its own (a breakpoint's command) is no run of the line
// the front end checked last: it must echo itself.
command_variant *cmd_parse_line(char *line, int per_device) {
    if (!per_device) command_line.checked_line[0] = 0;
    return parse_line(line, per_device);
}

namespace {

command_variant *parse_line(char *line, int per_device) {
    parsed_line &cl = command_line;
    cl.line = line;
    cmd_tokenize(line);
    // The line as typed is saved for the echo before any device argument can be cut. The device
    // list defaults to the current device.
    if (per_device) {
        save_line(line);
        keep_checked(line);
        cl.device_count = 1;
        cl.devices[0] = current_device;
    }
    // A line with too many tokens is refused before any lookup.
    if (cl.overflow_offset >= 0) {
        refuse("Too many parameters", cl.overflow_offset);
        return nullptr;
    }

    if (!cmd_lookup(1)) {
        save_line(line);
        // With no command found, a comment line gets the no-op variant and a single word becomes a
        // command-file run. cl.line is cleared so cmd_run_line's echo check skips both.
        if (cl.count >= 1 && cl.kinds[1] == TK_COMMENT) {
            cl.line = nullptr;
            return &comment_variant;
        }
        if (cl.count == 1) {
            cl.kinds[1] = TK_WORD;
            cl.line = nullptr;
            return &macro_variant;
        }
        // count 0 means an empty line.
        if (cl.count == 0) refuse("Need more parameters", cl.offsets[1]);
        else refuse("Too many parameters", cl.offsets[2]);
        return nullptr;
    }

    const command_record *rec = command_table[cl.values[1].lo];
    if (!per_device) return run_matcher(rec);

    // The device argument leaves the line; the keyword and the remaining
    // arguments stay separated by the blanks that preceded it.
    int removed = 0;
    int cut_at = cl.offsets[2];
    // device_arg_kind 1 takes one device and 2 takes a list. With 0, any dv token stays in place
    // for the matcher.
    bool has_devices = (rec->device_arg_kind == 1 && arg_device(2)) ||
                       (rec->device_arg_kind == 2 && arg_device_list(2));
    if (has_devices) {
        size_t length = std::strlen(line);
        // The tokens after the device argument move down to its place, terminator included: "go
        // dv1 p:$40" becomes "go p:$40" with removed = 4. When nothing follows, the line is simply
        // cut at the argument.
        if (cl.count >= 3) {
            int from = cl.offsets[3];
            std::memmove(line + cut_at, line + from, length - static_cast<size_t>(from) + 1);
            removed = from - cut_at;
        } else {
            removed = static_cast<int>(length) - cut_at;
            line[cut_at] = 0;
        }
        keep_checked(line);
    } else {
        cl.device_count = 1;
        cl.devices[0] = current_device;
    }

    // The list is copied because matchers may overwrite command_line's.
    int devices[DEVICE_LIST_MAX];
    int device_count = cl.device_count;
    std::memcpy(devices, cl.devices, sizeof(int) * static_cast<size_t>(device_count));

    int keep = current_device;
    command_variant *result = nullptr;
    for (int i = 0; i < device_count; ++i) {
        // Set before each device, so a failure that leaves the message untouched reports Invalid
        // parameter.
        set_error_message_raw("Invalid parameter");
        if (!dev_select(devices[i])) {
            // A device that cannot be made says why (no free chain place).
            std::string why = error_message();
            refuse(why.c_str(), cut_at);
            result = nullptr;
            break;
        }
        // Every device's matcher sees the line freshly tokenized.
        if (has_devices || i > 0) tokenize_and_lookup(line);
        result = run_matcher(rec);
        if (!result) {
            // Error offsets in the stripped line are mapped back to the line as typed: with cut_at
            // 3 and removed 4, an error at 5 becomes 9. The first failing device ends the loop.
            if (cl.error_offset >= cut_at) cl.error_offset += removed;
            break;
        }
    }
    // Matchers that read device arguments themselves may have rewritten the
    // list; the line's list stays the one found here.
    cl.device_count = device_count;
    std::memcpy(cl.devices, devices, sizeof(int) * static_cast<size_t>(device_count));
    // The device selected before the check is restored, whatever the outcome.
    dev_select(keep);
    return result;
}

}  // namespace

void cmd_echo_line() { fe_sess_print_raw(command_line.saved_line, macro_active); }

void cmd_run_line(int device, char *line) {
    std::unique_ptr<parsed_line> outer;
    // Only a nested run copies command_line; the outermost run calls link_loss_line_start instead.
    if (run_depth > 0) outer = std::make_unique<parsed_line>(command_line);
    else link_loss_line_start();
    ++run_depth;

    dev_make_current_only(device);
    // With per_device 0 there is no cut and no device selection: the matcher runs once, on the
    // current tokens, to pick the variant for the executor.
    command_variant *variant = parse_line(line, 0);
    // A line run without a check of its own echoes itself.
    if (!command_line.checked_line[0] || std::strcmp(line, command_line.checked_line) != 0) save_line(line);

    // Device numbers outside 0 to DEVICE_SLOTS - 1 skip the reset of the poll failure flag.
    if (device >= 0 && device < DEVICE_SLOTS) device_poll_failed[device] = 0;
    more_count = 0;
    scr_hold();

    bool echo = true;
    // For a command that takes a device argument, only the run on the first listed device echoes,
    // so a line run on several devices is printed once. The list is the one command_line still
    // holds.
    if (command_line.line && command_line.kinds[1] == TK_COMMAND) {
        const command_record *rec = command_table[command_line.values[1].lo];
        if (rec->device_arg_kind != 0 && command_line.device_count > 0 &&
            device != command_line.devices[0])
            echo = false;
    }
    if (echo) cmd_echo_line();

    if (variant) {
        // A variant without an executor does nothing, and a refused line reports the current error
        // message.
        if (variant->executor) variant->executor(line);
    }
    else fe_report_error(error_message());

    if (macro_active) fe_scr_redraw();

    --run_depth;
    // The outer command_line is put back only after run_depth has dropped.
    if (outer) command_line = *outer;
}

// For engine_install (engine/session/engine_install.h).
void cmd_dispatch_reset() { dispatch_reset(); }
