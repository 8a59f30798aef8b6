// The help command: the command summary, one command's help lines, the
// help topics, and texts built from the device type (registers with their
// bit layout, register groups, memory regions, stack, pins, I/O registers,
// memory maps, ports).  Every loop stops at the user break request.
#include "engine/commands/helpcmd_help.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "base/fmt_text.h"
#include "engine/session/scr_screen.h"
#include "instr/errmsg.h"
#include "objfile/coff_lookup.h"
#include "target/device.h"
#include "target/reg_access.h"

namespace {

// Printed after every command's syntax lines in the summary; the null entry ends the table for
// print_lines.
const char *const other_help_lines[] = {
    " {;}comment string entry",
    " {Macro filename}",
    "{----------- Other Help Topics ----------------}",
    " {io}    : list of on-chip io registers and their addresses",
    " {map}   : memory map descriptions for various omr settings",
    " {mem}   : memory names with block addresses",
    " {pin}   : list of pin names with index and pin values",
    " {periph}: list of peripheral names with index",
    " {port}  : list of port names with index and mask",
    " {reg}   : list of register names,size, and index by peripheral",
    " {stack} : display of values on device stack",
    " {sym}   : display of debug symbol information",
    nullptr};

const char *const tio_lines[] = {
    "{----------- Terminal Input Examples ----------}",
    " ",
    "  Untimed inputs consist of simple hexadecimal value separated by spaces.",
    "  Timed inputs consist of a time-data pairs.  The time is specified first.",
    "  It is in decimal.  The time is considered as relative to the previous",
    "  data if it is preceded by a + sign.  Otherwise it is considered to be an",
    "  absolute cycle time.  The following data value is in hexadecimal.",
    "  Repeat punctuation may be used to repeat a data value or a group of",
    "  values.  For example: (dd ff ec)#5 means repeat the data input sequence",
    "  {dd ff ec} 5 times before proceeding to the next data.",
    nullptr};
const char *const tio2_lines[] = {
    "{----------- Terminal Input Examples ----------}",
    " ",
    "  Input data value may be hexadecimal, decimal, float, or pin data.",
    "  Hex input just expects hex digits 0-f.  Don't precede with $.",
    "  Decimal input expects decimal integers. Don't use float notation.",
    "  Float input accepts almost any floating point format.",
    "  Pin data input expects 1, 0, or x for each pin.  No imbedded blanks.",
    nullptr};
const char *const comments_lines[] = {
    "  {----------- User Comments -----------}",
    "",
    "  {;}comment string entry",
    "",
    "  Anything on the command line following a semicolon is considered a user",
    "  comment.  It can be logged to the output log files to document a session.",
    nullptr};
const char *const macros_lines[] = {
    "  {----------- Macro Commands -----------}",
    "",
    "  Any unrecognized mnemonic entry will be interpreted as a macro name.",
    "  Macro command files may be created using the simulator LOG command.",
    nullptr};

// A built-in help topic: the word matched exactly and its null-terminated lines.
struct help_topic_row {
    const char *word;
    const char *const *lines;
};
// Searched last by help_topic, after the commands' topics and the core's info items.
const help_topic_row help_topics[] = {
    {"tio", tio_lines}, {"tio2", tio2_lines}, {"comments", comments_lines}, {"macros", macros_lines}};

void print(const std::string &text) { fe_sess_print(text.c_str(), 1); }

void view_session() {
    if (cur_device_state) cur_device_state->view_mode = 0;
}

// Output is held while a help text prints and released however it ends.
struct hold_output {
    // Holding in the constructor and releasing in the destructor means every early return on a
    // user break still releases the output.
    hold_output() { scr_hold(); }
    ~hold_output() { scr_release(); }
};

// Prints null-terminated lines; 0 when the user break stopped it.
int print_lines(const char *const *lines) {
    // A null table prints nothing and returns 1. A set user_break_request stops the loop before
    // the next line.
    for (int i = 0; lines && lines[i]; ++i) {
        if (help_pause(0) < 0) return 0;
        print(lines[i]);
    }
    return 1;
}

// A device with none of these capability bits counts as 24-bit, as does one that has both 16 and
// 24.
int word_bits() {
    uint32_t caps = dev_caps();
    if (caps & CAP_WORD32) return 32;
    if ((caps & CAP_WORD16) && !(caps & CAP_WORD24)) return 16;
    return 24;
}

bool sixteen_bit_addresses() { return (dev_caps() & (CAP_ADDR16_A | CAP_ADDR16_B)) != 0; }

// The three-word flag wins when both are set.
int register_size(const register_entry &r) {
    if (r.format & FMT_THREE_WORDS) return 3;
    if (r.format & FMT_TWO_WORDS) return 2;
    return 1;
}

// ---------------------------------------------------------------- summary
void cmd_help_summary(char *) {
    view_session();
    hold_output hold;
    print("{     ----------------- DSP KMR COMMANDS -----------------}");
    // Each command's syntax lines come first, then the other topics, then the core's info items; a
    // break at any point ends the summary.
    for (int c = 0; c < command_count; ++c) {
        if (!print_lines(command_table[c]->syntax_lines)) return;
    }
    if (!print_lines(other_help_lines)) return;
    if (!cur_core_record) return;
    for (int i = 0; i < cur_core_record->info_count; ++i) {
        const info_item &item = cur_core_record->info[i];
        // Info items without both a name and a description are left out of the summary.
        if (!item.name || !item.description) continue;
        if (help_pause(0) < 0) return;
        print(fmt_text(" {%s} : %s", item.name, item.description));
    }
}

// ---------------------------------------------------------------- symbols
void cmd_help_sym(char *) {
    view_session();
    hold_output hold;
    print("{     -------------- Symbol Table Dump --------------}");
    std::string line;
    // Each call writes the line for the symbol after the given index; COFF_NONE starts from the
    // first, and the loop ends when no symbol is found.
    for (coff_found symbol = coff_format_symbol_line(COFF_NONE, line); symbol;
         symbol = coff_format_symbol_line(symbol.index, line)) {
        if (help_pause(0) < 0) return;
        print(line);
    }
}

// ---------------------------------------------------------------- groups
void cmd_help_reg(char *) {
    if (!cur_device_type) return;
    // A running device gets the message, but the listing still follows; it reads only the device
    // type's tables, not register values.
    if (cur_device_state && cur_device_state->running) fe_report_error("Device is not in debug mode");
    view_session();
    hold_output hold;
    for (int g = 0; g < cur_device_type->group_count; ++g) {
        const register_group &group = cur_device_type->groups[g];
        const register_group_desc *desc = group.desc;
        // A group without a descriptor lists no registers.
        int count = desc ? desc->register_count : 0;
        if (help_pause(0) < 0) return;
        print("");
        print(fmt_text("peripheral index:%d, name:%s, number of registers:%d", g, group.name, count));
        std::vector<int> order;
        // A nameless entry holds a place in the table; it is no register.
        for (int r = 0; r < count; ++r)
            if (desc->registers[r].name && *desc->registers[r].name) order.push_back(r);
        // Names are sorted case-sensitively; the number shown after '#' stays the register's table
        // position.
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            return std::strcmp(desc->registers[a].name, desc->registers[b].name) < 0;
        });
        std::string row;
        for (size_t i = 0; i < order.size(); ++i) {
            const register_entry &r = desc->registers[order[i]];
            char cell[64];
            std::snprintf(cell, sizeof cell, "%-20s",
                          fmt_text("%s%s, #%d, sz:%d", r.name, group.suffix ? group.suffix : "", order[i],
                                 register_size(r)).c_str());
            row += cell;
            // Four cells go on each row, with trailing blanks trimmed; six registers print as rows
            // of 4 and 2.
            if (i % 4 == 3 || i + 1 == order.size()) {
                while (!row.empty() && row.back() == ' ') row.pop_back();
                if (help_pause(0) < 0) return;
                print(row);
                row.clear();
            }
        }
    }
}

