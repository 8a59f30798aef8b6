#include "engine/session/sess_print.h"
#include "engine/session/engine_install.h"

#include <cstring>

#include "base/reset.h"
#include "base/fe.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"

int macro_active = 0;
int quit_on_error = 0;
int exit_status = 0;
int more_paging = 1;
int more_count = 0;
int last_header_device = 0;
FILE *command_log = nullptr;
std::string command_log_name;
long sess_lines_appended = 0;
long sess_lines_since_state = 0;

namespace {
void session_flags_reset() {
    macro_active = 0;
    quit_on_error = 0;
    exit_status = 0;
    more_paging = 1;
    more_count = 0;
    last_header_device = 0;
    sess_lines_appended = 0;
    sess_lines_since_state = 0;
    if (command_log) std::fclose(command_log);
    command_log = nullptr;
    command_log_name.clear();
}

// Takes a log out of use, then says so when it lost lines (a failed write,
// or a close that could not write what was left).  Out of use first: the
// report's own session line must not go to the log that failed.
void end_log(FILE *&file, const std::string &name, bool failed) {
    FILE *fp = file;
    file = nullptr;
    if (fp && std::fclose(fp) != 0) failed = true;
    if (failed) fe_report_error(("Error writing file:" + name).c_str());
}

void end_command_log(bool failed) {
    std::string name;
    name.swap(command_log_name);
    end_log(command_log, name, failed);
}

void end_session_log(device_state *st, bool failed) {
    std::string name = st->log.name;
    st->log.name[0] = 0;
    end_log(st->log.file, name, failed);
}

// One line to a log, flushed, so that the file holds the session so far.
bool write_log(FILE *file, const char *text) { return std::fprintf(file, "%s\n", text) >= 0 && std::fflush(file) == 0; }

// A line as the screen shows it, for the logs: highlighting braces dropped
// and escaped braces ("${", "$}") as the braces they stand for.  A log is
// read by people and searched by tools: it holds the text, not its markup.
std::string plain_text(const char *text) {
    std::string out;
    for (const char *p = text; *p; ++p) {
        if (*p == '$' && (p[1] == '{' || p[1] == '}')) out += *++p;
        else if (*p != '{' && *p != '}') out += *p;
    }
    return out;
}
}  // namespace

void sess_close_command_log() { end_command_log(false); }

void sess_close_session_log(device_state *st) {
    if (st) end_session_log(st, false);
}

void sess_convert_markup(char *line) {
    // Most lines have no braces at all: those are left as they are.
    int first = (int)std::strcspn(line, "{}");
    if (first >= RING_LINE_WIDTH || !line[first]) return;
    if (first > 0 && line[first - 1] == '$') --first;  // an escaped brace
    char *out = line + first;
    for (int i = first; i < RING_LINE_WIDTH && line[i]; ++i) {
        char c = line[i];
        if (c == '$' && (line[i + 1] == '{' || line[i + 1] == '}')) {
            *out++ = line[++i];
        } else if (c == '{') {
            *out++ = ATTR_HIGHLIGHT;
        } else if (c == '}') {
            *out++ = ATTR_NORMAL;
        } else {
            *out++ = c;
        }
    }
    *out = 0;
}

void sess_print_common(const char *text, int no_log, int markup) {
    if (!text) text = "";
    if (current_device != last_header_device) {
        char header[32];
        last_header_device = current_device;
        std::snprintf(header, sizeof header, "{EKM #%d}", current_device);
        sess_print_common(header, 1, 1);
    }

    line_ring *ring = session_line_ring;
    if (cur_device_state && ring) {
        ring->newest = (ring->newest + 1) % LINE_RING_SIZE;
        ++ring->behind;
        ++sess_lines_appended;
        ++sess_lines_since_state;
        char *line = ring->lines[ring->newest];
        // strncpy fills the rest of the line with zeros.
        std::strncpy(line, text, RING_LINE_WIDTH - 1);
        line[RING_LINE_WIDTH - 1] = 0;
        if (markup) sess_convert_markup(line);
        ++ring_lines_written;
        if (const fe_services *fe = fe_installed(); fe && fe->session_line_added) fe->session_line_added();

        bool shown = cur_device_record && cur_device_record->number == current_device &&
                     cur_device_state->view_mode == 0;
        if (shown) {
            scr_scroll_session(ring->behind);
            const fe_services *fe = fe_installed();
            if (more_paging && (!macro_active || (fe && fe->more_in_files))) {
                if (++more_count >= prompt_row) {
                    more_count = 0;
                    if (fe && fe->more_stop) fe->more_stop();
                    scr_hold();
                }
            }
        }
    }

    device_state *st = cur_device_state;
    const bool logged = (!no_log && command_log) || (st && st->log.file);
    const std::string shown = logged && markup ? plain_text(text) : std::string();
    const char *log_text = markup ? shown.c_str() : text;
    if (!no_log && command_log && !write_log(command_log, log_text)) end_command_log(true);
    if (st && st->log.file && !write_log(st->log.file, log_text)) end_session_log(st, true);
}

void sess_more_stop_by_key() {
    scr_put_text_at(session_rows + 2, 0, "{More: Type any key to continue.}\t", MARKUP_BRACES);
    fe_scr_redraw();
    if (fe_read_key() == 3) user_break_request = 1;
    scr_put_text_at(session_rows + 2, 0, "\t", MARKUP_PLAIN);
}

// For engine_install (engine/session/engine_install.h).
void sess_print_reset() { session_flags_reset(); }

std::string sess_markup_literal(const char *text) {
    std::string out;
    for (const char *p = text; *p; ++p) {
        if (*p == '{' || *p == '}') out += '$';
        out += *p;
    }
    return out;
}
