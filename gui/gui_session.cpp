// The session window: the engine's screen image painted row by row, the
// highlighted runs in red, with the scroll bar over the 100-line ring.
#include <QHash>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>
#include <algorithm>
#include <cstring>
#include <memory>

#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "engine/session/view_loc.h"
#include "gui/gui_fe.h"
#include "gui/gui_run.h"
#include "gui/gui_typeahead.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_items.h"
#include "gui/win_record.h"
#include "gui/win_size.h"
#include "target/device.h"
#include "target/devtype.h"

namespace {

QPointer<kit::Form> session;
bool resize_pending = false;
// The More notice: made at its first use, kept with the session window and
// destroyed with it, so that the next use after a re-open makes it again.
QPointer<kit::KeptNotice> more_notice;
std::unique_ptr<kit::Timer> relayout_timer;
const char *const session_font_spec = "family:fixedsys-size:6";

kit::Canvas *canvas()
{
    return session ? session->itemAs<kit::Canvas>("Session_Text") : nullptr;
}

QScrollBar *scroll_bar()
{
    return session ? session->itemAs<QScrollBar>("Session_Scroll") : nullptr;
}

// The bar under the canvas that scrolls it sideways, shown while a session
// line is wider than the canvas: the engine lays its lines out at their own
// width (a register display three columns to a line), and a window made
// narrower than that would otherwise cut off what stands at the right.
QScrollBar *sideways_bar()
{
    return session ? session->itemAs<QScrollBar>("Session_Sideways") : nullptr;
}

// The first column drawn at the canvas's left edge.
int first_column = 0;

// Laid-out runs of the last frames.  Output scrolls: most runs of a frame
// were drawn one frame earlier on another row, so a run is laid out once and
// drawn from its layout while it stays on screen.  A run unused for a whole
// frame is dropped; a font change drops them all.
struct run_layouts {
    QHash<QString, QStaticText> current, previous;
    QFont font;
    qreal char_advance = 1;
    int line_height = 1;

    void begin_frame(const QFont &f)
    {
        if (f != font || (current.isEmpty() && previous.isEmpty())) {
            current.clear();
            previous.clear();
            font = f;
            char_advance = kit::charAdvance(f);
            line_height = kit::lineHeight(f);
        }
        previous.swap(current);
        current.clear();
    }