void cmd_help_periph(char *) {
    if (!cur_device_type) return;
    view_session();
    hold_output hold;
    for (int g = 0; g < cur_device_type->group_count; ++g) {
        const register_group &group = cur_device_type->groups[g];
        if (help_pause(0) < 0) return;
        print(fmt_text("peripheral index:%d, name:%s, registers:%d, port index:%d, port mask:0x%lx", g, group.name,
                     group.desc ? group.desc->register_count : 0, group.port, (unsigned long)group.port_mask));
    }
}

void cmd_help_mem(char *) {
    if (!cur_device_type) return;
    view_session();
    hold_output hold;
    // With either 16-bit address capability, bounds are masked to 16 bits, so 0x10000 prints as 0.
    uint32_t mask = sixteen_bit_addresses() ? 0xffffu : 0xffffffffu;
    for (int i = 0; i < cur_device_type->region_count; ++i) {
        const memory_region &m = cur_device_type->regions[i];
        const char *text = "";
        // The help text is looked up only for codes inside the table's range; other codes get an
        // empty text.
        if (cur_core_record && cur_core_record->region_help_table && m.code >= 0 && m.code < REGION_CODE_TABLE &&
            cur_core_record->region_help_table[m.code])
            text = cur_core_record->region_help_table[m.code];
        std::string line = fmt_text("%s:%lx..%lx, %s", m.name, (unsigned long)(m.low & mask),
                                  (unsigned long)(m.high & mask), text);
        if (m.attributes & 0x4000000u) line += "      (reserved)";
        if (m.attributes & 0x8000000u) line += "      SHARED";
        if (help_pause(0) < 0) return;
        print(line);
    }
}

