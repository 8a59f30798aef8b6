// Breakpoint records, the break command and the per-breakpoint test and
// action that stop servicing applies.
#include "engine/run/brk_list.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "cdb/cdb_lookup.h"
#include "cdb/cdb_value.h"
#include "engine/cmdline/arg_cexpr.h"
#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/run/brk_place.h"
#include "engine/run/run_prep.h"
#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/session/scr_screen.h"
#include "instr/errmsg.h"
#include "instr/eval.h"
#include "target/device.h"
#include "target/dsp_alloc.h"

// Indexed by the condition code a software record keeps in kind & 0xff (exec_set adds the keyword
// index to BREAK_SOFTWARE_P); condition_opcodes uses the same order.
const char *const break_condition_names[17] = {"al", "cc", "cs", "ec", "eq", "es", "ge", "gt", "lc",
                                               "le", "ls", "lt", "mi", "ne", "pl", "nr", "nn"};

// Nesting depth of x-action commands being run; break_refuse_in_action refuses while it is
// nonzero.
int break_action_depth = 0;

namespace {

// The opcode for each name of break_condition_names at the same index; break_opcode_for falls back
// to index 0 for an index outside 0..16.
const uint32_t condition_opcodes[17] = {0x000200, 0x000300, 0x000308, 0x000305, 0x00030a, 0x00030d,
                                        0x000301, 0x000307, 0x000306, 0x00030f, 0x00030e, 0x000309,
                                        0x00030b, 0x000302, 0x000303, 0x00030c, 0x000304};
// The largest count the record's count field holds.
const int64_t BREAK_COUNT_MAX = 0x7fffffff;
// Indexed by the hardware keyword index of hw_names; exec_set treats index 1 ("pa") as program
// space.
const uint32_t hw_bases[4] = {BREAK_HW_DMA, BREAK_HW_PA, BREAK_HW_XA, BREAK_HW_YA};
const char *const hw_names[4] = {"dma", "pa", "xa", "ya"};
// Maps the keyword index of access_keywords to an access code, which indexes access_names: 1
// prints "w", 2 "r", 3 "rw".
const int access_codes[3] = {2, 3, 1};   // r, rw, w
const char *const access_names[4] = {"   ", "w  ", "r  ", "rw "};
const char *const compare_names[4] = {"!=", "==", "<", ">"};
const char *const connective_names[3] = {"and", "or", "then"};
// Indexed by action code & 7; the listing form pads "x" so that its command follows it.
const char *const action_names[8] = {"h", "i1", "i2", "i3", "i4", "n", "s", "x "};
const char *const action_keywords[8] = {"h", "i1", "i2", "i3", "i4", "n", "s", "x"};
const char *const access_keywords[3] = {"r", "rw", "w"};

// Indices into cmd_break_variants, in the same order; V_OFF and V_OFF_LIST both run exec_off,
// which reads the selection from token 2 itself.
enum { V_SET, V_OFF, V_ENABLE, V_DISABLE, V_LIST, V_OFF_LIST };

// A token past the end of the line is never read and gives false; the comparison uses the
// lower-cased text.
bool token_is(int n, const char *word) {
    return n <= command_line.count && std::strcmp(cmd_token_lower(n), word) == 0;
}

// Points the error offset at token n and marks it unknown; always returns 0, so callers can return
// its result.
int refuse(int n, const char *message) {
    set_error_message_raw(message);
    command_line.error_offset = command_line.offsets[n];
    command_line.kinds[n] = TK_UNKNOWN;
    return 0;
}

// "#1,3..5" -> ranges; false on any other text or a number outside 1..99.
struct number_range {
    int first, last;
};
// "#1,3..5" fills {1,1},{3,5} and count 2; "#5..3" is stored as {3,5}. *count is written only on
// success, and more than max ranges fails.
bool parse_number_list(const char *s, number_range *out, int max, int *count) {
    if (*s != '#') return false;
    ++s;
    int n = 0;
    for (;;) {
        // Break numbers are decimal whatever the input radix; a decimal
        // marker before a number changes nothing.
        if (*s == '`') ++s;
        if (!std::isdigit((unsigned char)*s)) return false;
        long a = 0;
        while (std::isdigit((unsigned char)*s) && a <= BREAK_NUMBER_MAX) a = a * 10 + (*s++ - '0');
        if (std::isdigit((unsigned char)*s)) return false;
        long b = a;
        if (s[0] == '.' && s[1] == '.') {
            s += 2;
            if (*s == '`') ++s;
            if (!std::isdigit((unsigned char)*s)) return false;
            b = 0;
            while (std::isdigit((unsigned char)*s) && b <= BREAK_NUMBER_MAX) b = b * 10 + (*s++ - '0');
            if (std::isdigit((unsigned char)*s)) return false;
        }
        if (a < 1 || a > BREAK_NUMBER_MAX || b < 1 || b > BREAK_NUMBER_MAX || n >= max) return false;
        // Reversed ends are swapped so that first <= last, which is what selection::has expects.
        out[n++] = {(int)(a < b ? a : b), (int)(a < b ? b : a)};
        if (*s == 0) break;
        if (*s != ',') return false;
        ++s;
    }
    *count = n;
    return true;
}

}  // namespace

