// Location views and the view and list commands.
#include "engine/session/view_loc.h"
#include "engine/session/engine_install.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "cdb/cdb_frame.h"
#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/format/fmt_value.h"
#include "engine/session/scr_screen.h"
#include "instr/dasm_disasm.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "objfile/coff_lookup.h"
#include "objfile/coff_tables.h"
#include "target/mem_access.h"
#include "target/path_search.h"
#include "target/reg_access.h"
#include "platform/file_open.h"

namespace {

// ROWS and COLUMNS give the view buffer's shape: 256 characters and a terminator per row.
// WORDS_PER_ROW sizes the memory block read for an assembly page. SOURCE_CHARS cuts each raw
// source line before its tabs are expanded.
enum { ROWS = 100, COLUMNS = 257, WORDS_PER_ROW = 8, SOURCE_CHARS = 160 };

// View state is kept per device_state pointer. The map is a function-local static, so it exists at
// first use whatever the order of static initialisation.
std::map<const device_state *, view_state> &views() {
    static std::map<const device_state *, view_state> m;
    return m;
}
// Each device reset takes the next value, so no two fresh states share a serial.
unsigned long view_serial = 0;
// Replaces any old view of this state with a default one, then stamps it with the new serial.
void on_reset(device_state *s) {
    views()[s] = view_state{};
    views()[s].serial = ++view_serial;
}
// Erased so that a later device_state at the same address does not inherit this device's page.
void on_delete(device_state *s) { views().erase(s); }

// Allocates view_buffer on first use and returns null when that fails; every caller treats null as
// nothing to draw.
char (*rows())[COLUMNS] {
    if (!view_buffer && view_buffer_alloc() < 0) return nullptr;
    return reinterpret_cast<char (*)[COLUMNS]>(view_buffer);
}

// Widths outside 1..256 fall back to 80, so put_row's terminator at b[r][w] stays inside a row of
// COLUMNS bytes.
int columns() { return screen_columns > 0 && screen_columns < COLUMNS ? screen_columns : 80; }

// Writes text into row r, cut and blank-filled to the screen width.
void put_row(int r, const std::string &text) {
    // Rows outside 0..ROWS-1, or a missing buffer, are ignored. The row is blanked to the width,
    // then the text is copied, cut at the width: a 100-character text on an 80-column screen keeps
    // 80 characters and a terminator at column 80.
    char(*b)[COLUMNS] = rows();
    if (!b || r < 0 || r >= ROWS) return;
    int w = columns();
    std::memset(b[r], ' ', (size_t)w);
    std::memcpy(b[r], text.data(), text.size() < (size_t)w ? text.size() : (size_t)w);
    b[r][w] = 0;
}

// Looks up the register's group and position, then reads it. Only the first of the three words is
// returned. On an unknown name or a failed read it returns 0 and leaves *v as it was.
int read_reg(const char *name, uint32_t *v) {
    int g = 0, p = 0;
    uint32_t w[3] = {0, 0, 0};
    if (!reg_find(current_device, name, &g, &p) || !reg_read(current_device, g, p, w)) return 0;
    *v = w[0];
    return 1;
}

// Adapter with the disassembler's register-source signature; the context pointer is not used.
int reg_source_read(void *, const char *name, uint32_t *value) { return read_reg(name, value); }

// The location: the pc of the selected C frame (after "up", the caller's
// return point, so the views show where that frame stands), else the
// device's pc; and the region it lies in.
void location(uint32_t *pc, int *space) {
    // Without a selected frame, the device record's pc is a fallback that a successful read of
    // register "pc" replaces.
    if (backtrace_frame *f = cdb_selected_frame()) {
        *pc = f->pc;
    } else {
        *pc = cur_device_record ? cur_device_record->pc : 0;
        uint32_t v = 0;
        if (read_reg("pc", &v)) *pc = v;
    }
    // Without memory operations, or when no region maps the pc, the region code is 0.
    int code = cur_device_type && cur_device_type->mem_ops ? dev_map_region(SPACE_P, *pc) : 0;
    *space = code >= 0 ? code : 0;
}

// Two columns, so marked and unmarked rows stay aligned: "=>" at a stopped pc, " >" while the
// device runs.
const char *marker(bool at_pc) {
    if (!at_pc) return "  ";
    return cur_device_state->running ? " >" : "=>";
}

// A mask of all 24 bits when there is no device type or no region holds the address.
uint32_t region_mask(int space, uint32_t address) {
    int r = cur_device_type ? mem_find_region(space, address) : -1;
    if (r < 0) return 0xffffff;
    return cur_device_type->regions[r].address_mask;
}

std::string symbol_name(const coff_debug &d, const coff_symbol &s) { return coff_name(d, s); }

// found false means no label covers the address; offset is the address minus the symbol's value.
struct label_info {
    std::string name;
    uint32_t offset = 0;
    bool local = false;
    bool found = false;
};

// Returns an empty label_info when the device has no tables, or when the label lookup's index
// falls outside the symbol table.
label_info label_for(uint32_t address) {
    label_info l;
    coff_debug *d = coff_tables(current_device);
    if (!d) return l;
    int is_local = 0;
    int i = coff_label_at(address, SPACE_P, &is_local).index;
    if (i < 0 || (size_t)i >= d->symbols.size()) return l;
    const coff_symbol &s = d->symbols[(size_t)i];
    l.name = symbol_name(*d, s);
    l.offset = address - s.value;
    l.local = is_local != 0;
    l.found = true;
    return l;
}

// The assembly page from first (already decided).
void assembly_page(uint32_t pc, int space) {
    // Rows are blanked before anything can fail, so a register or memory error leaves an empty
    // page under the status line, not the rows of an earlier page.
    view_state &v = view_state_of();
    int page_rows = prompt_row - 1;
    if (page_rows < 1) page_rows = 1;
    for (int r = 1; r <= page_rows; ++r) put_row(r, "");
    uint32_t sr = 0, omr = 0;
    if (!read_reg("sr", &sr) || !read_reg("omr", &omr)) {
        fe_report_error("Error reading register");
        return;
    }
    // The registers are read once; each row's instruction gets its own
    // address for pc-relative operands and its own marks.
    uint32_t registers[DASM_CONTEXT_WORDS] = {};
    // A null context: the callback reads the current device's registers by name.
    dasm_reg_source src{nullptr, reg_source_read};
    dasm_context_fill(registers, pc, src);
    uint32_t mask = region_mask(space, v.first);
    // A page moved back past address 0 starts at the top of the space: the
    // status line and the page-keeping test read the address the first row
    // shows, not the sum that went below 0.
    v.first &= mask;
    uint32_t address = v.first;
    const int count = page_rows * WORDS_PER_ROW;
    // A long space gives two words an address (Y, then X): the page shows
    // the Y words, one an address as in the other spaces.
    const int per = std::max(1, mem_words_per_address(current_device, space));
    // The block is read with room for every word an address carries. The loop below keeps each
    // per-th word in the first count entries: with per 2 and count 3, words 0, 2 and 4 become
    // entries 0, 1 and 2.
    std::vector<uint32_t> words((size_t)count * (size_t)per);
    if (!mem_read_block(current_device, space, address, count, words.data())) {
        fe_report_error("Error reading memory");
        return;
    }
    for (int k = 1; per > 1 && k < count; ++k) words[(size_t)k] = words[(size_t)k * (size_t)per];
    words.resize((size_t)count);
    // Address digits follow the region's mask: 4 for 0xffff, 6 for 0xffffff, 8 for anything wider.
    const char *width = (mask & ~0xffffffu) ? "%s%08lx " : (mask & ~0xffffu) ? "%s%06lx " : "%s%04lx ";
    for (int r = 1; r <= page_rows; ++r) {
        // The row's offset from the page start, masked, so a page that wraps past the top of the
        // space still indexes from 0: with mask 0xffff, first 0xfffe and address 0x0001, the
        // offset is 3.
        size_t at = (size_t)((address - v.first) & mask) % (size_t)count;
        uint32_t pair[2] = {words[at], words[(at + 1) % (size_t)count]};
        char text[128] = "";
        int n = 0;
        uint32_t ctx[DASM_CONTEXT_WORDS];
        // Each row starts from a fresh copy of the register context, so whatever the disassembler
        // writes into ctx for one row does not reach the next.
        std::memcpy(ctx, registers, sizeof ctx);
        ctx[DASM_CTX_PC] = address & 0xffffff;
        if (cur_core_record && cur_core_record->disassemble_instruction)
            n = cur_core_record->disassemble_instruction(pair, text, sr, omr, ctx);
        std::string labels;
        // No disassembler, or an undecodable word: the row shows the word as data and steps one
        // address.
        if (n <= 0) {
            std::snprintf(text, sizeof text, "dc $%06lx", (unsigned long)pair[0]);
            n = 1;
        } else {
            labels = format_ea_labels(ctx);
        }
        char head[32];
        std::snprintf(head, sizeof head, width, marker(address == pc), (unsigned long)address);
        label_info l = label_for(address);
        char label[64];
        // The label column is always 13 characters wide: blanks; an 8-character name then "+" and
        // a 4-digit decimal offset ("loop" at offset 5 gives "    loop+0005"); or the name, with
        // "_" in front for a local label, padded by five blanks.
        if (!l.found) std::snprintf(label, sizeof label, "%13s", "");
        else if (l.offset) std::snprintf(label, sizeof label, "%8.8s+%04lu", l.name.c_str(), (unsigned long)l.offset);
        else std::snprintf(label, sizeof label, "%8.8s     ", ((l.local ? "_" : "") + l.name).c_str());
        put_row(r, std::string(head) + label + " " + text + (labels.empty() ? "" : " ;" + labels));
        // last records the address of the last row drawn; show() keeps the page while the pc lies
        // between first and last.
        v.last = address;
        address = (address + (uint32_t)n) & mask;
    }
}

// Reads the lines of a source file (tabs expanded to multiples of 8).
bool source_lines(const char *name, std::vector<std::string> &out) {
    // False when the name is empty, the file is not found on the search path, or it cannot be
    // opened; out may already hold lines then only if it held them before.
    std::string path;
    if (!name || !*name || !path_find_file(name, "", path)) return false;
    FILE *f = file_open(path.c_str(), "r");
    if (!f) return false;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, f)) {
        std::string raw(buf);
        while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.pop_back();
        // The cut comes before expansion, so an expanded line can be longer than SOURCE_CHARS.
        if (raw.size() > SOURCE_CHARS) raw.resize(SOURCE_CHARS);
        std::string line;
        for (char c : raw) {
            // Pads to the next multiple of 8: "ab\tc" becomes "ab", six blanks, "c".
            if (c == '\t') line.append(8 - line.size() % 8, ' ');
            else line += c;
        }
        out.push_back(line);
    }
    std::fclose(f);
    return true;
}