// ---------------------------------------------------------------- one register
const char *const ruler32_tens = " 3 3 2 2 2 2 2 2 2 2 2 2 1 1 1 1 1 1 1 1 1 1 0 0 0 0 0 0 0 0 0 0 < Bit Number";
// Each ruler has two characters per bit for 32 bits; the tens line ends in the " < Bit Number"
// label.
const char *const ruler32_units = " 1 0 9 8 7 6 5 4 3 2 1 0 9 8 7 6 5 4 3 2 1 0 9 8 7 6 5 4 3 2 1 0";
// The 64-bit rulers use one character per bit.
const char *const ruler64_tens = "6666555555555544444444443333333333222222222211111111110000000000 < Bit Number";
const char *const ruler64_units = "3210987654321098765432109876543210987654321098765432109876543210";

// Prints the five-line bit table: states, rulers and numbers; cols is the
// characters per bit (2 or 1) and states holds one char per bit, most
// significant first.
void print_bit_table(const std::string &states, int cols, const char *tens, const char *units) {
    // Only the last width characters of each ruler are printed, so the rulers line up with the
    // lowest bit. Example: 16 bits at 2 columns gives width 32, and the rulers start 32 characters
    // in; the tens line keeps its label.
    int width = int(states.size()) * cols;
    std::string state_line;
    for (char c : states) state_line += cols == 2 ? std::string(" ") + c : std::string(1, c);
    std::string ruler;
    // A '.' marks every eighth column except the first, so width 16 gives "--------.-------".
    for (int i = 0; i < width; ++i) ruler += (i % 8 == 0) ? (i == 0 ? '-' : '.') : '-';
    int full = int(std::strlen(units));
    print(ruler);
    print(state_line + " < Bit States");
    print(ruler);
    print(std::string(tens + (full - width)));
    print(std::string(units + (full - width)));
}

void help_show_register(int group, int position) {
    const register_group &g = cur_device_type->groups[group];
    const register_entry &r = g.desc->registers[position];
    view_session();
    hold_output hold;
    // With read or write access, the address is printed in the group's X or Y space; otherwise
    // only the group name is printed.
    uint32_t access = r.format & (FMT_READ | FMT_WRITE);
    if (access) {
        const char *kind = access == (FMT_READ | FMT_WRITE) ? "Read-Write" : access == FMT_READ ? "Read-Only" : "Write-Only";
        print(fmt_text("%s %s register. %s:%04lx", kind, g.name, g.in_y ? "Y" : "X",
                     (unsigned long)(g.base + r.address)));
    } else {
        print(fmt_text("%s register", g.name));
    }
    if (!print_lines(r.help)) return;
    // A multi-word FMT_W32 register on a 32-bit-word device gets its help lines but no bit table.
    bool floating = (r.format & FMT_W32) && word_bits() == 32 && register_size(r) > 1;
    if (floating) return;
    uint32_t value[3] = {0, 0, 0};
    if (!reg_read(current_device, group, position, value)) {
        fe_report_error("Error reading register");
        return;
    }
    int size = register_size(r);
    if (size == 1) {
        // A single word's width comes from its mask: 0xff gives 8 bits, 0xffff gives 16, 0xffffff
        // gives 24, and wider masks give 32.
        int bits = r.mask < 0x100u ? 8 : r.mask < 0x10000u ? 16 : r.mask <= 0xffffffu ? 24 : 32;
        std::string states;
        for (int b = bits - 1; b >= 0; --b) states += ((value[0] >> b) & 1u) ? '1' : '0';
        print_bit_table(states, 2, ruler32_tens, ruler32_units);
        return;
    }
    int wb = word_bits();
    int bits;
    // A three-word register takes 40 bits on 16-bit words and 56 otherwise. A two-word register
    // takes 48 on 24-bit words, 64 on 32-bit words and 32 on 16-bit words.
    if (size == 3)
        bits = wb == 16 ? 40 : 56;
    else
        bits = wb == 24 ? 48 : wb == 32 ? 64 : 32;
    // value[0] is the least significant word; an accumulator's extension
    // word holds the bits above the two full words.
    std::string states;
    for (int b = bits - 1; b >= 0; --b) {
        // Bit b lies in word b / wb. On 24-bit words, bit 50 is bit 2 of value[2].
        int word = b / wb, bit = b % wb;
        states += (word < 3 && ((value[word] >> bit) & 1u)) ? '1' : '0';
    }
    print_bit_table(states, 1, ruler64_tens, ruler64_units);
}

