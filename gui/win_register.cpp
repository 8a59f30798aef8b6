// Register windows: numbered per device, the registers of one group as a
// grid of name and value cells.  Core registers that changed at the last stop
// are red; typing into a value cell runs "change <name> <text>".
#include <QBrush>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/fe.h"
#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/format/fmt_value.h"
#include "engine/session/view_loc.h"
#include "gui/gui_shared.h"
#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_items.h"
#include "gui/gui_windows.h"
#include "gui/win_cells.h"
#include "gui/win_hooks.h"
#include "gui/win_ruler.h"
#include "instr/errmsg.h"
#include "target/devtype.h"
#include "target/devtype_handlers.h"
#include "target/mem_access.h"
#include "target/reg_access.h"

namespace {

enum { GRID_PAIRS = 20, GRID_ROWS = 30, CELL_EMPTY = -1, CELL_ROW_END = -2, FMT_HIDDEN = 0x10 };

// Where a value cell's words come from: the block read of the grid's mapped
// registers, the engine's register cache, or the group's read handler.
enum { FROM_BLOCK, FROM_CACHE, FROM_HANDLER };

// One value cell of the window and what it shows: the words and attribute
// word (less the changed mark, which only colours) its text was made from,
// and its colour; the device flags they were formatted with are the
// window's.  A refresh reads every register again and formats and writes
// only the cells whose words or look differ; a cell whose inputs are the
// same shows the text it would get.
struct value_cell {
    int row, column, position;
    int source = FROM_HANDLER;
    int word_index = -1;  // FROM_BLOCK: into the block-read words
    bool valid = false;
    bool red = false;
    uint32_t words[3] = {0, 0, 0};
    uint32_t attribute = 0;
};

struct regwin_state {
    char group[12];
    int group_index;
    int device;
    int type_index = -1;
    int cells[GRID_ROWS][GRID_PAIRS];
    int rows = 0;  // core grid rows in use
    // The value cells in grid order (core) or name order (other groups),
    // made with the grid, so that a refresh visits only the cells in use.
    std::vector<value_cell> values;
    bool cells_listed = false;
    // The grid's memory-mapped addresses, ascending, and their words as the
    // last refresh read them.
    std::vector<uint32_t> mapped_addresses, mapped_words;
    std::vector<char> mapped_read;
    uint32_t device_flags = 0;  // the flags every valid value cell was formatted with
    QPointer<QHeaderView> ruler;
    // The columns were widened once to the widest name and value shown.
    bool fitted = false;
    unsigned long view_serial = 0;  // the device state the cells were written for
};

std::unordered_map<kit::Form *, regwin_state> states;

// The core grid of this family, row by row ("-" an empty cell).
const char *const core_grid[] = {
    "x y",
    "a b",
    "- x1 x0 r7 n7 m7",
    "- y1 y0 r6 n6 m6",
    "a2 a1 a0 r5 n5 m5",
    "b2 b1 b0 r4 n4 m4",
    "- - - r3 n3 m3",
    "pc sr omr r2 n2 m2",
    "la lc - r1 n1 m1",
    "ssh ssl sp r0 n0 m0",
    "ep sz sc vba",
    "iprc iprp bcr dcr pctl",
    "aar0 aar1 aar2 aar3",
    "idr",
    "dco0 dcr0 ddr0 dsr0 dstr",
    "dco1 dcr1 ddr1 dsr1",
    "dco2 dcr2 ddr2 dsr2",
    "dco3 dcr3 ddr3 dsr3",
    "dco4 dcr4 ddr4 dsr4",
    "dco5 dcr5 ddr5 dsr5",
    "dor0 dor1 dor2 dor3",
};

regwin_state *state_of(kit::Form *form)
{
    auto it = states.find(form);
    return it == states.end() ? nullptr : &it->second;
}

kit::CellTable *list_of(kit::Form *form) { return win_main_item<kit::CellTable>(form); }

int core_position(const char *name)
{
    const register_group_desc *d = cur_device_type->groups[0].desc;
    for (int p = 0; p < d->register_count; p++)
        if (std::strcmp(d->registers[p].name, name) == 0) return p;
    return CELL_EMPTY;
}

// The cell table from the core grid; every index and count is bounded by
// the table's size, so a longer grid is cut, never written past its end.
void build_core_cells(regwin_state &s)
{
    for (auto &row : s.cells)
        for (int &c : row) c = CELL_EMPTY;
    s.rows = 0;
    for (const char *line : core_grid) {
        if (s.rows >= GRID_ROWS) break;
        int col = 0;
        char name[16];
        for (const char *p = line; *p && col < GRID_PAIRS;) {
            int len = 0;
            while (*p == ' ') p++;
            while (*p && *p != ' ' && len < int(sizeof name) - 1) name[len++] = *p++;
            while (*p && *p != ' ') p++;
            if (!len) break;
            name[len] = 0;
            s.cells[s.rows][col++] = std::strcmp(name, "-") == 0 ? CELL_EMPTY : core_position(name);
        }
        if (col < GRID_PAIRS) s.cells[s.rows][col] = CELL_ROW_END;
        s.rows++;
    }
}

const QBrush &brush_of(bool red)
{
    static const QBrush red_brush(kit::colour("red")), plain;
    return red ? red_brush : plain;
}

void set_cell(kit::CellTable *list, int row, int column, const std::string &text, bool red)
{
    list->setCell(row, column, QString::fromLatin1(text.data(), qsizetype(text.size())), brush_of(red));
}

std::string name_text(const register_group &g, const register_entry &r) { return std::string(r.name) + g.suffix; }

// The value cells of the core grid, in grid order, and the grid's
// memory-mapped addresses.
void list_core_cells(regwin_state &s, const register_group_desc *d)
{
    s.values.clear();
    s.mapped_addresses.clear();
    for (int r = 0; r < s.rows; r++)
        for (int c = 0; c < GRID_PAIRS && s.cells[r][c] != CELL_ROW_END; c++) {
            int p = s.cells[r][c];
            if (p < 0 || p >= d->register_count || (d->registers[p].format & FMT_HIDDEN)) continue;
            s.values.push_back({r, 2 * c + 1, p});
            if (d->registers[p].address != 0) s.mapped_addresses.push_back(d->registers[p].address);
        }
    std::sort(s.mapped_addresses.begin(), s.mapped_addresses.end());
    s.mapped_addresses.erase(std::unique(s.mapped_addresses.begin(), s.mapped_addresses.end()),
                             s.mapped_addresses.end());
    // The same reads the group's handler would make; mapped registers are
    // read as blocks only when the handler is the core one.
    bool core_handler = d->read == reg_read_core;
    for (value_cell &v : s.values) {
        uint32_t a = d->registers[v.position].address;
        if (!core_handler) continue;
        if (a == 0) {
            v.source = FROM_CACHE;
            continue;
        }
        auto it = std::lower_bound(s.mapped_addresses.begin(), s.mapped_addresses.end(), a);
        v.source = FROM_BLOCK;
        v.word_index = int(it - s.mapped_addresses.begin());
    }
    s.mapped_words.assign(s.mapped_addresses.size(), 0);
    s.mapped_read.assign(s.mapped_addresses.size(), 0);
    s.cells_listed = true;
}

// The value cells of any other group: one register per row in ascending
// name order, hidden ones left out.
void list_group_cells(regwin_state &s, const register_group_desc *d)
{
    std::vector<std::string> names;
    for (int p = 0; p < d->register_count; p++) names.emplace_back(d->registers[p].name);
    s.values.clear();
    s.mapped_addresses.clear();
    s.mapped_words.clear();
    s.mapped_read.clear();
    int row = 0;
    for (int p = gui_next_name(names, -1); p >= 0; p = gui_next_name(names, p))
        if (!(d->registers[p].format & FMT_HIDDEN)) s.values.push_back({row++, 1, p});
    s.cells_listed = true;
}

// The memory-mapped registers of the core grid are read afresh at every
// refresh.  One by one they cost a link transaction each (some forty per
// stop); read here as blocks over runs of consecutive addresses, only the
// addresses shown, so no other peripheral register is touched.  A failed
// block leaves its registers to the one-by-one read, which reports the
// failure as before.
void read_mapped(regwin_state &s, const register_group_desc *d, int device)
{
    const std::vector<uint32_t> &a = s.mapped_addresses;
    std::fill(s.mapped_read.begin(), s.mapped_read.end(), 0);
    // The same read the group's handler would make, or none at all.
    if (d->read != reg_read_core) return;
    for (size_t i = 0; i < a.size();) {
        size_t j = i + 1;
        while (j < a.size() && a[j] == a[j - 1] + 1) j++;
        if (mem_read_block(device, RC_X, a[i], int(j - i), &s.mapped_words[i]))
            for (size_t k = i; k < j; k++) s.mapped_read[k] = 1;
        i = j;
    }
}

// The words of a value cell's register, as the engine holds them: a mapped
// one as the block read found it (else read alone), a core one from the
// register cache, any other through its group's handler.  0 when it cannot
// be read.
int read_value(const regwin_state &s, const value_cell &v, int group, int device, uint32_t *w)
{
    switch (v.source) {
    case FROM_CACHE: return reg_read_core(group, v.position, w);
    case FROM_BLOCK:
        if (s.mapped_read[size_t(v.word_index)]) {
            w[0] = s.mapped_words[size_t(v.word_index)];
            return 1;
        }
        break;
    }
    return reg_read(device, group, v.position, w);
}

void apply_ruler_widths(kit::Form *form)
{
    regwin_state *s = state_of(form);
    kit::CellTable *list = list_of(form);
    if (!s || !list || !s->ruler) return;
    for (int c = 0; c < list->columnCount(); c++)
        list->setColumnWidth(c, win_ruler_width(s->ruler, c & 1) + RULER_MARGIN);
}

// The first filling widens the name and value columns to the widest text
// they show, so that no value opens cut; narrower columns stay as they are
// (a user's or a saved layout's widths are applied after).
void fit_ruler_widths(regwin_state &s, kit::CellTable *list)
{
    if (!s.ruler) return;
    QFontMetrics fm(list->font());
    int widest[2] = {0, 0};
    for (int r = 0; r < list->rowCount(); r++)
        for (int c = 0; c < list->columnCount(); c++)
            widest[c & 1] = std::max(widest[c & 1], fm.horizontalAdvance(list->cell(r, c)));
    for (int k = 0; k < 2; k++) {
        int want = widest[k] + fm.averageCharWidth();
        if (want > win_ruler_width(s.ruler, k)) win_ruler_set_width(s.ruler, k, want);
    }
    s.fitted = true;
}

void update(kit::Form *form, int full)
{
    regwin_state *s = state_of(form);
    kit::CellTable *list = list_of(form);
    window_record *rec = window_of(form);
    if (!s || !list || !rec || win_device_quiet(rec->device)) return;
    win_device_scope scope(rec->device);
    if (!scope.ok) return;
    list->endEdit();
    list->clearSelection();
    if (cur_device_record->type_index != s->type_index) {
        s->type_index = cur_device_record->type_index;
        full = 1;
    }
    // A device state made anew (a state load, a reset) brings another
    // attribute table: every cell is written again.
    if (view_state_of().serial != s->view_serial) {
        s->view_serial = view_state_of().serial;
        full = 1;
    }
    if (!s->cells_listed) full = 1;
    const device_type *t = cur_device_type;
    // The group found at the last refresh is the one looked for, unless the
    // device type changed under it.
    int g = s->group_index;
    if (g < 0 || g >= t->group_count || std::strcmp(t->groups[g].name, s->group) != 0) {
        g = -1;
        for (int i = 0; i < t->group_count; i++)
            if (std::strcmp(t->groups[i].name, s->group) == 0) g = i;
    }
    if (g < 0) {
        if (full) {
            std::snprintf(s->group, sizeof s->group, "core");
            form->setTitle(win_title(WIN_REGISTER, rec->device, rec->number, s->group));
        }
        g = 0;
    }
    s->group_index = g;
    const register_group &grp = t->groups[g];
    const register_group_desc *d = grp.desc;
    bool core = std::strcmp(s->group, "core") == 0;
    if (full) {
        list->clearContents();
        if (core) {
            build_core_cells(*s);
            int pairs = 0;
            for (int r = 0; r < s->rows; r++) {
                int n = 0;
                while (n < GRID_PAIRS && s->cells[r][n] != CELL_ROW_END) n++;
                pairs = std::max(pairs, n);
            }
            list->setRowCount(s->rows);
            list->setColumnCount(2 * pairs);
            list_core_cells(*s, d);
        } else {
            list_group_cells(*s, d);
            list->setRowCount(int(s->values.size()));
            list->setColumnCount(2);
        }
    }
    read_mapped(*s, d, rec->device);
    uint32_t device_flags = dev_mode_caps();
    const uint32_t *attrs =
        cur_device_state && cur_device_state->group_attrs ? cur_device_state->group_attrs[g].registers : nullptr;
    std::string value;
    kit::CellWrites batch(list);
    if (full)
        for (const value_cell &v : s->values) set_cell(list, v.row, v.column - 1, name_text(grp, d->registers[v.position]), false);
    // Every value reads differently in the other word mode.
    if (device_flags != s->device_flags) {
        for (value_cell &v : s->values) v.valid = false;
        s->device_flags = device_flags;
    }
    // Only core registers show their change at the last stop.
    const uint32_t red_mark = g == 0 ? uint32_t(ATTR_CHANGED) : 0;
    for (value_cell &v : s->values) {
        uint32_t attr = attrs ? attrs[v.position] : 0;
        bool red = (attr & red_mark) != 0;
        attr &= ~ATTR_CHANGED;
        uint32_t w[3] = {0, 0, 0};
        if (!read_value(*s, v, g, rec->device, w)) {
            set_error_message_raw("Error reading register");
            fe_report_error("Error reading register");
            set_cell(list, v.row, v.column, "", false);
            v.valid = false;
            return;
        }
        if (v.valid && v.words[0] == w[0] && v.words[1] == w[1] && v.words[2] == w[2] && v.attribute == attr) {
            // The text it shows is the text it would get.
            if (v.red != red) {
                list->setCellBrush(v.row, v.column, brush_of(red));
                v.red = red;
            }
            continue;
        }
        value = format_register_words(d->registers[v.position].format, device_flags, w, format_radix_of_attribute(attr));
        set_cell(list, v.row, v.column, value, red);
        std::memcpy(v.words, w, sizeof w);
        v.attribute = attr;
        v.red = red;
        v.valid = true;
    }
    if (full) {
        if (!s->fitted) fit_ruler_widths(*s, list);
        apply_ruler_widths(form);
        list->verticalHeader()->setDefaultSectionSize(kit::lineHeight(list->font()) + 2);
    }
}

// Only value cells whose name cell names a register of the window's device.
bool editable(kit::Form *form, int row, int column)
{
    window_record *rec = window_of(form);
    kit::CellTable *list = list_of(form);
    if (!rec || !list || !(column & 1)) return false;
    std::string name = list->cell(row, column - 1).toStdString().substr(0, 19);
    int g, p;
    win_device_scope scope(rec->device);
    return scope.ok && reg_find(rec->device, name.c_str(), &g, &p);
}

void commit(QPointer<kit::Form> form, int row, int column, const QString &text)
{
    window_record *rec = window_of(form);
    kit::CellTable *list = list_of(form);
    if (!rec || !list || !(column & 1) || !editable(form, row, column)) return;
    std::string name = list->cell(row, column - 1).toStdString().substr(0, 19);
    std::string line = "change " + name + " " + text.toStdString();
    if (!win_cells_commit_line(rec->device, line)) return;
    // The change may have closed this window (or the whole program).
    if (!form || !window_of(form)) {
        gui_command_take_keyboard();
        return;
    }
    list = list_of(form);
    int next = std::min(row + 1, list->rowCount() - 1);
    list->setCurrentCell(next, column);
    list->scrollToItem(list->item(next, column));
    win_cells_give_back(list);
}

void set_busy(kit::Form *form, int busy)
{
    form->setBusy(busy != 0);
    if (kit::CellTable *list = list_of(form)) list->enableEditing(!busy);
}

void close(kit::Form *form)
{
    states.erase(form);
    window_close_common(form);
}

// A new group for the window: cells, marks and the list start over.
void retarget(kit::Form *form, const std::string &group)
{
    regwin_state *s = state_of(form);
    window_record *rec = window_of(form);
    if (!s || !rec) return;
    std::snprintf(s->group, sizeof s->group, "%s", group.c_str());
    s->group_index = 0;
    if (cur_device_type)
        for (int i = 0; i < cur_device_type->group_count; i++)
            if (name_compare_nocase(cur_device_type->groups[i].name, group.c_str()) == 0) {
                s->group_index = i;
                std::snprintf(s->group, sizeof s->group, "%s", cur_device_type->groups[i].name);
            }
    s->device = rec->device;
    for (auto &row : s->cells)
        for (int &c : row) c = CELL_EMPTY;
    s->values.clear();
    s->mapped_addresses.clear();
    s->mapped_words.clear();
    s->mapped_read.clear();
    s->cells_listed = false;
    form->setTitle(win_title(WIN_REGISTER, rec->device, rec->number, s->group));
}

bool fill(window_record *rec, const win_args &a)
{
    auto *list = qobject_cast<kit::CellTable *>(rec->main_item);
    if (!list) return false;
    kit::Form *form = rec->dialog;
    regwin_state &s = states[form];
    retarget(form, a.rest.empty() ? "core" : a.rest);
    list->setColumnCount(2);
    list->setColumnWidth(0, 45);
    list->setColumnWidth(1, 125);
    win_cells_setup(list, form, 30, editable, commit);
    QPointer<kit::Form> alive(form);
    s.ruler = win_ruler_make(form->item("Ruler"), {{"name", 45}, {"value", 125}}, [alive](int, int) {
        if (alive) apply_ruler_widths(alive);
    });
    form->onActivate = [alive] {
        if (kit::CellTable *l = alive ? list_of(alive) : nullptr) l->endEdit();
    };
    return true;
}

void register_open(const win_args &a)
{
    std::string group = a.rest.empty() ? "core" : a.rest;
    if (a.number)
        if (window_record *r = window_find(WIN_REGISTER, current_device, a.number)) {
            retarget(r->dialog, group);
            QPointer<kit::Form> alive(r->dialog);
            update(r->dialog, 1);
            if (alive) alive->raise();
            return;
        }
    int n = a.number ? a.number : window_lowest_number(WIN_REGISTER, current_device);
    win_create(WIN_REGISTER, current_device, n, a, group);
}

void register_off(const win_args &a) { win_close_numbered(WIN_REGISTER, current_device, a.number); }

// [winN] [group] | [winN] off
command_variant *register_parse(command_variant *v)
{
    int n;
    command_variant *off;
    if (win_match_win_then_off(v, &n, &off)) return off;
    if (win_at_end(n)) return &v[0];
    if (!arg_peripheral(n)) return win_refuse("Invalid parameter", n);
    if (!win_at_end(n + 1)) return win_refuse("Too many parameters", n + 1);
    win_cmd_args.rest = cmd_token_text(n);
    win_cmd_args.rest_token = n;
    return &v[0];
}

int layout_get(kit::Form *form, const char *key, long *value)
{
    regwin_state *s = state_of(form);
    if (!s) return 0;
    if (std::strcmp(key, "PeriphNum") == 0) *value = s->group_index;
    else if (std::strcmp(key, "rulerSize1") == 0) *value = win_ruler_width(s->ruler, 0);
    else if (std::strcmp(key, "rulerSize2") == 0) *value = win_ruler_width(s->ruler, 1);
    else return 0;
    return 1;
}

void layout_set(kit::Form *form, const char *key, long value)
{
    regwin_state *s = state_of(form);
    if (!s) return;
    if (std::strcmp(key, "rulerSize1") == 0) win_ruler_set_width(s->ruler, 0, int(value));
    else if (std::strcmp(key, "rulerSize2") == 0) win_ruler_set_width(s->ruler, 1, int(value));
    apply_ruler_widths(form);
}

}  // namespace

const win_kind_hooks win_register_hooks = {WIN_REGISTER, "Register", "Register_List", "Dv%02d Register Win%d %s",
                                           register_parse, register_open, register_off, fill, set_busy, update,
                                           close, 1, 0, layout_get, layout_set};