// Breakpoint numbers are labels, listed in decimal: "#10" names breakpoint
// ten whatever the default radix is, as in the number lists of "off".
int break_number_arg(int n) {
    if (!arg_present(n)) return 0;
    const char *t = cmd_token_text(n);
    if (t[0] != '#') return refuse(n, "Invalid parameter");
    // Break numbers are decimal whatever the input radix, so the decimal
    // marker that composed lines put after the "#" changes nothing.
    const char *number = t[1] == '`' ? t + 2 : t + 1;
    const char *digits = number[0] == '-' ? number + 1 : number;
    long v = 0;
    const char *s = digits;
    while (std::isdigit((unsigned char)*s)) {
        if (v <= BREAK_NUMBER_MAX) v = v * 10 + (*s - '0');
        ++s;
    }
    // No digits, or text after them ("#1a"), gives "Invalid parameter".
    if (s == digits || *s) return refuse(n, "Invalid parameter");
    // A minus sign, zero or a value above BREAK_NUMBER_MAX gives the range message, with the
    // offset moved one past the "#".
    if (digits != number || v < 1 || v > BREAK_NUMBER_MAX) {
        refuse(n, "Range of Break Number is 1-99");
        command_line.error_offset = command_line.offsets[n] + 1;
        return 0;
    }
    command_line.kinds[n] = TK_BREAK_NUMBER;
    // Stored like a one-number range: lo and hi both hold the number.
    command_line.values[n] = token_value{};
    command_line.values[n].lo = command_line.values[n].hi = (uint32_t)v;
    return 1;
}