// ---------------------------------------------------------------- topics
bool word_eq(const char *a, const char *b) { return a && b && name_compare_nocase(a, b) == 0; }

// Commands' topics are tried first, then the core's info items (whose handler, when present,
// supplies the lines), then the built-in topics. The first match prints, and if none matches, a
// not-found line is printed.
void help_topic(const std::string &word) {
    view_session();
    hold_output hold;
    for (int c = 0; c < command_count; ++c) {
        if (word_eq(command_table[c]->help_topic, word.c_str())) {
            print_lines(command_table[c]->help_lines);
            return;
        }
    }
    if (cur_core_record) {
        for (int i = 0; i < cur_core_record->info_count; ++i) {
            const info_item &item = cur_core_record->info[i];
            if (!word_eq(item.name, word.c_str())) continue;
            print_lines(item.handler ? item.handler() : item.lines);
            return;
        }
    }
    for (const auto &t : help_topics) {
        if (word == t.word) {
            print_lines(t.lines);
            return;
        }
    }
    print("{Help topic not found}");
}

int find_register(const char *name, int *group, int *position) { return reg_find(current_device, name, group, position); }

bool device_stopped() {
    if (cur_device_state && cur_device_state->running) {
        fe_report_error("Device is not in debug mode");
        return false;
    }
    return true;
}

// Each level from 15 down to 1 is read by writing the level into sp and then reading ssh and ssl;
// level 0 prints zeros without touching the registers.
void help_stack() {
    if (!device_stopped()) return;
    int gsp, psp, gh, ph, gl, pl;
    if (!find_register("sp", &gsp, &psp) || !find_register("ssh", &gh, &ph) || !find_register("ssl", &gl, &pl)) {
        fe_report_error("Error reading stack");
        return;
    }
    uint32_t sp[3] = {0, 0, 0};
    if (!reg_read(current_device, gsp, psp, sp)) {
        fe_report_error("Error reading stack");
        return;
    }
    view_session();
    hold_output hold;
    print("SP    SSH     SSL    STACK LEVEL");
    print("-- -------- -------- -----------");
    // The low four bits of sp give the current level, and that level's line gets '>' as its third
    // character. Example: sp 0x03 marks "level 03".
    int current = int(sp[0] & 0xfu);
    bool failed = false;
    for (int level = 15; level >= 0 && !failed; --level) {
        if (help_pause(0) < 0) break;
        uint32_t ssh[3] = {0, 0, 0}, ssl[3] = {0, 0, 0};
        if (level > 0) {
            uint32_t lv[3] = {uint32_t(level), 0, 0};
            if (!reg_write(current_device, gsp, psp, lv) || !reg_read(current_device, gh, ph, ssh) ||
                !reg_read(current_device, gl, pl, ssl)) {
                failed = true;
                break;
            }
        }
        char text[64];
        std::snprintf(text, sizeof text, "{   %08lx %08lx level %02d}", (unsigned long)ssh[0], (unsigned long)ssl[0], level);
        if (level == current) text[2] = '>';
        print(level > current ? text + 1 : text);
    }
    // The original sp is written back after a break or a failed read as well, so the device's
    // stack pointer ends as it began.
    if (!reg_write(current_device, gsp, psp, sp)) failed = true;
    if (failed) {
        fe_report_error("Error reading stack");
        return;
    }
    // The printed messages tie bit 5 of sp to underflow and bit 4 to overflow.
    if (sp[0] & 0x20u) print("{  STACK POINTER INDICATES STACK UNDERFLOW ERROR  }");
    if (sp[0] & 0x10u) print("{  STACK POINTER INDICATES STACK OVERFLOW ERROR  }");
}