// The source page; returns false when no file is shown.
bool source_page(int scroll, uint32_t pc, int space) {
    // Clearing v.file on a false return makes the status line read "no_source_file".
    view_state &v = view_state_of();
    int page_rows = prompt_row - 1;
    if (page_rows < 1) page_rows = 1;
    for (int r = 1; r <= page_rows; ++r) put_row(r, "");
    int pc_file = coff_file_index_at(pc, space);
    uint32_t pc_line = coff_line_at(pc, space);
    // Centring follows the pc's file; scrolling stays in the file already shown.
    int file = scroll == VIEW_CENTRE ? pc_file : v.file;
    if (file < 0 || (scroll == VIEW_CENTRE && !pc_line)) {
        v.file = -1;
        return false;
    }
    std::vector<std::string> lines;
    if (!source_lines(coff_source_file_name(file), lines)) {
        v.file = -1;
        return false;
    }
    long target;
    // When the pc's line is already on the shown page of the same file, the target top+3 gives the
    // same top, so the page stays. Otherwise the pc's line becomes the target, landing four rows
    // down the page.
    if (scroll == VIEW_CENTRE) {
        if (file == v.file && pc_line >= v.top && pc_line <= v.bottom) target = (long)v.top + 3;
        else target = (long)pc_line;
    } else {
        // Scrolling moves the top by scroll: with top 10 and scroll -20 the target is -7, clamped
        // to 1, giving top 1.
        target = (long)v.top + scroll + 3;
    }
    if (target < 1) target = 1;
    // Beyond the end the page stays where it was: a position near the end
    // still starts the page at its line, blank rows after the last.
    if (target > (long)lines.size()) target = (long)v.top + 3;
    long top = target - 3 < 1 ? 1 : target - 3;
    v.file = file;
    v.top = (uint32_t)top;
    // bottom is the last row's line number even when that is past the end; exec_list_on compares
    // it with line_count to keep the last page.
    v.bottom = (uint32_t)(top + page_rows - 1);
    v.line_count = (uint32_t)lines.size();
    for (int r = 1; r <= page_rows; ++r) {
        long n = top + r - 1;
        if (n > (long)lines.size()) break;
        char head[32];
        std::snprintf(head, sizeof head, "%s% 6d ", marker(file == pc_file && (uint32_t)n == pc_line), (int)n);
        put_row(r, head + lines[(size_t)n - 1]);
    }
    return true;
}

