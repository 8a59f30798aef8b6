// The shared screen image and session line ring, written once for both
// programs.  The front end only draws the image (fe_services::draw).
//
// Screen rows 0 .. session_rows-1 are the session area, held as a ring of
// buffer rows starting at ring_start; the prompt, error and help rows under
// it are the fixed buffer rows 97, 98 and 99.
#pragma once
#include <atomic>
#include <cstdint>

enum {
    SCREEN_ROWS = 100,
    SCREEN_TEXT_WIDTH = 257,
    SCREEN_ATTR_WIDTH = 256,
    ATTR_NORMAL = 7,
    ATTR_HIGHLIGHT = 15,
    PROMPT_BUFFER_ROW = 97,
    ERROR_BUFFER_ROW = 98,
    HELP_BUFFER_ROW = 99,
    LINE_RING_SIZE = 100,
    RING_LINE_WIDTH = 256,
};

// Put-text modes.
enum {
    MARKUP_PLAIN = 0,      // as is; braces are ordinary characters
    MARKUP_CONTROL = 1,    // bytes 15/7 switch highlight on/off (ring lines)
    MARKUP_HIGHLIGHT = 2,  // everything highlighted
    MARKUP_BRACES = 3,     // "{" "}" switch highlight; "$" before a brace writes it
};

extern char screen_text[SCREEN_ROWS][SCREEN_TEXT_WIDTH];
extern unsigned char screen_attr[SCREEN_ROWS][SCREEN_ATTR_WIDTH];
extern int ring_start;
extern int session_rows;
extern int prompt_row;        // also the More page length
extern int screen_columns;
extern int cursor_row;        // screen row
extern int cursor_column;
extern int hold_count;
// Counts the changes to the image (its text, attributes and ring start), so
// that a front end copying the image can tell that a copy would be the
// same.  Whoever writes screen_text or screen_attr directly counts too.
extern unsigned long screen_changes;

// Set from the Ctrl-C handler (another thread) and by More's break; moved to
// the break device's abort flag by poll_user_break().
extern std::atomic<int> user_break_request;

// The session lines shared by every device.
struct line_ring {
    int32_t newest;   // ring index of the newest line
    int32_t behind;   // newest lines not shown yet
    char (*lines)[RING_LINE_WIDTH];
};
extern const int line_ring_size;
extern line_ring *session_line_ring;   // null until the link is opened
// Counts the lines written into the ring, never reset: one per line added
// after the newest, a whole ring's worth when all are written anew (emptied,
// loaded), so that a front end that measured the lines can tell which it
// has not seen: the newest (count - count then), or all of them.
extern unsigned long ring_lines_written;

// Allocates (zeroed) the shared ring; done once when the link is opened.
void scr_ring_open();
// Empties the ring (device reset) and puts the cursor on the prompt row.
void scr_ring_clear();

// Buffer row of a screen row.
int scr_buffer_row(int screen_row);

void scr_hold();
void scr_release();
int poll_user_break();
void scr_rotate_ring(int direction);
void scr_put_char(char c);
void scr_put_text_at(int row, int column, const char *text, int mode);
void scr_scroll_session(int n);

// The put-text rules at the cursor, into the image (fe_scr_put_text).
void scr_put_text_image(const char *text, int mode);
// Blanks the cursor's row from the cursor column on.
void scr_clear_eol_image();
// Plain text of a buffer row (attributes dropped, trailing blanks cut).
const char *scr_row_text(int buffer_row);
