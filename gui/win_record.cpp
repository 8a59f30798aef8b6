#include "gui/win_record.h"

#include <QEvent>
#include <QHeaderView>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QVariant>
#include <algorithm>

#include "base/fe.h"
#include "engine/session/input_line.h"
#include "gui/win_size.h"

std::optional<QFont> window_font_table[WIN_KIND_COUNT];
bool window_restoring = false;
QRect window_saved_rect;

namespace {

// Windows of the layout being restored whose kept place lay outside the
// view; each is looked at again once the whole layout is back.
// Held by their forms: a record closed meanwhile is not met again.
std::vector<QPointer<kit::Form>> restored_unshown;

}  // namespace

window_record *window_of(kit::Form *form)
{
    return form && !form->closing() ? static_cast<window_record *>(form->clientData) : nullptr;
}

std::vector<std::pair<window_record *, QPointer<kit::Form>>> window_snapshot()
{
    std::vector<std::pair<window_record *, QPointer<kit::Form>>> out;
    for (auto &f : kit::Form::all())
        if (window_record *r = window_of(f)) out.emplace_back(r, f);
    return out;
}

namespace {

// The buffer the last walk left: the next one takes it, so that a walk at
// every stop allocates nothing.  A walk inside a walk finds none and makes
// its own.
std::vector<std::pair<window_record *, kit::Form *>> spare_walk;

// Forms that ever had a record and have been deleted since the start: while
// the count stands, every form of a walk is still there.
unsigned long forms_deleted = 0;

}  // namespace

window_walk::window_walk() : deleted_(forms_deleted)
{
    at_.swap(spare_walk);
    at_.clear();
    kit::Form::first(
        [](kit::Form *f, const void *data) {
            auto *at = static_cast<std::vector<std::pair<window_record *, kit::Form *>> *>(const_cast<void *>(data));
            if (window_record *r = window_of(f)) at->emplace_back(r, f);
            return false;
        },
        &at_);
}

window_walk::~window_walk()
{
    if (at_.capacity() > spare_walk.capacity()) at_.swap(spare_walk);
}

bool window_walk::live(size_t i) const
{
    // No form deleted since the walk began: the form is there, and it is
    // still this window while it carries this record.  Else it is looked for
    // among the kit's live forms first: a deleted one is not there (a new
    // form at its address is a window that stands, and its own record is
    // read).
    kit::Form *form = at_[i].second;
    if (deleted_ == forms_deleted) return window_of(form) == at_[i].first;
    kit::Form *found = kit::Form::first(
        [](kit::Form *f, const void *data) { return f == static_cast<const kit::Form *>(data); }, form);
    return found && window_of(found) == at_[i].first;
}

window_record *window_find(int kind, int device, int number)
{
    // Asked at every command line: no snapshot of the windows is made.
    struct wanted {
        int kind, device, number;
    } w{kind, device, number};
    kit::Form *f = kit::Form::first(
        [](kit::Form *form, const void *data) {
            const wanted &w = *static_cast<const wanted *>(data);
            const window_record *rec = window_of(form);
            return rec && rec->kind == w.kind && (w.device == -2 || rec->device == w.device) &&
                   (w.number < 0 || rec->number == w.number);
        },
        &w);
    return f ? window_of(f) : nullptr;
}

int window_lowest_number(int kind, int device)
{
    for (int n = 1;; n++)
        if (!window_find(kind, kind == WIN_LIST ? -2 : device, n)) return n;
}

window_record *window_attach_record(kit::Form *form, int kind, int device, int number, const char *main_item)
{
    auto *rec = new (std::nothrow) window_record{};
    if (!rec) return nullptr;
    rec->kind = kind;
    rec->device = device;
    rec->number = number;
    rec->dialog = form;
    rec->main_item = main_item ? form->item(main_item) : nullptr;
    if (rec->main_item && kind >= 0 && kind < WIN_ALL) {
        if (window_font_table[kind]) {
            rec->main_item->setFont(*window_font_table[kind]);
        } else if (window_font_table[WIN_ALL]) {
            rec->main_item->setFont(*window_font_table[WIN_ALL]);
            rec->font = window_font_table[WIN_ALL];
        }
    }
    form->clientData = rec;
    QObject::connect(form, &QObject::destroyed, [] { ++forms_deleted; });
    return rec;
}

window_record *window_load(const char *resource, kit::Form::Role role, int kind, int device, int number,
                           const char *main_item, void (*set_busy)(kit::Form *, int),
                           void (*update)(kit::Form *, int), void (*close)(kit::Form *))
{
    kit::Form *form = kit::Form::load(resource, role);
    if (!form) return nullptr;
    window_record *rec = window_attach_record(form, kind, device, number, main_item);
    if (!rec) {
        form->destroyLater();
        return nullptr;
    }
    rec->set_busy = set_busy;
    rec->update = update;
    rec->close = close;
    return rec;
}