    const QStaticText &layout(const QString &run)
    {
        auto it = current.find(run);
        if (it != current.end()) return *it;
        auto old = previous.find(run);
        if (old != previous.end()) return *current.insert(run, *old);
        QStaticText t(run);
        t.setTextFormat(Qt::PlainText);  // engine text, never markup
        t.setPerformanceHint(QStaticText::AggressiveCaching);
        t.prepare(QTransform(), font);
        return *current.insert(run, t);
    }
};

run_layouts layouts;

void paint(QPainter &p)
{
    if (resize_pending) return;
    kit::Canvas *c = canvas();
    layouts.begin_frame(c->font());
    p.setFont(layouts.font);
    qreal cw = layouts.char_advance;
    int lh = layouts.line_height;
    static const QColor red = kit::colour("red");
    QColor normal = c->palette().color(QPalette::WindowText);
    p.fillRect(c->rect(), c->palette().color(QPalette::Base));
    // The whole row is in the image, also past the columns in sight: drawn
    // from the first column scrolled to.
    int from = std::clamp(first_column, 0, SCREEN_ATTR_WIDTH - 1);
    int to = std::min(int(SCREEN_ATTR_WIDTH), from + screen_columns + 1);
    for (int r = 0; r < session_rows && r < SCREEN_ROWS; r++) {
        int col = from;
        while (col < to) {
            unsigned char a = session_draw_attr[r][col];
            int end = col;
            while (end < to && session_draw_attr[r][end] == a) end++;
            int last = end;
            // Trailing blanks draw nothing.
            while (last > col && session_draw_text[r][last - 1] == ' ') last--;
            if (last > col) {
                p.setPen(a == ATTR_HIGHLIGHT ? red : normal);
                p.drawStaticText(QPointF((col - from) * cw, r * lh), layouts.layout(QString::fromLatin1(session_draw_text[r] + col, last - col)));
            }
            col = end;
        }
    }
}

// The location view's scroll range and base: the shown file's lines in the
// source view, the page region's addresses in the assembly view.
void view_scroll_range(int *range, int *base)
{
    view_state &v = view_state_of();
    long r = 0, b = 0;
    if (cur_device_state->view_mode == VIEW_SOURCE) {
        r = v.line_count;
        b = v.top;
    } else {
        r = 0xffffff;
        for (int i = 0; cur_device_type && i < cur_device_type->region_count; i++)
            if (cur_device_type->regions[i].code == v.space) r = cur_device_type->regions[i].address_mask & 0x7fffffff;
        b = v.first;
    }
    *range = int(r ? r : 1);
    *base = int(std::min<long>(b, *range));
}

// v = 100 shows the newest page of the session, v = the visible rows the
// page 100 lines back; in the location views v is a line or address.
void scroll_moved(int v)
{
    if (!cur_device_state) return;
    if (cur_device_state->view_mode == VIEW_SESSION) {
        scr_hold();
        scr_scroll_session(LINE_RING_SIZE);
        hold_count = 0;
        scr_scroll_session(-(100 - v));
        fe_scr_redraw();
        return;
    }
    hold_count = 0;
    int range, base;
    view_scroll_range(&range, &base);
    view_show_location(v - base);
}

// The scroll bar for the view shown: the ring (visible rows .. 100, at the
// newest page), or the location view's range at its base.
void set_scroll_range()
{
    QScrollBar *bar = scroll_bar();
    if (!bar || !cur_device_state) return;
    if (cur_device_state->view_mode == VIEW_SESSION) {
        kit::scrollSet(bar, std::min(session_rows, 100), 100, 100);
    } else {
        int range, base;
        view_scroll_range(&range, &base);
        kit::scrollSet(bar, 0, range, base);
    }
}

// How many columns a ring line takes: the highlight switches take none,
// trailing blanks do not count.
int line_width(const char *line)
{
    int width = 0, shown = 0;
    for (int k = 0; k < RING_LINE_WIDTH && line[k]; k++) {
        if (line[k] == ATTR_NORMAL || line[k] == ATTR_HIGHLIGHT) continue;
        ++width;
        if (line[k] != ' ') shown = width;
    }
    return shown;
}

// The width of every ring line as last measured, and the widest.  A
// listing adds line after line, each followed by an update: only the lines
// written since the last look are measured (all of them after the ring was
// written anew), and the widest is looked for again, among the kept
// widths, only when the line that was widest has been written over.
struct ring_widths {
    int width[LINE_RING_SIZE] = {};
    int widest = 0;
    unsigned long seen = 0;  // ring_lines_written when measured
    bool valid = false;
};

ring_widths widths;

// How many columns the widest line of the session ring takes.  The ring,
// not the rows in sight, decides: the bar it shows takes height, and rows
// in sight would then change with it.
int widest_line()
{
    line_ring *ring = session_line_ring;
    if (!ring || !ring->lines) return 0;
    ring_widths &w = widths;
    unsigned long fresh = ring_lines_written - w.seen;
    if (!w.valid || fresh >= LINE_RING_SIZE) {
        w.widest = 0;
        for (int i = 0; i < LINE_RING_SIZE; i++) {
            w.width[i] = line_width(ring->lines[i]);
            w.widest = std::max(w.widest, w.width[i]);
        }
    } else {
        // The lines added since, the newest back.
        bool widest_lost = false;
        for (unsigned long k = 0; k < fresh; k++) {
            int i = int((ring->newest + LINE_RING_SIZE - int(k)) % LINE_RING_SIZE);
            int was = w.width[i];
            w.width[i] = line_width(ring->lines[i]);
            if (w.width[i] >= w.widest) w.widest = w.width[i];
            else if (was == w.widest) widest_lost = true;
        }
        if (widest_lost) w.widest = *std::max_element(w.width, w.width + LINE_RING_SIZE);
    }
    w.seen = ring_lines_written;
    w.valid = true;
    return std::min(w.widest, int(SCREEN_ATTR_WIDTH));
}

// The sideways bar shown while a line is wider than the canvas, its range
// the columns past those in sight.
void fit_sideways()
{
    QScrollBar *bar = sideways_bar();
    if (!bar) return;
    int in_sight = std::max(1, screen_columns - 1);  // the last column may be cut
    // The assembly and source views are drawn to the columns in sight.
    bool lines_shown = !cur_device_state || cur_device_state->view_mode == VIEW_SESSION;
    int past = lines_shown ? std::max(0, widest_line() - in_sight) : 0;
    if (bar->isVisibleTo(session->widget()) != (past > 0)) bar->setVisible(past > 0);
    bar->setPageStep(in_sight);
    bar->setSingleStep(1);
    kit::scrollSet(bar, 0, past, std::min(bar->value(), past));
    if (first_column != bar->value()) {
        first_column = bar->value();
        gui_session_invalidate();
    }
}

void session_update(kit::Form *, int)
{
    set_scroll_range();
    fit_sideways();
    if (hold_count > 1) {
        --hold_count;
        return;
    }
    fe_scr_redraw();
}

void session_close(kit::Form *form)
{
    relayout_timer.reset();
    first_column = 0;
    if (more_notice) more_notice->deleteLater();
    more_notice = nullptr;
    session = nullptr;
    window_close_common(form);
}

void relayout(kit::Timer &)
{
    if (!session) return;
    char keep_text[3][SCREEN_TEXT_WIDTH];
    unsigned char keep_attr[3][SCREEN_ATTR_WIDTH];
    for (int i = 0; i < 3; i++) {
        std::memcpy(keep_text[i], screen_text[PROMPT_BUFFER_ROW + i], SCREEN_TEXT_WIDTH);
        std::memcpy(keep_attr[i], screen_attr[PROMPT_BUFFER_ROW + i], SCREEN_ATTR_WIDTH);
    }
    int old_rows = session_rows;
    resize_pending = false;
    gui_session_layout();
    fe_sess_select_device(current_device);
    ++screen_changes;
    for (int i = 0; i < 3; i++) {
        std::memcpy(screen_text[PROMPT_BUFFER_ROW + i], keep_text[i], SCREEN_TEXT_WIDTH);
        std::memcpy(screen_attr[PROMPT_BUFFER_ROW + i], keep_attr[i], SCREEN_ATTR_WIDTH);
    }
    cursor_row += session_rows - old_rows;
    cursor_row = std::clamp(cursor_row, 0, SCREEN_ROWS - 1);
    cursor_column = std::min(cursor_column, std::max(0, screen_columns - 1));
    set_scroll_range();
    fit_sideways();
    gui_session_invalidate();
}

}  // namespace

