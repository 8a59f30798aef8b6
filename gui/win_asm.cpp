// The assembly window: one per device, a disassembly listing of program
// memory around the pc.  The pc row is red, rows with a program breakpoint
// blue (enabled) or magenta (disabled); a double click on the address or
// label cycles a breakpoint there through "break" commands, and typing into
// the instruction cell assembles a new instruction with "asm".
#include <QBrush>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "cdb/cdb_frame.h"
#include "engine/cmdline/arg_classify.h"
#include "engine/run/brk_list.h"
#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/format/fmt_value.h"
#include "engine/session/input_line.h"
#include "engine/session/view_loc.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_items.h"
#include "gui/win_asm.h"
#include "gui/win_cells.h"
#include "gui/win_hooks.h"
#include "gui/win_ruler.h"
#include "instr/dasm_disasm.h"
#include "instr/errmsg.h"
#include "objfile/coff_load.h"
#include "objfile/coff_lookup.h"
#include "objfile/coff_tables.h"
#include "target/devtype.h"
#include "target/mem_access.h"
#include "target/mem_format.h"
#include "target/reg_access.h"

long win_asm_block_reads = 0;

namespace {

enum { COL_ADDRESS, COL_LABEL, COL_INSTRUCTION, COL_COMMENT, COLUMNS };
constexpr uint32_t BREAK_P_SPACE = 0x100000u;

struct asmwin_state {
    int enabled = 1;
    int pc_row = -1;
    long last_pc = -1;
    unsigned long view_serial = 0;  // the device view the page was made in
    uint32_t scroll_base = 0;
    std::unique_ptr<kit::Timer> refill;  // a new size's fill, one per drag
    QPointer<QHeaderView> ruler;
    // The colour each row's cells were last given (null: not yet), while
    // the list keeps its rows: a cell's own colour is dear to read back.
    std::vector<const QBrush *> row_brush;
    // What each row's cells were last written from, while the list keeps
    // them: a row whose words and address are those of the last fill, under
    // the same register context, symbols, device and modes, shows the text
    // it would be given again, and is left as it is.  A row made again
    // writes only the cells whose text changes.
    struct row_source {
        bool valid = false;
        bool head_valid = false;  // the address and label cells show `address`
        uint32_t address = 0;
        uint32_t words[4] = {};
        int length = 0;
        // The disassembly reported effective addresses, which the address
        // registers give; without any, the row's text is that of its words,
        // address and modes alone (the built-in disassembler writes the
        // text before it looks at a register).
        bool reads_registers = true;
        std::string instruction, comment;  // what those cells show
    };
    std::vector<row_source> row_made;
    struct listing_source {
        int device = -1, type_index = -1;
        unsigned long symbols = 0;
        int address_digits = 0;
        bool operator==(const listing_source &) const = default;
    } made_under;
    // The registers the instructions were disassembled under (the pc word
    // 0): other registers make every instruction again, but the address and
    // label cells stand.
    struct register_source {
        uint32_t sr = 0, omr = 0;
        uint32_t context[DASM_CONTEXT_WORDS] = {};
        bool operator==(const register_source &) const = default;
    } made_with;
    QPointer<QScrollBar> bar;
};

std::unordered_map<kit::Form *, asmwin_state> states;

asmwin_state *state_of(kit::Form *form)
{
    auto it = states.find(form);
    return it == states.end() ? nullptr : &it->second;
}

kit::CellTable *list_of(kit::Form *form) { return win_main_item<kit::CellTable>(form); }

// Looked up by name once: every stop sets it.
QScrollBar *bar_of(kit::Form *form)
{
    asmwin_state *s = state_of(form);
    if (s && s->bar) return s->bar;
    QScrollBar *bar = form ? form->itemAs<QScrollBar>("Asm_Scroll") : nullptr;
    if (s) s->bar = bar;
    return bar;
}

// The address mask of the program region that holds address.
uint32_t program_mask(uint32_t address)
{
    int code = cur_device_type->mem_ops && cur_device_type->mem_ops->map ? cur_device_type->mem_ops->map(SPACE_P, address)
                                                                         : RC_P;
    int row = mem_find_region(code, address);
    if (row < 0) row = mem_find_region(RC_P, address);
    return row >= 0 ? cur_device_type->regions[row].address_mask : 0xffffffu;
}

// The register context of the disassembler: sr, omr when the device has
// one, and r/m/n 0-7 (0-3 when there is no r5).  False when a read fails.
// Where those registers are in the device type's groups is found by name
// once per type: the listing is made again at every stop.
enum { PLACE_SR = 24, PLACE_OMR = 25, PLACES = 26 };
struct context_places {
    const device_type *type = nullptr;
    int group[PLACES] = {}, position[PLACES] = {};  // group -1: no such register
};

const context_places &places_of_type()
{
    static context_places places;
    if (places.type == cur_device_type) return places;
    places.type = cur_device_type;
    static const char *const names[PLACES] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "n0", "n1", "n2",
                                              "n3", "n4", "n5", "n6", "n7", "m0", "m1", "m2", "m3", "m4", "m5",
                                              "m6", "m7", "sr", "omr"};
    for (int i = 0; i < PLACES; i++)
        if (!reg_find(current_device, names[i], &places.group[i], &places.position[i])) places.group[i] = -1;
    return places;
}