namespace {

// The margin round a window's content where the shared room is too small
// for the style's.
enum { CLOSE_MARGIN = 2 };

long overlap(const QRect &a, const QRect &b)
{
    QRect i = a & b;
    return i.isEmpty() ? 0 : long(i.width()) * i.height();
}

long area_of(const QRect &r) { return r.isValid() ? long(r.width()) * r.height() : 0; }

// The windows the user types in and reads: a new window keeps off them, as
// the command window comes to the front at every line typed into it.
std::vector<QRect> kept_clear(QWidget *me)
{
    std::vector<QRect> out;
    for (int kind : {WIN_COMMAND, WIN_SESSION})
        if (window_record *r = window_find(kind, -2, -1))
            if (QWidget *w = r->dialog ? r->dialog->window() : nullptr; w && w != me && w->isVisible())
                out.push_back(w->geometry());
    return out;
}

// The other shown windows of the desk.
std::vector<QRect> others_of(QWidget *me)
{
    std::vector<QRect> out;
    for (QMdiSubWindow *other : kit::Form::desk()->subWindowList())
        if (other != me && other->isVisible()) out.push_back(other->geometry());
    return out;
}

// The free room of the area: every rectangle that no window covers and that
// cannot grow on any side (edges from the area's and the windows' edges).
std::vector<QRect> free_room(const QRect &area, const std::vector<QRect> &taken)
{
    std::vector<int> lefts{area.left()}, rights{area.right()}, tops{area.top()}, bottoms{area.bottom()};
    for (const QRect &t : taken) {
        lefts.push_back(t.right() + 1);
        rights.push_back(t.left() - 1);
        tops.push_back(t.bottom() + 1);
        bottoms.push_back(t.top() - 1);
    }
    auto free = [&](const QRect &r) {
        if (!area.contains(r)) return false;
        for (const QRect &t : taken)
            if (r.intersects(t)) return false;
        return true;
    };
    std::vector<QRect> out;
    for (int l : lefts)
        for (int t : tops)
            for (int r : rights)
                for (int b : bottoms) {
                    QRect c(QPoint(l, t), QPoint(r, b));
                    if (!c.isValid() || !free(c)) continue;
                    // Only the largest: one more pixel on any side is taken.
                    if (free(c.adjusted(-1, 0, 0, 0)) || free(c.adjusted(0, -1, 0, 0)) ||
                        free(c.adjusted(0, 0, 1, 0)) || free(c.adjusted(0, 0, 0, 1)))
                        continue;
                    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
                }
    return out;
}

struct place_score {
    long clear = 0;   // area over the command and session windows
    int titles = 0;   // other windows' titles covered
    long covered = 0; // area over other windows
    bool operator<(const place_score &o) const
    {
        if (clear != o.clear) return clear < o.clear;
        if (titles != o.titles) return titles < o.titles;
        return covered < o.covered;
    }
};

// When no free room takes the window: of the places down and to the right
// in steps of a title bar's height, first off the command and session
// windows, then over no other window's title, then over as little of the
// other windows as can be; the first such place from the top left.
QPoint desk_position(QWidget *me, int step, const QRect &area)
{
    std::vector<QRect> titles, others = others_of(me);
    for (const QRect &o : others) titles.push_back(QRect(o.topLeft(), QSize(o.width(), step)));
    std::vector<QRect> clear = kept_clear(me);
    QSize size = me->size();
    std::vector<QPoint> places;
    for (int k = 0; k * step + size.width() <= area.width() && k * step + size.height() <= area.height(); k++)
        places.emplace_back(k * step, k * step);
    for (int y = 0; y + size.height() <= area.height(); y += step)
        for (int x = 0; x + size.width() <= area.width(); x += step) places.emplace_back(x, y);
    // Flush with the right and bottom edges too: free space seldom starts
    // on the grid.
    for (int y = 0; y + size.height() <= area.height(); y += step)
        places.emplace_back(area.width() - size.width(), y);
    for (int x = 0; x + size.width() <= area.width(); x += step) places.emplace_back(x, area.height() - size.height());
    if (places.empty()) places.emplace_back(0, 0);
    QPoint best;
    place_score fewest;
    bool found = false;
    for (const QPoint &p : places) {
        QRect r(p + area.topLeft(), size);
        place_score s;
        for (const QRect &c : clear) s.clear += overlap(r, c);
        for (const QRect &t : titles) s.titles += r.intersects(t);
        for (const QRect &o : others) s.covered += overlap(r, o);
        if (!found || s < fewest) {
            fewest = s;
            best = p;
            found = true;
        }
        if (s.clear == 0 && s.titles == 0 && s.covered == 0) break;
    }
    return best + area.topLeft();
}

// The largest part of the area beside the command and session windows
// (right of, left of, above or below all of them).
QRect beside_kept_clear(QWidget *me, const QRect &area)
{
    std::vector<QRect> clear = kept_clear(me);
    if (clear.empty()) return area;
    QRect u;
    for (const QRect &c : clear) u |= c;
    u &= area;
    const QRect sides[] = {
        QRect(QPoint(u.right() + 1, area.top()), area.bottomRight()),
        QRect(area.topLeft(), QPoint(u.left() - 1, area.bottom())),
        QRect(area.topLeft(), QPoint(area.right(), u.top() - 1)),
        QRect(QPoint(area.left(), u.bottom() + 1), area.bottomRight()),
    };
    QRect best;
    for (const QRect &r : sides)
        if (r.isValid() && area_of(r) > area_of(best)) best = r;
    return best;
}

// The least size a window is given to keep it off the command and session
// windows: what its layout needs, and half the size it would open at (at
// least a few rows and a name and a value wide), so that it still shows a
// useful part.
QSize least_size(QWidget *me)
{
    QSize floor = (me->size() / 2).expandedTo(QSize(200, 120)).boundedTo(me->size());
    return me->minimumSizeHint().expandedTo(me->minimumSize()).expandedTo(floor);
}

// A window to go beside the command and session windows: no larger than
// the room there, when that room takes it at its least size.
bool fit_beside(QWidget *me, const QRect &beside)
{
    QSize least = least_size(me);
    if (beside.width() < least.width() || beside.height() < least.height()) return false;
    QSize size = me->size().boundedTo(beside.size());
    // Narrower than its content: the rows keep room above the horizontal
    // scroll bar that comes with it.
    if (size.width() < me->width())
        size.rheight() = std::min(beside.height(), size.height() + me->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    me->resize(size);
    return true;
}

// The frame a window's form stands in on the desk, else null.
QWidget *framed(kit::Form *form)
{
    QWidget *w = form ? form->window() : nullptr;
    return w && w != form->widget() ? w : nullptr;
}

// The framed window of a record the program placed and that still stands
// where it was put (not the user's, not restored, not the command or
// session window), else null.
QWidget *as_placed(window_record *rec, kit::Form *form)
{
    QWidget *w = framed(form);
    if (!w || !w->isVisible() || rec->placed.isNull()) return nullptr;
    if (rec->kind == WIN_COMMAND || rec->kind == WIN_SESSION) return nullptr;
    return w->geometry() == rec->placed ? w : nullptr;
}

// The windows the placing put inside the room that still stand where it put
// them: moved, resized or restored ones are the user's and stay as they are.
using placed_window = std::pair<window_record *, QWidget *>;
std::vector<placed_window> placed_inside(QWidget *me, const QRect &room)
{
    std::vector<placed_window> out;
    for (auto &[rec, form] : window_snapshot())
        if (QWidget *w = as_placed(rec, form); w && w != me && room.contains(w->geometry())) out.emplace_back(rec, w);
    return out;
}

// How many of the windows given, in their order, go into each of `cols`
// columns of the given height when each keeps its least height: as even a
// share as takes them, else each column filled up while the next window
// still gets its least; empty when they do not go in.
std::vector<int> column_counts(const std::vector<int> &least, int height, int cols)
{
    int n = int(least.size()), per_col = (n + cols - 1) / cols;
    for (bool even : {true, false}) {
        std::vector<int> counts;
        for (int i = 0; i < n && int(counts.size()) < cols;) {
            long sum = 0;
            int count = 0;
            while (i + count < n && (even ? count < per_col : sum + least[i + count] <= height))
                sum += least[i + count++];
            if (!count || sum > height) break;
            counts.push_back(count);
            i += count;
        }
        int placed = 0;
        for (int c : counts) placed += c;
        if (placed == n) return counts;
    }
    return {};
}

// The cells of the room beside the command and session windows for the
// windows given, in columns of windows one above the other (as few columns
// as give each one its least height and a name and a value's width), in
// their order, top to bottom and column by column; false when the room is
// too small for that.
bool share_cells(const std::vector<placed_window> &all, const QRect &beside, const std::vector<int> &least,
                 int least_width, int most_columns, std::vector<QRect> *out)
{
    int n = int(all.size());
    for (int cols = 1; cols <= std::min(n, most_columns); cols++) {
        int width = beside.width() / cols;
        if (width < least_width) break;
        std::vector<int> counts = column_counts(least, beside.height(), cols);
        if (counts.empty()) continue;
        std::vector<QRect> cells;
        for (int col = 0, i = 0; col < int(counts.size()); col++) {
            // The last column takes the room left, and the last cell of a
            // column the pixels the division leaves over.
            int count = counts[col];
            int left = beside.left() + col * width;
            int right = col == int(counts.size()) - 1 ? beside.right() : left + width - 1;
            // Each its least height, and what is left in the share of what
            // each wants beyond that: a short list takes no more than it
            // shows, a long one the rest.
            long want = 0, spare = beside.height();
            for (int k = i; k < i + count; k++) {
                want += std::max(0, all[k].first->wanted.height() - least[k]);
                spare -= least[k];
            }
            int top = beside.top();
            for (int row = 0; row < count; row++, i++) {
                long more = std::max(0, all[i].first->wanted.height() - least[i]);
                int height = least[i] + int(want > spare || !want ? (want ? spare * more / want : spare / count)
                                                                  : more + (spare - want) * more / want);
                int bottom = row == count - 1 ? beside.bottom() : top + height - 1;
                cells.emplace_back(QPoint(left, top), QPoint(right, bottom));
                top = bottom + 1;
            }
        }
        bool fits = true;
        for (int i = 0; i < n; i++)
            if (QSize least_size = all[i].second->minimumSize();
                least_size.width() > cells[i].width() || least_size.height() > cells[i].height())
                fits = false;
        if (!fits) continue;
        *out = std::move(cells);
        return true;
    }
    return false;
}

// The windows given laid out close or as the style lays them out: close,
// the margins round each window's content are narrowed, so that on a small
// screen the room goes to rows of content before any window gives up rows.
void lay_close(const std::vector<placed_window> &all, bool close)
{
    for (const placed_window &p : all) {
        QWidget *form = p.first->dialog ? p.first->dialog->widget() : nullptr;
        QLayout *l = form ? form->layout() : nullptr;
        if (!l) continue;
        // The margins the window had are kept with its layout while it is
        // laid out close, and given back when the room grows again.
        QVariant kept = l->property("kmr_margins");
        if (close) {
            if (!kept.isValid()) l->setProperty("kmr_margins", QVariant::fromValue(l->contentsMargins()));
            l->setContentsMargins(CLOSE_MARGIN, CLOSE_MARGIN, CLOSE_MARGIN, CLOSE_MARGIN);
        } else if (kept.isValid()) {
            l->setContentsMargins(kept.value<QMargins>());
            l->setProperty("kmr_margins", QVariant());
        }
    }
}

// The room beside the command and session windows shared out among the
// windows given, none covering another: each keeps its title bar, a few
// rows of content and its scroll bars where the room takes them all so;
// where it does not (a small screen, or a layout kept from a larger one),
// its title bar, two rows of its content and its scroll bars, else one
// row, so that every window still shows what it is and some of what it
// holds; the margins round the content are narrowed before rows are given
// up.  Each then stands where it was put, sharing the room.  False, and
// nothing moved, when the room is too small even for that.
// The ways of sharing a room tried in turn, from the most rows each to the
// fewest: each window a few rows' height, two rows, two rows with the
// margins narrowed, one row, one row narrowed; columns a name and a value
// wide; at the last, as narrow as still shows a title bar with its buttons
// and the start of a row, which makes room for a third column of windows
// where two take no more.
struct share_try {
    int rows;  // 0: a few rows' height
    bool close;
    int width;
};
const share_try share_tries[] = {{0, false, 200}, {2, false, 200}, {2, true, 200},
                                 {1, false, 200}, {1, true, 200},  {1, true, 150}};
constexpr int SHARE_TRIES = int(sizeof share_tries / sizeof share_tries[0]);

// The first of the tries up to `last` that shares the room among the
// windows given, in at most `most_columns` columns; -1 when none does.
// With `apply` the windows are laid out so; else nothing changes.
int share_level(const std::vector<placed_window> &all, const QRect &beside, int title, int most_columns, int last,
                bool apply)
{
    if (!beside.isValid() || all.empty()) return -1;
    int bar = all[0].second->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int few_rows = title + 120 + bar;
    std::vector<bool> was_close;
    for (const placed_window &p : all) {
        QLayout *l = p.first->dialog && p.first->dialog->widget() ? p.first->dialog->widget()->layout() : nullptr;
        was_close.push_back(l && l->property("kmr_margins").isValid());
    }
    std::vector<int> before;
    int before_width = 0, level = -1;
    std::vector<QRect> cells;
    for (int t = 0; t <= last && t < SHARE_TRIES; t++) {
        auto [rows, close, width] = share_tries[t];
        lay_close(all, close);
        std::vector<int> least(all.size(), few_rows);
        if (rows)
            for (size_t i = 0; i < all.size(); i++)
                if (int form = window_rows_height(all[i].first, rows)) least[i] = std::min(few_rows, title + form + bar);
        if (least == before && width == before_width) continue;
        if (share_cells(all, beside, least, width, most_columns, &cells)) {
            level = t;
            break;
        }
        before = least;
        before_width = width;
    }
    if (cells.empty() || !apply) {
        for (size_t i = 0; i < all.size(); i++) lay_close({all[i]}, apply ? false : bool(was_close[i]));
        return cells.empty() ? -1 : level;
    }
    for (size_t i = 0; i < all.size(); i++) {
        all[i].second->setGeometry(cells[i]);
        all[i].first->placed = all[i].second->geometry();
        all[i].first->shared = true;
        all[i].first->restored = QRect();
        all[i].first->kept_column = most_columns == 1;
    }
    return level;
}

bool share_out(const std::vector<placed_window> &all, const QRect &beside, int title)
{
    return share_level(all, beside, title, 1 << 20, SHARE_TRIES - 1, true) >= 0;
}

// Earlier windows first, column by column from the left, top to bottom.
void sort_by_place(std::vector<placed_window> &all)
{
    std::stable_sort(all.begin(), all.end(), [](const placed_window &a, const placed_window &b) {
        QPoint p = a.second->pos(), q = b.second->pos();
        return p.x() != q.x() ? p.x() < q.x() : p.y() < q.y();
    });
}

// The windows a saved layout put back in the room that still stand there.
std::vector<placed_window> restored_in(QWidget *me, const QRect &room)
{
    std::vector<placed_window> out;
    for (auto &[rec, form] : window_snapshot()) {
        QWidget *w = framed(form);
        if (!w || w == me || !w->isVisible() || rec->restored.isNull() || w->geometry() != rec->restored) continue;
        if (rec->kind == WIN_COMMAND || rec->kind == WIN_SESSION) continue;
        if (room.intersects(w->geometry())) out.emplace_back(rec, w);
    }
    return out;
}

// The windows given in columns: those whose left-to-right extents overlap
// stand in one column; each column with the strip of the room it takes,
// from the room's top to its bottom.
struct window_column {
    std::vector<placed_window> windows;
    QRect strip;
};

std::vector<window_column> columns_of(std::vector<placed_window> all, const QRect &room)
{
    std::sort(all.begin(), all.end(), [](const placed_window &a, const placed_window &b) {
        return a.second->geometry().left() < b.second->geometry().left();
    });
    std::vector<window_column> out;
    int right = 0;
    for (const placed_window &p : all) {
        QRect g = p.second->geometry();
        if (out.empty() || g.left() > right) {
            out.push_back({});
            right = g.right();
        }
        right = std::max(right, g.right());
        out.back().windows.push_back(p);
    }
    for (window_column &c : out) {
        int left = room.right(), r = room.left();
        for (const placed_window &p : c.windows) {
            left = std::min(left, p.second->geometry().left());
            r = std::max(r, p.second->geometry().right());
        }
        c.strip = QRect(QPoint(left, room.top()), QPoint(r, room.bottom()));
        sort_by_place(c.windows);
    }
    return out;
}

// A saved layout brought back stays where it came back as far as the room
// allows, also once new windows joined it: a new window that finds no free
// room joins one column of the
// windows beside the command and session windows, the one with the fewest
// windows (the rightmost on ties), which share that column's strip with it
// one above the other in their order, each keeping rows down to the try
// `last` of the sharing; the windows of the other columns stay as they are.
// False, and nothing moved, when no column's strip takes one more window
// (or something else stands in it).
bool share_a_column(window_record *rec, QWidget *me, const std::vector<placed_window> &beside_windows,
                    const QRect &beside, int title, int last)
{
    std::vector<window_column> columns = columns_of(beside_windows, beside);
    std::stable_sort(columns.begin(), columns.end(), [](const window_column &a, const window_column &b) {
        return a.windows.size() != b.windows.size() ? a.windows.size() < b.windows.size()
                                                    : a.strip.left() > b.strip.left();
    });
    for (window_column &c : columns) {
        bool clear = beside.contains(c.strip);
        for (QMdiSubWindow *other : kit::Form::desk()->subWindowList()) {
            if (other == me || !other->isVisible() || !other->geometry().intersects(c.strip)) continue;
            bool member = false;
            for (const placed_window &p : c.windows) member |= p.second == other;
            clear &= member;
        }
        if (!clear) continue;
        std::vector<placed_window> all = c.windows;
        all.emplace_back(rec, me);
        if (share_level(all, c.strip, title, 1, last, true) >= 0) return true;
    }
    return false;
}

// A new window that the free room does not take whole: with windows of a
// saved layout beside the command and session windows, it joins one
// column of them (above); else, or when no column takes it, the room
// beside the two is shared out among it and the windows placed there
// before, the new one last.  The windows a saved layout put there then
// share it too: laid out again they lose some room, but none is covered,
// where the room shared without them would cover them all.
bool share_beside(window_record *rec, QWidget *me, const QRect &beside, int title)
{
    if (!beside.isValid()) return false;
    std::vector<placed_window> all = placed_inside(me, beside), kept = restored_in(me, beside);
    all.insert(all.end(), kept.begin(), kept.end());
    bool columns_kept = !kept.empty();
    for (const placed_window &p : all) columns_kept |= p.first->kept_column;
    sort_by_place(all);
    all.emplace_back(rec, me);
    if (columns_kept) {
        // Kept in their columns only while that leaves every window as many
        // rows as the whole room shared out again would.
        int whole = share_level(all, beside, title, 1 << 20, SHARE_TRIES - 1, false);
        all.pop_back();
        if (share_a_column(rec, me, all, beside, title, whole < 0 ? SHARE_TRIES - 1 : whole)) return true;
        all.emplace_back(rec, me);
    }
    return share_out(all, beside, title);
}


// The session and command windows of the column laid out at the first
// start, each with its framed window; null where there is none.
struct column_windows {
    window_record *s = nullptr, *c = nullptr;
    QWidget *sw = nullptr, *cw = nullptr;
};

column_windows column_of()
{
    column_windows k;
    k.s = window_find(WIN_SESSION, -2, -1);
    k.c = window_find(WIN_COMMAND, -2, -1);
    k.sw = k.s ? framed(k.s->dialog) : nullptr;
    k.cw = k.c ? framed(k.c->dialog) : nullptr;
    if (!k.sw) k.s = nullptr;
    if (!k.cw) k.c = nullptr;
    return k;
}

// The first start's column, laid out on the desk as it is now: the session
// as wide as its lines, the command window below it as high as its history
// and lines; the rest of the desk is left to the windows a session opens
// (source, calls, registers, watches).  Each then stands where it was put,
// and takes the same rule again when the desk changes size while it stands
// there.  The widths and heights come from what the two opened at, not from
// what an earlier, smaller desk left them, so that the column grows back.
// With `first` (the first start) the two are laid out wherever they stand.
void lay_column(bool first)
{
    QMdiArea *desk = kit::Form::desk();
    column_windows k = column_of();
    if (!desk || window_restoring || (!k.sw && !k.cw)) return;
    if (!first) {
        // Only the program's column: both that exist stand where the first
        // start put them (not moved, not resized, not restored).
        for (auto [rec, w] : {std::pair{k.s, k.sw}, std::pair{k.c, k.cw}})
            if (w && (rec->placed.isNull() || w->geometry() != rec->placed || !w->isVisible())) return;
    }
    for (auto [rec, w] : {std::pair{k.s, k.sw}, std::pair{k.c, k.cw}})
        if (w && rec->wanted.isEmpty()) rec->wanted = w->size();
    QRect area = desk->viewport()->rect();
    int width = k.sw ? k.s->wanted.width() : k.c->wanted.width();
    width = std::clamp(width, area.width() / 3, area.width() / 2);
    int command_height = 0;
    if (k.cw && k.c->main_item) {
        QWidget *form = k.c->dialog->widget();
        int frame = k.cw->height() - form->height();
        auto *table = qobject_cast<QTableView *>(k.c->main_item);
        int rows = table ? HISTORY_SIZE * table->verticalHeader()->defaultSectionSize() + 2 * table->frameWidth() : 0;
        QSize keep = k.c->main_item->minimumSize();
        k.c->main_item->setMinimumHeight(std::max(rows, keep.height()));
        if (QLayout *l = form->layout()) l->activate();
        command_height = form->sizeHint().height() + frame;
        k.c->main_item->setMinimumSize(keep);
        if (QLayout *l = form->layout()) l->activate();
        command_height = std::clamp(command_height, area.height() / 4, k.sw ? area.height() / 2 : area.height());
        // Never lower than its lines need: the command line where the user
        // types stays whole on a short desk, the history giving up its rows
        // first.
        command_height = std::min(std::max(command_height, form->minimumSizeHint().height() + frame), area.height());
    }
    if (k.cw) {
        k.cw->setGeometry(area.left(), area.bottom() + 1 - command_height, width, command_height);
        k.c->placed = k.cw->geometry();
    }
    if (k.sw) {
        k.sw->setGeometry(area.left(), area.top(), width, area.height() - command_height);
        k.s->placed = k.sw->geometry();
    }
}

// The desk on which the session said that its room is too small for the
// windows sharing it, since they last shared it: a relayout says so once
// each time the room becomes too small, not at every size a drag passes
// through; a new desk (the main window made anew) has said nothing yet.
QPointer<QMdiArea> room_full_said_on;

// The session says that the room beside the session and command windows
// leaves some windows over others, and which: `over` follows the words.
// With `once`, as a relayout says it (see above); a window placed over
// others is named each time.
void say_no_room(const std::string &over, bool once)
{
    QMdiArea *desk = kit::Form::desk();
    if (once && room_full_said_on && room_full_said_on == desk) return;
    if (once) room_full_said_on = desk;
    std::string line = "No room left beside the other windows" + over;
    fe_sess_print_raw(line.c_str(), 0);
}

// The windows sharing the room beside the command and session windows are
// laid out again, by the rule that placed them, when one of them (gone)
// leaves or the desk changes size.  On a new size the program's windows
// that no longer lie wholly inside the desk join them, and so do the others
// the program placed beside the two, as when a new window finds no room.
// A window the user moved or resized since has left the sharing.
void reshare(window_record *gone)
{
    QMdiArea *desk = kit::Form::desk();
    if (!desk || window_restoring) return;
    QRect area = desk->viewport()->rect();
    QRect beside = beside_kept_clear(nullptr, area);
    std::vector<QRect> column = kept_clear(nullptr);
    std::vector<placed_window> all, rest;
    bool outside = false;
    for (auto &[rec, form] : window_snapshot()) {
        if (rec == gone) continue;
        QWidget *w = as_placed(rec, form);
        if (!w) continue;
        // Out of the desk, or under the column laid out again wider.
        bool off = !area.contains(w->geometry());
        for (const QRect &c : column) off |= c.intersects(w->geometry());
        if (rec->shared || off) all.emplace_back(rec, w);
        else if (beside.contains(w->geometry())) rest.emplace_back(rec, w);
        outside |= off;
    }
    if (outside) all.insert(all.end(), rest.begin(), rest.end());
    if (all.empty()) return;
    sort_by_place(all);
    int title = std::max(8, all[0].second->height() - all[0].first->dialog->widget()->height());
    if (share_out(all, beside, title)) {
        room_full_said_on = nullptr;
        return;
    }
    say_no_room(" at this size: some stand over others", true);
    // Too small a room for that: each in turn beside the two, no larger than
    // that room, over as few titles and as little of the others as can be,
    // and wholly inside the desk; all share the room the next time it changes.
    for (auto &[rec, w] : all) {
        QRect room = beside.isValid() ? beside : area;
        w->resize(rec->wanted.boundedTo(room.size()));
        QPoint at = desk_position(w, title, room);
        at.setX(std::clamp(at.x(), area.left(), area.x() + area.width() - w->width()));
        at.setY(std::clamp(at.y(), area.top(), area.y() + area.height() - w->height()));
        w->move(at);
        rec->placed = w->geometry();
        rec->shared = true;
    }
}

// Watches the desk's size for the relayout above.
struct desk_watch : QObject {
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The column first: the room beside it is what the others share.
        if (event->type() == QEvent::Resize) {
            lay_column(false);
            reshare(nullptr);
        }
        return QObject::eventFilter(watched, event);
    }
};

void watch_desk()
{
    QMdiArea *desk = kit::Form::desk();
    if (!desk) return;
    QWidget *view = desk->viewport();
    if (view->findChild<QObject *>("kmr_desk_watch", Qt::FindDirectChildrenOnly)) return;
    auto *watch = new desk_watch;
    watch->setObjectName("kmr_desk_watch");
    watch->setParent(view);
    view->installEventFilter(watch);
}

// The first window of its kind: into free room at its own size, the
// highest place first and then the leftmost; else into the largest free
// room that shows a useful part of it; else it shares the room
// beside the command and session windows with the windows placed there
// before; else beside them (shrunk to that room when it is larger), over as
// few titles and as little of the other windows as can be.  Its content
// stays whole whenever the room allows.
QPoint first_of_kind_place(window_record *rec, QWidget *me, int step, const QRect &area)
{
    std::vector<QRect> room = free_room(area, others_of(me));
    const QRect *fit = nullptr;
    for (const QRect &r : room)
        if (r.width() >= me->width() && r.height() >= me->height() &&
            (!fit || r.top() < fit->top() || (r.top() == fit->top() && r.left() < fit->left())))
            fit = &r;
    if (fit) return fit->topLeft();
    // Free room that shows its title, a few rows and its scroll bars: the
    // largest, the window made no larger than it; the others stay as they are.
    const QRect *part = nullptr;
    int least_height = step + 120 + me->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int least_width = std::min(me->width(), 300);
    for (const QRect &r : room)
        if (r.width() >= least_width && r.height() >= least_height &&
            r.width() >= me->minimumWidth() && r.height() >= me->minimumHeight() &&
            (!part || area_of(r) > area_of(*part)))
            part = &r;
    if (part) {
        QSize size = me->size().boundedTo(part->size());
        // Narrower than its content: room for the scroll bar across too.
        int bar = me->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        if (size.width() < me->width()) size.rheight() = std::min(part->height(), size.height() + bar);
        me->resize(size);
        return part->topLeft();
    }
    QRect beside = beside_kept_clear(me, area);
    if (share_beside(rec, me, beside, step)) return me->pos();
    if (fit_beside(me, beside)) return desk_position(me, step, beside);
    return desk_position(me, step, area);
}

// The scroll bar a window keeps beside its list (memory, assembly, source)
// asks for room for a slider besides its two arrows; in a room shared out
// on a small screen that, not the rows of the list, would set how low the
// window can be made, and the windows would not all go in.  Its arrows
// still step through the list when the slider has no room of its own.
void bars_down_to_arrows(kit::Form *form)
{
    QWidget *w = form ? form->widget() : nullptr;
    if (!w) return;
    for (QScrollBar *bar : w->findChildren<QScrollBar *>(Qt::FindDirectChildrenOnly))
        if (bar->orientation() == Qt::Vertical)
            bar->setMinimumHeight(2 * bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar));
}

}  // namespace