// Returns the lowest set bit, so 0x18 gives 3; a zero mask gives 0.
int mask_bit(uint32_t mask) {
    for (int b = 0; b < 32; ++b)
        if (mask & (1u << b)) return b;
    return 0;
}

void help_pins() {
    if (!cur_device_type || !cur_device_record) return;
    view_session();
    hold_output hold;
    print("pin_index port_index:bit_number pin_name1,pin_name2,pin_name3 input_val,output_val");
    std::string row;
    int index = 0, in_row = 0;
    // Only pins whose type_filter includes this device type are listed. index numbers the listed
    // pins from 1, and two pins share each row.
    for (int p = 0; p < cur_device_type->pin_count; ++p) {
        const pin_row &pin = cur_device_type->pins[p];
        if (!(pin.type_filter & cur_device_type->type_bit)) continue;
        ++index;
        std::string names = pin.name;
        if (pin.name2) names += std::string(",") + pin.name2;
        if (pin.name3) names += std::string(",") + pin.name3;
        char cell[80];
        std::snprintf(cell, sizeof cell, "%3d %d:%2d %-22.22s", index, pin.port, mask_bit(pin.mask), names.c_str());
        std::string text = cell;
        const port_record *port = (pin.port >= 0 && pin.port < PORT_RECORD_COUNT) ? &cur_device_record->ports[pin.port] : nullptr;
        // Port record words: 0 usable bits, 1 direction (output), 2 input value,
        // 3 output value.
        if (port) {
            bool in_defined = true;
            // The input shows 1 or 0 from the input word. The output shows x when the pin's
            // direction bit is clear, otherwise H or L from the output word.
            bool out = port->words[1] & pin.mask;
            text += !in_defined ? " {x," : (port->words[2] & pin.mask) ? " {1," : " {0,";
            text += !out ? "x}" : (port->words[3] & pin.mask) ? "H}" : "L}";
        }
        row += text;
        if (++in_row == 2) {
            if (help_pause(0) < 0) return;
            print(row);
            row.clear();
            in_row = 0;
        } else {
            row += "  ";
        }
    }
    if (!row.empty()) print(row);
}

// The on-chip peripheral rows carry this bit in their region flags (the
// attribute word holds only space, internal/external and ROM bits).
const uint32_t REGION_FLAG_IO = 0x10000u;
const uint32_t REGION_ATTR_Y = 0x20000000u, REGION_ATTR_X = 0x40000000u;

