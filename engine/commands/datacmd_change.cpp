// The change and copy commands: write registers and memory from values on
// the line or through the interactive sub-prompts, and move memory blocks.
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
#include "engine/session/fe_engine.h"
#include "engine/format/fmt_display.h"
#include "engine/format/fmt_value.h"
#include "engine/session/scr_screen.h"
#include "engine/session/input_line.h"
#include "instr/errmsg.h"
#include "instr/eval.h"
#include "instr/val_value.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/mem_access.h"
#include "target/mem_format.h"
#include "target/reg_access.h"

namespace {

// Writes values to registers and memory, either from pairs on the line or one location at a time
// through an edit prompt, and copies memory blocks between regions. The matchers check each
// value's width against its register or region before a variant is chosen, so a line with a value
// that is too wide writes nothing. value_words and memory_words turn an evaluated value into
// target words, and they set the shared expr_format_flags from the device's mode caps. Fills and
// copies run in pieces of at most PIECE locations that never cross the top of the region's address
// mask, with a user-break poll after each piece.
enum { PIECE = 256 };

// The same text is stored as the error message and shown by the front end.
void report(const char *text) {
    set_error_message_raw(text);
    fe_report_error(text);
}

// Gives 0 when the device has no register named pc; only the first word of the read is kept.
uint32_t read_pc() {
    int g, p;
    uint32_t w[3] = {0, 0, 0};
    if (reg_find(current_device, "pc", &g, &p)) reg_read(current_device, g, p, w);
    return w[0];
}

// The words to write for a value into a target of the given format flags:
// a float is first taken to that format's fixed point.
void value_words(expr_value v, uint32_t target_format, uint32_t words[3]) {
    // Setting expr_format_flags here affects every later evaluation, not just this conversion.
    uint32_t caps = dev_mode_caps();
    expr_format_flags = caps;
    if (v.is_float()) {
        // A float takes the target's word class and width flags before conversion, so its fixed
        // point matches the destination; an integer's words pass through unchanged.
        v.flags = (v.flags & ~(EV_WORD_CLASS | EV_WIDTHS)) |
                  (target_format & (EV_WORD_CLASS | EV_WIDTHS));
        expr_value_from_double(caps, v);
    }
    words[0] = v.lo;
    words[1] = v.hi;
    words[2] = v.ext;
}

// Memory words of a value for a region: Y (low) then X (high) in l rows; in
// sixteen-bit mode a two-word value is a 16-bit low word and the rest.
void memory_words(const expr_value &v, int row, uint32_t out[2]) {
    const memory_region &r = cur_device_type->regions[row];
    uint32_t w[3];
    value_words(v, r.value_format, w);
    out[0] = w[0];
    out[1] = w[1];
    // Packed two-word case: the two value words are joined as (w1 << 24) | w0 and split into 16
    // low bits and the rest; with w[1]=1 and w[0]=0x123456, where the mask keeps those bits, n is
    // 0x1123456, giving 0x3456 and 0x112.
    if ((r.value_format & FMT_TWO_WORDS) && (dev_mode_caps() & FMT_PACKED)) {
        uint64_t n = ((uint64_t)(w[1] & VAL_WORD_MASK) << 24) | (w[0] & VAL_WORD_MASK);
        out[0] = (uint32_t)(n & 0xffff);
        out[1] = (uint32_t)(n >> 16) & VAL_WORD_MASK;
    }
}

// An integer fits `bits` bits read signed or unsigned.  A float is taken
// to the fixed point of its target, saturated: it always fits.
bool fits_bits(const expr_value &v, int bits) {
    // The range [-2^(bits-1), 2^bits) accepts either reading: for 16 bits, -32768 through 65535
    // fit and 65536 does not.
    if (v.is_float() || bits >= (int)VAL_BITS) return true;
    const int64_t n = expr_value_int56(v);
    return n >= -(int64_t(1) << (bits - 1)) && n < (int64_t(1) << bits);
}

// An integer too wide for a memory value of the region (its word, or the
// two words of a long location) would be cut without a word: it is
// refused instead.
bool fits_region(const expr_value &v, int row) {
    const uint32_t f = cur_device_type->regions[row].value_format;
    // Two-word locations allow 32 bits when packed and 48 otherwise; a single-word location allows
    // its word width.
    return fits_bits(v, (f & FMT_TWO_WORDS) ? ((dev_mode_caps() & FMT_PACKED) ? 32 : 48) : mem_word_width(f));
}

// The same for a register: its word's width, or the 48 bits of a
// two-word one (an accumulator holds every value; in sixteen-bit mode the
// long registers are laid out otherwise and left to the write).
struct fit_arg {
    // One value checked against one register or a whole range; fits starts true and is only ever
    // cleared.
    const expr_value *value;
    bool fits;
};

int register_fits(int g, int p, void *user) {
    auto *a = static_cast<fit_arg *>(user);
    const uint32_t f = cur_device_type->groups[g].desc->registers[p].format;
    int bits = mem_word_width(f);
    if (f & (FMT_TWO_WORDS | FMT_THREE_WORDS))
        bits = (dev_mode_caps() & FMT_PACKED) || (f & FMT_THREE_WORDS) ? (int)VAL_BITS : 48;
    if (!fits_bits(*a->value, bits)) a->fits = false;
    // Returns 0 once any register has refused the value.
    return a->fits ? 1 : 0;
}

const char *const TOO_WIDE = "Expression result too large";

// One value written to each register of a range; ok is cleared on the first failed write.
struct write_arg {
    uint32_t words[3];
    expr_value value;
    bool ok;
};

int write_register(int g, int p, void *user) {
    auto *a = static_cast<write_arg *>(user);
    uint32_t w[3];
    // Converted again for each register, because each register's format decides how a float
    // becomes fixed point.
    value_words(a->value, cur_device_type->groups[g].desc->registers[p].format, w);
    if (!reg_write(current_device, g, p, w)) {
        report("Error writing register");
        a->ok = false;
        return 0;
    }
    return 1;
}

// Addresses low..high of the region (wrapping at the mask) as a 64-bit count.
uint64_t range_count(uint32_t low, uint32_t high, uint32_t mask) {
    // Counted in 64 bits so a full 32-bit range does not overflow; with mask 0xffff, low 0xfff0
    // and high 0x000f the range wraps and gives 0x10000 - 0xfff0 + 0xf + 1 = 32.
    low &= mask;
    high &= mask;
    if (high >= low) return (uint64_t)high - low + 1;
    return (uint64_t)mask + 1 - low + high + 1;
}

bool fill_range(int row, uint32_t low, uint32_t high, const uint32_t value[2]) {
    uint32_t mask = datacmd_region_mask(row);
    int code = cur_device_type->regions[row].code;
    uint64_t left = range_count(low, high, mask);
    uint32_t at = low & mask;
    while (left > 0) {
        uint64_t to_top = (uint64_t)mask - at + 1;
        // Each piece stops at the region's top: from 0xfff0 with mask 0xffff and 32 left, the
        // first fill covers 16 words and the next starts again at 0.
        int n = (int)std::min<uint64_t>({left, (uint64_t)PIECE, to_top});
        if (!mem_op_fill(code, at, n, value)) {
            report("Error writing memory");
            return false;
        }
        left -= (uint64_t)n;
        at = (uint32_t)(((uint64_t)at + (uint64_t)n) & mask);
        // A break returns false like an error, so the caller skips after_change.
        if (poll_user_break()) return false;
    }
    return true;
}

// The location views show the pc: redraw them after a change; the C frames
// were unwound from the old registers and memory.
void after_change(uint32_t) {
    // The pc argument is not read; the backtrace is always dropped, and the location display is
    // redrawn only in view modes 1 and 2 when the hook is set.
    cdb_free_backtrace();
    int mode = cur_device_state->view_mode;
    if ((mode == 1 || mode == 2) && sess_location_display) sess_location_display(current_device);
}

// ---- change from the line ------------------------------------------------------

void cmd_change_values(char *) {
    uint32_t pc_before = read_pc();
    // The line alternates target and value from token 2; the matcher has already checked every
    // pair.
    for (int n = 2; n + 1 <= command_line.count; n += 2) {
        expr_value v{};
        token_value_get(command_line.values[n + 1], v);
        const token_value &t = command_line.values[n];
        char kind = command_line.kinds[n];
        if (kind == TK_REGISTER || kind == TK_REG_RANGE) {
            write_arg a{{0, 0, 0}, v, true};
            if (kind == TK_REGISTER)
                write_register(t.group_index, t.reg_index, &a);
            else
                datacmd_each_register(t.group_index, t.reg_index, (int)t.ext, (int)t.lo, write_register,
                                      &a);
            // A failed register write ends the command; earlier pairs stay written and no redraw
            // happens.
            if (!a.ok) return;
            continue;
        }
        int row = t.group_index;
        uint32_t words[2];
        memory_words(v, row, words);
        // A single address is filled as the one-word range lo..lo.
        uint32_t high = kind == TK_ADDRESS ? t.lo : t.hi;
        // A failed or broken fill ends the command without after_change, just like a failed
        // register write.
        if (!fill_range(row, t.lo, high, words)) return;
    }
    after_change(pc_before);
}

// ---- interactive register change -------------------------------------------------

const register_entry &entry_of(int g, int p) { return cur_device_type->groups[g].desc->registers[p]; }

// Registers with an empty name or with format flag 0x10 set are passed over while stepping through
// the layout.
bool skipped(int g, int p) {
    const register_entry &e = entry_of(g, p);
    return !e.name[0] || (e.format & 0x10);
}

// The group's suffix, when it has one, follows the register name both in the prompt and in the
// echoed result.
std::string reg_name(int g, int p) {
    const char *suffix = cur_device_type->groups[g].suffix;
    return std::string(entry_of(g, p).name) + (suffix ? suffix : "");
}

void cmd_change_reg_prompt(char *) {
    int g = 0, p = 0;
    if (command_line.count >= 2 && command_line.kinds[2] == TK_REGISTER) {
        g = command_line.values[2].group_index;
        p = command_line.values[2].reg_index;
    } else {
        p = -1;
        reg_next_in_layout(&p, &g);
    }
    // A skipped start register is advanced past only once.
    if (skipped(g, p)) reg_next_in_layout(&p, &g);
    uint32_t pc_before = read_pc();
    show_help_line("{CR}=change   {^U}=previous reg   {^N}=next reg   {ESC}=exit register change");
    std::string hex, dec, frac;
    subprompt_item item;
    const char *line = item.line;
    // The guard bounds the loop; a refused entry gives its step back, so retrying a value is not
    // counted.
    for (int guard = 0; guard < 100000; ++guard) {
        if (!format_register_value(g, p, FMT_RADIX_HEX, hex) ||
            !format_register_value(g, p, FMT_RADIX_SIGNED, dec) ||
            !format_register_value(g, p, FMT_RADIX_FRACTION, frac))
            break;
        std::string name = reg_name(g, p);
        char fresh[LINE_BUFFER];
        std::snprintf(fresh, sizeof fresh, "change %s= ;Hex:%s  Dec:%s  %s:%s", name.c_str(), hex.c_str(),
                      dec.c_str(), "Fract", frac.c_str());
        std::string original = fresh;
        // The protected part is "change ", the name and "=", so the user edits only what follows
        // the equals sign.
        int protected_len = (int)std::strlen("change ") + (int)name.size() + 1;
        // The keys follow the help line: 27 is Esc, 21 is Ctrl-U and 13 is Enter; anything else
        // falls through to the next register.
        int key = item.edit(fresh, protected_len, "change");
        if (key == 27) break;
        if (key == 21) {
            do reg_prev_in_layout(&p, &g);
            while (skipped(g, p));
            continue;
        }
        // line aliases item.line, the edited text; Enter on an unchanged line moves on without
        // writing.
        if (key == 13 && original != line) {
            const char *eq = std::strchr(line, '=');
            // The value is read after the first '='; with no '=' the cursor is at the end of the
            // line.
            const char *cursor = eq ? eq + 1 : line + std::strlen(line);
            expr_value *v = expr_eval(dev_mode_caps(), cursor);
            // A failed evaluation starts with fits false, so the refusal shows the evaluator's own
            // message.
            fit_arg fit{v, v != nullptr};
            if (v) register_fits(g, p, &fit);
            if (!fit.fits) {
                item.refuse(v ? TOO_WIDE : error_message());
                expr_value_free(v);
                --guard;
                continue;
            }
            write_arg a{{0, 0, 0}, *v, true};
            expr_value_free(v);
            if (!write_register(g, p, &a)) break;
            // The register is read back so the echoed line shows what it holds after conversion.
            if (!format_register_value(g, p, FMT_RADIX_HEX, hex) ||
                !format_register_value(g, p, FMT_RADIX_SIGNED, dec) ||
                !format_register_value(g, p, FMT_RADIX_FRACTION, frac))
                break;
            char result[LINE_BUFFER];
            std::snprintf(result, sizeof result, "change %s %s ;Dec:%s  %s:%s", name.c_str(), hex.c_str(),
                          dec.c_str(), "Fract", frac.c_str());
            fe_sess_print(result, 1);
            fe_update_windows(current_device, 0);
        }
        // Enter (changed or not) and Ctrl-N: the next register.
        do reg_next_in_layout(&p, &g);
        while (skipped(g, p));
    }
    show_help_line("");
    after_change(pc_before);
}

// ---- interactive memory change -----------------------------------------------------

void cmd_change_mem_prompt(char *) {
    // Frames unwound from the old memory are dropped before any write.
    cdb_free_backtrace();
    const token_value &t = command_line.values[2];
    int row = t.group_index;
    int code = cur_device_type->regions[row].code;
    uint32_t mask = datacmd_region_mask(row);
    uint32_t address = t.lo & mask;
    const char *space = cur_device_type->regions[row].name;
    show_help_line("{CR}=change   {^U}=previous addr   {^N}=next addr   {ESC}=exit memory change");
    std::string hex, dec, frac, at;
    subprompt_item item;
    const char *line = item.line;
    for (int guard = 0; guard < 100000; ++guard) {
        if (!mem_read_formatted(code, address, MODE_HEX, hex) ||
            !mem_read_formatted(code, address, MODE_SIGNED, dec) ||
            !mem_read_formatted(code, address, MODE_FRACTION, frac))
            break;
        mem_format_address(address, at);
        char fresh[LINE_BUFFER];
        std::snprintf(fresh, sizeof fresh, "change %s:$%s=  ;Hex:%s  Dec:%s  %s:%s", space, at.c_str(),
                      hex.c_str(), dec.c_str(), "Fract", frac.c_str());
        std::string original = fresh;
        // protected_len also marks where the new value starts in the edited line.
        int protected_len = (int)(std::strchr(fresh, '=') - fresh) + 1;
        int key = item.edit(fresh, protected_len, "change");
        if (key == 27) break;
        if (key == 21) {
            // Ctrl-U steps back and wraps inside the region: from 0 it goes to the mask.
            address = (address - 1) & mask;
            continue;
        }
        if (key == 13 && original != line) {
            const char *cursor = line + protected_len;
            expr_value *v = expr_eval(dev_mode_caps(), cursor);
            // A null value or one too wide for the region is refused, and the prompt stays at this
            // address.
            if (!v || !fits_region(*v, row)) {
                item.refuse(v ? TOO_WIDE : error_message());
                expr_value_free(v);
                --guard;
                continue;
            }
            uint32_t words[2];
            memory_words(*v, row, words);
            expr_value_free(v);
            // Only the one location at the prompt is written.
            if (!mem_op_write_block(code, address, 1, words)) {
                report("Error writing memory");
                break;
            }
            if (!mem_read_formatted(code, address, MODE_HEX, hex) ||
                !mem_read_formatted(code, address, MODE_SIGNED, dec) ||
                !mem_read_formatted(code, address, MODE_FRACTION, frac))
                break;
            char result[LINE_BUFFER];
            std::snprintf(result, sizeof result, "change %s:$%s %s ;Dec:%s  %s:%s", space, at.c_str(),
                          hex.c_str(), dec.c_str(), "Fract", frac.c_str());
            fe_sess_print(result, 1);
            fe_update_windows(current_device, 0);
        }
        // Enter and Ctrl-N move to the next address, wrapping at the mask back to 0.
        address = (address + 1) & mask;
    }
    show_help_line("");
}

// ---- copy ------------------------------------------------------------------------

void cmd_copy(char *) {
    cdb_free_backtrace();
    const token_value &s = command_line.values[2];
    const token_value &d = command_line.values[3];
    int srow = s.group_index, drow = d.group_index;
    const memory_region &S = cur_device_type->regions[srow];
    const memory_region &D = cur_device_type->regions[drow];
    uint32_t smask = datacmd_region_mask(srow), dmask = datacmd_region_mask(drow);
    uint32_t start = s.lo & smask;
    // A single address copies one location.
    uint32_t end = command_line.kinds[2] == TK_ADDRESS ? start : s.hi & smask;
    uint32_t dest = d.lo & dmask;
    uint64_t count = range_count(start, end, smask);
    // Copying between long and plain regions uses only the Y words; when the destination is long
    // and the source is not, its X words are zeroed first.
    bool s_long = (S.attributes & RA_L) != 0, d_long = (D.attributes & RA_L) != 0;
    int read_code = S.code, write_code = D.code;
    bool zero_x = false;
    if (s_long && !d_long) read_code = RC_Y;
    if (d_long && !s_long) {
        write_code = RC_Y;
        zero_x = true;
    }
    // Copying from the high end when dest is above start keeps overlapping data intact: with start
    // 0x100, dest 0x104 and 8 words, a forward copy would overwrite 0x104..0x107 before reading
    // them.
    bool backwards = start < dest;
    // Room for PIECE locations of two words each.
    std::vector<uint32_t> words((size_t)PIECE * 2);
    uint64_t lo = 0, hi = count;   // offsets still to copy: [lo, hi)
    while (lo < hi) {
        uint64_t n = std::min<uint64_t>(hi - lo, PIECE);
        uint64_t off;
        if (backwards) {
            // A backward piece ends at the last address left to copy and is cut so that neither
            // side reaches below address 0: if the source's last address is 3, at most 4 words are
            // moved.
            uint64_t s_last = (start + hi - 1) & smask, d_last = (dest + hi - 1) & dmask;
            n = std::min({n, s_last + 1, d_last + 1});
            off = hi - n;
        } else {
            uint64_t s_first = (start + lo) & smask, d_first = (dest + lo) & dmask;
            // A forward piece is cut at the top of either mask, so each block call stays within
            // its region.
            n = std::min({n, (uint64_t)smask - s_first + 1, (uint64_t)dmask - d_first + 1});
            off = lo;
        }
        uint32_t sa = (uint32_t)((start + off) & smask), da = (uint32_t)((dest + off) & dmask);
        bool ok = mem_op_read_block(read_code, sa, (int)n, words.data());
        if (ok && zero_x) {
            const uint32_t zero[2] = {0, 0};
            ok = mem_op_fill(RC_X, da, (int)n, zero);
        }
        if (ok) ok = mem_op_write_block(write_code, da, (int)n, words.data());
        // Any failed read, zero fill or write ends the copy; pieces already copied stay in place.
        if (!ok) {
            report("Error reading memory");
            return;
        }
        if (backwards) hi -= n;
        else lo += n;
        if (poll_user_break()) return;
    }
}

// A copy or change target is either a register block or an address block.
int change_target(int n) { return arg_register_block(n) || arg_address_block(n); }

}  // namespace

