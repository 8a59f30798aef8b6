// The display and radix commands: show registers and memory now, choose
// what the display set shows after each stop, and set the input radix and
// the display radix of registers and memory ranges.
#include <cstring>
#include <string>

#include "engine/session/version.h"
#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/commands/datacmd_shared.h"
#include "base/fe.h"
#include "engine/format/fmt_display.h"
#include "engine/format/fmt_range.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "target/devtype.h"
#include "link/link.h"
#include "target/mem_format.h"
#include "target/reg_access.h"


namespace {

// Puts the same text in the error message and in the front end's error report, so a caller needs
// only one call.
void report(const char *text) {
    set_error_message_raw(text);
    fe_report_error(text);
}

// Refreshes the first set and then the core set; because of the ||, a failure in the first skips
// the second, and either failure is reported as one "Error reading register".
bool refresh_registers() {
    if (reg_refresh_qrix(current_device, 0) < 0 || reg_refresh_core(current_device, 0) < 0) {
        report("Error reading register");
        return false;
    }
    return true;
}

// Both helpers index the current device's state and type, so group g must be below
// cur_device_type->group_count.
uint32_t *attrs_of(int g) { return cur_device_state->group_attrs[g].registers; }
const register_group_desc *desc_of(int g) { return cur_device_type->groups[g].desc; }

// Marks register p of group g with 0x800 unless its descriptor's format has 0x10; it returns 1 so
// a walk through datacmd_each_register never stops early.
int set_show_now(int g, int p, void *) {
    if (!(desc_of(g)->registers[p].format & 0x10)) attrs_of(g)[p] |= 0x800;
    return 1;
}

struct mode_arg {
    uint32_t mode;
};
int set_display_mode(int g, int p, void *user) {
    uint32_t mode = static_cast<mode_arg *>(user)->mode;
    // Only bits 0x70 are replaced. For example, 0x4835 with mode 0x10 becomes 0x4805 | 0x10 =
    // 0x4815, and the radix field 0xf000 is kept.
    attrs_of(g)[p] = (attrs_of(g)[p] & ~0x70u) | mode;
    return 1;
}

struct radix_arg {
    uint32_t bits;
};
// Replaces only the 0xf000 field. For example, bits 0x8000 on 0x4815 give 0x8815.
int set_radix_bits(int g, int p, void *user) {
    attrs_of(g)[p] = (attrs_of(g)[p] & ~0xf000u) | static_cast<radix_arg *>(user)->bits;
    return 1;
}

// Marks (or sets the mode of) every register of group g; g beyond the
// group count stands for "all", "io" and "dsp".
void each_group_register(int group_arg, int (*fn)(int, int, void *), void *user) {
    int count = cur_device_type->group_count;
    for (int g = 0; g < count; ++g) {
        // With group_count 3, group_arg 3 takes every group, 4 takes groups 1 and 2, 5 takes group
        // 0 only, and 0..2 take that group alone.
        bool take = group_arg == count || (group_arg == count + 1 && g > 0) ||
                    (group_arg == count + 2 && g == 0) || group_arg == g;
        if (!take) continue;
        // Registers with an empty name are layout holes and are never passed to fn.
        for (int p = 0; p < desc_of(g)->register_count; ++p)
            if (desc_of(g)->registers[p].name[0]) fn(g, p, user);
    }
}

// Runs fn over the registers of a register, block or group token.
void each_token_register(int n, int (*fn)(int, int, void *), void *user) {
    // For a block token, the start is (group_index, reg_index) and the end is (ext, lo); any other
    // token kind is ignored.
    const token_value &t = command_line.values[n];
    switch (command_line.kinds[n]) {
    case TK_REGISTER: fn(t.group_index, t.reg_index, user); break;
    case TK_REG_RANGE:
        datacmd_each_register(t.group_index, t.reg_index, (int)t.ext, (int)t.lo, fn, user);
        break;
    case TK_REG_GROUP: each_group_register(t.group_index, fn, user); break;
    default: break;
    }
}

// Only these three kinds carry a memory row and a range; every other item token is handled as
// registers.
bool is_address_token(int n) {
    char k = command_line.kinds[n];
    return k == TK_ADDRESS || k == TK_RANGE || k == TK_ADDR_COUNT;
}

// The range of an address token: low and high (high = low for one address).
void token_range(int n, int *row, uint32_t *low, uint32_t *high) {
    // The token's group_index holds the memory region row.
    const token_value &t = command_line.values[n];
    *row = t.group_index;
    *low = t.lo;
    *high = command_line.kinds[n] == TK_ADDRESS ? t.lo : t.hi;
}

// Clears each region's show map and then writes one tag-0 span over 0..0xffffffff, leaving no
// memory shown; a row without a show map is skipped.
void reset_show_maps() {
    for (int row = 0; row < cur_device_type->region_count; ++row) {
        range_map *m = display_show_map(row);
        if (!m) continue;
        range_map_clear(m);
        range_map_set(m, 0, 0xffffffffu, 0xffffffffu, 0);
    }
}

// ---- display executors -------------------------------------------------------

void cmd_display(char *) {
    // Reading registers from a running device is refused before anything is touched.
    if (datacmd_refuse_running()) return;
    if (!refresh_registers()) return;
    cur_device_state->view_mode = 0;
    display_refresh(0);
}

// Replaces the display set: every 0x800 mark and every shown range is cleared first, so only the
// items on this line remain.
void cmd_display_items(char *) {
    if (datacmd_refuse_running()) return;
    cur_device_state->view_mode = 0;
    reset_show_maps();
    for (int g = 0; g < cur_device_type->group_count; ++g)
        for (int p = 0; p < desc_of(g)->register_count; ++p) attrs_of(g)[p] &= ~0x800u;
    bool rebuild = false;
    // Token 1 is the command word, and count is the index of the last token, hence <=.
    for (int n = 2; n <= command_line.count; ++n) {
        if (is_address_token(n)) {
            int row;
            uint32_t low, high;
            token_range(n, &row, &low, &high);
            uint32_t mask = datacmd_region_mask(row);
            // The range is tagged 1 after being cut to the row's mask. For example, with mask
            // 0xffff, 0x12345..0x12350 is stored as 0x2345..0x2350.
            range_map_set(display_show_map(row), low & mask, high & mask, mask, 1);
            continue;
        }
        // A group token equal to group_count is the group that takes every register group.
        if (command_line.kinds[n] == TK_REG_GROUP &&
            command_line.values[n].group_index == cur_device_type->group_count)
            rebuild = true;
        each_token_register(n, set_show_now, nullptr);
    }
    if (rebuild) {
        // "all" also shows the memory the display modes enable; the items
        // of this line stay shown beside it.
        for (int row = 0; row < cur_device_type->region_count; ++row) {
            range_map *mode = display_mode_map(row);
            range_map *show = display_show_map(row);
            uint32_t mask = cur_device_type->regions[row].address_mask;
            // Only tag-1 spans of the mode map are copied, and only when their low address is not
            // already shown, so an address item given on this line keeps its own span.
            for (range_node *r = mode ? mode->first : nullptr; r; r = r->next)
                if (r->tag == 1 && range_map_get(show, r->low & mask) == 0)
                    range_map_set(show, r->low & mask, r->high & mask, 0xffffffffu, 1);
        }
    }
    // Registers are read after the set is rebuilt, so the first view shows current values.
    if (!refresh_registers()) return;
    display_show(0);
}

// Switches the mode bit of every register in every group, and gives each region's whole masked
// range one mode.
void set_all_modes(bool on) {
    mode_arg arg{on ? 0x10u : 0u};
    each_group_register(cur_device_type->group_count, set_display_mode, &arg);
    for (int row = 0; row < cur_device_type->region_count; ++row) {
        uint32_t mask = datacmd_region_mask(row);
        // Regions whose flags have 0x4000 get mode 3 when on; every other region gets 0 whether on
        // or off.
        uint32_t mode = on && (cur_device_type->regions[row].flags & 0x4000) ? 3 : 0;
        range_map_set(display_mode_map(row), 0, mask, mask, mode);
    }
}

void cmd_display_mode_all(char *) {
    datacmd_refuse_running();
    // The matcher's on/off token leaves 1 in token 2 for "on".
    set_all_modes(command_line.values[2].lo == 1);
}

void cmd_display_mode_items(char *) {
    datacmd_refuse_running();
    bool on = command_line.values[2].lo == 1;
    mode_arg arg{on ? 0x10u : 0u};
    // Items start at token 3 because token 2 is the on/off word.
    for (int n = 3; n <= command_line.count; ++n) {
        if (!is_address_token(n)) {
            each_token_register(n, set_display_mode, &arg);
            continue;
        }
        int row;
        uint32_t low, high;
        token_range(n, &row, &low, &high);
        // On marks only the named row; off, below, also clears the rows tied to it.
        if (on) {
            uint32_t mask = datacmd_region_mask(row);
            range_map_set(display_mode_map(row), low & mask, high & mask, mask, 1);
            continue;
        }
        // Off: the region and every region that aliases it.
        uint32_t a = cur_device_type->regions[row].attributes;
        for (int i = 0; i < cur_device_type->region_count; ++i) {
            uint32_t b = cur_device_type->regions[i].attributes;
            // A row is cleared when its attributes are a subset of a's bits with the same low
            // byte. For example, with a = 0x0312, b = 0x0112 is cleared and b = 0x0412 is skipped;
            // the row itself always matches.
            if ((b & ~a) != 0 || (b & 0xff) != (a & 0xff)) continue;
            uint32_t mask = datacmd_region_mask(i);
            range_map_set(display_mode_map(i), low & mask, high & mask, mask, 0);
        }
    }
}

void cmd_display_version(char *) {
    cur_device_state->view_mode = 0;
    // The buffer is zero-filled and its full size is passed to the link.
    char text[260] = {};
    if (!link_version_text(current_device, text, (int)sizeof text)) {
        report("Error reading Vexlink revision");
        return;
    }
    // The link's text comes first, then the banner.
    fe_sess_print(text, 1);
    fe_sess_print_raw(version_banner, 1);
}

void cmd_display_labels_on(char *) { cur_device_state->symbolic_display = 1; }
void cmd_display_labels_off(char *) { cur_device_state->symbolic_display = 0; }

void cmd_display_working(char *) {
    static const char *const texts[] = {
        "Dv%d is executing a user program", "Dv%d is in stop or wait mode",
        "Dv%d is accessing external memory or a peripheral", "Dv%d is in debug mode"};
    // The guard is held for the whole loop, which makes each device current in turn.
    dev_current_guard keep;
    for (int dev = 0; dev < DEVICE_SLOTS; ++dev) {
        if (!device_table[dev] || !device_states[dev]) continue;
        // Empty slots, slots without state, and devices switched off print nothing.
        if (device_table[dev]->status & DEV_STATUS_OFF) continue;
        dev_make_current(dev);
        char line[80];
        uint32_t caps = dev_caps();
        // Device types with these capabilities are never asked for a working mode; a line prints
        // only when the device is running.
        if (caps & (CAP_IEEE | CAP_WORD16 | CAP_CORE_OTHER_A)) {
            if (device_states[dev]->running) {
                std::snprintf(line, sizeof line, texts[0], dev);
                fe_sess_print(line, 1);
            }
            continue;
        }
        int mode = -1;
        // A failed read ends the whole listing, so later devices are not shown.
        if (!link_get_working_mode(dev, &mode)) {
            report("Error reading working mode");
            return;
        }
        // The mode indexes texts directly, and also updates the running flag: 3 marks the device
        // stopped, 0..2 mark it running.
        if (mode >= 0 && mode <= 3) {
            std::snprintf(line, sizeof line, texts[mode], dev);
            device_states[dev]->running = mode == 3 ? 0 : 1;
        } else {
            // An unknown mode prints an empty line and leaves running as it was.
            line[0] = 0;
        }
        fe_sess_print(line, 1);
    }
}

// ---- radix executors ---------------------------------------------------------

void cmd_radix_show(char *) {
    static const char *const names[] = {"binary", "decimal", "fractional", "hexadecimal", "unsigned"};
    cur_device_state->view_mode = 0;
    int r = cur_device_state->radix;
    char line[80];
    // An index outside 0..4 is shown as hexadecimal.
    std::snprintf(line, sizeof line, "The current default radix is {%s}.",
                  r >= 0 && r <= 4 ? names[r] : "hexadecimal");
    fe_sess_print(line, 1);
}

void cmd_radix_set(char *) {
    int letter = (int)command_line.values[2].lo;
    // With only the radix token, the default input radix is set and no item is touched.
    if (command_line.count == 2) {
        // f (2) as the default radix is stored as d (1).
        cur_device_state->radix = letter == 2 ? 1 : letter;
        return;
    }
    if (letter == 0) letter = 3;   // binary display is shown as hexadecimal
    static const uint32_t bits[] = {0x4000, 0x1000, 0x2000, 0x4000, 0x8000};
    // The table is indexed by letter: d 0x1000, f 0x2000, h 0x4000, u 0x8000.
    radix_arg arg{bits[letter]};
    for (int n = 3; n <= command_line.count; ++n) {
        if (!is_address_token(n)) {
            each_token_register(n, set_radix_bits, &arg);
            continue;
        }
        int row;
        uint32_t low, high;
        token_range(n, &row, &low, &high);
        uint32_t mask = datacmd_region_mask(row);
        // Memory ranges get the radix letter itself, through the row and its aliases.
        mem_tag_aliases(row, low & mask, high & mask, letter);
    }
    // Open windows are redrawn so the new radix appears at once.
    fe_update_windows(-2, 1);
}

}  // namespace

