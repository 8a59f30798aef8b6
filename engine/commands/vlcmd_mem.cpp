// The vdisplay and vchange commands: the Vexlink's own memory and its three
// sequence words (flag, xptr, yptr), shown and changed.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/session/input_line.h"
#include "engine/session/scr_screen.h"
#include "engine/commands/vlcmd_shared.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "link/link.h"

namespace {

// Vexlink addresses are 16 bits wide, and one space holds 0x10000 words.
enum { VL_ADDRESS_MASK = 0xffff, VL_SPACE_WORDS = 0x10000 };

// A token's range: start and word count, the count kept wide so that the
// full space (0..$ffff) is 65536 words rather than 0.
struct vl_range {
    int space;
    uint32_t start;
    uint32_t count;
};

// The count is taken modulo the space. For lo $fff0 and hi $000f, ($000f - $fff0) & $ffff is $1f,
// so the count is 32 words running through 0. For lo 0 and hi $ffff the count is 65536.
vl_range token_range(int n) {
    const token_value &t = command_line.values[n];
    vl_range r{t.group_index, t.lo & VL_ADDRESS_MASK, 1};
    if (command_line.kinds[n] == TK_RANGE || command_line.kinds[n] == TK_ADDR_COUNT)
        r.count = ((t.hi - t.lo) & VL_ADDRESS_MASK) + 1;
    return r;
}

bool read_word(int space, uint32_t address, uint32_t *word) {
    *word = 0;
    if (link_read_vl_memory(current_device, space, (int)address, word)) return true;
    fe_report_error("Error reading Vexlink memory");
    return false;
}

// ---- vdisplay ----------------------------------------------------------------------

void cmd_vdisplay(char *) {
    if (vlcmd_refuse_packet_link()) return;
    if (cur_device_state) cur_device_state->view_mode = 0;
    int dev = current_device;
    int lines = 0;
    // Each token is either a pointer name, printed as one word, or a block, printed four words a
    // line.
    for (int n = 2; n <= command_line.count && command_line.kinds[n] != TK_END; ++n) {
        char line[128];
        if (command_line.kinds[n] == TK_VL_POINTER) {
            int p = (int)command_line.values[n].lo;
            uint32_t w;
            // The pointer words live in X space at vlcmd_pointer_address.
            if (!read_word(VL_SPACE_X, (uint32_t)vlcmd_pointer_address(p), &w)) return;
            std::snprintf(line, sizeof line, "EKM#%d Vexlink %s=$%06lx", dev, vlcmd_pointer_name(p),
                          (unsigned long)w);
            fe_sess_print_raw(line, 0);
            continue;
        }
        vl_range r = token_range(n);
        for (uint32_t done = 0; done < r.count;) {
            // Each line starts at the wrapped address. With start $fffe and count 6, the first
            // line shows $fffe, $ffff, $0000, $0001 and the second starts at $0002.
            uint32_t at = (r.start + done) & VL_ADDRESS_MASK;
            int len = std::snprintf(line, sizeof line, "EKM#%d Vexlink %s:$%04lx ", dev,
                                    vlcmd_space_letter(r.space), (unsigned long)at);
            for (int k = 0; k < 4 && done < r.count; ++k, ++done) {
                uint32_t w;
                if (!read_word(r.space, (r.start + done) & VL_ADDRESS_MASK, &w)) return;
                len += std::snprintf(line + len, sizeof line - (size_t)len, "$%06lx ", (unsigned long)w);
            }
            fe_sess_print_raw(line, 0);
            // Every prompt_row lines the screen is redrawn and held. A prompt_row of 0 never
            // holds.
            if (prompt_row > 0 && ++lines % prompt_row == 0) {
                fe_scr_redraw();
                scr_hold();
            }
            // The user can stop the listing after any line.
            if (poll_user_break()) return;
        }
    }
}

// ---- vchange -----------------------------------------------------------------------

// The location display shows the device as it is: put it back to the
// session view after a change, as the memory change does.
void back_to_session_view() {
    if (cur_device_state && cur_device_state->view_mode != 0) {
        cur_device_state->view_mode = 0;
        fe_scr_redraw();
    }
}

void cmd_vchange_values(char *) {
    if (vlcmd_refuse_packet_link()) return;
    int dev = current_device;
    // Arguments come in pairs of a target and a value, as cmd_match_vchange classified them.
    for (int n = 2; n + 1 <= command_line.count && command_line.kinds[n] != TK_END; n += 2) {
        uint32_t value = command_line.values[n + 1].lo & VL_WORD_MASK;
        if (command_line.kinds[n] == TK_VL_POINTER) {
            int p = (int)command_line.values[n].lo;
            if (!link_write_vl_memory(dev, VL_SPACE_X, vlcmd_pointer_address(p), value)) {
                fe_report_error("Error writing Vexlink memory");
                return;
            }
            continue;
        }
        vl_range r = token_range(n);
        // A range running past $ffff wraps to 0: written in two pieces.
        uint32_t done = 0;
        while (done < r.count) {
            uint32_t at = (r.start + done) & VL_ADDRESS_MASK;
            uint32_t piece = r.count - done;
            // Cuts the piece at the end of the space. With start $fff0 and count 32, 16 words go
            // to $fff0 and 16 go to $0000.
            if (piece > VL_SPACE_WORDS - at) piece = VL_SPACE_WORDS - at;
            // Every word of the piece gets the same value.
            std::vector<uint32_t> words(piece, value);
            if (!link_write_vl_memory_block(dev, r.space, (int)at, (int)piece, words.data())) {
                fe_report_error("Error writing Vexlink memory");
                return;
            }
            done += piece;
        }
    }
    // Reached only when every write succeeded.
    back_to_session_view();
}

// The windows that show the changed words follow (the console has none).
void after_interactive_write() { fe_update_windows(current_device, 0); }

// The sub-prompts edit "prompt=default": the value typed goes in front of
// the default's ";Hex..." remark, which is a comment like the rest of a
// command line.  Evaluated is what stands before it.
int eval_edited(const char *text, uint32_t *value) {
    std::string typed = text;
    size_t remark = typed.find(';');
    // For example, "12 ;Hex:$5" is cut to "12" before evaluation.
    if (remark != std::string::npos) typed.resize(remark);
    while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\t')) typed.pop_back();
    int used = 0;
    return vlcmd_eval_word(typed.c_str(), value, &used);
}

enum item_step { ITEM_EXIT, ITEM_PREVIOUS, ITEM_AGAIN, ITEM_KEPT, ITEM_WRITTEN };

// One item of an interactive change: line is "prompt=default" with the
// prompt protected.  A changed value is written to space:address (*value);
// a value that does not evaluate is shown and the item edited again; a
// failed write ends the change.
item_step edit_item(char *line, int dev, int space, int address, uint32_t *value) {
    std::string original = line;
    // Everything up to and including the first '=' is protected. Both callers build lines that
    // contain one.
    int protected_len = (int)(std::strchr(line, '=') - line) + 1;
    int key = edit_line(line, protected_len, protected_len, "change");
    if (key == 27) return ITEM_EXIT;
    if (key == 21) return ITEM_PREVIOUS;
    // Only CR on a changed line writes. ^N, other keys and an unchanged CR keep the value and move
    // on.
    if (key != 13 || original == line) return ITEM_KEPT;
    if (!eval_edited(line + protected_len, value)) {
        show_error_line(error_message());
        // The caller rebuilds the line from memory, so the item is edited again from its shown
        // value.
        return ITEM_AGAIN;
    }
    if (!link_write_vl_memory(dev, space, address, *value)) {
        fe_report_error("Error writing Vexlink memory");
        // A failed write ends the whole interactive change, not just this item.
        return ITEM_EXIT;
    }
    return ITEM_WRITTEN;
}

void cmd_vchange_pointers(char *) {
    if (vlcmd_refuse_packet_link()) return;
    int dev = current_device;
    // Editing starts at the named pointer, or at index 0 when none is given.
    int p = command_line.count >= 2 && command_line.kinds[2] == TK_VL_POINTER ? (int)command_line.values[2].lo : 0;
    show_help_line("{CR}=change   {^U}=previous flag  {^N}=next flag  {ESC}=exit flag change");
    for (;;) {
        uint32_t w;
        // A failed read ends the editing loop.
        if (!read_word(VL_SPACE_X, (uint32_t)vlcmd_pointer_address(p), &w)) break;
        char line[LINE_BUFFER];
        std::snprintf(line, sizeof line, "vchange %s= ;Hex:$%lx  Dec:%ld", vlcmd_pointer_name(p), (unsigned long)w,
                      (long)w);
        uint32_t value = 0;
        item_step step = edit_item(line, dev, VL_SPACE_X, vlcmd_pointer_address(p), &value);
        if (step == ITEM_EXIT) break;
        if (step == ITEM_PREVIOUS) {
            // Steps back with wrap, so index 0 goes to 2.
            p = (p + 2) % 3;
            continue;
        }
        // The same pointer is read and offered again.
        if (step == ITEM_AGAIN) continue;
        if (step == ITEM_WRITTEN) {
            char echo[LINE_BUFFER];
            std::snprintf(echo, sizeof echo, "vchange %s $%lx ;Dec:%ld", vlcmd_pointer_name(p),
                          (unsigned long)value, (long)value);
            fe_sess_print(echo, 1);
            after_interactive_write();
        }
        // Kept and written items both advance, wrapping from 2 to 0.
        p = (p + 1) % 3;
    }
    show_help_line("");
}

void cmd_vchange_memory(char *) {
    if (vlcmd_refuse_packet_link()) return;
    int dev = current_device;
    int space = command_line.values[2].group_index;
    uint32_t address = command_line.values[2].lo & VL_ADDRESS_MASK;
    show_help_line("{CR}=change   {^U}=previous addr   {^N}=next addr   {ESC}=exit memory change");
    for (;;) {
        uint32_t w;
        if (!read_word(space, address, &w)) break;
        char line[LINE_BUFFER];
        std::snprintf(line, sizeof line, "vchange dv%d %s:$%04lx=  ;Hex %lx", dev, vlcmd_space_letter(space),
                      (unsigned long)address, (unsigned long)w);
        uint32_t value = 0;
        item_step step = edit_item(line, dev, space, (int)address, &value);
        if (step == ITEM_EXIT) break;
        if (step == ITEM_PREVIOUS) {
            // Wraps, so $0000 steps back to $ffff.
            address = (address - 1) & VL_ADDRESS_MASK;
            continue;
        }
        if (step == ITEM_AGAIN) continue;
        if (step == ITEM_WRITTEN) {
            char echo[LINE_BUFFER];
            std::snprintf(echo, sizeof echo, "vchange dv%d %s:$%04lx %lx ", dev, vlcmd_space_letter(space),
                          (unsigned long)address, (unsigned long)value);
            fe_sess_print(echo, 1);
            after_interactive_write();
        }
        // Wraps, so $ffff advances to $0000.
        address = (address + 1) & VL_ADDRESS_MASK;
    }
    show_help_line("");
}

// A value token: evaluated in 24-bit words, kept in the token's block.
bool classify_value(int n) {
    if (n > command_line.count || command_line.kinds[n] == TK_END) {
        cmd_refuse("Need more parameters", n);
        return false;
    }
    uint32_t word;
    int used;
    if (!vlcmd_eval_word(cmd_token_text(n), &word, &used)) {
        // The error points at the place in the token where evaluation stopped.
        command_line.error_offset = command_line.offsets[n] + used;
        command_line.kinds[n] = TK_UNKNOWN;
        return false;
    }
    // The token's value is replaced by the evaluated word, which cmd_vchange_values reads from lo.
    command_line.values[n] = token_value{};
    command_line.values[n].lo = word;
    command_line.kinds[n] = TK_INTEGER;
    return true;
}


}  // namespace