// Indices 0 and 1 are the interactive prompts; index 2 writes the values given on the line.
command_variant cmd_change_variants[3] = {
    {cmd_change_reg_prompt, VARIANT_INTERACTIVE},
    {cmd_change_mem_prompt, VARIANT_INTERACTIVE},
    {cmd_change_values, 0},
};

command_variant *cmd_match_change() {
    int count = command_line.count;
    // A bare change opens the register prompt at the layout's first register.
    if (count == 1) return &cmd_change_variants[0];
    if (count == 2) {
        if (arg_register(2)) return &cmd_change_variants[0];
        // The message is cleared first, so that a refusal from arg_address that leaves a message
        // keeps it, and only a silent refusal gets "Invalid parameter".
        set_error_message_raw("");
        if (arg_address(2)) return &cmd_change_variants[1];
        if (!error_message()[0]) {
            set_error_message_raw("Invalid parameter");
            command_line.error_offset = command_line.offsets[2];
        }
        return nullptr;
    }
    // The targets sit at 2, 4, 6 and so on, each followed by its value.
    for (int n = 2; n <= count; n += 2) {
        set_error_message_raw("");
        if (!change_target(n)) {
            if (!error_message()[0]) {
                set_error_message_raw("Invalid parameter");
                command_line.error_offset = command_line.offsets[n];
            }
            return nullptr;
        }
        // Each target needs a number after it.
        if (!arg_present(n + 1) || !arg_number(n + 1)) return nullptr;
        const char kind = command_line.kinds[n];
        const token_value &t = command_line.values[n];
        expr_value v{};
        token_value_get(command_line.values[n + 1], v);
        // Width is checked here against every register of a range, or against the region, so a
        // write never has to truncate.
        fit_arg fit{&v, true};
        if (kind == TK_REGISTER)
            register_fits(t.group_index, t.reg_index, &fit);
        else if (kind == TK_REG_RANGE)
            datacmd_each_register(t.group_index, t.reg_index, (int)t.ext, (int)t.lo, register_fits, &fit);
        else
            fit.fits = fits_region(v, t.group_index);
        if (!fit.fits) {
            arg_refuse_at(n + 1, TOO_WIDE, 0);
            return nullptr;
        }
    }
    return &cmd_change_variants[2];
}

command_variant cmd_copy_variants[1] = {{cmd_copy, 0}};

command_variant *cmd_match_copy() {
    set_error_message_raw("");
    // The source may be a single address or a block; the destination is a single address and
    // nothing may follow it.
    if (!arg_present(2) || !arg_address_block(2)) {
        if (!error_message()[0]) {
            set_error_message_raw("Invalid parameter");
            command_line.error_offset = command_line.offsets[2];
        }
        return nullptr;
    }
    if (!arg_present(3)) return nullptr;
    if (!arg_address(3)) {
        if (!error_message()[0]) {
            set_error_message_raw("Invalid parameter");
            command_line.error_offset = command_line.offsets[3];
        }
        return nullptr;
    }
    if (!arg_end(4)) return nullptr;
    return &cmd_copy_variants[0];
}