void gui_session_layout()
{
    kit::Canvas *c = canvas();
    if (!c) return;
    QFont f = c->font();
    qreal cw = kit::charAdvance(f);
    int lh = kit::lineHeight(f);
    // Whole rows only: a row rounded up would be the newest line, the one
    // the program stopped at, drawn cut in half at the bottom.
    screen_columns = std::clamp(int((c->width() + cw / 2) / cw), 1, 256);
    session_rows = std::clamp(c->height() / lh, 1, 100);
    prompt_row = session_rows;
    if (QScrollBar *bar = scroll_bar()) {
        bar->setPageStep(session_rows);
        kit::scrollSet(bar, session_rows, 100, bar->value());
    }
    scr_hold();
    ring_start = 0;
    ++screen_changes;
    for (int r = 0; r < SCREEN_ROWS; r++) {
        std::memset(screen_text[r], ' ', SCREEN_TEXT_WIDTH - 1);
        screen_text[r][SCREEN_TEXT_WIDTH - 1] = 0;
        std::memset(screen_attr[r], ATTR_NORMAL, SCREEN_ATTR_WIDTH);
    }
    fe_scr_redraw();
}

void gui_session_open()
{
    if (session) {
        session->raise();
        return;
    }
    window_record *rec = window_load("Session", kit::Form::Role::Desk, WIN_SESSION, -1, 0, "Session_Text",
                                     window_simple_busy, session_update, session_close);
    if (!rec) return;
    kit::Form *form = rec->dialog;
    session = form;
    kit::Canvas *c = canvas();
    if (!window_font_table[WIN_SESSION] && !window_font_table[WIN_ALL]) c->setFont(kit::fontFromSpec(session_font_spec));
    c->onPaint = paint;
    form->onCloseRequest = [form] {
        session_close(form);
        return false;
    };
    // The canvas, not only the window: the sideways bar coming or going
    // changes its height inside a window of the same size.
    form->onResize = c->onResize = [] {
        resize_pending = true;
        if (relayout_timer) relayout_timer->post(0);
    };
    QScrollBar *bar = scroll_bar();
    kit::scrollSet(bar, 0, 100, 100);
    kit::scrollOnUserMove(bar, scroll_moved);
    if (kit::Canvas *c = canvas()) c->wheelMoves(bar);
    first_column = 0;
    if (QScrollBar *side = sideways_bar()) {
        side->hide();
        kit::scrollSet(side, 0, 0, 0);
        // Drawn as the slider is dragged: no engine work follows it.
        QObject::connect(side, &QScrollBar::valueChanged, side, [](int v) {
            first_column = v;
            gui_session_invalidate();
        });
    }
    fe_sess_select_device(current_device);
    // 22 lines of 81 characters, the scroll bar beside them.
    window_size_to_content(rec);
    gui_session_layout();
    form->place(kit::Align::Start, kit::Align::End);
    relayout_timer = std::make_unique<kit::Timer>(relayout, 0, 63);
    relayout_timer->post(1.0);
    form->open();
}