// r0-7, n0-7, m0-7 as the disassembler asks for them.
int place_of(const char *name)
{
    static const char kinds[] = "rnm";
    const char *k = std::strchr(kinds, name[0]);
    if (name[0] && k && name[1] >= '0' && name[1] <= '7' && !name[2]) return int(k - kinds) * 8 + (name[1] - '0');
    return -1;
}

// A register of the context by its place; false when its read fails.  A
// register the device lacks reads as the disassembler's default (m: no
// modulo, else 0), as do r/n/m 4-7 on a device without r5.
bool read_place(const context_places &places, int at, bool short_set, uint32_t *value)
{
    int group = at >= 0 ? places.group[at] : -1;
    bool modifier = at >= 16 && at < 24;
    if (group < 0 || (short_set && at < 24 && at % 8 >= 4)) {
        *value = modifier ? 0xffffff : 0;
        return true;
    }
    uint32_t w[3] = {0, 0, 0};
    if (!reg_read(current_device, group, places.position[at], w)) return false;
    *value = w[0];
    return true;
}

struct reg_context {
    const context_places *places;
    bool short_set;
    bool ok = true;
};

int read_register(void *user, const char *name, uint32_t *value)
{
    auto *c = static_cast<reg_context *>(user);
    if (read_place(*c->places, place_of(name), c->short_set, value)) return 1;
    c->ok = false;
    return 0;
}

// The disassembler's register context (pc word 0), each register read by
// the place looked up once per device type.
bool read_context(uint32_t *sr, uint32_t *omr, uint32_t ctx[DASM_CONTEXT_WORDS])
{
    const context_places &places = places_of_type();
    reg_context c{&places, places.group[5] < 0};  // no r5: the short register set
    *omr = 0;
    if (!read_place(places, PLACE_SR, false, sr)) return false;
    if (places.group[PLACE_OMR] >= 0 && !read_place(places, PLACE_OMR, false, omr)) return false;
    dasm_context_fill(ctx, 0, dasm_reg_source{&c, read_register});
    return c.ok;
}

std::string label_cell(uint32_t address)
{
    int is_local = 0;
    coff_found f = coff_label_at(address, SPACE_P, &is_local);
    coff_debug *d = coff_tables(current_device);
    if (!f || !d || size_t(f.index) >= d->symbols.size()) return std::string(13, ' ');
    std::string text = is_local ? "_" : "";
    text.append(coff_symbol_name(f.index), 0, 8);
    uint32_t value = d->symbols[size_t(f.index)].value;
    char cell[40];
    if (address > value) std::snprintf(cell, sizeof cell, "%8.8s+%04lu", text.c_str(), (unsigned long)(address - value));
    else std::snprintf(cell, sizeof cell, "%8.8s     ", text.c_str());
    return cell;
}

