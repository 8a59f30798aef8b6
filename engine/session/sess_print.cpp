#include "engine/session/sess_print.h"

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
}
const reset_hook session_flags_reset_hook(session_flags_reset, RESET_ORDER_NORMAL);

void write_log(FILE *file, const char *text) {
    std::fprintf(file, "%s\n", text);
    std::fflush(file);
}
}  // namespace

void sess_convert_markup(char *line) {
    char *out = line;
    for (int i = 0; i < RING_LINE_WIDTH && line[i]; ++i) {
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
        std::memset(line, 0, RING_LINE_WIDTH);
        std::strncpy(line, text, RING_LINE_WIDTH - 1);
        if (markup) sess_convert_markup(line);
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

    if (!no_log && command_log) write_log(command_log, text);
    if (cur_device_state && cur_device_state->log.file) write_log(cur_device_state->log.file, text);
}

void sess_more_stop_by_key() {
    scr_put_text_at(session_rows + 2, 0, "{More: Type any key to continue.}\t", MARKUP_BRACES);
    fe_scr_redraw();
    if (fe_read_key() == 3) user_break_request = 1;
    scr_put_text_at(session_rows + 2, 0, "\t", MARKUP_PLAIN);
}