// ---- shared helpers -------------------------------------------------------------

int datacmd_refuse_running() {
    // With no current device state, nothing is refused.
    if (!cur_device_state || !cur_device_state->running) return 0;
    set_error_message_raw("Device is not in debug mode");
    fe_report_error("Device is not in debug mode");
    return 1;
}

// Returns 1 when the end is reached, the walk wraps back to the start, or the guard runs out; it
// returns 0 only when fn stops the walk.
int datacmd_each_register(int g1, int p1, int g2, int p2, int (*fn)(int, int, void *), void *user) {
    int g = g1, p = p1;
    int total = 0;
    for (int i = 0; i < cur_device_type->group_count; ++i)
        total += cur_device_type->groups[i].desc->register_count;
    // Caps fn calls at the total register count plus one, so an end that never comes up in the
    // layout still ends the walk.
    for (int guard = 0; guard <= total; ++guard) {
        if (!fn(g, p, user)) return 0;
        if (g == g2 && p == p2) return 1;
        reg_next_in_layout(&p, &g);
        if (g == g1 && p == p1) return 1;   // wrapped without meeting the end
    }
    return 1;
}

uint32_t datacmd_region_mask(int row) {
    uint32_t mask = cur_device_type->regions[row].address_mask;
    // For example, a mask of 0xffffff becomes 0xffff on these types.
    if (dev_caps() & (CAP_ADDR16_A | CAP_ADDR16_B)) mask &= 0xffff;
    return mask;
}