// Colours from the current pc and breakpoints; the pc row stays red even
// with a breakpoint on it.  `addresses` holds each row's address, -1 for an
// empty row.  A cell whose colour stays is not written, so a stop inside the
// listing repaints two rows.
void paint_rows(kit::CellTable *list, std::vector<const QBrush *> &given, const std::vector<long> &addresses)
{
    static const QBrush plain, red(kit::colour("red")), blue(kit::colour("blue")), magenta(kit::colour("magenta"));
    uint32_t pc = cdb_frame_pc();
    for (int r = 0; r < list->rowCount() && size_t(r) < addresses.size(); r++) {
        const QBrush *brush = &plain;
        if (addresses[size_t(r)] >= 0) {
            uint32_t address = uint32_t(addresses[size_t(r)]);
            int b = win_break_at(address);
            if (address == pc) brush = &red;
            else if (b > 0) brush = &blue;
            else if (b < 0) brush = &magenta;
        }
        if (given.size() <= size_t(r)) given.resize(size_t(r) + 1, nullptr);
        if (given[size_t(r)] == brush) continue;
        for (int c = 0; c < COLUMNS; c++) list->setCellBrush(r, c, *brush);
        given[size_t(r)] = brush;
    }
}

void empty_listing(kit::CellTable *list) { list->setRowCount(0); }

int visible_rows(kit::CellTable *list)
{
    // The height the rows are given (the style may make them higher than
    // the font asks), so that the last row of the listing is a whole one.
    int h = std::max(kit::lineHeight(list->font()) + 2, list->verticalHeader()->defaultSectionSize());
    return std::max(1, list->viewport()->height() / h);
}