// Keeps the end of a long path, where the file's own name is. Null gives "".
std::string last_chars(const char *s, size_t n) {
    std::string t = s ? s : "";
    return t.size() > n ? t.substr(t.size() - n) : t;
}

// Name of the region with this code, "p" when there is no device type or no region matches.
const char *space_name(int code) {
    if (!cur_device_type) return "p";
    for (int i = 0; i < cur_device_type->region_count; ++i)
        if (cur_device_type->regions[i].code == code) return cur_device_type->regions[i].name;
    return "p";
}

// Pieces of the status line, appended without a format string: the source
// window rebuilds the line at every stop.
void append_max(std::string &out, const char *text, size_t most) {
    out.append(text, strnlen(text, most));
}

// Digits are collected least significant first, then appended in reverse. The do-while gives "0"
// for zero. 24 places cover any unsigned long in base 10 or 16.
void append_number(std::string &out, unsigned long value, unsigned base) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value);
    while (n) out += digits[--n];
}

// "pc=<file>@<line> <space>:$<pc> <label> section:<name>", the part of the
// status line every view shares.
std::string status_tail(uint32_t pc, int space) {
    // Only the last 20 characters of the pc's file name are kept.
    std::string pc_file = last_chars(coff_file_name_at(pc, space), 20);
    unsigned long pc_line = coff_line_at(pc, space);
    label_info l = label_for(pc);
    int section = coff_section_at(pc, space);
    std::string tail;
    tail.reserve(160);
    tail += "pc=";
    if (pc_line) {
        append_max(tail, pc_file.c_str(), 20);
        tail += '@';
        append_number(tail, pc_line, 10);
    } else {
        // A pc without a source line (start-up code, code built without
        // line records) has no source position: "<file>@0" would name a
        // file it is not in and a line no file has.  The address follows.
        tail += "no_source";
    }
    tail += ' ';
    tail += space_name(space);
    tail += ":$";
    append_number(tail, (unsigned long)pc, 16);
    tail += " <";
    // A local label gets "_" before its name. The name is cut to 12 characters; "no_label" is
    // shown when none is found.
    if (l.local) tail += '_';
    append_max(tail, l.found ? l.name.c_str() : "no_label", 12);
    if (l.found && l.offset) {
        tail += '+';
        append_number(tail, (unsigned long)l.offset, 10);
    }
    tail += '>';
    const char *section_name = "global";
    size_t section_most = 12;
    coff_debug *d = coff_tables(current_device);
    // Section 0, or an index outside the section table, is reported as "global". A macro name is
    // added only when the section maps to a symbol index inside the table.
    if (d && section > 0 && (size_t)section < d->sections.size()) {
        section_name = d->sections[(size_t)section].name;
        section_most = 8;  // the section table's names are not terminated at eight
        int m = coff_macro_at(section);
        if (m > 0 && (size_t)m < d->symbols.size()) {
            tail += " macro:";
            append_max(tail, symbol_name(*d, d->symbols[(size_t)m]).c_str(), 12);
        }
    }
    tail += " section:";
    append_max(tail, section_name, section_most);
    return tail;
}

