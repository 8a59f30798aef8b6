// The saved device set and window layout.  Saving walks the devices and the
// kit's windows into the store; restoring never builds a window itself: it
// composes the same device and window commands a user would type and runs
// them through the normal command path, so a layout can never make a window
// the commands could not make.  What the store holds comes from a file that
// may be old, edited or damaged: every value is checked before it is used,
// and an entry that cannot be used is skipped with a line saying why.
#include "gui/gui_layout.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QScreen>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/session/input_line.h"
#include "engine/session/macro_file.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "gui/gui_fe.h"
#include "gui/gui_run.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_items.h"
#include "gui/kit/kit_store.h"
#include "gui/win_hooks.h"
#include "gui/win_record.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "target/devtype.h"
#include "objfile/imagelist.h"
#include "link/link.h"

namespace {

// Keys of one window entry that its kind's hooks read and apply.
const char *const kind_value_keys[] = {"MemNum", "PeriphNum", "rulerSize1", "rulerSize2"};
// Keys applied after the window was re-created (the others go into its command).
const char *const kind_after_keys[] = {"rulerSize1", "rulerSize2"};
enum { FONT_SPEC_MAX = 127, SKIP_LINE_MAX = 200 };

int skipped_count = 0;
// Set while a layout kept on a larger screen than this one is restored: its
// windows are made again but placed as new windows are.
bool placing_afresh = false;

void skip(const char *what, int entry, const std::string &why)
{
    char line[SKIP_LINE_MAX];
    if (entry > 0) std::snprintf(line, sizeof line, "Saved layout: %s entry %d skipped: %s", what, entry, why.c_str());
    else std::snprintf(line, sizeof line, "Saved layout: %s skipped: %s", what, why.c_str());
    fe_sess_print_raw(line, 0);
    ++skipped_count;
}

// An integer value (a whole number that fits an int), or false.
bool int_of(const QJsonObject &o, const char *key, long *out)
{
    QJsonValue v = o.value(key);
    if (!v.isDouble()) return false;
    double d = v.toDouble();
    if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0) return false;
    *out = long(d);
    return true;
}

std::string missing(const char *key) { return std::string("no whole number \"") + key + "\""; }

bool device_independent(int kind) { return kind == WIN_COMMAND || kind == WIN_LIST || kind == WIN_SESSION; }
bool numbered(int kind) { return kind == WIN_LIST || kind == WIN_MEMORY || kind == WIN_REGISTER || kind == WIN_WATCH; }

// Checks a composed line and runs it; false (with the reason) when refused.
bool run_composed(const std::string &text, std::string *why)
{
    char line[LINE_BUFFER] = {};
    if (text.size() >= sizeof line) {
        *why = "line too long";
        return false;
    }
    std::snprintf(line, sizeof line, "%s", text.c_str());
    if (!cmd_parse_line(line, 1)) {
        *why = std::string("\"") + text + "\" refused: " + error_message();
        return false;
    }
    gui_run_command_line(line);
    return true;
}

std::string format(const char *fmt, long a = 0, long b = 0, long c = 0, long d = 0, const char *s = "")
{
    char out[LINE_BUFFER];
    std::snprintf(out, sizeof out, fmt, a, b, c, d, s);
    return out;
}

// The window command that makes a window of the kind again, composed on the
// device now selected; "" with the reason when the entry cannot name one.
std::string recreate_line(int kind, long number, long region, long group, std::string *why)
{
    switch (kind) {
    case WIN_ASM: return "wasm";
    case WIN_BREAKPOINTS: return "wbreak";
    case WIN_CALLS: return "wcalls";
    case WIN_COMMAND: return "wcommand";
    case WIN_INPUT: return "winput";
    case WIN_LIST: return format("wlist win%ld", number);
    case WIN_OUTPUT: return "woutput";
    case WIN_SESSION: return "wsession";
    case WIN_SOURCE: return "wsource";
    case WIN_STACK: return "wstack";
    case WIN_WATCH: return format("wwatch win%ld", number);
    case WIN_MEMORY: {
        const device_type *t = cur_device_type;
        if (!t || region < 0 || region >= t->region_count) {
            *why = format("no memory region %ld", region);
            return "";
        }
        unsigned long low = t->regions[region].low;
        if (dev_caps() & 0x800) low &= 0xffff;
        char line[LINE_BUFFER];
        std::snprintf(line, sizeof line, "wmemory win%ld %s $%lx", number, t->regions[region].name, low);
        return line;
    }
    case WIN_REGISTER: {
        const device_type *t = cur_device_type;
        if (!t || group < 0 || group >= t->group_count) {
            *why = format("no register group %ld", group);
            return "";
        }
        char line[LINE_BUFFER];
        std::snprintf(line, sizeof line, "wregister win%ld %s", number, t->groups[group].name);
        return line;
    }
    default: *why = format("no window kind %ld", kind); return "";
    }
}