void fill(kit::Form *form, uint32_t first)
{
    asmwin_state *s = state_of(form);
    kit::CellTable *list = list_of(form);
    if (!s || !list) return;
    list->endEdit();
    int rows = visible_rows(list);
    list->clearSelection();
    // New rows come with their cells' own colours and no text.
    if (list->rowCount() != rows) {
        s->row_brush.clear();
        s->row_made.clear();
    }
    list->setRowCount(rows);
    uint32_t pc = cdb_frame_pc();
    uint32_t mask = program_mask(pc);
    first &= mask;
    view_state &v = view_state_of();
    v.first = first;
    v.space = 0;
    s->last_pc = pc;
    s->view_serial = v.serial;
    s->pc_row = -1;

    uint32_t sr, omr, ctx[DASM_CONTEXT_WORDS];
    if (!read_context(&sr, &omr, ctx)) {
        empty_listing(list);
        s->row_brush.clear();
        s->row_made.clear();
        return;
    }
    // Eight words a row covers the longest instructions; the read stops at
    // the end of the address space rather than fail there.
    long wanted = long(rows) * 8;
    long room = long(mask) - long(first) + 1;
    int count = int(std::min(wanted, room));
    std::vector<uint32_t> words(size_t(count) + 4, 0);
    win_asm_block_reads++;
    if (!mem_op_read_block(RC_P, first, count, words.data())) {
        empty_listing(list);
        s->row_brush.clear();
        s->row_made.clear();
        return;
    }
    const int address_digits = (mask & 0x1000000) ? 8 : (mask & 0x10000) ? 6 : 4;
    asmwin_state::listing_source under{current_device, cur_device_record ? cur_device_record->type_index : -1,
                                       coff_tables_serial(), address_digits};
    if (!(under == s->made_under)) s->row_made.clear();
    s->made_under = under;
    asmwin_state::register_source with{sr, omr, {}};
    std::memcpy(with.context, ctx, sizeof ctx);
    if (!(with == s->made_with)) {
        bool modes = sr != s->made_with.sr || omr != s->made_with.omr;
        for (asmwin_state::row_source &made : s->row_made)
            if (modes || made.reads_registers) made.valid = false;
    }
    s->made_with = with;
    s->row_made.resize(size_t(rows));
    kit::CellWrites batch(list);
    uint32_t address = first;
    int row = 0;
    bool at_end = false;
    std::vector<long> addresses(size_t(rows), -1);
    for (; row < rows && !at_end; row++) {
        uint32_t offset = address - first;
        if (long(offset) >= count) break;
        uint32_t w[4] = {words[offset], words[offset + 1], words[offset + 2], words[offset + 3]};
        asmwin_state::row_source &made = s->row_made[size_t(row)];
        if (!made.valid || made.address != address || std::memcmp(made.words, w, sizeof w) != 0) {
            // The address and label cells depend on the address alone (under
            // the same symbols): a row at the same address keeps them.
            const bool head_kept = made.head_valid && made.address == address;
            made.valid = false;
            made.address = address;
            std::memcpy(made.words, w, sizeof w);
            uint32_t c[DASM_CONTEXT_WORDS];
            std::memcpy(c, ctx, sizeof c);
            c[DASM_CTX_PC] = address & 0xffffff;
            char text[DASM_TEXT_SIZE] = {};
            disassemble_fn disassemble = cur_core_record && cur_core_record->disassemble_instruction
                                             ? cur_core_record->disassemble_instruction
                                             : dasm_disassemble_instruction;
            int length = disassemble(w, text, sr, omr, c);
            made.reads_registers = disassemble != dasm_disassemble_instruction || c[DASM_CTX_RESULT] != 0;
            if (!head_kept) {
                std::string cell;
                mem_format_hex(address, address_digits, cell);
                list->setCell(row, COL_ADDRESS, QString::fromLatin1(cell.data(), qsizetype(cell.size())));
                list->setCell(row, COL_LABEL, QString::fromStdString(label_cell(address)));
            }
            std::string labels = format_ea_labels(c);
            if (!labels.empty()) labels = " ;" + labels;
            // A cell that would get the text it shows is left as it is:
            // the words or registers changed, often not this row's text.
            if (!made.head_valid || made.instruction != text) {
                made.instruction = text;
                list->setCell(row, COL_INSTRUCTION, QString::fromLatin1(text));
            }
            if (!made.head_valid || made.comment != labels) {
                list->setCell(row, COL_COMMENT, QString::fromStdString(labels));
                made.comment = std::move(labels);
            }
            made.length = length <= 0 ? 1 : length;
            made.valid = made.head_valid = true;
        }
        addresses[size_t(row)] = long(address);
        if (address == pc) s->pc_row = row;
        at_end = address == mask;
        address += uint32_t(made.length);
    }
    v.last = address - 1;
    for (int r = row; r < rows; r++) {
        s->row_made[size_t(r)].valid = false;
        s->row_made[size_t(r)].head_valid = false;
        for (int c = 0; c < COLUMNS; c++) list->setCell(r, c, QString());
    }
    paint_rows(list, s->row_brush, addresses);
    if (QScrollBar *bar = bar_of(form)) bar->setPageStep(rows);
}

void update(kit::Form *form, int full)
{
    asmwin_state *s = state_of(form);
    window_record *rec = window_of(form);
    if (!s || !rec || win_device_quiet(rec->device)) return;
    win_device_scope scope(rec->device);
    if (!scope.ok) return;
    // A full update follows whatever may have emptied the cells (a window
    // emptied while the link was lost): every row is written anew.
    if (full) {
        s->row_made.clear();
        s->row_brush.clear();
    }
    uint32_t pc = cdb_frame_pc();
    view_state &v = view_state_of();
    uint32_t first = v.first;
    // A device made anew (a state load) has no page yet: start at the pc.
    if (v.serial != s->view_serial) s->last_pc = -1;
    if (long(pc) != s->last_pc) {
        s->scroll_base = 0;
        QScrollBar *bar = bar_of(form);
        kit::scrollSet(bar, bar->minimum(), bar->maximum(), int(pc));
        if (v.space != 0 || pc < v.first || pc > v.last || s->last_pc < 0) first = pc;
    }
    fill(form, first);
}