void window_attach_to_main(window_record *rec)
{
    watch_desk();
    bars_down_to_arrows(rec->dialog);
    window_place(rec);
}

void window_detach_from_main(window_record *rec)
{
    // Only a window still sharing leaves a hole in the shared room.
    if (rec && rec->shared && as_placed(rec, rec->dialog)) reshare(rec);
}

// Puts the window at `at`, wholly inside the view, as where it was placed.
static void move_placed(window_record *rec, QWidget *me, QPoint at, const QRect &area)
{
    at.setX(std::clamp(at.x(), area.left(), area.x() + area.width() - me->width()));
    at.setY(std::clamp(at.y(), area.top(), area.y() + area.height() - me->height()));
    me->move(at);
    rec->placed = me->geometry();
}

// The titles of the shown windows `me` stands over, "" where it covers none.
static std::string windows_under(QWidget *me, QMdiArea *desk)
{
    std::string under;
    for (QMdiSubWindow *other : desk->subWindowList())
        if (other != me && other->isVisible() && other->geometry().intersects(me->geometry()))
            under += (under.empty() ? "" : ", ") + other->windowTitle().toStdString();
    return under;
}

void window_first_layout()
{
    watch_desk();
    lay_column(true);
}

void window_place(window_record *rec)
{
    kit::Form *f = rec->dialog;
    if (window_restoring) {
        window_restore_rect(rec, window_saved_rect);
        return;
    }
    // The newest window of the kind: highest number for numbered kinds,
    // highest device otherwise; the first met on ties.
    window_record *newest = nullptr;
    for (auto &[r, form] : window_snapshot()) {
        if (r->kind != rec->kind) continue;
        int key = r->number > 0 ? r->number : r->device;
        int best = newest ? (newest->number > 0 ? newest->number : newest->device) : 0;
        if (!newest || key > best) newest = r;
    }
    QWidget *me = f->window();
    QMdiArea *desk = kit::Form::desk();
    if (!me || !desk || me == f->widget()) {
        if (!newest || newest == rec) f->moveBy(25, 25);
        else f->setRect(QRect(newest->dialog->rect().topLeft() + QPoint(25, 25), f->rect().size()));
        return;
    }
    // 25 right of and below the newest window of the kind, or of the place
    // the desk gives the first one; wholly inside the desk either way.
    QRect area = desk->viewport()->rect();
    rec->wanted = me->size();
    rec->shared = false;
    rec->kept_column = false;
    me->resize(me->size().boundedTo(area.size()));
    QPoint at;
    if (!newest || newest == rec) {
        int step = std::max(8, me->height() - f->widget()->height());
        at = first_of_kind_place(rec, me, step, area);
    } else {
        at = newest->dialog->rect().topLeft() + QPoint(25, 25);
    }
    move_placed(rec, me, at, area);
}