bool gui_session_window_open() { return session != nullptr; }
bool gui_session_relayout_pending() { return relayout_timer && relayout_timer->pending(); }
kit::Form *gui_session_form() { return session; }

void gui_session_invalidate()
{
    // Output can stream far faster than anyone reads it: the kit paints
    // each window at most every few milliseconds (kit_paint.h), and the
    // painter then draws the newest image.
    if (kit::Canvas *c = canvas(); c && !resize_pending) c->invalidate();
}

void gui_session_selected(int device)
{
    if (!session || device < 0 || device >= DEVICE_SLOTS || !device_states[device]) return;
    QScrollBar *bar = scroll_bar();
    if (device_states[device]->view_mode == 0) kit::scrollSet(bar, 0, 100, 100);
}

std::string gui_session_more_answer()
{
    if (!more_notice) {
        kit::NoticeSpec spec;
        spec.text = "More: Press OK to continue";
        spec.cancelLabel = "Cancel";
        // The pause comes up while lines may be typed: it takes none of
        // their keys, and no Return that ends one answers it.
        spec.keysClose = false;
        spec.keysTo = gui_typeahead_notice_key;
        spec.keysHint = gui_typeahead_hint(true);
        more_notice = new kit::KeptNotice(spec);
    }
    gui_notices_shown.push_back(more_notice->spec().text);
    // The page the notice asks the user to read: the line that printed it
    // made the windows busy (greyed, the scroll bar off), but the session is
    // shown as it is while the notice waits.
    QPointer<kit::Form> page = session;
    more_notice->keepClearOf(page ? page->window() : nullptr);
    bool was_busy = page && page->busy();
    if (was_busy) page->setBusy(false);
    std::string answer = more_notice->run();
    if (was_busy && page) page->setBusy(true);
    return answer;
}

kit::KeptNotice *gui_session_more_notice() { return more_notice; }
