// Window records: what each debugger window is (kind, device, number), the
// item that shows its content, and the three operations the rest of the
// program calls on it.  There is no list of records: walks go over the kit's
// windows in creation order and read each one's client data.
#pragma once
#include <QFont>
#include <QPointer>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/kit/kit_form.h"

enum win_kind {
    WIN_ASM = 0,
    WIN_BREAKPOINTS = 1,
    WIN_CALLS = 2,
    WIN_COMMAND = 3,
    WIN_INPUT = 4,
    WIN_LIST = 5,
    WIN_MAIN = 6,
    WIN_MEMORY = 7,
    WIN_OUTPUT = 9,
    WIN_REGISTER = 11,
    WIN_BASE = 12,
    WIN_SESSION = 13,
    WIN_SOURCE = 14,
    WIN_STACK = 15,
    WIN_WATCH = 16,
    WIN_ALL = 17,
    WIN_KIND_COUNT = 18,
};

struct window_record {
    int kind;
    int device;   // -1: belongs to no device
    int number;   // 0 single-instance kinds, 1.. numbered kinds, -1 main window
    int reserved;
    kit::Form *dialog;
    // Where the placing (for the session and command windows: the first
    // start's column) put the window; null when a saved layout set it or
    // nothing placed it.  While it stands there, the user has not moved or
    // resized it, and a later window may share its room with it.
    QRect placed;
    QSize wanted;  // the size it opened at, before any sharing of room
    // It shares the room beside the command and session windows with the
    // others placed there: while it stands where it was put, it is laid out
    // again with them when one of them closes or the main window is resized.
    bool shared;
    // Where a saved layout put it back (null: it came from no layout).
    // While it stands there it is the user's, kept as it was and left out
    // of any sharing; only a new window that finds no free room shares the
    // room beside the command and session windows with it, never covering it.
    QRect restored;
    // It shares one column of such a layout with the windows in it (those
    // of the layout and new ones that joined them): a new window then joins
    // one column too, and the other columns stay as they are.
    bool kept_column;
    QWidget *main_item;
    std::optional<QFont> font;  // the all-windows font when it was applied at open
    void (*set_busy)(kit::Form *dialog, int busy);
    void (*update)(kit::Form *dialog, int full);
    void (*close)(kit::Form *dialog);
};

// One font per kind; WIN_ALL is the font for all windows.
extern std::optional<QFont> window_font_table[WIN_KIND_COUNT];

// The record of a live form, or null.
window_record *window_of(kit::Form *form);
// (record, form) pairs of every window with a record, in kit order; the walk
// survives windows closing.
std::vector<std::pair<window_record *, QPointer<kit::Form>>> window_snapshot();
// The same pairs as plain pointers, for the walks made at every stop: no
// weak reference is taken per window.  Whatever may have run since the walk
// began (a window's update, a report and the event loop it turns), entry i
// is touched only after live(i) says its form and record still stand; a
// window gone since is skipped, one opened since is not in the walk.
class window_walk {
  public:
    window_walk();
    ~window_walk();
    window_walk(const window_walk &) = delete;
    window_walk &operator=(const window_walk &) = delete;
    size_t size() const { return at_.size(); }
    window_record *record(size_t i) const { return at_[i].first; }
    kit::Form *form(size_t i) const { return at_[i].second; }
    bool live(size_t i) const;

  private:
    std::vector<std::pair<window_record *, kit::Form *>> at_;
    unsigned long deleted_;  // forms deleted before the walk began
};
// The window of the kind for the device (any device: -2) and number (any: -1).
window_record *window_find(int kind, int device, int number);
// Lowest number from 1 up not used by a window of the kind on the device
// (list windows: over all devices).
int window_lowest_number(int kind, int device);
// Makes a record for a loaded form and attaches it as its client data;
// sets the font rule (kind font, else all-windows font kept in the record).
window_record *window_attach_record(kit::Form *form, int kind, int device, int number, const char *main_item);
// Loads a form and gives it its record and operations; null (and nothing
// left open) when either fails.
window_record *window_load(const char *resource, kit::Form::Role role, int kind, int device, int number,
                           const char *main_item, void (*set_busy)(kit::Form *, int),
                           void (*update)(kit::Form *, int), void (*close)(kit::Form *));
// Into "Main_View" (when the main window exists) and placed.
void window_attach_to_main(window_record *rec);
// Out of "Main_View": the windows that shared its room take it back.
void window_detach_from_main(window_record *rec);
void window_place(window_record *rec);
// A window the room could not take beside the others stands over some of
// them: the session says so and names them, so that nothing is covered
// without a word.  Called once a new window is placed for the last time.
void window_say_if_over_others(window_record *rec);
// The first start's tiling of the session and command windows: one column
// at the left of "Main_View", the session above the command window, the
// rest left free for the windows a debugging session opens.  While both
// stand where it put them, "Main_View" taking another size lays the column
// out again by the same rule, the command line kept whole in sight.
void window_first_layout();
// The shared close: detach, free the record, clear the client data, destroy
// (deferred).
void window_close_common(kit::Form *form);
// The busy switch of the simple windows: block or unblock the dialog.
void window_simple_busy(kit::Form *form, int busy);
// Set while the saved layout is restored: a window being placed then takes
// the saved rectangle instead of a place next to its kind's newest window.
extern bool window_restoring;
extern QRect window_saved_rect;
// A window of a saved layout takes its saved rectangle, made no larger than
// "Main_View" and moved the least that puts it wholly inside, so that a
// layout kept on a larger screen leaves every window within reach.
void window_restore_rect(window_record *rec, const QRect &rect);
// Once a saved layout is back: each window its saved place put outside the
// view and that, moved inside, stands over another is placed again as the
// first window of its kind would be, none covered while the room allows.
void window_place_unshown();
