// The stack window: one per device, the sixteen levels of the hardware system
// stack (ssh and ssl at each stack-pointer level), the levels in use in red.
// The hardware shows one level at a time, at the stack pointer, so reading
// the stack means moving sp to every level.  The link walks the levels in
// one go where it can (one guard of the status register for all sixteen);
// otherwise each update writes sp sixteen times.  Either way the saved value
// goes back, also after a failed transfer.
#include <QBrush>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QTableWidget>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "base/fe.h"
#include "engine/session/sess_print.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_items.h"
#include "gui/win_hooks.h"
#include "gui/win_ruler.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/reg_access.h"

namespace {

enum { STACK_LEVELS = 16, STACK_COLUMNS = 3, LEVEL_MASK = 0xf, SP_OVERFLOW = 0x10, SP_UNDERFLOW = 0x20 };

const std::vector<win_ruler_column> ruler_columns = {{"level", 40}, {"ssh", 95}, {"ssl", 95}};

kit::CellTable *list_of(kit::Form *form) { return win_main_item<kit::CellTable>(form); }

QHeaderView *ruler_of(kit::Form *form)
{
    QWidget *placeholder = form ? form->item("Ruler") : nullptr;
    return placeholder ? placeholder->findChild<QHeaderView *>() : nullptr;
}

// Each list column is as wide as its ruler column plus the ruler's margin.
void apply_ruler_widths(kit::Form *form)
{
    kit::CellTable *list = list_of(form);
    QHeaderView *ruler = ruler_of(form);
    if (!list || !ruler) return;
    for (int c = 0; c < STACK_COLUMNS && c < list->columnCount(); c++)
        list->setColumnWidth(c, win_ruler_width(ruler, c) + RULER_MARGIN);
}

// What the rows were last written with, so that a stop which left a level
// as it was writes no cell of it and the list repaints only what changed.
// It describes the cells, not the device: every update still reads all
// sixteen levels, and a list whose rows were made again starts it afresh.
struct shown_rows {
    bool valid[STACK_LEVELS] = {};
    uint32_t ssh[STACK_LEVELS] = {}, ssl[STACK_LEVELS] = {};
    int first_red = -1;       // the colouring last applied; -1: none yet
    QSize scrolled_at{-1, -1};  // the viewport's size at the last scroll
    int scrolled_row = -1;      // the newest level's row it scrolled to,
    int scrolled_value = -1;    // and where that left the scroll bar
    int newest_row = -1;        // the newest level's row at the last stop
};

void refit(kit::CellTable *list);

// A list's rows as written, and its scroll for a new size, one for all
// the sizes a drag passes through; both go with the list.
struct stack_list {
    explicit stack_list(kit::CellTable *list)
        : refit_later([alive = QPointer<kit::CellTable>(list)](kit::Timer &) {
              if (alive) refit(alive);
          })
    {
    }
    shown_rows rows;
    kit::Timer refit_later;
};

std::unordered_map<const kit::CellTable *, stack_list> lists;

stack_list &list_state(kit::CellTable *list)
{
    auto it = lists.find(list);
    if (it != lists.end()) return it->second;
    QObject::connect(list, &QObject::destroyed, [list] { lists.erase(list); });
    return lists.try_emplace(list, list).first->second;
}

shown_rows &shown(kit::CellTable *list) { return list_state(list).rows; }

// Row r shows level 15 - r; rows outside the sixteen are never written (the
// update made the list sixteen rows long before any).
void set_row(kit::CellTable *list, shown_rows &was, int level, uint32_t ssh, uint32_t ssl)
{
    int row = STACK_LEVELS - 1 - level;
    if (row < 0 || row >= STACK_LEVELS) return;
    if (was.valid[row] && was.ssh[row] == ssh && was.ssl[row] == ssl) return;
    char text[STACK_COLUMNS][16];
    std::snprintf(text[0], sizeof text[0], "%3d", level);
    std::snprintf(text[1], sizeof text[1], "$%08lx", (unsigned long)ssh);
    std::snprintf(text[2], sizeof text[2], "$%08lx", (unsigned long)ssl);
    for (int c = 0; c < STACK_COLUMNS; c++) list->setCell(row, c, QString::fromLatin1(text[c]));
    // A row written for the first time may have new cells in the plain
    // colour: the colouring is applied again.
    if (!was.valid[row]) was.first_red = -1;
    was.valid[row] = true;
    was.ssh[row] = ssh;
    was.ssl[row] = ssl;
}

// Levels p down to 0 (rows 15 - p to 15) are in use, p the low four bits of
// the stack pointer; without a stack pointer (sp < 0) every row is plain.
void colour_rows(kit::CellTable *list, shown_rows &was, long sp)
{
    static const QBrush plain, red(kit::colour("red"));
    int first_red = sp < 0 ? STACK_LEVELS : STACK_LEVELS - 1 - int(sp & LEVEL_MASK);
    if (first_red == was.first_red) return;
    // Rows coloured before change only between the old and the new first
    // red row.
    int from = 0, to = STACK_LEVELS;
    if (was.first_red >= 0) {
        from = std::min(first_red, was.first_red);
        to = std::max(first_red, was.first_red);
    }
    for (int row = from; row < to && row < list->rowCount(); row++)
        for (int c = 0; c < STACK_COLUMNS && c < list->columnCount(); c++)
            list->setCellBrush(row, c, row >= first_red ? red : plain);
    was.first_red = first_red;
}

// The levels in use are the last rows: the list keeps its order and scrolls
// so that they show, from the newest level down, at whatever height.
void scroll_to_levels(kit::CellTable *list, int newest_row)
{
    if (list->rowCount() < STACK_LEVELS) return;
    if (QTableWidgetItem *bottom = list->item(STACK_LEVELS - 1, 0))
        list->scrollToItem(bottom, QAbstractItemView::EnsureVisible);
    if (QTableWidgetItem *top = list->item(newest_row, 0)) list->scrollToItem(top, QAbstractItemView::EnsureVisible);
}

bool row_in_view(kit::CellTable *list, int row)
{
    int top = list->rowViewportPosition(row);
    return top >= 0 && top + list->rowHeight(row) <= list->viewport()->height();
}

// A list just opened or resized has its height only after the current
// event: it scrolls then.  At the size it last scrolled at it scrolls now,
// without a pass of the event loop for every stop.
void show_levels_in_use(kit::CellTable *list, shown_rows &was, long sp)
{
    if (sp < 0) return;
    int newest_row = STACK_LEVELS - 1 - int(sp & LEVEL_MASK);
    was.newest_row = newest_row;
    if (list->viewport()->size() == was.scrolled_at) {
        // Scrolled there already and not scrolled away since: nothing to do.
        QScrollBar *bar = list->verticalScrollBar();
        if (newest_row == was.scrolled_row && bar->value() == was.scrolled_value) return;
        // At the size it scrolled at before, with the same sixteen rows, a
        // list that shows the newest level and the last row already (every
        // row between them then too) is left where it is, as scrolling
        // would leave it.
        if (!row_in_view(list, newest_row) || !row_in_view(list, STACK_LEVELS - 1))
            scroll_to_levels(list, newest_row);
        was.scrolled_row = newest_row;
        was.scrolled_value = bar->value();
        return;
    }
    QPointer<kit::CellTable> alive(list);
    kit::later([alive, newest_row] {
        if (!alive) return;
        scroll_to_levels(alive, newest_row);
        shown(alive).scrolled_at = alive->viewport()->size();
    }, list);
}

// A new size shows the levels in use again as the last stop did: a list
// shrunk with the main window and grown back would keep its scroll bar
// where it was, level 0 out of sight, until the next stop.  The rows are
// not read again; one scroll for all the sizes a drag passes through.
void resized(kit::Form *form)
{
    kit::CellTable *list = list_of(form);
    if (!list) return;
    stack_list &l = list_state(list);
    if (l.rows.newest_row >= 0) l.refit_later.post(0);
}

void refit(kit::CellTable *list)
{
    shown_rows &now = shown(list);
    if (now.newest_row < 0 || list->rowCount() != STACK_LEVELS) return;
    scroll_to_levels(list, now.newest_row);
    now.scrolled_at = list->viewport()->size();
    now.scrolled_row = now.newest_row;
    now.scrolled_value = list->verticalScrollBar()->value();
}

struct stack_registers {
    int sp_group, sp, ssh_group, ssh, ssl_group, ssl;
};

bool find_stack_registers(int device, stack_registers *r)
{
    return reg_find(device, "sp", &r->sp_group, &r->sp) && reg_find(device, "ssh", &r->ssh_group, &r->ssh) &&
           reg_find(device, "ssl", &r->ssl_group, &r->ssl);
}

// The "changed at the last stop" marks of sp, ssh and ssl: moving sp through
// the levels would set them, and the register window would then show the
// three in red after every stop although the program never touched them.
struct saved_marks {
    uint32_t *words[3] = {nullptr, nullptr, nullptr};
    uint32_t values[3] = {0, 0, 0};
    explicit saved_marks(const stack_registers &r)
    {
        group_attributes *ga = cur_device_state ? cur_device_state->group_attrs : nullptr;
        if (!ga) return;
        const int at[3][2] = {{r.sp_group, r.sp}, {r.ssh_group, r.ssh}, {r.ssl_group, r.ssl}};
        for (int i = 0; i < 3; i++)
            if (uint32_t *regs = ga[at[i][0]].registers) {
                words[i] = &regs[at[i][1]];
                values[i] = *words[i];
            }
    }
    ~saved_marks()
    {
        for (int i = 0; i < 3; i++)
            if (words[i]) *words[i] = (*words[i] & ~ATTR_CHANGED) | (values[i] & ATTR_CHANGED);
    }
    saved_marks(const saved_marks &) = delete;
    saved_marks &operator=(const saved_marks &) = delete;
};

void update(kit::Form *form, int full)
{
    window_record *rec = window_of(form);
    kit::CellTable *list = list_of(form);
    if (!rec || !list || win_device_quiet(rec->device)) return;
    shown_rows &was = shown(list);
    if (full || list->rowCount() != STACK_LEVELS || list->columnCount() != STACK_COLUMNS) {
        was = shown_rows{};
        list->setColumnCount(STACK_COLUMNS);
        list->setRowCount(STACK_LEVELS);
        list->verticalHeader()->setDefaultSectionSize(kit::lineHeight(list->font()) + 2);
        apply_ruler_widths(form);
    }
    bool failed = false;
    uint32_t saved[3] = {0, 0, 0};
    {
        win_device_scope scope(rec->device);
        if (!scope.ok) return;
        int dev = rec->device;
        stack_registers r;
        // The cells written below show in one repaint; the batch ends
        // before any report.
        std::optional<kit::CellWrites> batch(std::in_place, list);
        if (!find_stack_registers(dev, &r)) {
            colour_rows(list, was, -1);
            return;
        }
        if (!reg_read(dev, r.sp_group, r.sp, saved)) {
            batch.reset();
            fe_report_error("Error reading stack");
            return;
        }
        uint32_t ssh_at[REG_STACK_LEVELS] = {}, ssl_at[REG_STACK_LEVELS] = {};
        int walked = reg_read_stack_levels(dev, ssh_at, ssl_at);
        if (walked > 0) {
            // Level 0 shows zeros: nothing is ever read there.
            for (int level = STACK_LEVELS - 1; level >= 0; level--)
                set_row(list, was, level, level > 0 ? ssh_at[level] : 0, level > 0 ? ssl_at[level] : 0);
        } else {
            saved_marks marks(r);
            // Without the link's walk, sp is moved through the levels here.
            if (walked == 0) failed = true;
            for (int level = STACK_LEVELS - 1; level >= 0 && !failed; level--) {
                uint32_t sp[3] = {uint32_t(level), 0, 0}, ssh[3] = {0, 0, 0}, ssl[3] = {0, 0, 0};
                if (!reg_write(dev, r.sp_group, r.sp, sp)) failed = true;
                else if (level > 0 && (!reg_read(dev, r.ssh_group, r.ssh, ssh) || !reg_read(dev, r.ssl_group, r.ssl, ssl)))
                    failed = true;
                if (!failed) set_row(list, was, level, ssh[0], ssl[0]);
            }
            // Always, whatever failed above: the program must get its stack
            // pointer back.  The engine's copy of sp is the saved value too,
            // also when the write's read-back fails: a copy left at the level
            // last read would be what the next update saves and "restores".
            uint32_t back[3] = {saved[0], 0, 0};
            cur_device_record->shadows[r.sp_group][r.sp] = saved[0];
            if (!reg_write(dev, r.sp_group, r.sp, back)) failed = true;
        }
        uint32_t now[3] = {0, 0, 0};
        long sp_now = reg_read(dev, r.sp_group, r.sp, now) ? long(now[0]) : -1;
        colour_rows(list, was, sp_now);
        show_levels_in_use(list, was, sp_now);
        batch.reset();
        // The report may run a nested event loop: nothing of the window is
        // touched after it.
        if (failed) fe_report_error("Error reading stack");
        else if (saved[0] & SP_UNDERFLOW) sess_print_common("{  STACK POINTER INDICATES STACK UNDERFLOW ERROR  }", 0, 1);
        else if (saved[0] & SP_OVERFLOW) sess_print_common("{  STACK POINTER INDICATES STACK OVERFLOW ERROR  }", 0, 1);
    }
}

bool fill(window_record *rec, const win_args &)
{
    auto *list = qobject_cast<kit::CellTable *>(rec->main_item);
    kit::Form *form = rec->dialog;
    if (!list) return false;
    list->enableEditing(false);
    list->horizontalHeader()->hide();
    list->verticalHeader()->hide();
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setColumnCount(STACK_COLUMNS);
    list->setRowCount(1);
    list->verticalHeader()->setDefaultSectionSize(kit::lineHeight(list->font()) + 2);
    QPointer<kit::Form> alive(form);
    win_ruler_make(form->item("Ruler"), ruler_columns, [alive](int, int) {
        if (alive) apply_ruler_widths(alive);
    });
    apply_ruler_widths(form);
    form->onResize = [alive] {
        if (alive) resized(alive);
    };
    return true;
}

}  // namespace

const win_kind_hooks win_stack_hooks = {WIN_STACK, "Stack", "Stack_List", "Dv%02d Stack", nullptr, nullptr, nullptr,
                                        fill, nullptr, update, nullptr, 1, 1, nullptr, nullptr};
