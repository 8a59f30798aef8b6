// The About box (also the start-up splash), the preferences dialog and the
// font chooser that sets a font per window kind.
#include <QAbstractButton>
#include <QListWidget>

#include <exception>
#include <string>

#include "base/fe.h"
#include "engine/session/version.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_items.h"
#include "gui/kit/kit_store.h"
#include "gui/win_record.h"

// Entry i matches prefs_row_texts entry i, and the rows of Windows_List follow that order, so the
// selected row indexes straight into this table. Row 0, "All Windows", maps to WIN_ALL.
const int prefs_row_kinds[12] = {WIN_ALL, WIN_ASM, WIN_SOURCE, WIN_REGISTER, WIN_MEMORY, WIN_STACK,
                                 WIN_CALLS, WIN_WATCH, WIN_LIST, WIN_INPUT, WIN_OUTPUT, WIN_BREAKPOINTS};

namespace {
const char *const prefs_row_texts[12] = {"All Windows", "Assembly", "Source", "Register", "Memory", "Stack",
                                         "Calls", "Watch", "List File", "Input", "Output", "Breakpoints"};
// While the preferences form is open, gui_prefs_open returns this form instead of loading a second
// one; closing the form resets it.
QPointer<kit::Form> prefs;

// The banner's first ":" and the character after it become two line breaks.
std::string about_text()
{
    std::string banner = version_banner;
    size_t colon = banner.find(':');
    // When a character follows the colon, two characters are replaced, so "Name: v" becomes
    // "Name\n\nv". A colon at the very end is replaced on its own.
    if (colon != std::string::npos) banner.replace(colon, colon + 1 < banner.size() ? 2 : 1, "\n\n");
    return banner;
}
}  // namespace

kit::Form *gui_about_show(bool splash)
{
    kit::Form *about = kit::Form::load("About", kit::Form::Role::Dialog);
    if (!about) return nullptr;
    about->setTitle(splash ? gui_family_title() : "About " + gui_family_title());
    kit::setText(about->item("About_Version"), about_text());
    if (auto *close = qobject_cast<QAbstractButton *>(about->item("Close"))) {
        // A click that arrives after the form has gone does nothing, because the guarded pointer
        // is then null.
        QPointer<kit::Form> self(about);
        QObject::connect(close, &QAbstractButton::clicked, about, [self] {
            if (self) self->destroyLater();
        });
    }
    about->centreOnScreen();
    about->open();
    return about;
}

kit::Form *gui_prefs_open()
{
    if (prefs) return prefs;
    kit::Form *form = kit::Form::load("AppPrefs", kit::Form::Role::Dialog);
    if (!form) return nullptr;
    prefs = form;
    long save_pos = 1;
    kit::Store &store = kit::Store::app();
    // If the store has no SavePos, it counts as 1, so the box starts checked.
    if (!store.getInt("SavePos", &save_pos)) save_pos = 1;
    kit::setChecked(form->item("Save_Pos"), save_pos != 0);
    auto *list = form->itemAs<QListWidget>("Windows_List");
    for (const char *t : prefs_row_texts) list->addItem(t);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Row 0 is selected from the start, so the Font button has a row to use unless the selection
    // is cleared.
    list->setCurrentRow(0);
    QPointer<kit::Form> self(form);
    if (auto *font = qobject_cast<QAbstractButton *>(form->item("Font")))
        QObject::connect(font, &QAbstractButton::clicked, form, [self, list] {
            if (!self || list->currentRow() < 0) return;
            int kind = prefs_row_kinds[list->currentRow()];
            // The chooser starts from the font stored for the kind, or from a default QFont when
            // that kind has none.
            QFont initial = window_font_table[kind] ? *window_font_table[kind] : QFont();
            kit::chooseFont(self->widget(), initial, [kind](const QFont &f) { gui_font_apply(kind, f); });
        });
    if (auto *apply = qobject_cast<QAbstractButton *>(form->item("Apply")))
        QObject::connect(apply, &QAbstractButton::clicked, form, [self] {
            if (!self) return;
            // Kept in the running program either way; a store that cannot be
            // written is said, as the switch will not last to the next start.
            kit::Store &s = kit::Store::app();
            s.setInt("SavePos", kit::checked(self->item("Save_Pos")) ? 1 : 0);
            try {
                s.flush();
            } catch (const std::exception &e) {
                fe_report_error((std::string("Error saving preferences: ") + e.what()).c_str());
            }
        });
    // The close request and the Close button share this lambda. Resetting prefs lets the next
    // gui_prefs_open load a fresh form.
    auto close = [self] {
        if (self) self->destroyLater();
        prefs = nullptr;
        return false;
    };
    form->onCloseRequest = close;
    if (auto *c = qobject_cast<QAbstractButton *>(form->item("Close")))
        QObject::connect(c, &QAbstractButton::clicked, form, close);
    form->centreOnScreen();
    form->open();
    return form;
}

void gui_font_apply(int kind, const QFont &font)
{
    // A kind outside 0..WIN_KIND_COUNT-1 changes nothing.
    if (kind < 0 || kind >= WIN_KIND_COUNT) return;
    window_font_table[kind] = font;
    for (auto &[rec, form] : window_snapshot()) {
        // The loop skips records that have no form, or whose kind lies outside 0..WIN_ALL.
        if (!form || rec->kind < 0 || rec->kind > WIN_ALL) continue;
        if (kind != WIN_ALL && rec->kind != kind) continue;
        if (!rec->main_item) continue;
        rec->main_item->setFont(font);
        // With WIN_ALL, each window keeps the font as its own. For a single kind, the window's own
        // font is reset, so the entry in window_font_table is the one that stands.
        if (kind == WIN_ALL) rec->font = font;
        else rec->font.reset();
        // A full update (1) follows; for the command window this also sets the history row height
        // from the new font.
        if (rec->update) rec->update(form, 1);
    }
}