// Said once where the window was put in the end, not at each placing: a
// new window is placed again when its filled content asks for another
// size, and there it may stand over other windows, or none.
void window_say_if_over_others(window_record *rec)
{
    QWidget *me = rec ? framed(rec->dialog) : nullptr;
    QMdiArea *desk = kit::Form::desk();
    if (!me || !desk || window_restoring) return;
    std::string under = windows_under(me, desk);
    if (under.empty()) return;
    say_no_room(": " + me->windowTitle().toStdString() + " stands over " + under, false);
}

void window_restore_rect(window_record *rec, const QRect &rect)
{
    kit::Form *f = rec->dialog;
    QWidget *me = framed(f);
    QMdiArea *desk = kit::Form::desk();
    if (!me || !desk) {
        f->setRect(rect);
        return;
    }
    // The view as the main window's size (perhaps just made smaller to fit
    // the screen) lays it out, not as the last event left it.
    if (QWidget *top = desk->window(); top && top->layout()) top->layout()->activate();
    QRect area = desk->viewport()->rect();
    QRect r = rect;
    if (area.isValid()) {
        r.setSize(r.size().boundedTo(area.size()));
        r.moveLeft(std::clamp(r.left(), area.left(), area.x() + area.width() - r.width()));
        r.moveTop(std::clamp(r.top(), area.top(), area.y() + area.height() - r.height()));
    }
    int title = f->widget() ? me->height() - f->widget()->height() : 0;
    me->setGeometry(r);
    // A place kept from a small room is as small as the sharing made it,
    // with the margins round its content narrowed: laid out with the wide
    // ones it would show its header and fewer rows, or none.  The same
    // measure as the sharing's: two rows with the wide margins.
    if (title > 0) {
        int bar = me->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        int two_rows = window_rows_height(rec, 2);
        if (two_rows && r.height() < std::min(title + 120 + bar, title + two_rows + bar)) lay_close({{rec, me}}, true);
    }
    rec->restored = me->geometry();
    // What it shows when it shares a column with a new window.
    rec->wanted = me->size();
    rec->placed = QRect();
    rec->shared = false;
    rec->kept_column = false;
    // Moved inside from a place the view cannot show, it may have landed
    // on windows that come back after it: looked at again once all are back.
    bool column = rec->kind == WIN_SESSION || rec->kind == WIN_COMMAND;
    if (area.isValid() && !area.contains(rect) && !column &&
        std::find(restored_unshown.begin(), restored_unshown.end(), f) == restored_unshown.end())
        restored_unshown.push_back(f);
}