command_variant cmd_vdisplay_variants[1] = {{cmd_vdisplay, 0}};

command_variant *cmd_match_vdisplay() {
    // At least one argument is needed. Each one must be a pointer name or an address block.
    if (!arg_present(2)) return nullptr;
    for (int n = 2; !cmd_at_end(n); ++n)
        if (!arg_vl_pointer(n) && !arg_vl_address_block(n)) return nullptr;
    return &cmd_vdisplay_variants[0];
}

command_variant cmd_vchange_variants[3] = {
    {cmd_vchange_pointers, VARIANT_INTERACTIVE},
    {cmd_vchange_memory, VARIANT_INTERACTIVE},
    {cmd_vchange_values, 0},
};

command_variant *cmd_match_vchange() {
    // With no argument, pointer editing starts at the first pointer.
    if (cmd_at_end(2)) return &cmd_vchange_variants[0];
    if (cmd_at_end(3)) {
        // A single pointer name starts pointer editing there. A single address starts memory
        // editing, and a block is not accepted in this form.
        if (arg_vl_pointer(2)) return &cmd_vchange_variants[0];
        if (!arg_vl_address(2)) return nullptr;
        return &cmd_vchange_variants[1];
    }
    // Otherwise target and value pairs follow. An odd count fails when classify_value finds no
    // value.
    for (int n = 2; !cmd_at_end(n); n += 2) {
        if (!arg_vl_pointer(n) && !arg_vl_address_block(n)) return nullptr;
        if (!classify_value(n + 1)) return nullptr;
    }
    return &cmd_vchange_variants[2];
}