void help_io() {
    if (!cur_device_type) return;
    view_session();
    hold_output hold;
    std::string row;
    int in_row = 0;
    for (int i = 0; i < cur_device_type->region_count; ++i) {
        const memory_region &m = cur_device_type->regions[i];
        if (!(m.flags & REGION_FLAG_IO)) continue;
        // Registers of groups in y memory belong to a y row, the others to x.
        bool y_row = (m.attributes & REGION_ATTR_Y) && !(m.attributes & REGION_ATTR_X);
        // Every address of each I/O region is checked against every readable or writable register
        // of the groups on the same side. Registers are listed by address, three to a row. The
        // 64-bit counter lets the loop end even when high is the top of a 32-bit range.
        for (uint64_t a = m.low; a <= m.high; ++a) {
            for (int g = 0; g < cur_device_type->group_count; ++g) {
                const register_group &group = cur_device_type->groups[g];
                if (!group.desc || (group.in_y != 0) != y_row) continue;
                for (int r = 0; r < group.desc->register_count; ++r) {
                    const register_entry &e = group.desc->registers[r];
                    if (!(e.format & (FMT_READ | FMT_WRITE)) || group.base + e.address != a) continue;
                    char cell[80];
                    std::snprintf(cell, sizeof cell, "%-24s",
                                  fmt_text("$%04lx %s %s%s", (unsigned long)a, group.name, e.name,
                                         group.suffix ? group.suffix : "").c_str());
                    row += cell;
                    if (++in_row == 3) {
                        while (!row.empty() && row.back() == ' ') row.pop_back();
                        if (help_pause(0) < 0) return;
                        print(row);
                        row.clear();
                        in_row = 0;
                    }
                }
            }
        }
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    if (!row.empty()) print(row);
}

void help_map() {
    if (!cur_device_type) return;
    view_session();
    hold_output hold;
    // The regions are printed in this table's order. Each region is enabled when dev_map_region
    // picks its code for the space at the region's high address and the device record has not
    // disabled it.
    static const struct {
        int space;
        int code;
    } maps[] = {{0, 15}, {0, 14}, {0, 12}, {1, 290}, {1, 19}, {1, 20}, {2, 291}, {2, 24}, {2, 25}};
    for (const auto &m : maps) {
        for (int i = 0; i < cur_device_type->region_count; ++i) {
            const memory_region &r = cur_device_type->regions[i];
            if (r.code != m.code) continue;
            bool disabled = cur_device_record && cur_device_record->regions && cur_device_record->regions[i].disabled;
            bool chosen = dev_map_region(m.space, r.high) == m.code && !disabled;
            if (help_pause(0) < 0) return;
            print(fmt_text("%s  from $%08lx through $%08lx", r.name, (unsigned long)r.low, (unsigned long)r.high) +
                  (chosen ? " enabled" : " disabled"));
        }
    }
}

void help_ports() {
    if (!cur_device_type) return;
    for (int i = 0; i < cur_device_type->port_row_count; ++i) {
        const port_row &p = cur_device_type->ports[i];
        if (help_pause(0) < 0) return;
        print(fmt_text("port:%s, index:%d ,mask:0x%lx", p.name, p.port, (unsigned long)p.mask));
    }
}

// The word is cut to 99 characters. Built-in list words are handled first; otherwise a command
// name or abbreviation is replaced by its help-topic word. "port" prints its topic text and then
// the port list.
void cmd_help_word(char *) {
    std::string word = cmd_token_lower(2);
    if (word.size() > 99) word.resize(99);
    if (word == "periph") return cmd_help_periph(nullptr);
    if (word == "mem") return cmd_help_mem(nullptr);
    if (word == "stack") return help_stack();
    if (word == "pin") return help_pins();
    if (word == "io") return help_io();
    if (word == "map") return help_map();
    // A command's name or abbreviation leads to its help-topic word.
    if (cmd_lookup(2)) {
        // After cmd_lookup succeeds, values[2].lo holds the command's index in command_table.
        const char *topic = command_table[command_line.values[2].lo]->help_topic;
        if (topic) word = topic;
    }
    help_topic(word);
    if (word == "port") help_ports();
}

void cmd_help_register(char *) {
    // The group and position are the ones arg_register stored when the matcher chose this form.
    int group = command_line.values[2].group_index, position = command_line.values[2].reg_index;
    if (!device_stopped()) return;
    help_show_register(group, position);
}

}  // namespace

void help_print_topic(const char *word) { help_topic(word); }

// Returns -1 once a user break is pending and otherwise returns state unchanged, so callers stop
// on a negative result.
int help_pause(int state) { return user_break_request ? -1 : state; }

enum { HELP_SUMMARY, HELP_SYM, HELP_REG, HELP_REGISTER, HELP_WORD };

command_variant cmd_help_variants[5] = {
    {cmd_help_summary, 0}, {cmd_help_sym, 0}, {cmd_help_reg, 0}, {cmd_help_register, 0}, {cmd_help_word, 0}};

// Help takes at most one word: "sym", "reg", a register name, or any other word as a topic.
command_variant *cmd_match_help() {
    if (command_line.kinds[2] == TK_END || command_line.count < 2) return &cmd_help_variants[HELP_SUMMARY];
    if (command_line.count > 2) {
        cmd_refuse("Too many parameters", 3);
        return nullptr;
    }
    const char *word = cmd_token_lower(2);
    if (!std::strcmp(word, "sym")) return &cmd_help_variants[HELP_SYM];
    if (!std::strcmp(word, "reg")) return &cmd_help_variants[HELP_REG];
    if (arg_register(2)) return &cmd_help_variants[HELP_REGISTER];
    command_line.kinds[2] = TK_WORD;
    return &cmd_help_variants[HELP_WORD];
}