// The address of a row's address cell, false when the row is empty.
bool row_address(kit::CellTable *list, int row, uint32_t *address)
{
    QString a = list->cell(row, COL_ADDRESS);
    if (a.isEmpty()) return false;
    *address = a.toUInt(nullptr, 16);
    return true;
}

// Only the instruction of a row with an address edits.
bool editable(kit::Form *form, int row, int column)
{
    kit::CellTable *list = list_of(form);
    uint32_t address;
    return list && column == COL_INSTRUCTION && row < list->rowCount() && row_address(list, row, &address);
}

void double_clicked(QPointer<kit::Form> form, int row, int column)
{
    asmwin_state *s = state_of(form);
    window_record *rec = window_of(form);
    kit::CellTable *list = list_of(form);
    uint32_t address;
    if (!s || !rec || !list || !s->enabled || column > COL_LABEL || !row_address(list, row, &address)) return;
    int b;
    {
        win_device_scope scope(rec->device);
        if (!scope.ok) return;
        b = win_break_at(address);
    }
    char text[64];
    if (b > 0) std::snprintf(text, sizeof text, "break #`%d d", b);
    else if (b < 0) std::snprintf(text, sizeof text, "break #`%d off", -b);
    else std::snprintf(text, sizeof text, "break al p:$%.19s", list->cell(row, COL_ADDRESS).toLatin1().constData());
    win_run_for_device(rec->device, text, false);
}

void commit(QPointer<kit::Form> form, int row, int column, const QString &text)
{
    window_record *rec = window_of(form);
    kit::CellTable *list = list_of(form);
    uint32_t address;
    if (!rec || !list || column != COL_INSTRUCTION || !row_address(list, row, &address)) return;
    std::string line = "asm p:$" + list->cell(row, COL_ADDRESS).toStdString().substr(0, 29) + " " +
                       text.toStdString().substr(0, 99);
    bool last = row == list->rowCount() - 1;
    // A refused text shows why and keeps the edit where it is.
    if (!win_run_for_device(rec->device, line.c_str(), true)) return;
    if (!form || !window_of(form)) return;
    list = list_of(form);
    if (last) {
        win_device_scope scope(rec->device);
        if (!scope.ok || win_device_quiet(rec->device)) return;
        uint32_t first = view_state_of().first + 1;
        fill(form, first);
        if (!form || !window_of(form)) return;
        if (QScrollBar *bar = bar_of(form)) kit::scrollSet(bar, bar->minimum(), bar->maximum(), int(view_state_of().first));
        if (asmwin_state *s = state_of(form)) s->scroll_base = 0;
    } else {
        row++;
    }
    if (editable(form, row, COL_INSTRUCTION)) win_cells_edit(list, row, COL_INSTRUCTION);
}


void scroll_to(QPointer<kit::Form> form)
{
    window_record *rec = window_of(form);
    asmwin_state *s = state_of(form);
    auto *field = form ? form->itemAs<QLineEdit>("Scroll_To") : nullptr;
    if (!rec || !s || !field || win_device_quiet(rec->device)) return;
    uint32_t address;
    {
        win_device_scope scope(rec->device);
        if (!scope.ok) return;
        if (!win_address_of(field->text().toStdString(), &address)) {
            // No address: the field keeps the text and the keys, and says why.
            show_error_line(error_message());
            return;
        }
        fill(form, address);
    }
    if (!form) return;
    s->scroll_base = 0;
    kit::scrollSet(bar_of(form), bar_of(form)->minimum(), bar_of(form)->maximum(), int(address));
    update(form, 0);
    if (!form) return;
    field->clear();
    // The field has done its work: the next line is typed on the command line.
    gui_command_take_keyboard();
}

void set_busy(kit::Form *form, int busy)
{
    form->setBusy(busy != 0);
    if (kit::CellTable *list = list_of(form)) list->enableEditing(!busy);
    if (asmwin_state *s = state_of(form)) s->enabled = !busy;
}

void close(kit::Form *form)
{
    states.erase(form);
    window_close_common(form);
}