// Makes one saved window again with its command, on its device, at its
// rectangle.  Null with the reason when it could not be made.
window_record *recreate(int kind, int device, long number, long region, long group, const QRect &rect,
                        std::string *why)
{
    int keep = current_device;
    window_record *rec = nullptr;
    if (device >= 0 && !dev_select(device)) {
        *why = format("device Dv%ld cannot be selected", device);
    } else {
        std::string line = recreate_line(kind, number, region, group, why);
        if (!line.empty()) {
            window_restoring = !placing_afresh;
            window_saved_rect = rect;
            bool ran = run_composed(line, why);
            window_restoring = false;
            if (ran) {
                rec = window_find(kind, device_independent(kind) ? -1 : device, numbered(kind) ? int(number) : -1);
                if (!rec) *why = "\"" + line + "\" made no window";
            }
        }
    }
    if (!gui_quitting) {
        if (dev_record(keep)) dev_select(keep);
        cmd_show_prompt();
    }
    // Kinds that place themselves (session, command) take it here.
    if (rec && rec->dialog && !placing_afresh) window_restore_rect(rec, rect);
    return rec;
}

void apply_font(const QJsonObject &e, window_record *rec, int entry)
{
    if (!e.contains("defWinFont")) return;
    long def = 0;
    if (!int_of(e, "defWinFont", &def) || !e.value("WinFont").isString()) {
        skip("window font of", entry, "\"defWinFont\" or \"WinFont\" damaged");
        return;
    }
    std::string spec = e.value("WinFont").toString().toStdString().substr(0, FONT_SPEC_MAX);
    if (spec.empty()) return;
    QFont font = kit::fontFromSpec(spec);
    if (def) window_font_table[rec->kind] = font;
    else rec->font = font;
    if (rec->main_item) rec->main_item->setFont(font);
}

void apply_kind_values(const QJsonObject &e, window_record *rec, int entry)
{
    const win_kind_hooks *h = win_hooks_for(rec->kind);
    if (!h || !h->layout_set) return;
    for (const char *key : kind_after_keys) {
        if (!e.contains(key)) continue;
        long v = 0;
        if (!int_of(e, key, &v) || v < 0 || v > 0x7fff) {
            skip("window value of", entry, std::string("\"") + key + "\" damaged");
            continue;
        }
        h->layout_set(rec->dialog, key, v);
    }
}

// The main window at its saved rectangle; false when it was kept on a
// screen larger than this one (a rectangle this screen's room cannot hold).
bool restore_main(const kit::Store &store)
{
    if (!store.has("MainWin")) return true;
    QRect r;
    QJsonValue v = store.get("MainWin");
    if (!v.isObject() || !kit::Store::toRect(v.toObject().value("Rect"), &r)) {
        skip("main window", 0, "no rectangle \"Rect\"");
        return true;
    }
    kit::Form *main = gui_main_form();
    if (!main) return true;
    // Smaller than the window can ever be: no size it was quit at.
    QSize least = main->widget()->minimumSizeHint();
    if (r.width() < least.width() || r.height() < least.height()) {
        skip("main window", 0, "rectangle smaller than the window can be");
        return true;
    }
    // Kept on a larger or a second monitor: on this screen.
    main->setRectOnScreen(r);
    QWidget *w = main->window();
    QScreen *screen = w ? w->screen() : nullptr;
    if (!screen) return true;
    QSize room = screen->availableGeometry().size();
    return r.width() <= room.width() && r.height() <= room.height();
}

