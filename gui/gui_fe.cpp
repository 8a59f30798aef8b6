#include "gui/gui_fe.h"
#include "engine/session/engine_install.h"

#include <QDir>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/session/input_line.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "gui/gui_run.h"
#include "gui/gui_typeahead.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_form.h"
#include "gui/win_record.h"
#include "gui/win_unreachable.h"
#include "link/link.h"

char session_draw_text[SCREEN_ROWS][SCREEN_TEXT_WIDTH];
unsigned char session_draw_attr[SCREEN_ROWS][SCREEN_ATTR_WIDTH];
char gui_help_text[100];
char gui_error_text[90];
std::vector<std::string> gui_notices_shown;

std::vector<std::pair<std::string, bool>> gui_brace_runs(const std::string &text)
{
    std::vector<std::pair<std::string, bool>> runs;
    std::string cur;
    bool red = false;
    auto flush = [&] {
        if (!cur.empty()) runs.emplace_back(cur, red);
        cur.clear();
    };
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '$' && i + 1 < text.size() && (text[i + 1] == '{' || text[i + 1] == '}')) {
            cur += text[++i];
        } else if (c == '{' && !red) {
            flush();
            red = true;
        } else if (c == '}' && red) {
            flush();
            red = false;
        } else {
            cur += c;
        }
    }
    flush();
    return runs;
}

namespace {

void *gui_alloc(size_t size, int zero)
{
    void *p = zero ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
    if (!p) fe_report_error("Insufficient memory: dsp_alloc");
    return p;
}

void gui_free(void *p) { std::free(p); }

void *gui_realloc(void *p, size_t size)
{
    void *q = std::realloc(p, size ? size : 1);
    if (!q) fe_report_error("Error allocating memory");
    return q;
}

// Set while the program ends: the command window goes with it, so its
// error line would show an error to nobody.
bool ending = false;

void gui_end_program()
{
    ending = true;
    gui_quit();
    ending = false;
}

// The notices of errors reported while the first windows open: shown once
// they are, over windows that are there and painted, and with a command
// line to take what is typed meanwhile.
int notices_held = 0;
std::vector<std::string> held_notices;

void show_error_notice(const std::string &text)
{
    kit::NoticeSpec spec;
    spec.text = text;
    // One that answers a dialog's OK or Apply comes while the user waits on
    // that dialog: its keys close it, as they close the dialog, so the
    // dialog can be mended without the mouse.  Every other one comes while
    // the user may be typing: it takes no key itself; its keys are the
    // command line's, Escape (or Return on an empty line) closes it, and
    // the lines typed meanwhile run after it.
    spec.keysClose = gui_dialog_answering > 0;
    if (!spec.keysClose) {
        spec.keysTo = gui_typeahead_notice_key;
        spec.keysHint = gui_typeahead_hint(false);
    }
    gui_notices_shown.push_back(spec.text);
    gui_run_suspended([&] { return kit::notice(spec); });
}

void gui_error_notice(const char *text)
{
    gui_error_seen = 1;
    if (macro_active) return;
    if (!ending && gui_command_takes_error(text)) return;
    if (notices_held > 0) {
        held_notices.emplace_back(text);
        return;
    }
    show_error_notice(text);
}

int gui_ask_file_exists()
{
    kit::NoticeSpec spec;
    spec.text = "A file with that name currently exists";
    spec.okLabel = "Append";
    spec.noLabel = "Overwrite";
    spec.cancelLabel = "Cancel";
    gui_notices_shown.push_back(spec.text);
    std::string answer = gui_run_suspended([&] { return kit::notice(spec); });
    if (answer == "Ok") return 'a';
    if (answer == "No") return 'o';
    return 'c';
}

int gui_ask_yes_no(const char *text)
{
    kit::NoticeSpec spec;
    spec.text = text;
    spec.okLabel = "Yes";
    spec.noLabel = "No";
    gui_notices_shown.push_back(spec.text);
    std::string answer = gui_run_suspended([&] { return kit::notice(spec); });
    return answer == "Ok" ? 'y' : 'n';
}

int gui_edit_line(char *line, int protected_len)
{
    kit::Form *dlg = kit::Form::load("Interact_Input", kit::Form::Role::Dialog);
    if (!dlg) return 27;
    std::string all = line;
    int cut = std::min<int>(protected_len, int(all.size()));
    kit::setText(dlg->item("Prompt"), all.substr(0, cut));
    kit::setCapacity(dlg->item("Input"), 100);
    kit::setText(dlg->item("Input"), all.substr(cut).substr(0, 99));
    dlg->centreOnScreen();
    std::string ending = gui_run_modal(*dlg);
    int result = 27;
    if (ending == "Ok" || ending == "Apply") {
        std::string prompt = kit::text(dlg->item("Prompt")).substr(0, 99);
        std::string input = kit::text(dlg->item("Input")).substr(0, 99);
        std::snprintf(line, 256, "%s %s", prompt.c_str(), input.c_str());
        result = 13;
    } else {
        cmd_show_prompt();
    }
    dlg->destroyLater();
    return result;
}

void gui_init_working_directory()
{
    if (!cur_device_record) return;
    std::string dir = kit::App::currentDir();
    // Never a cut name: a different directory would be used.
    if (dir.size() >= sizeof cur_device_record->work_dir) {
        fe_report_error("Working directory name too long");
        std::snprintf(cur_device_record->work_dir, sizeof cur_device_record->work_dir, ".");
        return;
    }
    std::snprintf(cur_device_record->work_dir, sizeof cur_device_record->work_dir, "%s", dir.c_str());
}

void gui_screen_init() { scr_hold(); }

// The image the drawn rows were last copied from: its count of changes,
// ring start and rows.  The engine redraws several times per command and a
// step's last redraws find the image as the first left it.
struct drawn_from {
    bool valid = false;
    unsigned long changes = 0;
    int ring_start = 0, rows = 0;
    bool same_now() const
    {
        return valid && changes == screen_changes && ring_start == ::ring_start && rows == session_rows;
    }
};
drawn_from drawn;

void gui_draw()
{
    if ((!cur_device_record || cur_device_record->number == current_device) && !drawn.same_now()) {
        // Only the visible rows are ever painted, so the rest of the image
        // is not copied.
        for (int r = 0; r < session_rows && r < SCREEN_ROWS; r++) {
            int b = scr_buffer_row(r);
            std::memcpy(session_draw_text[r], screen_text[b], SCREEN_TEXT_WIDTH);
            std::memcpy(session_draw_attr[r], screen_attr[b], SCREEN_ATTR_WIDTH);
        }
        drawn = {true, screen_changes, ring_start, session_rows};
    }
    gui_session_invalidate();
}

int gui_read_key() { return 1; }

void gui_set_help_line(const char *text)
{
    if (!text) return;
    std::snprintf(gui_help_text, sizeof gui_help_text, "%s", text);
    gui_command_show_help(gui_help_text);
}

void gui_set_error_line(const char *text)
{
    std::snprintf(gui_error_text, sizeof gui_error_text, "%s", text ? text : "");
    if (gui_command_window_open()) gui_command_show_error(gui_error_text);
    else if (text && *text) fe_report_error(text);
}

void gui_more_stop()
{
    // Cancel asked for the end of the listing: a listing that does not look
    // for that request goes on to its end without stopping again.
    if (user_break_request.load() || (cur_device_record && cur_device_record->abort)) return;
    fe_scr_redraw();
    if (gui_session_more_answer() != "Ok") user_break_request = 1;
}

const fe_services gui_services = [] {
    fe_services s{};
    s.alloc = gui_alloc;
    s.free = gui_free;
    s.realloc = gui_realloc;
    s.quit = gui_end_program;
    s.error_notice = gui_error_notice;
    s.close_device_windows = gui_close_device_windows;
    s.update_windows = gui_update_windows;
    s.wait_key_or_time = gui_wait_key_or_time;
    s.wait_service_request = gui_wait_service_request;
    s.ask_file_exists = gui_ask_file_exists;
    s.ask_yes_no = gui_ask_yes_no;
    s.edit_line = gui_edit_line;
    s.init_working_directory = gui_init_working_directory;
    s.screen_init = gui_screen_init;
    s.session_selected = gui_session_selected;
    s.draw = gui_draw;
    s.read_key = gui_read_key;
    s.set_help_line = gui_set_help_line;
    s.set_error_line = gui_set_error_line;
    s.show_prompt = gui_command_show_prompt;
    s.key_help = gui_key_help_lines;
    s.more_stop = gui_more_stop;
    s.more_in_files = 0;
    return s;
}();

}  // namespace