// Row 0 holds the status line. Assembly mode prefixes the page's region and first address. Other
// modes use the source form, with file -1 (no_source_file) unless the mode is source.
void status_line(uint32_t pc, int space) {
    view_state &v = view_state_of();
    const int mode = cur_device_state->view_mode;
    std::string line;
    if (mode == VIEW_ASSEMBLY) {
        char head[64];
        std::snprintf(head, sizeof head, "asm:%s:$%lx ", space_name(v.space), (unsigned long)v.first);
        line = head + status_tail(pc, space);
    } else {
        line = view_source_status(pc, space, mode == VIEW_SOURCE ? v.file : -1, v.top);
    }
    put_row(0, line);
    // The status line reaches the device's session log only when log_status_line is set and that
    // log is open.
    if (cur_device_state->log_status_line && cur_device_state->log.file) fe_sess_print_raw(line.c_str(), 1);
}

// at_address places the page at a given address. VIEW_CENTRE moves the page to the pc unless the
// pc is already on it. Any other scroll moves the page by that many addresses (assembly) or lines
// (source).
void show(int scroll, bool at_address, uint32_t address, int space_at) {
    if (!cur_device_state || !rows()) return;
    // Makes the device's record, state and type pointers match current_device before anything is
    // read through them.
    dev_make_current(current_device);
    uint32_t pc = 0;
    int space = 0;
    location(&pc, &space);
    view_state &v = view_state_of();
    const int mode = cur_device_state->view_mode;
    if (mode == VIEW_ASSEMBLY) {
        if (at_address) {
            v.first = address;
            v.space = space_at;
        } else if (scroll == VIEW_CENTRE) {
            // page_valid is 0 in a fresh state, so the first centring after a reset always moves
            // the page: the pc becomes its first row.
            if (!(v.page_valid && v.space == space && pc >= v.first && pc <= v.last)) {
                v.first = pc;
                v.space = space;
            }
        } else {
            v.first += (uint32_t)scroll;
        }
        v.page_valid = 1;
        assembly_page(pc, v.space);
    } else {
        source_page(scroll, pc, space);
    }
    // In session mode the screen belongs to the session ring: no status line and no image is
    // handed over.
    if (mode == VIEW_SESSION) return;
    status_line(pc, space);
    fe_scr_load_image(rows());
}


