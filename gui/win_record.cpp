#include "gui/win_record.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>

std::optional<QFont> window_font_table[WIN_KIND_COUNT];
bool window_restoring = false;
QRect window_saved_rect;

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

window_record *window_find(int kind, int device, int number)
{
    for (auto &[rec, form] : window_snapshot())
        if (rec->kind == kind && (device == -2 || rec->device == device) && (number < 0 || rec->number == number))
            return rec;
    return nullptr;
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

void window_attach_to_main(window_record *rec) { window_place(rec); }

void window_detach_from_main(window_record *) {}

namespace {

// The strip of a desk window that holds its title.
QRect title_strip(QWidget *w, int height) { return QRect(w->geometry().topLeft(), QSize(w->width(), height)); }

// Where the desk puts a window of a kind that has none open yet: down and
// to the right in steps of a title bar's height, the first place from the
// top left that covers no other window's title, else the one that covers
// the fewest.
QPoint desk_position(QWidget *me, int step, const QRect &area)
{
    std::vector<QRect> titles;
    for (QMdiSubWindow *other : kit::Form::desk()->subWindowList())
        if (other != me && other->isVisible()) titles.push_back(title_strip(other, step));
    QSize size = me->size();
    std::vector<QPoint> places;
    for (int k = 0; k * step + size.width() <= area.width() && k * step + size.height() <= area.height(); k++)
        places.emplace_back(k * step, k * step);
    for (int y = 0; y + size.height() <= area.height(); y += step)
        for (int x = 0; x + size.width() <= area.width(); x += step) places.emplace_back(x, y);
    QPoint best;
    int fewest = -1;
    for (const QPoint &p : places) {
        int n = 0;
        for (const QRect &t : titles) n += QRect(p + area.topLeft(), size).intersects(t);
        if (fewest < 0 || n < fewest) {
            fewest = n;
            best = p;
        }
        if (n == 0) break;
    }
    return best + area.topLeft();
}

}  // namespace

void window_place(window_record *rec)
{
    kit::Form *f = rec->dialog;
    if (window_restoring) {
        f->setRect(window_saved_rect);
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
    me->resize(me->size().boundedTo(area.size()));
    QPoint at;
    if (!newest || newest == rec) {
        int step = std::max(8, me->height() - f->widget()->height());
        at = desk_position(me, step, area.adjusted(25, 25, 0, 0));
    } else {
        at = newest->dialog->rect().topLeft() + QPoint(25, 25);
    }
    at.setX(std::clamp(at.x(), area.left(), area.x() + area.width() - me->width()));
    at.setY(std::clamp(at.y(), area.top(), area.y() + area.height() - me->height()));
    me->move(at);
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