void window_place_unshown()
{
    std::vector<QPointer<kit::Form>> pending;
    pending.swap(restored_unshown);
    QMdiArea *desk = kit::Form::desk();
    if (!desk || window_restoring) return;
    QRect area = desk->viewport()->rect();
    for (const QPointer<kit::Form> &form : pending) {
        // Only one still open (an entry after it may have closed it).
        window_record *rec = form ? window_of(form) : nullptr;
        QWidget *me = rec ? framed(rec->dialog) : nullptr;
        if (!me || !me->isVisible() || me->geometry() != rec->restored) continue;
        if (windows_under(me, desk).empty()) continue;
        // Pushed onto others: placed as the first window of its kind is, in free
        // room, else sharing the room beside the column with the windows
        // that came back (joining one of their columns where that holds).
        rec->restored = QRect();
        rec->wanted = me->size();
        me->resize(me->size().boundedTo(area.size()));
        int step = std::max(8, me->height() - rec->dialog->widget()->height());
        move_placed(rec, me, first_of_kind_place(rec, me, step, area), area);
        window_say_if_over_others(rec);
    }
}

void window_close_common(kit::Form *form)
{
    window_record *rec = window_of(form);
    if (rec) window_detach_from_main(rec);
    delete rec;
    form->clientData = nullptr;
    form->destroyLater();
}

void window_simple_busy(kit::Form *form, int busy) { form->setBusy(busy != 0); }
