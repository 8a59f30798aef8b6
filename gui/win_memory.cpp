// Memory windows: numbered per device, the words of one memory region as a
// table (address column, then as many value columns as the width holds).
// Only the rows shown are read, in one block read per update, clipped at the
// region's end; typing into a value cell runs "change <addr> <text>" and
// moves on to the next cell.
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_items.h"
#include "engine/session/input_line.h"
#include "gui/gui_windows.h"
#include "gui/win_cells.h"
#include "gui/win_hooks.h"
#include "gui/win_memory.h"
#include "instr/errmsg.h"
#include "target/devtype.h"
#include "target/mem_access.h"
#include "target/mem_format.h"

long win_memory_block_reads = 0;

namespace {

struct memwin_state {
    int region = 0;
    char name[12] = {};
    int addr_width = 0, value_width = 0;
    std::vector<uint32_t> cache;  // raw words of the values shown
    int count = 0;                // values the cache holds
    // What the cells hold, as this window wrote them: a value cell its
    // cached words' text (else it is empty or was never written), an
    // address cell its row's address.  Kept here, so that a refresh does
    // not read every cell back to learn it.
    std::vector<char> value_shown, address_shown;
    uint32_t caps = 0;            // the device flags the values were formatted with
    std::vector<uint32_t> words;  // the block read's buffer
    QPointer<QScrollBar> bar;
    int rebuild = 1;
    int columns = 2, rows = 1;    // columns include the address column
    uint32_t low = 0, high = 0;   // masked limits
    bool read_failed = false;     // the last update's read failed
    std::unique_ptr<kit::Timer> relayout_later; // one new layout for the sizes a drag passes through
};

std::unordered_map<kit::Form *, memwin_state> states;

memwin_state *state_of(kit::Form *form)
{
    auto it = states.find(form);
    return it == states.end() ? nullptr : &it->second;
}

kit::CellTable *list_of(kit::Form *form) { return win_main_item<kit::CellTable>(form); }

QScrollBar *bar_of(kit::Form *form)
{
    if (!form) return nullptr;
    // Found by name once: every refresh and every edit asks for it.
    memwin_state *s = state_of(form);
    if (s && s->bar) return s->bar;
    auto *bar = form->itemAs<QScrollBar>("Mem_Scroll");
    if (s) s->bar = bar;
    return bar;
}

uint32_t address_mask() { return (dev_caps() & 0x800) ? 0xffffu : 0xffffffffu; }

int words_per_value(const memory_region &r) { return (r.flags & 2) ? 2 : 1; }

// Column widths from sample texts by the device's capability flags.
void layout(memwin_state &s, kit::CellTable *list)
{
    QFontMetrics fm(list->font());
    uint32_t caps = dev_caps();
    const char *addr_sample = "xe:$000000   ";
    if (caps & 0x10) addr_sample = "xe:$00000000    ";
    else if ((caps & 8) || (caps & 0x11000000)) addr_sample = "e256:$0000   ";
    s.addr_width = fm.horizontalAdvance(addr_sample);
    const memory_region &r = cur_device_type->regions[s.region];
    int width_entry = r.code >= 0 && r.code < REGION_CODE_TABLE && cur_core_record ? cur_core_record->region_width_table[r.code] : 0;
    const char *value_sample = nullptr;
    if (caps & 0x11000000) value_sample = "0.0000000    ";
    else if (caps & 0x4000000) value_sample = width_entry > 16 ? "0.000000000000000    " : "0.0000000    ";
    else if (caps & 0x2000000) value_sample = width_entry > 16 ? "0.0000000000000000000e+00    " : "0.00000000e+00    ";
    s.value_width = value_sample ? fm.horizontalAdvance(value_sample) : s.addr_width;
    int width = list->viewport()->width();
    s.columns = s.addr_width + s.value_width < width ? (width - s.addr_width) / s.value_width + 1 : 2;
    int row_height = kit::lineHeight(list->font()) + 2;
    s.rows = std::max(1, list->viewport()->height() / row_height);
    // The style's minimum would otherwise make the rows taller than counted
    // here, and the last of them would fall below the window's edge.
    list->verticalHeader()->setMinimumSectionSize(row_height);
    list->verticalHeader()->setDefaultSectionSize(row_height);
}

void set_title(kit::Form *form)
{
    window_record *rec = window_of(form);
    memwin_state *s = state_of(form);
    if (rec && s) form->setTitle(win_title(WIN_MEMORY, rec->device, rec->number, s->name));
}

void update(kit::Form *form, int full)
{
    memwin_state *s = state_of(form);
    kit::CellTable *list = list_of(form);
    window_record *rec = window_of(form);
    QScrollBar *bar = bar_of(form);
    if (!s || !list || !rec || !bar || win_device_quiet(rec->device)) return;
    win_device_scope scope(rec->device);
    if (!scope.ok) return;
    list->endEdit();
    list->clearSelection();

    // The region again by name: the device type may have changed.
    const device_type *t = cur_device_type;
    int region = s->region;
    if (region < 0 || region >= t->region_count ||
        (std::strcmp(t->regions[region].name, s->name) != 0 && name_compare_nocase(t->regions[region].name, s->name) != 0)) {
        region = 0;
        for (int i = 0; i < t->region_count; i++)
            if (name_compare_nocase(t->regions[i].name, s->name) == 0) {
                region = i;
                break;
            }
    }
    if (region != s->region) {
        s->region = region;
        s->rebuild = 1;
        std::snprintf(s->name, sizeof s->name, "%s", t->regions[region].name);
        set_title(form);
    }
    if (full) s->rebuild = 1;
    const memory_region &r = t->regions[s->region];
    if (s->rebuild) {
        layout(*s, list);
        list->setColumnCount(s->columns);
        list->setRowCount(s->rows);
        list->setColumnWidth(0, s->addr_width);
        for (int c = 1; c < s->columns; c++) list->setColumnWidth(c, s->value_width);
        bar->setSingleStep(s->columns - 1);
        bar->setPageStep(s->rows * (s->columns - 1));
    }
    uint32_t first = uint32_t(bar->value());
    int per = words_per_value(r);
    int per_row = s->columns - 1;
    int values = per_row * s->rows;
    if (values != s->count || s->rebuild) {
        s->cache.assign(size_t(values * per), 0);
        s->value_shown.assign(size_t(values), 0);
        s->count = values;
    }
    if (s->rebuild || int(s->address_shown.size()) != s->rows) s->address_shown.assign(size_t(s->rows), 0);
    // A word shows differently in the sixteen-bit mode: every value is
    // formatted again when the device's flags changed.
    uint32_t caps = dev_mode_caps();
    bool fresh = s->rebuild || caps != s->caps;
    s->caps = caps;
    // Only the addresses up to the region's end are read: a read past it
    // would fail and leave the region's last page unreadable.
    long available = long(s->high) - long(first) + 1;
    int shown = int(std::max(0L, std::min<long>(values, available)));
    std::vector<uint32_t> &words = s->words;
    words.assign(size_t(std::max(1, shown * per)), 0);
    if (shown > 0) {
        win_memory_block_reads++;
        if (!mem_op_read_block(r.code, first, shown, words.data())) {
            // One notice per failing streak: a broken link must not raise a
            // notice at every refresh.
            if (!s->read_failed) fe_report_error("Error reading memory");
            s->read_failed = true;
            return;
        }
    }
    s->read_failed = false;
    std::optional<kit::CellWrites> batch(std::in_place, list);
    std::string addr, text;
    int v = 0;
    bool ended = shown == 0;
    for (int row = 0; row < s->rows; row++) {
        uint32_t row_address = first + uint32_t(row * per_row);
        if (ended) {
            for (int c = 0; c < s->columns; c++) list->setCell(row, c, QString());
            s->address_shown[size_t(row)] = 0;
            for (int c = 1; c < s->columns; c++, v++) s->value_shown[size_t(v)] = 0;
            continue;
        }
        if (s->rebuild || !s->address_shown[size_t(row)]) {
            mem_format_address(row_address, addr);
            list->setCell(row, 0, QString::fromStdString(std::string(s->name) + ":$" + addr));
            s->address_shown[size_t(row)] = 1;
        }
        for (int c = 1; c < s->columns; c++, v++) {
            if (ended || v >= shown) {
                ended = true;
                list->setCell(row, c, QString());
                s->value_shown[size_t(v)] = 0;
                continue;
            }
            uint32_t address = first + uint32_t(v);
            const uint32_t *w = &words[size_t(v * per)];
            uint32_t *cached = &s->cache[size_t(v * per)];
            bool same = !fresh && s->value_shown[size_t(v)] && std::memcmp(w, cached, sizeof(uint32_t) * size_t(per)) == 0;
            if (address == s->high) ended = true;
            if (same) continue;
            int tag = mem_tag_at(s->region, address);
            if (!mem_format_word(r.code, address, w, tag ? tag : MODE_HEX, text)) {
                for (int k = 0; k < s->columns; k++) list->setCell(row, k, QString());
                s->address_shown[size_t(row)] = 0;
                for (int k = row * per_row; k < (row + 1) * per_row; k++) s->value_shown[size_t(k)] = 0;
                batch.reset();  // the rows change: the list hears of it as usual
                list->setRowCount(row + 1);
                s->rebuild = 0;
                return;
            }
            std::memcpy(cached, w, sizeof(uint32_t) * size_t(per));
            list->setCell(row, c, QString::fromLatin1(text.data(), qsizetype(text.size())));
            s->value_shown[size_t(v)] = 1;
        }
    }
    s->rebuild = 0;
}

uint32_t cell_address(kit::Form *form, int row, int column)
{
    memwin_state *s = state_of(form);
    QScrollBar *bar = bar_of(form);
    return uint32_t(bar->value()) + uint32_t(row * (s->columns - 1) + column - 1);
}

bool editable(kit::Form *form, int row, int column)
{
    memwin_state *s = state_of(form);
    kit::CellTable *list = list_of(form);
    if (!s || !list || column == 0 || list->cell(row, column).isEmpty()) return false;
    return cell_address(form, row, column) <= s->high;
}

void commit(QPointer<kit::Form> form, int row, int column, const QString &text)
{
    window_record *rec = window_of(form);
    memwin_state *s = state_of(form);
    if (!rec || !s || !editable(form, row, column)) return;
    std::string addr;
    {
        win_device_scope scope(rec->device);
        mem_format_address(cell_address(form, row, column), addr);
    }
    std::string line = "change " + std::string(s->name) + ":$" + addr + " " + text.toStdString();
    if (!win_cells_commit_line(rec->device, line)) return;
    if (!form || !window_of(form)) {
        gui_command_take_keyboard();
        return;
    }
    s = state_of(form);
    kit::CellTable *list = list_of(form);
    QScrollBar *bar = bar_of(form);
    int next_row = row, next_column = column + 1;
    if (next_column >= s->columns) {
        next_column = 1;
        if (row + 1 >= s->rows) {
            bar->setValue(bar->value() + s->columns - 1);
            s->rebuild = 1;
            update(form, 0);
            if (!form || !window_of(form)) {
                gui_command_take_keyboard();
                return;
            }
        } else {
            next_row = row + 1;
        }
    }
    // The next cell is selected, ready for a click; the keys go back to the
    // command line, where the next line is typed.
    if (editable(form, next_row, next_column)) list->setCurrentCell(next_row, next_column);
    win_cells_give_back(list);
}


void scroll_to(QPointer<kit::Form> form)
{
    window_record *rec = window_of(form);
    memwin_state *s = state_of(form);
    auto *field = form ? form->itemAs<QLineEdit>("Scroll_To") : nullptr;
    if (!rec || !s || !field) return;
    s->rebuild = 1;
    uint32_t address;
    {
        win_device_scope scope(rec->device);
        if (!scope.ok) return;
        std::string text = field->text().toStdString();
        // The rows show their addresses with the region ("y:$000100"): an
        // address typed the same way names this window's region.
        if (size_t colon = text.find(':'); colon != std::string::npos) {
            QString region = QString::fromStdString(text.substr(0, colon)).trimmed();
            if (region.compare(QString::fromLatin1(s->name), Qt::CaseInsensitive) == 0) text = text.substr(colon + 1);
        }
        if (!win_address_of(text, &address)) {
            // Another region, or no address at all: the field keeps the text.
            show_error_line(error_message());
            return;
        }
    }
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
}

void close(kit::Form *form)
{
    states.erase(form);
    window_close_common(form);
}

// The deferred refresh after an activation change: the window may be gone
// or its device running by the time it runs.
void post_refresh(QPointer<kit::Form> form)
{
    QTimer::singleShot(0, [form] {
        window_record *rec = form ? window_of(form) : nullptr;
        if (!rec || win_device_quiet(rec->device)) return;
        // The editor taking the focus activates its own window: that must
        // not throw away what is being typed.
        if (kit::CellTable *list = list_of(form); list && list->editing()) return;
        update(form, 1);
    });
}

bool fill(window_record *rec, const win_args &a)
{
    auto *list = qobject_cast<kit::CellTable *>(rec->main_item);
    QScrollBar *bar = bar_of(rec->dialog);
    auto *field = rec->dialog->itemAs<QLineEdit>("Scroll_To");
    if (!list || !bar || !field) return false;
    kit::Form *form = rec->dialog;
    memwin_state &s = states[form];
    const device_type *t = cur_device_type;
    int region = command_line.values[a.rest_token].group_index;
    if (region < 0 || region >= t->region_count) region = 0;
    uint32_t mask = address_mask();
    uint32_t start;
    bool has_address = !win_at_end(a.rest_token + 1);
    if (has_address) {
        start = command_line.values[a.rest_token + 1].lo;
        int code = t->mem_ops && t->mem_ops->map ? t->mem_ops->map(t->regions[region].code, start)
                                                 : t->regions[region].code;
        int row = mem_find_region(code, start);
        if (row >= 0 && t->regions[row].code == t->regions[region].code) region = row;
    } else {
        start = t->regions[region].low & mask;
    }
    s.region = region;
    std::snprintf(s.name, sizeof s.name, "%s", t->regions[region].name);
    s.low = t->regions[region].low & mask;
    s.high = t->regions[region].high & mask;
    uint32_t top = t->regions[region].high == 0xffffffffu ? 0x1ffffffu : s.high;
    kit::scrollSet(bar, int(s.low), int(top), int(std::min(std::max(start, s.low), top)));
    set_title(form);

    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    win_cells_setup(list, form, 30, editable, commit);
    QPointer<kit::Form> alive(form);
    kit::scrollOnUserMove(bar, [alive](int) {
        memwin_state *st = alive ? state_of(alive) : nullptr;
        window_record *r = alive ? window_of(alive) : nullptr;
        if (!st || !r) return;
        list_of(alive)->endEdit();
        st->rebuild = 1;
        if (!win_device_quiet(r->device)) update(alive, 0);
    });
    QObject::connect(field, &QLineEdit::returnPressed, field, [alive] { scroll_to(alive); });
    win_scroll_field_key(form, field);
    form->onActivate = [alive] {
        if (memwin_state *st = alive ? state_of(alive) : nullptr) {
            st->rebuild = 1;
            post_refresh(alive);
        }
    };
    // A new size gets a new layout at once: the columns and rows of the old
    // one would hide values (a narrower window) or leave room unused, with
    // the row addresses still stepping by the old column count.  One layout
    // for the sizes a drag passes through.
    s.relayout_later = std::make_unique<kit::Timer>([alive](kit::Timer &) {
        if (memwin_state *now = alive ? state_of(alive) : nullptr) {
            now->rebuild = 1;
            post_refresh(alive);
        }
    });
    form->onResize = [alive] {
        if (memwin_state *st = alive ? state_of(alive) : nullptr) st->relayout_later->post(0);
    };
    return true;
}

void memory_open(const win_args &a)
{
    if (a.number) win_close_numbered(WIN_MEMORY, current_device, a.number);
    int n = a.number ? a.number : window_lowest_number(WIN_MEMORY, current_device);
    win_create(WIN_MEMORY, current_device, n, a, a.rest);
}

void memory_off(const win_args &a) { win_close_numbered(WIN_MEMORY, current_device, a.number); }

// [winN] space [addr] | [winN] off
command_variant *memory_parse(command_variant *v)
{
    int n;
    command_variant *off;
    if (win_match_win_then_off(v, &n, &off)) return off;
    if (win_at_end(n)) return win_refuse("Need more parameters", n);
    if (!arg_memory_space(n)) return nullptr;
    win_cmd_args.rest = cmd_token_text(n);
    win_cmd_args.rest_token = n;
    if (!win_at_end(n + 1) && !arg_address_value(n + 1)) return nullptr;
    return &v[0];
}

int layout_get(kit::Form *form, const char *key, long *value)
{
    memwin_state *s = state_of(form);
    if (!s || std::strcmp(key, "MemNum") != 0) return 0;
    *value = s->region;
    return 1;
}

}  // namespace

const win_kind_hooks win_memory_hooks = {WIN_MEMORY, "Memory", "Memory_List", "Dv%02d Memory Win%d %s",
                                         memory_parse, memory_open, memory_off, fill, set_busy, update,
                                         close, 1, 0, layout_get, nullptr};