namespace {

// A count starts with a digit or with one of the radix prefixes "$", "%" or "`".
bool is_constant(const char *t) {
    return std::isdigit((unsigned char)t[0]) || t[0] == '$' || t[0] == '%' || t[0] == '`';
}

// The count of token n as a whole number (its words beyond the first
// included): the low word alone would turn $1000000 into 0.
int64_t whole_count(int n) {
    expr_value v{};
    token_value_get(command_line.values[n], v);
    return expr_value_int56(v);
}

// Matcher for the creation forms, tokens from `first` on.
int match_set(int first) {
    // Walks the tokens once and classifies each through the arg_ helpers. slot counts the address
    // slots used, has_kind records which keyword chose the kind, and tail turns on after a count,
    // condition or eof. From then on only counts, conditions or an action may follow.
    int slot = 0;          // addresses seen
    int has_kind = 0;      // 1 software, 2 hardware keyword, 3 eof
    int tail = 0;          // count/action/condition may follow now
    int have_count = 0;
    // An access, compare or connective word after the first address opens
    // the second condition, and only an address closes it: a record without
    // that address would test an access of address 0 that nobody asked for.
    int second_open = 0;
    for (int n = first; n <= command_line.count; ++n) {
        const char *t = cmd_token_lower(n);
        // eof is accepted only as the first word, before any address or kind keyword, and needs no
        // address; a following "#n" token becomes its stream through arg_frame_number.
        if (!tail && slot == 0 && !has_kind && std::strcmp(t, "eof") == 0) {
            command_line.kinds[n] = TK_EOF;
            has_kind = 3;
            tail = 1;
            if (n + 1 <= command_line.count && cmd_token_text(n + 1)[0] == '#') {
                if (!arg_frame_number(n + 1)) return 0;
                ++n;
            }
            continue;
        }
        // A condition needs an address or eof before it, and cannot fall between a second
        // condition's words and its address.
        if (t[0] == 't' && t[1] == '(') {
            if (!(tail || slot > 0) || second_open) return refuse(n, "Invalid parameter");
            set_error_message_raw("");
            if (!arg_break_condition(n)) {
                // A text that is no condition (an address alone, a value)
                // leaves the evaluator content and no message behind.
                if (!error_message()[0]) set_error_message_raw("Invalid parameter");
                return 0;
            }
            tail = 1;
            continue;
        }
        // An action ends matching. After x the rest of the line stays whole for exec_set as the
        // command; any other action must be the last token, as arg_end checks.
        if ((tail || slot > 0) && !second_open) {
            if (arg_keyword_index(n, action_keywords, TK_ACTION, 8) >= 0) {
                if (command_line.values[n].lo == BREAK_ACT_X) {
                    if (n + 1 > command_line.count) return arg_present(n + 1);
                    return 1;   // the rest of the line is the command
                }
                return arg_end(n + 1);
            }
        }
        // A count is a constant in any of its forms: decimal digits in the
        // input radix, "$" hexadecimal, "%" binary, "`" decimal.  One count
        // per breakpoint.
        if ((slot > 0 || tail) && !second_open && is_constant(t)) {
            // Only one count is accepted.
            if (have_count) return refuse(n, "Too many parameters");
            if (!arg_positive_integer(n)) return 0;
            // The limit keeps the value within the int that exec_set casts the count into.
            if (whole_count(n) > BREAK_COUNT_MAX) return refuse(n, "Expression result too large");
            have_count = 1;
            tail = 1;
            continue;
        }
        // Once tail is on, a word that is no count, condition or action is refused.
        if (tail) return refuse(n, "Invalid parameter");
        // A condition-code keyword makes the breakpoint software; it is allowed only as the first
        // word.
        if (slot == 0 && !has_kind && arg_keyword_index(n, break_condition_names, TK_COND_CODE, 17) >= 0) {
            has_kind = 1;
            continue;
        }
        // Hardware, access, compare and connective words are refused after a condition code, so
        // they end up as addresses that arg_address_block must accept.
        if (has_kind != 1) {
            if (slot == 0 && !has_kind && arg_keyword_index(n, hw_names, TK_HW_TYPE, 4) >= 0) {
                has_kind = 2;
                continue;
            }
            bool word = arg_keyword_index(n, access_keywords, TK_ACCESS, 3) >= 0 ||
                        arg_keyword_index(n, compare_names, TK_OPERATOR, 4) >= 0 ||
                        (slot == 1 && arg_keyword_index(n, connective_names, TK_CONNECTIVE, 3) >= 0);
            if (word) {
                // Before the first address these words describe the first condition; after it,
                // they open the second one.
                if (slot > 0) second_open = 1;
                continue;
            }
        }
        // Software takes one address. Hardware takes two slots: "pa $100..$200" fills both, so any
        // further address is refused.
        if (slot >= (has_kind == 1 ? 1 : 2))
            return refuse(n, has_kind == 1 ? "Too many parameters" : "Too many addresses for hardware breakpoint");
        if (!arg_address_block(n)) return 0;
        // For software any address form counts as one slot; for hardware anything but a plain
        // address (a range or an address with count) takes two.
        slot += command_line.kinds[n] == TK_ADDRESS || has_kind == 1 ? 1 : 2;
        if (slot > 2) return refuse(n, "Too many addresses for hardware breakpoint");
        second_open = 0;
    }
    // A line with no address is unfinished unless it is eof, as is one whose second condition
    // still waits for its address; arg_present on the token past the end decides.
    if ((slot == 0 && has_kind != 3) || second_open) return arg_present(command_line.count + 1);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------- records

uint32_t break_opcode_for(int condition_index) {
    // An index outside 0..16 gets the opcode of index 0, "al".
    return condition_index >= 0 && condition_index < 17 ? condition_opcodes[condition_index] : 0x000200;
}

// Null when there is no current device or no record has that number.
breakpoint *break_find(int number) {
    if (!cur_device_state) return nullptr;
    for (breakpoint *bp = cur_device_state->breakpoints; bp; bp = bp->next)
        if (bp->number == number) return bp;
    return nullptr;
}

// Frees the compiled C tree with the record, which comes from dsp_alloc.
static void break_free(breakpoint *bp) {
    cdb_free_tree(bp->c_condition);
    dsp_free(bp);
}

// The list head is cleared before the walk, so the device never points at a freed record.
void break_free_all() {
    if (!cur_device_state) return;
    breakpoint *bp = cur_device_state->breakpoints;
    cur_device_state->breakpoints = nullptr;
    while (bp) {
        breakpoint *next = bp->next;
        break_free(bp);
        bp = next;
    }
}

// Keeps the list sorted by number; the new record goes before the first one with an equal or
// larger number.
static void break_insert(breakpoint *bp) {
    breakpoint **at = &cur_device_state->breakpoints;
    while (*at && (*at)->number < bp->number) at = &(*at)->next;
    bp->next = *at;
    *at = bp;
}

// Matches by identity, not by number; nothing happens when bp is not linked.
static void break_unlink(breakpoint *bp) {
    for (breakpoint **at = &cur_device_state->breakpoints; *at; at = &(*at)->next)
        if (*at == bp) {
            *at = bp->next;
            return;
        }
}

// Finds the first gap in the sorted numbers, as numlist_lowest_free does; the result may exceed
// BREAK_NUMBER_MAX, which exec_set checks.
static int lowest_free_number() {
    int n = 1;
    for (breakpoint *bp = cur_device_state->breakpoints; bp; bp = bp->next) {
        if (bp->number == n) ++n;
        else if (bp->number > n) break;
    }
    return n;
}

// Only one hardware breakpoint is enabled at a time.  One that was enabled
// is said to be disabled: else a second plain "break" silently takes the
// first one's place and the program runs past it.
static void disable_other_hardware(const breakpoint *keep) {
    // Every hardware record other than keep is disabled, but only the ones that were enabled get a
    // note.
    for (breakpoint *bp = cur_device_state->breakpoints; bp; bp = bp->next) {
        if (bp == keep || !break_is_hardware(bp)) continue;
        if (bp->enabled) {
            char line[120];
            std::snprintf(line, sizeof line,
                          "Break #%d disabled: one hardware breakpoint at a time; `break al` sets a software one",
                          bp->number);
            fe_sess_print_raw(line, 1);
        }
        bp->enabled = 0;
    }
}

// ---------------------------------------------------------------- listing

static const char *space_prefix(uint32_t kind) {
    // The first set space bit in this order decides the prefix; with none set there is no prefix.
    if (kind & 0x100000) return "p:";
    if (kind & 0x800000) return "x:";
    if (kind & 0x400000) return "y:";
    if (kind & 0x200000) return "l:";
    return "";
}

// Three layouts: eof, hardware and software. Software number 1 "al" at p:$100 with no condition,
// count 1 and action h gives "Break #1 al p:$100  1 h " (the empty condition leaves two spaces).
void break_format(const breakpoint *bp, char *out, int size) {
    char address[160];
    char condition[BREAK_TEXT + 4] = "";
    if (bp->condition[0]) std::snprintf(condition, sizeof condition, "t(%s)", bp->condition);
    const char *mark = bp->enabled ? "" : " disabled";
    // The & 7 keeps any action value inside action_names.
    const char *action = action_names[bp->action & 7];
    const char *command = bp->action == BREAK_ACT_X ? bp->command : "";
    if (break_is_eof(bp)) {
        std::snprintf(out, (size_t)size, "Break #%d eof #%ld %s %ld %s%s %s", bp->number, (long)bp->eof_stream,
                      condition, (long)bp->count, action, command, mark);
        return;
    }
    const char *space = space_prefix(bp->kind);
    if (break_is_hardware(bp)) {
        // A nonzero access2 means a second condition, printed with its connective, access, compare
        // and end_address.
        if (bp->access2)
            std::snprintf(address, sizeof address, "%s %s$%lx %s %s %s %s$%lx", compare_names[bp->compare & 3], space,
                          (unsigned long)bp->address, connective_names[bp->combine % 3], access_names[bp->access2 & 3],
                          compare_names[bp->compare2 & 3], space, (unsigned long)bp->end_address);
        else
            std::snprintf(address, sizeof address, "%s %s$%lx", compare_names[bp->compare & 3], space,
                          (unsigned long)bp->address);
        int type = (int)(bp->kind & 0xff);
        std::snprintf(out, (size_t)size, "Break #%d %s %s %s %s %ld %s%s %s", bp->number, access_names[bp->access & 3],
                      hw_names[type & 3], address, condition, (long)bp->count, action, command, mark);
        return;
    }
    if (bp->end_address)
        std::snprintf(address, sizeof address, "%s$%lx..$%lx", space, (unsigned long)bp->address,
                      (unsigned long)bp->end_address);
    else
        std::snprintf(address, sizeof address, "%s$%lx", space, (unsigned long)bp->address);
    // A code of 17 or more is listed as "al".
    int cc = (int)(bp->kind & 0xff);
    std::snprintf(out, (size_t)size, "Break #%d %s %s %s %ld %s%s %s", bp->number,
                  break_condition_names[cc < 17 ? cc : 0], address, condition, (long)bp->count, action, command, mark);
}

// ---------------------------------------------------------------- conditions

int break_check_expr(breakpoint *bp) {
    // C conditions are tested by break_check_c, so this one returns 1 for them and for records
    // with no condition.
    if (!bp->condition[0] || bp->c_condition) return 1;
    const char *cursor = bp->condition;
    expr_ptr v(expr_eval(arg_format_flags(), cursor));
    if (!v) return 1;   // an evaluation error counts as true
    // Only the low 24 bits decide, and a float is first turned into a fraction, so a value whose
    // low 24 bits are all zero counts as false.
    if (v->is_float()) {
        expr_value f{};
        expr_fraction_from_double(f, v->value);
        return (f.lo & 0xffffff) != 0;
    }
    return (v->lo & 0xffffff) != 0;
}

// Returns 1, after reporting, while an x-action command runs, and 0 otherwise.
int break_refuse_in_action() {
    if (break_action_depth == 0) return 0;
    fe_report_error("Command not allowed in a breakpoint action");
    return 1;
}

// Returns -1 when an x command removed the device, 1 when it removed or replaced this record (bp
// may be freed then), else 0; halt, show and note are cleared outputs.
int break_act(breakpoint *bp, int *halt, int *show, int *note) {
    device_state *st = cur_device_state;
    const int dev = current_device;
    *halt = *show = *note = 0;
    // While the device runs until one breakpoint, all others pass silently; that one only counts
    // down repeat_count and halts at zero, showing only for h or x.
    if (st->until_break != 0) {
        if (bp->number == st->until_break && st->repeat_count != 0) {
            if (--st->repeat_count == 0) {
                *halt = 1;
                *show = bp->action == BREAK_ACT_H || bp->action == BREAK_ACT_X;
            }
        }
        return 0;
    }
    // remaining counts passes down. With count 3 the action fires on the third pass (3 to 2, 2 to
    // 1, then 1 fires), and the reset at the end restores 3. A remaining of 0 fires on every pass.
    if (bp->remaining != 0) {
        int was = bp->remaining--;
        if (was != 1) return 0;
    }
    const int number = bp->number;
    const int action = bp->action;
    // The screen is held for the actions that halt or show.
    if (action == BREAK_ACT_H || action == BREAK_ACT_N || action == BREAK_ACT_S) scr_hold();
    if ((action == BREAK_ACT_N || action == BREAK_ACT_S) && st->view_mode != 0) {
        // The note goes to the session: a device shown in a location view
        // gets its whole session back, not the page with lines scrolled in.
        st->view_mode = 0;
        fe_sess_select_device(dev);
    }
    // i1 to i4 print no line; they only count.
    if (action == BREAK_ACT_H || action == BREAK_ACT_N || action == BREAK_ACT_S || action == BREAK_ACT_X) {
        char line[BREAK_TEXT * 2 + 64];
        std::snprintf(line, sizeof line, "Break #%d %s %s %s;dev:%d", number, bp->condition, action_names[action],
                      action == BREAK_ACT_X ? bp->command : "", dev);
        fe_sess_print_raw(line, 1);
    }
    switch (action) {
    case BREAK_ACT_H:
        *halt = *show = 1;
        break;
    case BREAK_ACT_I1: case BREAK_ACT_I2: case BREAK_ACT_I3: case BREAK_ACT_I4:
        // Counter 0 for i1 through 3 for i4.
        st->counters[action - BREAK_ACT_I1]++;
        break;
    case BREAK_ACT_N:
        *show = *note = 1;
        st->view_mode = 0;
        break;
    case BREAK_ACT_S:
        *show = 1;
        st->view_mode = 0;
        break;
    case BREAK_ACT_X: {
        // The command may delete this breakpoint, the whole list or the
        // device: only numbers are carried across it.
        char command[BREAK_TEXT];
        std::snprintf(command, sizeof command, "%s", bp->command);
        // The command sees the program as it is: the run halts after it
        // anyway, so the debug words planted for it go first, and a save,
        // copy or display in the command takes none of them for program.
        break_remove_all(dev);
        // Cleared so that commands which refuse a running device (set, off, e, d) accept the line;
        // it is set back after the command returns.
        st->running = 0;
        // Raised so that break_refuse_in_action refuses commands not allowed inside an action.
        ++break_action_depth;
        {
            // C expressions of the command see the breakpoint's scope: the
            // pc stands past the debug instruction until the stop is done.
            std::optional<cdb_scope_pc_guard> scope;
            if (break_is_software(bp)) scope.emplace(bp->address);
            if (cmd_parse_line(command, 0))
                cmd_run_line(dev, command);
            else
                fe_report_error(error_message());
        }
        --break_action_depth;
        // The command may have removed or switched devices: the device is looked up again by index
        // and made current, and st is reloaded.
        if (!device_states[dev]) return -1;
        dev_make_current(dev);
        st = cur_device_state;
        st->running = 1;
        *halt = *show = 1;
        // Looked up by number instead of trusting bp. A replacement starts a fresh count, and 1
        // tells the caller bp is no longer valid.
        breakpoint *again = break_find(number);
        if (again != bp) {
            if (again) again->remaining = again->count;
            return 1;
        }
        break;
    }
    default:
        break;
    }
    // Starts the next cycle of passes.
    bp->remaining = bp->count;
    return 0;
}

// ---------------------------------------------------------------- command

namespace {

// Region attributes of the token's region -> hardware base.
uint32_t hw_base_for_token(int n, bool *program) {
    // Program or external-program regions give pa, y regions ya, and any other region xa; without
    // a device type the token counts as x.
    const token_value &t = command_line.values[n];
    uint32_t attributes = 0;
    if (cur_device_type && t.group_index < cur_device_type->region_count)
        attributes = cur_device_type->regions[t.group_index].attributes;
    *program = (attributes & (RA_P | RA_EXT_P)) != 0;
    if (*program) return BREAK_HW_PA;
    if (attributes & RA_Y) return BREAK_HW_YA;
    return BREAK_HW_XA;   // x and the long space
}

// A hardware breakpoint on a program fetch of an instruction's second word
// is taken as asked, but it does not stop where that instruction runs.
void warn_hardware_cuts(const breakpoint *bp) {
    // reserved marks a block, set by exec_set for ranges and address counts.
    if (!(bp->kind & 0x100000u) || bp->reserved) return;   // not program space, or a block
    const struct {
        int access;
        uint32_t address;
    } slots[2] = {{bp->access, bp->address}, {bp->access2, bp->end_address}};
    for (const auto &slot : slots) {
        break_cut cut;
        // Only slots whose access has bit 2 (r or rw, a fetch) and whose address falls inside an
        // instruction are warned about.
        if (!(slot.access & 2) || !break_inside_instruction(current_device, slot.address, &cut)) continue;
        char line[BREAK_TEXT + 200];
        break_cut_warning(bp->number, slot.address, cut, line, sizeof line);
        fe_sess_print_raw(line, 1);
    }
}

void exec_set(char *) {
    if (!cur_device_state) return;
    if (cur_device_state->running) {
        fe_report_error("Device is not in debug mode");
        return;
    }
    // Defaults before parsing: enabled, one pass, equal compares and no C scope (-1, as
    // break_recompile_c_conditions also uses).
    breakpoint *bp = static_cast<breakpoint *>(dsp_alloc(sizeof(breakpoint), 1));
    if (!bp) return;
    bp->enabled = 1;
    bp->count = bp->remaining = 1;
    bp->compare = bp->compare2 = BREAK_CMP_EQ;
    bp->c_scope[0] = bp->c_scope[1] = -1;
    int slot = 0;
    int access[2] = {0, 0};
    int kind_chosen = 0;
    bool program = false;
    // The tokens were classified by cmd_match_break and match_set, so only their kinds and values
    // are read; a leading "#n" arrives as TK_BREAK_NUMBER.
    for (int n = 2; n <= command_line.count; ++n) {
        const token_value &t = command_line.values[n];
        switch (command_line.kinds[n]) {
        case TK_BREAK_NUMBER: bp->number = (int)t.lo; break;
        case TK_EOF: bp->kind = BREAK_EOF; kind_chosen = 1; break;
        case TK_FRAME: bp->eof_stream = (int)t.lo; break;
        case TK_COND_CODE:
            bp->kind = BREAK_SOFTWARE_P + t.lo;
            bp->opcode = break_opcode_for((int)t.lo);
            kind_chosen = 1;
            break;
        case TK_HW_TYPE:
            bp->kind = hw_bases[t.lo & 3];
            // Index 1 of hw_names is "pa".
            program = t.lo == 1;
            kind_chosen = 1;
            break;
        // An access word before any address goes to the first condition and a later one to the
        // second; compare words follow slot the same way.
        case TK_ACCESS: access[slot > 1 ? 1 : slot] = access_codes[t.lo % 3]; break;
        case TK_OPERATOR: (slot == 0 ? bp->compare : bp->compare2) = (int)t.lo; break;
        case TK_CONNECTIVE: bp->combine = (int)t.lo; break;
        case TK_CONDITION:
        case TK_C_CONDITION: {
            std::string inner = cmd_token_text(n);
            // Drops the leading "t(" and the final ")": "t(x>1)" keeps "x>1", cut to the record's
            // buffer.
            inner = inner.substr(2, inner.size() - 3);
            std::snprintf(bp->condition, sizeof bp->condition, "%s", inner.c_str());
            token_value_get(t, bp->condition_value);
            if (command_line.kinds[n] == TK_C_CONDITION) {
                // Compiled where the breakpoint is, so its names mean that
                // function's locals wherever the device stands now.
                uint32_t scope = 0;
                int has_scope = break_scope_address(n, &scope);
                bp->c_condition = break_compile_c(bp->condition, has_scope, scope);
                // A C condition that does not compile refuses the whole breakpoint.
                if (!bp->c_condition) {
                    dsp_free(bp);
                    fe_report_error(error_message());
                    return;
                }
                bp->c_scope[0] = cdb_scope_function;
                bp->c_scope[1] = cdb_scope_block;
            }
            break;
        }
        case TK_POSITIVE: bp->count = bp->remaining = (int)whole_count(n); break;
        case TK_ACTION:
            bp->action = (int)t.lo;
            if (bp->action == BREAK_ACT_X) {
                std::snprintf(bp->command, sizeof bp->command, "%s", cmd_rest_of_line(n + 1, REST_TRIMMED).c_str());
                // x takes the rest of the line as its command and ends the loop.
                n = command_line.count;
            }
            break;
        case TK_ADDRESS: case TK_RANGE: case TK_ADDR_COUNT: {
            // With no kind keyword, the address makes a hardware breakpoint for its region's
            // space.
            if (!kind_chosen) {
                bp->kind = hw_base_for_token(n, &program);
                kind_chosen = 1;
            }
            uint32_t start = command_line.kinds[n] == TK_ADDRESS ? (uint32_t)t.address : t.lo;
            if (slot == 0) bp->address = start;
            else bp->end_address = start;
            ++slot;
            // A range or an address with count sets end_address from hi and uses both slots.
            if (command_line.kinds[n] != TK_ADDRESS) {
                bp->end_address = t.hi;
                bp->reserved = 1;   // a block
                ++slot;
            }
            break;
        }
        default: break;
        }
    }
    if (break_is_hardware(bp)) {
        // Access defaults to 2 (r) in program space and 3 (rw) elsewhere; the second slot gets one
        // only when a second address exists.
        int fallback = program ? 2 : 3;
        if (!access[0]) access[0] = fallback;
        if (slot > 1 && !access[1]) access[1] = fallback;
        bp->access = access[0];
        bp->access2 = access[1];
        // With a single condition the connective is set to or.
        if (!bp->access2) bp->combine = BREAK_OR;
        // Packs the fields in two-bit steps above the hardware base: access at bit 10, compare at
        // 12, access2 at 14, compare2 at 16; access 2 alone adds 0x800.
        bp->kind += (uint32_t)bp->access << 10 | (uint32_t)bp->compare << 12 | (uint32_t)bp->access2 << 14 |
                    (uint32_t)bp->compare2 << 16;
    }
    // A debug word on an instruction's second word would replace its
    // operand: the program would run on a wrong target and never stop.
    break_cut cut;
    // Checked before numbering, so a refused breakpoint leaves the list as it was.
    if (break_is_software(bp) && break_inside_instruction(current_device, bp->address, &cut)) {
        char text[BREAK_TEXT + 160];
        break_cut_refusal(bp->address, cut, text, sizeof text);
        break_free(bp);
        fe_report_error(text);
        return;
    }
    // A replacement is built whole before the old record goes.
    if (bp->number) {
        // An explicit number replaces any record that has it.
        if (breakpoint *old = break_find(bp->number)) {
            break_unlink(old);
            break_free(old);
        }
    } else {
        // Without a number the lowest gap is used; a full list is refused.
        bp->number = lowest_free_number();
        if (bp->number > BREAK_NUMBER_MAX) {
            dsp_free(bp);
            fe_report_error("Range of Break Number is 1-99");
            return;
        }
    }
    break_insert(bp);
    // Done after insertion so the new record is the one left enabled.
    if (break_is_hardware(bp)) {
        disable_other_hardware(bp);
        warn_hardware_cuts(bp);
    }
}

// Numbers selected by the line: all, one, or a list of ranges.
struct selection {
    number_range ranges[TOKEN_SLOTS];
    int count = 0;
    bool all = true;
    // With no "#" list every number is selected.
    bool has(int number) const {
        if (all) return true;
        for (int i = 0; i < count; ++i)
            if (number >= ranges[i].first && number <= ranges[i].last) return true;
        return false;
    }
};

selection line_selection() {
    selection s;
    // Only token 2 can select; a list that fails to parse leaves count 0, which selects nothing.
    if (command_line.count >= 2 && cmd_token_text(2)[0] == '#') {
        s.all = false;
        if (!parse_number_list(cmd_token_text(2), s.ranges, TOKEN_SLOTS, &s.count)) s.count = 0;
    }
    return s;
}

// True both while running (reported) and without a device (silent); in either case the command
// does nothing.
bool refuse_running() {
    if (cur_device_state && cur_device_state->running) {
        fe_report_error("Device is not in debug mode");
        return true;
    }
    return !cur_device_state;
}

void exec_off(char *) {
    if (refuse_running()) return;
    selection s = line_selection();
    // Walking the link pointers unlinks a record without tracking the previous one.
    breakpoint **at = &cur_device_state->breakpoints;
    while (*at) {
        breakpoint *bp = *at;
        if (s.has(bp->number)) {
            *at = bp->next;
            break_free(bp);
        } else {
            at = &bp->next;
        }
    }
}

// Only the first selected hardware record is enabled; the others, selected or not, are disabled
// afterwards.
void exec_enable(char *) {
    if (refuse_running()) return;
    selection s = line_selection();
    breakpoint *first_hw = nullptr;
    for (breakpoint *bp = cur_device_state->breakpoints; bp; bp = bp->next) {
        if (!s.has(bp->number)) continue;
        if (break_is_hardware(bp)) {
            if (first_hw) continue;
            first_hw = bp;
        }
        bp->enabled = 1;
    }
    if (first_hw) disable_other_hardware(first_hw);
}

void exec_disable(char *) {
    if (refuse_running()) return;
    selection s = line_selection();
    for (breakpoint *bp = cur_device_state->breakpoints; bp; bp = bp->next)
        if (s.has(bp->number)) bp->enabled = 0;
}

void exec_list(char *) {
    if (!cur_device_state) return;
    selection s = line_selection();
    char line[1024];
    // fe_poll_break lets a long listing be interrupted.
    for (breakpoint *bp = cur_device_state->breakpoints; bp && !fe_poll_break(); bp = bp->next) {
        if (!s.has(bp->number)) continue;
        break_format(bp, line, sizeof line);
        fe_sess_print_raw(line, 1);
    }
}

}  // namespace

// Order must match the V_ indices.
command_variant cmd_break_variants[6] = {{exec_set, 0}, {exec_off, 0},  {exec_enable, 0},
                                         {exec_disable, 0}, {exec_list, 0}, {exec_off, 0}};

// A "#" list with "," or ".." is allowed only before off. A single "#n" may come before off, e or
// d, stand alone to list one record, or number a new one.
command_variant *cmd_match_break() {
    int n = 2;
    bool list = false;
    if (n <= command_line.count && cmd_token_text(n)[0] == '#') {
        const char *t = cmd_token_text(n);
        if (std::strchr(t, ',') || std::strstr(t, "..")) {
            number_range r[TOKEN_SLOTS];
            int count = 0;
            if (!parse_number_list(t, r, TOKEN_SLOTS, &count)) {
                refuse(n, "Range of Break Number is 1-99");
                return nullptr;
            }
            command_line.kinds[n] = TK_BREAK_NUMBER;
            list = true;
        } else {
            if (!break_number_arg(n)) return nullptr;
        }
        ++n;
    }
    if (list) {
        if (!token_is(n, "off")) {
            refuse(n <= command_line.count ? n : command_line.count + 1, "Invalid parameter");
            return nullptr;
        }
        command_line.kinds[n] = TK_KEYWORD;
        // "break #1,3..5 off" ends here and runs exec_off.
        return arg_end(n + 1) ? &cmd_break_variants[V_OFF_LIST] : nullptr;
    }
    // Nothing more on the line lists the selected records: "break" lists all, "break #3" one.
    if (n > command_line.count) {
        command_line.kinds[n] = TK_END;
        return &cmd_break_variants[V_LIST];
    }
    static const struct {
        const char *word;
        int variant;
    } simple[] = {{"off", V_OFF}, {"e", V_ENABLE}, {"d", V_DISABLE}};
    for (const auto &s : simple)
        if (token_is(n, s.word)) {
            command_line.kinds[n] = TK_KEYWORD;
            return arg_end(n + 1) ? &cmd_break_variants[s.variant] : nullptr;
        }
    // Anything else is a creation form, numbered or not.
    return match_set(n) ? &cmd_break_variants[V_SET] : nullptr;
}