void apply_ruler(kit::Form *form)
{
    asmwin_state *s = state_of(form);
    kit::CellTable *list = list_of(form);
    if (!s || !list || !s->ruler) return;
    for (int c = 0; c < COLUMNS; c++) list->setColumnWidth(c, win_ruler_width(s->ruler, c) + RULER_MARGIN);
}

bool fill_new(window_record *rec, const win_args &)
{
    auto *list = qobject_cast<kit::CellTable *>(rec->main_item);
    QScrollBar *bar = bar_of(rec->dialog);
    auto *field = rec->dialog->itemAs<QLineEdit>("Scroll_To");
    if (!list || !bar || !field) return false;
    kit::Form *form = rec->dialog;
    asmwin_state &s = states[form];
    list->setColumnCount(COLUMNS);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->verticalHeader()->setDefaultSectionSize(kit::lineHeight(list->font()) + 2);
    win_cells_setup(list, form, 100, editable, commit);
    QPointer<kit::Form> alive(form);
    s.ruler = win_ruler_make(form->item("Ruler"), {{"address", 60}, {"label", 110}, {"instruction", 220}, {"comment", 160}},
                             [alive](int, int) {
                                 if (alive) apply_ruler(alive);
                             });
    apply_ruler(form);
    QObject::connect(list, &QTableWidget::cellDoubleClicked, list,
                     [alive](int row, int column) { double_clicked(alive, row, column); });
    uint32_t caps = dev_caps();
    int top = (caps & 8) ? 0xffff : (caps & 0x400) ? 0x7ffff : 0xffffff;
    kit::scrollSet(bar, 0, top, int(cur_device_record ? cur_device_record->pc : 0));
    kit::scrollOnUserMove(bar, [alive](int value) {
        asmwin_state *st = alive ? state_of(alive) : nullptr;
        window_record *r = alive ? window_of(alive) : nullptr;
        if (!st || !r) return;
        list_of(alive)->endEdit();
        if (win_device_quiet(r->device)) return;
        win_device_scope scope(r->device);
        if (scope.ok) fill(alive, uint32_t(value) + st->scroll_base);
    });
    QObject::connect(field, &QLineEdit::returnPressed, field, [alive] { scroll_to(alive); });
    // A new size is filled at once from the same first address, as many
    // rows as it now shows (a window shrunk with the main window and grown
    // back would keep its few rows until the next stop); one fill for the
    // sizes a drag passes through.
    s.refill = std::make_unique<kit::Timer>([alive](kit::Timer &) {
        window_record *r = alive ? window_of(alive) : nullptr;
        kit::CellTable *l = r ? list_of(alive) : nullptr;
        if (!l || l->editing() || l->rowCount() == visible_rows(l) || win_device_quiet(r->device)) return;
        win_device_scope scope(r->device);
        uint32_t first = 0;
        if (scope.ok) fill(alive, row_address(l, 0, &first) ? first : view_state_of().first);
    });
    form->onResize = [alive] {
        if (asmwin_state *st = alive ? state_of(alive) : nullptr) st->refill->post(0);
    };
    win_scroll_field_key(form, field);
    form->onActivate = [alive] {
        QTimer::singleShot(0, [alive] {
            window_record *r = alive ? window_of(alive) : nullptr;
            // The editor taking the focus activates its own window: that
            // must not throw away what is being typed.
            if (r && !win_device_quiet(r->device) && !list_of(alive)->editing()) update(alive, 0);
        });
    };
    return true;
}

}  // namespace

int win_break_at(uint32_t address)
{
    for (breakpoint *bp = cur_device_state ? cur_device_state->breakpoints : nullptr; bp; bp = bp->next) {
        if ((bp->kind & BREAK_P_SPACE) && bp->address == address)
            return bp->enabled ? bp->number : -bp->number;
    }
    return 0;
}

const win_kind_hooks win_asm_hooks = {WIN_ASM, "Assembly", "Asm_List", "Dv%02d Assembly", nullptr, nullptr, nullptr,
                                      fill_new, set_busy, update, close, 0, 0, nullptr, nullptr};