void restore_window(const QJsonValue &v, int entry)
{
    if (!v.isObject()) {
        skip("window", entry, "not a dictionary");
        return;
    }
    QJsonObject e = v.toObject();
    long kind = 0, device = 0, number = 0, region = 0, group = 0;
    QRect rect;
    const std::pair<const char *, long *> keys[] = {{"WinType", &kind}, {"DevNum", &device}, {"WinNum", &number}};
    for (auto [key, out] : keys)
        if (!int_of(e, key, out)) return skip("window", entry, missing(key));
    if (!kit::Store::toRect(e.value("Rect"), &rect)) return skip("window", entry, "no rectangle \"Rect\"");
    if ((e.contains("MemNum") && !int_of(e, "MemNum", &region)) ||
        (e.contains("PeriphNum") && !int_of(e, "PeriphNum", &group)))
        return skip("window", entry, "\"MemNum\" or \"PeriphNum\" damaged");
    const win_kind_hooks *h = kind >= 0 && kind < WIN_KIND_COUNT ? win_hooks_for(int(kind)) : nullptr;
    if (!h) return skip("window", entry, format("no window kind %ld", kind));
    if (device_independent(int(kind)) ? device < -1 || device >= DEVICE_SLOTS : device < 0 || device >= DEVICE_SLOTS)
        return skip("window", entry, format("no device %ld", device));
    if (numbered(int(kind)) && number < 1) return skip("window", entry, format("no window number %ld", number));
    std::string why;
    window_record *rec = recreate(int(kind), int(device), number, region, group, rect, &why);
    if (!rec) return skip("window", entry, why);
    apply_font(e, rec, entry);
    apply_kind_values(e, rec, entry);
}

void restore_device(const QJsonValue &v, int entry)
{
    if (!v.isObject()) return skip("device", entry, "not a dictionary");
    QJsonObject e = v.toObject();
    long dev = 0, vl = 0, tms = 0, pos = 0, type = 0;
    const std::pair<const char *, long *> keys[] = {
        {"DevNum", &dev}, {"VLNum", &vl}, {"TMSNum", &tms}, {"ChainPos", &pos}, {"DevType", &type}};
    for (auto [key, out] : keys)
        if (!int_of(e, key, out)) return skip("device", entry, missing(key));
    if (type < 0 || type >= device_type_slots || !device_types[type])
        return skip("device", entry, format("no device type %ld", type));
    if (dev < 0 || dev >= DEVICE_SLOTS) return skip("device", entry, format("no device %ld", dev));
    // A device that is already what the entry says (device 0, made at
    // start on its default place) is left as it is: the device command
    // would make it anew, and a device made anew starts an empty session,
    // which would take the banner and what the start said of the device
    // (a program it found running) away from the user.
    int at_vl = -1, at_tms = -1, at_pos = -1;
    if (const device_record *now = dev_record(int(dev)))
        if (now->type_index == type && !(now->status & DEV_STATUS_OFF) &&
            link_get_device_position(int(dev), &at_vl, &at_tms, &at_pos) && at_vl == vl && at_tms == tms &&
            at_pos == pos)
            return;
    char line[LINE_BUFFER];
    std::snprintf(line, sizeof line, "device dv%ld vl%ld tms%ld pos%ld %s", dev, vl, tms, pos,
                  device_types[type]->name);
    std::string why;
    if (!run_composed(line, &why)) return skip("device", entry, why);
    // The command reports its own failures; the entry counts as skipped when
    // the device is not where the layout put it.
    device_record *rec = dev_record(int(dev));
    if (!rec || rec->type_index != type || !link_get_device_position(int(dev), &at_vl, &at_tms, &at_pos) ||
        at_vl != vl || at_tms != tms || at_pos != pos)
        skip("device", entry, format("no device Dv%ld at vl%ld tms%ld pos%ld", dev, vl, tms, pos));
}

// The entries of an array key; false (and one skip line) when the key is
// there but is no array.
bool entries_of(const kit::Store &store, const char *key, QJsonArray *out)
{
    if (!store.has(key)) return false;
    QJsonValue v = store.get(key);
    if (!v.isArray()) {
        skip(key, 0, "not a list");
        return false;
    }
    *out = v.toArray();
    return true;
}

}  // namespace

void layout_save_devices(kit::Store &store)
{
    QJsonArray devices;
    for (int d = 0; d < DEVICE_SLOTS; d++) {
        const device_record *rec = device_table[d];
        if (!rec || (rec->status & DEV_STATUS_OFF)) continue;
        int vl = 0, tms = 0, pos = 0;
        link_get_device_position(d, &vl, &tms, &pos);
        devices.append(QJsonObject{
            {"DevNum", d}, {"VLNum", vl}, {"TMSNum", tms}, {"ChainPos", pos}, {"DevType", rec->type_index}});
    }
    store.set("Devices", devices);
}