int datacmd_classify_all(int first, int (*classify)(int)) {
    for (int n = first; n <= command_line.count; ++n) {
        // The message is cleared before each token, so the test below sees only what this token's
        // classifier wrote.
        set_error_message_raw("");
        if (classify(n)) continue;
        if (!error_message()[0]) {
            set_error_message_raw("Invalid parameter");
            // The error position is set only with the generic message; a classifier that writes
            // its own message sets its own position.
            command_line.error_offset = command_line.offsets[n];
        }
        return 0;
    }
    return 1;
}

int datacmd_display_item(int n) {
    // The order of tries sets the token's kind: a register block wins over a group, and a group
    // wins over an address block.
    return arg_register_block(n) || arg_register_group(n) || arg_address_block(n);
}

int datacmd_radix_item(int n) { return arg_register_block(n) || arg_address_block(n); }

// ---- matchers ------------------------------------------------------------------

command_variant cmd_display_variants[8] = {
    {cmd_display, 0},          {cmd_display_items, 0},      {cmd_display_mode_items, 0},
    {cmd_display_mode_all, 0}, {cmd_display_version, 0},    {cmd_display_labels_on, 0},
    {cmd_display_labels_off, 0}, {cmd_display_working, 0},
};

command_variant *cmd_match_display() {
    int count = command_line.count;
    // A bare "display" shows the current display at once.
    if (count == 1) return &cmd_display_variants[0];
    const char *word = cmd_token_lower(2);
    // "v" and "w" are accepted only as the sole argument.
    if (count == 2 && std::strcmp(word, "v") == 0) return &cmd_display_variants[4];
    if (count == 2 && std::strcmp(word, "w") == 0) return &cmd_display_variants[7];
    if (std::strcmp(word, "l") == 0) {
        // The token is marked as a keyword before its arguments are checked.
        command_line.kinds[2] = TK_KEYWORD;
        if (count == 2) return &cmd_display_variants[5];
        // Only "off" may follow "l"; any other word is refused at token 3.
        if (std::strcmp(cmd_token_lower(3), "off") == 0) {
            command_line.kinds[3] = TK_ON_OFF;
            if (!arg_end(4)) return nullptr;
            return &cmd_display_variants[6];
        }
        set_error_message_raw("Invalid parameter");
        command_line.error_offset = command_line.offsets[3];
        return nullptr;
    }
    // "on" or "off" alone changes the modes of everything; followed by items, it changes only
    // those.
    if (std::strcmp(word, "on") == 0 || std::strcmp(word, "off") == 0) {
        arg_on_off(2);
        if (count == 2) return &cmd_display_variants[3];
        if (!datacmd_classify_all(3, datacmd_display_item)) return nullptr;
        return &cmd_display_variants[2];
    }
    // Any other first word is taken as the start of an item list that replaces the display set.
    if (!datacmd_classify_all(2, datacmd_display_item)) return nullptr;
    return &cmd_display_variants[1];
}

command_variant cmd_radix_variants[2] = {{cmd_radix_show, 0}, {cmd_radix_set, 0}};

command_variant *cmd_match_radix() {
    if (command_line.count == 1) return &cmd_radix_variants[0];
    if (!arg_radix(2)) return nullptr;
    // With only the radix token, the loop checks nothing and passes, so "radix x" reaches the set
    // variant and changes the default.
    if (!datacmd_classify_all(3, datacmd_radix_item)) return nullptr;
    return &cmd_radix_variants[1];
}