void gui_install_front_end() { kmr_start(&gui_services); }

void gui_notices_hold(bool on)
{
    if (on) {
        ++notices_held;
        return;
    }
    if (notices_held > 0) --notices_held;
    if (notices_held > 0 || held_notices.empty()) return;
    kit::later([] {
        std::vector<std::string> texts;
        texts.swap(held_notices);
        for (const std::string &t : texts) show_error_notice(t);
    });
}

void gui_update_windows(int device, int arg)
{
    if (gui_modal_guard) {
        gui_update_deferred = 1;
        return;
    }
    gui_error_seen = 0;
    gui_update_deferred = 0;
    // The windows' reads at a stop are many and small: the link holds the
    // device for them, so each costs its own transfer only.
    link_read_hold hold;
    // An update may close or open windows (its own lines, a report): each
    // window is looked at only while it still stands.
    window_walk walk;
    for (size_t i = 0; i < walk.size(); i++) {
        window_record *rec = walk.record(i);
        kit::Form *form = walk.form(i);
        if (!walk.live(i) || !rec->update) continue;
        if (win_unreachable_refresh(rec, form)) {
            if (gui_error_seen) break;
            continue;
        }
        if (device != -2 && rec->device != device && rec->device != -1) continue;
        rec->update(form, arg);
        if (gui_error_seen) break;
    }
    // A loss met by a window's reads broke the refresh off: the windows of
    // the target it had not reached still show the last stop.
    if (link_lost()) {
        window_walk all;
        for (size_t i = 0; i < all.size(); i++)
            if (all.live(i) && all.record(i)->update) win_unreachable_refresh(all.record(i), all.form(i));
    }
    // What the hold changed on the device must go back; when it cannot,
    // the user hears of it (the reads before it stand).
    if (!hold.end() && !gui_error_seen) fe_report_error("Error writing register");
}

void gui_close_device_windows(int device)
{
    kit::Form *main = nullptr;
    for (auto &[rec, form] : window_snapshot()) {
        if (!form || form->clientData != rec) continue;
        if (rec->kind == WIN_MAIN) {
            main = form;
            continue;
        }
        if (device != -2 && rec->device != device) continue;
        if (rec->close) rec->close(form);
        else window_close_common(form);
    }
    if (device == -2 && main) {
        window_record *rec = window_of(main);
        if (rec && rec->close) rec->close(main);
        else if (rec) window_close_common(main);
    }
}