// Decides whether "view" and "list" pick source or assembly when leaving session mode.
bool has_source_files() {
    coff_debug *d = coff_tables(current_device);
    return d && !d->files.empty();
}

// ------------------------------------------------------------ commands

void exec_view(char *) {
    device_state *st = cur_device_state;
    int mode = st->view_mode;
    // 'a' gives assembly, 's' source, anything else session. Without an argument: session goes to
    // source (or assembly when there are no source files), assembly goes to session, and source
    // goes to assembly.
    if (command_line.count >= 2) {
        const char c = cmd_token_lower(2)[0];
        mode = c == 'a' ? VIEW_ASSEMBLY : c == 's' ? VIEW_SOURCE : VIEW_SESSION;
    } else if (mode == VIEW_SESSION) {
        mode = has_source_files() ? VIEW_SOURCE : VIEW_ASSEMBLY;
    } else {
        mode = mode == VIEW_ASSEMBLY ? VIEW_SESSION : VIEW_ASSEMBLY;
    }
    st->view_mode = mode;
    // Session mode hands the screen back to the device's session lines; other modes redraw centred
    // on the pc.
    if (mode == VIEW_SESSION) fe_sess_select_device(current_device);
    else view_show_location(VIEW_CENTRE);
}

// List commands never draw in session mode; they switch the device as a bare "view" would, and the
// switch persists.
void list_prepare() {
    device_state *st = cur_device_state;
    if (st->view_mode == VIEW_SESSION) st->view_mode = has_source_files() ? VIEW_SOURCE : VIEW_ASSEMBLY;
}