void layout_save_windows(kit::Store &store)
{
    QJsonArray windows;
    for (auto &[rec, form] : window_snapshot()) {
        if (!form || rec->kind == WIN_BASE) continue;
        if (rec->kind == WIN_MAIN) {
            store.set("MainWin", QJsonObject{{"Rect", kit::Store::fromRect(form->rect())}});
            continue;
        }
        QJsonObject e{{"Rect", kit::Store::fromRect(form->rect())},
                      {"WinType", rec->kind},
                      {"WinNum", rec->number},
                      {"DevNum", rec->device}};
        // The record's own font (the all-windows font given at open), else
        // the kind's, else none.
        const std::optional<QFont> *font = nullptr;
        if (rec->font) font = &rec->font;
        else if (rec->kind >= 0 && rec->kind < WIN_KIND_COUNT && window_font_table[rec->kind])
            font = &window_font_table[rec->kind];
        e["defWinFont"] = rec->font ? 0 : 1;
        e["WinFont"] = font ? QString::fromStdString(kit::fontSpec(**font)) : QString();
        if (const win_kind_hooks *h = win_hooks_for(rec->kind); h && h->layout_get)
            for (const char *key : kind_value_keys) {
                long v = 0;
                if (h->layout_get(form, key, &v)) e[key] = double(v);
            }
        windows.append(e);
    }
    store.set("WinPos", windows);
}

int layout_restore_devices(const kit::Store &store)
{
    int before = skipped_count;
    QJsonArray devices;
    if (entries_of(store, "Devices", &devices))
        for (int i = 0; i < devices.size(); i++) restore_device(devices[i], i + 1);
    return skipped_count - before;
}

int layout_restore_windows(const kit::Store &store)
{
    int before = skipped_count;
    // No window refreshes until every window is back: each is refreshed once,
    // whole, at the end.
    ++gui_modal_guard;
    // A layout kept on a larger screen does not fit this one: its windows,
    // each pushed inside the smaller view, would pile up at its edges over
    // one another and over the command line.  They open as on a first start
    // instead: the session and command column first, then the others in
    // free room beside it, sharing it so that none hides another.
    placing_afresh = !restore_main(store);
    QJsonArray windows;
    if (entries_of(store, "WinPos", &windows)) {
        auto column_kind = [&](int i) {
            QJsonValue kind = windows[i].toObject().value("WinType");
            return kind == WIN_SESSION || kind == WIN_COMMAND;
        };
        for (int pass = placing_afresh ? 0 : 1; pass < 2; pass++) {
            for (int i = 0; i < windows.size() && !gui_quitting; i++)
                if (!placing_afresh || column_kind(i) == (pass == 0)) restore_window(windows[i], i + 1);
            if (placing_afresh && pass == 0 && !gui_quitting && kit::App::look() == kit::Look::Windows)
                window_first_layout();
        }
    }
    placing_afresh = false;
    --gui_modal_guard;
    window_place_unshown();
    if (gui_quitting) return skipped_count - before;
    gui_update_windows(-2, 1);
    if (kit::App::look() == kit::Look::Windows)
        if (kit::Form *main = gui_main_form()) main->raise();
    return skipped_count - before;
}

int layout_restore(const kit::Store &store)
{
    // The restored session window takes its size only after the restore
    // (its re-layout is a timed event), so More would stop the start-up at
    // every few echoed lines.
    int keep_more = more_paging;
    more_paging = 0;
    int skipped = layout_restore_devices(store);
    skipped += layout_restore_windows(store);
    more_paging = keep_more;
    if (skipped > 0) {
        char text[ERROR_MESSAGE_MAX];
        std::snprintf(text, sizeof text, "Saved layout: %d %s skipped", skipped, skipped == 1 ? "entry" : "entries");
        fe_report_error(text);
    }
    return skipped;
}

void gui_quit()
{
    kit::Store &store = kit::Store::app();
    // Without a stored switch the preferences show it on, and so it is: the
    // layout is saved and the switch written with it, so that the next start
    // restores what this run saved.
    long save = 1;
    if (!store.getInt("SavePos", &save)) save = 1;
    if (save != 0) {
        std::string failure;
        try {
            if (!store.has("SavePos")) store.setInt("SavePos", 1);
            layout_save_devices(store);
            layout_save_windows(store);
            store.flush();
        } catch (const std::exception &e) {
            failure = e.what();
        }
        if (!failure.empty()) fe_report_error(("Error saving window positions: " + failure).c_str());
    }
    gui_close_device_windows(-2);
    gui_quitting = 1;
    macro_close_all();
    image_list_free();
    kit::App::postQuit(quit_on_error ? exit_status : 0);
}
