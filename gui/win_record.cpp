#include "gui/win_record.h"

#include <QMdiArea>
#include <QMdiSubWindow>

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

void window_place(window_record *rec)
{
    if (window_restoring) {
        rec->dialog->setRect(window_saved_rect);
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
    kit::Form *f = rec->dialog;
    if (!newest || newest == rec) {
        f->moveBy(25, 25);
        return;
    }
    QRect r = newest->dialog->rect();
    QRect mine = f->rect();
    f->setRect(QRect(r.x() + 25, r.y() + 25, mine.width(), mine.height()));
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