// One page: the rows above the prompt, at least 1.
int page_step() { return prompt_row - 1 > 0 ? prompt_row - 1 : 1; }

void exec_list_here(char *) {
    list_prepare();
    view_show_location(VIEW_CENTRE);
}
void exec_list_back(char *) {
    list_prepare();
    view_show_location(-page_step());
}
void exec_list_on(char *) {
    list_prepare();
    view_state &v = view_state_of();
    // Once the last line is on the page, "list +" redraws in place: with 50 lines, top 35 and 20
    // rows, bottom is 54, so the page stays.
    if (cur_device_state->view_mode == VIEW_SOURCE && v.file >= 0 && v.bottom >= v.line_count) {
        view_show_location(0);   // the last page stays
        return;
    }
    view_show_location(page_step());
}
// values[2] was filled by arg_source_position: ext is the file number, lo the line.
void exec_list_position(char *) {
    list_prepare();
    view_state &v = view_state_of();
    const token_value &t = command_line.values[2];
    if (cur_device_state->view_mode == VIEW_ASSEMBLY) {
        coff_address a;
        // A line with no code address draws nothing and leaves no message.
        if (!coff_line_to_address((int)t.ext, t.lo, &a)) return;
        view_show_at(a.address, a.space);
        return;
    }
    // The page starts at the given line: redrawn with scroll 0 its target
    // is top + 3, three lines under the page's top.
    v.file = (int)t.ext;
    v.top = t.lo;
    view_show_location(0);
}
// Address and region come from arg_address's classification of token 2.
void exec_list_address(char *) {
    list_prepare();
    const token_value &t = command_line.values[2];
    view_show_at((uint32_t)t.address, (int)t.space);
}

}  // namespace

void view_show_device(int device) {
    dev_make_current(device);
    view_show_location(VIEW_CENTRE);
}

// operator[] inserts a default view (serial 0) for a state not seen before, so callers always get
// a reference.
view_state &view_state_of() { return views()[cur_device_state]; }

