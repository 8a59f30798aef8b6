#include "gui/win_unreachable.h"

#include <QPainter>
#include <QPointer>
#include <QTableWidget>
#include <algorithm>
#include <functional>
#include <vector>

#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_items.h"
#include "gui/win_hooks.h"
#include "link/link.h"

namespace {

// The kinds whose content is read from the target.
const int target_kinds[] = {WIN_ASM, WIN_CALLS, WIN_MEMORY, WIN_REGISTER, WIN_SOURCE, WIN_STACK, WIN_WATCH};

struct emptied_window {
    QPointer<kit::Form> form;
    // A canvas draws from its window's own state: it paints nothing and
    // takes no clicks (a click would act on a line no longer shown) while
    // the window is emptied, and gets its painter and click handler back.
    std::function<void(QPainter &)> paint;
    std::function<void(QPoint, int)> press;
};
std::vector<emptied_window> emptied;

bool reads_target(int kind)
{
    return std::find(std::begin(target_kinds), std::end(target_kinds), kind) != std::end(target_kinds);
}

void empty_window(window_record *rec, kit::Form *form)
{
    emptied_window e{form, nullptr, nullptr};
    if (auto *cells = qobject_cast<kit::CellTable *>(rec->main_item)) cells->endEdit();
    if (auto *list = qobject_cast<QTableWidget *>(rec->main_item)) {
        list->clearSelection();
        list->clearContents();
    } else if (auto *canvas = qobject_cast<kit::Canvas *>(rec->main_item)) {
        e.paint = canvas->onPaint;
        e.press = canvas->onPress;
        canvas->onPaint = [canvas](QPainter &p) { p.fillRect(canvas->rect(), canvas->palette().color(QPalette::Base)); };
        canvas->onPress = nullptr;
        canvas->invalidate();
    }
    emptied.push_back(e);
}

}  // namespace

bool win_unreachable_refresh(window_record *rec, kit::Form *form)
{
    if (rec->device < 0 || !reads_target(rec->kind)) return false;
    emptied.erase(std::remove_if(emptied.begin(), emptied.end(), [](const emptied_window &e) { return !e.form; }),
                  emptied.end());
    auto it = std::find_if(emptied.begin(), emptied.end(), [form](const emptied_window &e) { return e.form == form; });
    if (link_lost()) {
        if (it == emptied.end()) empty_window(rec, form);
        return true;
    }
    if (it == emptied.end()) return false;
    // Filled anew only where it can be read now (a device that runs keeps
    // the window empty: nothing of the time before the loss is its state).
    if (win_device_quiet(rec->device)) return true;
    if (auto *canvas = qobject_cast<kit::Canvas *>(rec->main_item); canvas && it->paint) {
        canvas->onPaint = it->paint;
        canvas->onPress = it->press;
    }
    emptied.erase(it);
    rec->update(form, 1);
    return true;
}