// The length is bounded by COLUMNS, so a row without a terminator is still read within its bytes.
std::string view_row(int r) {
    char(*b)[COLUMNS] = rows();
    if (!b || r < 0 || r >= ROWS) return "";
    std::string s(b[r], strnlen(b[r], COLUMNS));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string view_source_status(uint32_t pc, int space, int file, uint32_t first) {
    if (file < 0) return "no_source_file " + status_tail(pc, space);
    std::string line = "src:";
    append_max(line, last_chars(coff_source_file_name(file), 20).c_str(), 20);
    line += '@';
    append_number(line, (unsigned long)first, 10);
    line += ' ';
    return line + status_tail(pc, space);
}

void view_show_location(int scroll) { show(scroll, false, 0, 0); }

// In source mode, an address with a source position puts its line three rows under the top (top at
// least 1); scroll 0 then targets top+3, which is that line. An address without one switches the
// device to assembly mode for good.
void view_show_at(uint32_t address, int space) {
    if (!cur_device_state) return;
    if (cur_device_state->view_mode == VIEW_SOURCE) {
        int file = coff_file_index_at(address, space);
        uint32_t line = coff_line_at(address, space);
        if (file >= 0 && line) {
            view_state &v = view_state_of();
            v.file = file;
            v.top = line > 3 ? line - 3 : 1;
            view_show_location(0);
            return;
        }
        cur_device_state->view_mode = VIEW_ASSEMBLY;
    }
    show(0, true, address, space);
}

int arg_source_position(int n) {
    if (!arg_present(n)) return 0;
    std::string text = cmd_token_text(n);
    if (!text.empty() && text[0] == '@') text.erase(0, 1);
    int file = -1;
    std::string number = text;
    size_t at = text.find('@');
    coff_debug *d = coff_tables(current_device);
    auto fail = [&]() {
        set_error_message_raw("Invalid line number");
        command_line.error_offset = command_line.offsets[n];
        command_line.kinds[n] = TK_UNKNOWN;
        return 0;
    };
    if (!d || d->files.empty()) return fail();
    if (at != std::string::npos) {
        file = coff_source_file_by_name(text.substr(0, at).c_str());
        if (file < 0) return fail();
        number = text.substr(at + 1);
    } else if (coff_source_file_by_name(text.c_str()) >= 0) {
        file = coff_source_file_by_name(text.c_str());
        number.assign(1, '1');   // not = "1": GCC 12 warns falsely there
    } else {
        uint32_t pc = 0;
        int space = 0;
        location(&pc, &space);
        file = coff_file_index_at(pc, space);
        if (file < 0) file = 0;
    }
    if (number.empty()) return fail();
    long line = 0;
    for (char c : number) {
        if (!std::isdigit((unsigned char)c)) return fail();
        // Accumulation stops once the value reaches 100000000, so it cannot overflow a long. Later
        // digits are still checked.
        if (line < 100000000) line = line * 10 + (c - '0');
    }
    if (line < 1) line = 1;
    std::vector<std::string> lines;
    if (source_lines(coff_source_file_name(file), lines) && line > (long)lines.size() && !lines.empty())
        line = (long)lines.size();
    // The token is reclassified for exec_list_position, which reads lo and ext.
    command_line.kinds[n] = TK_PIN_RANGE;   // 'S'
    command_line.values[n].lo = (uint32_t)line;
    command_line.values[n].hi = 0;
    command_line.values[n].ext = (uint32_t)file;
    return 1;
}

// exec_view handles every accepted form of "view".
command_variant cmd_view_variants[1] = {{exec_view, 0}};
// Order matters: the matcher returns entries by index (".", "-", "+", source position, address).
command_variant cmd_list_variants[5] = {
    {exec_list_here, 0}, {exec_list_back, 0}, {exec_list_on, 0}, {exec_list_position, 0}, {exec_list_address, 0}};

// Only "a", "s" or "r", in either case, are accepted. The token is marked a keyword, and
// arg_end(3) rejects anything after it.
command_variant *cmd_match_view() {
    if (command_line.count >= 2) {
        const char *t = cmd_token_lower(2);
        if (std::strcmp(t, "a") && std::strcmp(t, "s") && std::strcmp(t, "r")) {
            set_error_message_raw("Invalid parameter");
            command_line.error_offset = command_line.offsets[2];
            return nullptr;
        }
        command_line.kinds[2] = TK_KEYWORD;
        if (!arg_end(3)) return nullptr;
    }
    return &cmd_view_variants[0];
}

// The message is cleared first, so that after the parsers below, an empty message means none of
// them explained the failure.
command_variant *cmd_match_list() {
    set_error_message_raw("");
    if (command_line.count < 2) return &cmd_list_variants[0];
    if (!arg_end(3)) return nullptr;
    const char *t = cmd_token_lower(2);
    if (!std::strcmp(t, ".")) return &cmd_list_variants[0];
    if (!std::strcmp(t, "-")) return &cmd_list_variants[1];
    if (!std::strcmp(t, "+")) return &cmd_list_variants[2];
    coff_debug *d = coff_tables(current_device);
    const bool source_files = d && !d->files.empty();
    // A source position is tried only when the tables list files and the token looks like one. If
    // that fails, the token is still tried as an address.
    if (t[0] == '@' || std::isdigit((unsigned char)t[0]) || std::strchr(t, '@') ||
        (source_files && coff_source_file_by_name(cmd_token_text(2)) >= 0)) {
        if (source_files && arg_source_position(2)) return &cmd_list_variants[3];
    }
    if (arg_address(2)) return &cmd_list_variants[4];
    // A plain number is neither a source line here nor a memory address:
    // the evaluator accepted it, so no message was left.
    if (!error_message()[0]) {
        set_error_message_raw("Invalid parameter");
        command_line.error_offset = command_line.offsets[2];
    }
    return nullptr;
}

// For engine_install (engine/session/engine_install.h).
void view_loc_dev_reset(device_state *st) { on_reset(st); }
// Deleting a state drops its view.
void view_loc_dev_delete(device_state *st) { on_delete(st); }
