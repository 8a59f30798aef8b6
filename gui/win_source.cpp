// The source window: one per device, the source file around the pc under a
// status line, painted on a canvas in a fixed-pitch font.  The pc's line is
// red, lines with a program breakpoint blue (enabled) or magenta (disabled);
// a double click on a line cycles a breakpoint there through "break"
// commands.  While it is open the device's step commands step by lines.
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <fcntl.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cdb/cdb_frame.h"
#include "engine/run/brk_list.h"
#include "base/fe.h"
#include "engine/session/view_loc.h"
#include "gui/kit/kit_items.h"
#include "gui/win_asm.h"
#include "gui/win_hooks.h"
#include "gui/win_source.h"
#include "objfile/coff_lookup.h"
#include "objfile/coff_tables.h"
#include "target/devtype.h"
#include "target/device.h"
#include "target/path_search.h"
#include "platform/file_open.h"

long win_source_file_reads = 0;

namespace {

enum {
    MAX_COLUMNS = 256,
    MAX_ROWS = 100,
    SOURCE_CHARS = 160,  // characters of a line read from the file
    SPAN_LIMIT = 1 << 16,  // bytes read at once for the rows shown
    TAB_STOP = 8,
    BLANK_TAIL = 90,     // blanks after every row's text before it is cut
    FOLLOW_PC = 0x7fff,  // display offset: follow the pc
};
// The status line is drawn smaller rather than cut, down to this size.
constexpr qreal STATUS_FLOOR_POINTS = 6.0;
constexpr uint32_t BREAK_P_SPACE = 0x100000u;
const char *const source_font_spec = "family:fixedsys-size:6";

struct srcwin_state {
    int enabled = 1;
    int refresh_pending = 0;
    int resize_pending = 0;     // a measure and display follow a resize
    int columns = 0, rows = 0;  // rows counts the status row
    int pc_row = -1;
    long first = 0, last = 0;   // lines shown: [first, last)
    long scroll_position = 0, scroll_maximum = 1;
    long last_pc = -1;          // pc at the last refresh; -1 before the first
    unsigned long view_serial = 0;  // the device view the page was made in
    int text = 0;               // the file's lines were read at the last display
    std::vector<std::string> rows_text = std::vector<std::string>(MAX_ROWS);
    // What rows 1 on were made from when they hold file text: the kept
    // bytes (by their serial, 0 for bytes read for this page alone), the
    // line offsets, the first line and the row width.  The same again makes
    // the same rows, so they are kept.
    unsigned long made_serial = 0;
    std::vector<uint32_t> made_offsets;
    long made_first = -1;
    int made_rows = -1, made_columns = -1;
};

// Source files kept between stops, whole, so that a stop in another part of
// a file shown before reads nothing.  A kept file is shown only when one stat
// of each place the search looked in first (still no file there) and of the
// file found (the same file, unchanged) says the search would find and read
// the same bytes again.
enum { KEPT_FILES = 8, KEEP_LIMIT = 4 << 20 };

struct kept_file {
    std::string name, work_dir, search;  // what was looked for, where
    std::string path;                    // the file found
    std::vector<std::string> tried;      // where nothing was found before it
    struct stat seen {};                 // the file when it was read
    bool settled = false;                // changed long enough before it was read
    std::string bytes;
    unsigned long serial = 0;            // never 0; new bytes, new serial
    unsigned long used = 0;
};

std::vector<kept_file> kept;
unsigned long kept_serial = 0, kept_clock = 0;

// The same file as seen before, unchanged since: same inode, size, and
// modification and status-change times (a chmod changes the latter).
bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec && S_ISREG(b.st_mode);
}

// A file's times move by the file system's clock step: a write just after
// the reading, within the same step, would leave them as they were.  Its
// times say "unchanged" only of a file whose last change was longer before
// the reading than any such step (whole seconds where the times have no
// fraction).
bool settled_at(const struct stat &st, const struct timespec &read_at)
{
    const long long second = 1000000000LL;
    bool whole_seconds = st.st_ctim.tv_nsec == 0 && st.st_mtim.tv_nsec == 0;
    long long step = whole_seconds ? 2 * second : second / 20;
    long long changed = (long long)st.st_ctim.tv_sec * second + st.st_ctim.tv_nsec;
    long long read = (long long)read_at.tv_sec * second + read_at.tv_nsec;
    return changed + step < read;
}

// With the window's device selected: the kept bytes of `name` when the
// search finds the same unchanged file as when they were read.
kept_file *kept_unchanged(const char *name)
{
    const char *work = cur_device_record ? cur_device_record->work_dir : "";
    for (kept_file &k : kept) {
        if (k.name != name || k.work_dir != work || k.search != source_path_list) continue;
        if (!k.settled) return nullptr;
        struct stat st;
        for (const std::string &t : k.tried)
            if (::stat(t.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return nullptr;
        if (::stat(k.path.c_str(), &st) != 0 || !same_file(k.seen, st)) return nullptr;
        k.used = ++kept_clock;
        return &k;
    }
    return nullptr;
}

void forget(const char *name)
{
    const char *work = cur_device_record ? cur_device_record->work_dir : "";
    std::erase_if(kept, [&](const kept_file &k) { return k.name == name && k.work_dir == work; });
}

// Reads the whole file open on fd, `seen` its stat, into a kept entry for
// `name` (replacing the least used one when all are taken).
kept_file *keep(const char *name, const std::string &path, std::vector<std::string> &tried, int fd,
                const struct stat &seen, const struct timespec &read_at)
{
    std::string bytes(size_t(seen.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = pread(fd, &bytes[got], bytes.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    bytes.resize(got);
    forget(name);
    if (kept.size() >= KEPT_FILES)
        kept.erase(std::min_element(kept.begin(), kept.end(),
                                    [](const kept_file &a, const kept_file &b) { return a.used < b.used; }));
    kept_file &k = kept.emplace_back();
    k.name = name;
    k.work_dir = cur_device_record ? cur_device_record->work_dir : "";
    k.search = source_path_list;
    k.path = path;
    k.tried = std::move(tried);
    k.seen = seen;
    k.settled = settled_at(seen, read_at);
    k.bytes = std::move(bytes);
    k.serial = ++kept_serial;
    k.used = ++kept_clock;
    return &k;
}

// The source file `name` for a page: its kept bytes, or (a file too large
// to keep) an open descriptor to read the page's lines from, which the
// caller closes.  Both null/-1 when the file is not found or not opened.
void source_open(const char *name, kept_file **file, int *fd)
{
    *file = kept_unchanged(name);
    *fd = -1;
    if (*file) return;
    std::string path;
    std::vector<std::string> tried;
    struct timespec read_at {};
    clock_gettime(CLOCK_REALTIME, &read_at);
    int f = path_find_file_tried(name, "", path, tried) ? file_open_fd(path.c_str(), O_RDONLY) : -1;
    struct stat st;
    if (f < 0 || ::fstat(f, &st) != 0) {
        if (f >= 0) ::close(f);
        forget(name);
        return;
    }
    win_source_file_reads++;
    if (S_ISREG(st.st_mode) && st.st_size <= KEEP_LIMIT) {
        *file = keep(name, path, tried, f, st, read_at);
        ::close(f);
        return;
    }
    forget(name);
    *fd = f;
}

std::unordered_map<kit::Form *, srcwin_state> states;

srcwin_state *state_of(kit::Form *form)
{
    auto it = states.find(form);
    return it == states.end() ? nullptr : &it->second;
}

kit::Canvas *canvas_of(kit::Form *form) { return win_main_item<kit::Canvas>(form); }

QScrollBar *bar_of(kit::Form *form) { return form ? form->itemAs<QScrollBar>("Source_Scroll") : nullptr; }

// Text followed by the blank tail, cut to the row width.
std::string fit(const std::string &text, int columns)
{
    std::string row = text + std::string(BLANK_TAIL, ' ');
    if (row.size() > size_t(columns)) row.resize(size_t(columns));
    return row;
}

// The status row: never cut to the row width, as its last fields (label,
// section) are what a user looks for; a status longer than the row is
// drawn smaller (status_font).
std::string status_row(const std::string &status, int columns)
{
    size_t end = status.find_last_not_of(' ');
    int length = end == std::string::npos ? 0 : int(std::min(end + 1, size_t(MAX_COLUMNS)));
    return fit(status, std::max(columns, length));
}

QFont status_font(const QFont &font, const std::string &row, int width)
{
    QString text = QString::fromLatin1(row.c_str());
    while (text.endsWith(' ')) text.chop(1);
    return kit::fontToFit(font, text, width, STATUS_FLOOR_POINTS);
}

// The text of the rows' lines, read from the file at once: the bytes from
// the first line's offset to SOURCE_CHARS past the last one's (the file's
// end cuts them short).  Lines far apart are read one by one.
struct source_span {
    uint32_t low = 0;
    std::string own;         // the bytes read for the page
    std::string_view bytes;  // the file from offset low
    bool whole = false;      // bytes hold every line shown
};

source_span read_span(int fd, const std::vector<uint32_t> &offsets)
{
    source_span sp;
    if (offsets.empty()) return sp;
    uint32_t low = *std::min_element(offsets.begin(), offsets.end());
    uint64_t high = uint64_t(*std::max_element(offsets.begin(), offsets.end())) + SOURCE_CHARS;
    if (high - low > SPAN_LIMIT) return sp;
    sp.low = low;
    sp.own.resize(size_t(high - low));
    size_t got = 0;
    while (got < sp.own.size()) {
        ssize_t n = pread(fd, &sp.own[got], sp.own.size() - got, off_t(low + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    sp.own.resize(got);
    sp.bytes = sp.own;
    sp.whole = true;
    return sp;
}

// The line at a recorded file offset: up to the line end, at most
// SOURCE_CHARS characters.  An empty line, or an offset the file no longer
// reaches (edited since the build), reads as empty.
std::string line_at(const char *bytes, size_t size)
{
    std::string text;
    for (size_t k = 0; k < size && k < SOURCE_CHARS; k++) {
        char c = bytes[k];
        if (c == '\n' || c == '\r' || c == 0) break;
        text += c;
    }
    return text;
}

std::string read_line(int fd, const source_span &sp, uint32_t offset)
{
    if (sp.whole) {
        if (offset < sp.low || offset - sp.low >= sp.bytes.size()) return std::string();
        size_t at = offset - sp.low;
        return line_at(sp.bytes.data() + at, sp.bytes.size() - at);
    }
    char buf[SOURCE_CHARS];
    ssize_t n;
    do n = pread(fd, buf, sizeof buf, off_t(offset));
    while (n < 0 && errno == EINTR);
    return n > 0 ? line_at(buf, size_t(n)) : std::string();
}

// Tabs to the next multiple of TAB_STOP columns; never wider than a row can
// be, however many tabs the line holds.
std::string expand_tabs(const std::string &raw)
{
    std::string out;
    for (char c : raw) {
        if (out.size() >= size_t(MAX_COLUMNS)) break;
        if (c == '\t') out.append(TAB_STOP - out.size() % TAB_STOP, ' ');
        else out += c;
    }
    if (out.size() > size_t(MAX_COLUMNS)) out.resize(size_t(MAX_COLUMNS));
    return out;
}

// The pc (the selected frame's, else the device's) and the region it lies
// in, as the engine's source view takes them.
void location(uint32_t *pc, int *space)
{
    *pc = cdb_frame_pc();
    int code = cur_device_type && cur_device_type->mem_ops ? dev_map_region(SPACE_P, *pc) : 0;
    *space = code >= 0 ? code : 0;
}

// The line of every program breakpoint in the file shown: +line when it is
// enabled, -line when disabled.  With the window's device selected.
std::vector<long> breakpoint_lines(int file)
{
    std::vector<long> lines;
    if (file < 0 || !cur_device_state) return lines;
    for (breakpoint *bp = cur_device_state->breakpoints; bp; bp = bp->next) {
        if (!(bp->kind & BREAK_P_SPACE) || coff_file_index_at(bp->address, SPACE_P) != file) continue;
        long line = long(coff_line_at(bp->address, SPACE_P));
        if (line > 0) lines.push_back(bp->enabled ? line : -line);
    }
    return lines;
}

// The colour of a row: the pc row red; a source row whose line has an
// enabled breakpoint blue, a disabled one magenta; the rest normal.
const char *row_colour(const srcwin_state &s, int row, const std::vector<long> &marks)
{
    if (row == s.pc_row) return "red";
    if (row < 1 || !s.text) return "";
    long line = s.first + row - 1;
    bool enabled = std::find(marks.begin(), marks.end(), line) != marks.end();
    bool disabled = std::find(marks.begin(), marks.end(), -line) != marks.end();
    return enabled ? "blue" : disabled ? "magenta" : "";
}

// Measures the canvas: characters per row and rows (the status row
// included) in the window's font.
void measure(kit::Form *form, srcwin_state &s)
{
    kit::Canvas *c = canvas_of(form);
    if (!c) return;
    QFont f = c->font();
    s.columns = std::clamp(c->width() / kit::charWidth(f), 1, int(MAX_COLUMNS));
    s.rows = std::clamp(c->height() / kit::lineHeight(f), 1, int(MAX_ROWS));
    if (QScrollBar *bar = bar_of(form)) {
        kit::scrollSet(bar, 0, int(std::max(1L, s.scroll_maximum)), int(s.scroll_position));
        bar->setPageStep(std::max(1, s.rows - 1));
    }
}

// A pc without a source line (before main, in code built without line
// information) is named by its address alone: the status line's
// "pc=<file>@<line>" would name a file the pc is not in and a line 0 that
// no file has.
std::string without_pc_line(const std::string &status, long pc_line, int shown_file)
{
    if (pc_line >= 1) return status;
    size_t pc = status.find("pc=");
    size_t end = pc == std::string::npos ? pc : status.find(' ', pc);
    if (end == std::string::npos) return status;
    if (shown_file < 0) return "no source for the pc " + status.substr(end + 1);
    return status.substr(0, pc) + "pc=no_source" + status.substr(end);
}

// Draws the file around the pc (offset FOLLOW_PC) or `offset` lines from
// the first line shown, with the window's device selected.
void display(kit::Form *form, srcwin_state &s, long offset)
{
    if (s.rows == 0) measure(form, s);
    uint32_t pc;
    int space;
    location(&pc, &space);
    view_state &v = view_state_of();
    coff_debug *d = coff_tables(current_device);
    int pc_file = coff_file_index_at(pc, space);
    long pc_line = long(coff_line_at(pc, space));
    s.pc_row = -1;
    s.text = 0;
    int file = offset == FOLLOW_PC ? pc_file : v.file;
    // Following a pc without a line (the start-up code, past main's end)
    // shows no file, as the engine's source view does: a status line that
    // still named the last file over blank rows would say that file is
    // shown.  The next stop at a line shows its file again.
    if (offset == FOLLOW_PC && pc_line < 1) v.file = -1;
    if (file >= 0 && d && size_t(file) < d->files.size() && (offset != FOLLOW_PC || pc_line >= 1)) {
        const source_file &sf = d->files[size_t(file)];
        long count = long(sf.line_count());
        // The target line stands on the fourth source row, below three
        // lines of context; in a window of fewer source rows it stands on
        // the last, so that a pc line followed is in sight.
        long context = std::clamp(s.rows - 2, 0, 3);
        long m;
        if (offset != FOLLOW_PC) {
            m = s.first + offset + context;
        } else if (file == v.file) {
            m = pc_line < s.first || pc_line >= s.last ? pc_line : s.first + context;
        } else {
            m = pc_line;
            v.file = file;
        }
        if (m < 1) m = 1;
        if (m - context >= count) m = s.first + context;
        s.first = m > context ? m - context : 1;
        s.last = s.first + s.rows - 1;
        s.scroll_position = s.first;
        s.scroll_maximum = count;
        std::vector<uint32_t> offsets;
        for (long n = s.first; n < s.first + s.rows - 1 && n < long(sf.line_starts.size()); n++)
            offsets.push_back(sf.line_starts[size_t(n)]);
        kept_file *kf;
        int fd;
        source_open(sf.name.c_str(), &kf, &fd);
        if (kf || fd >= 0) {
            bool same = kf && kf->serial == s.made_serial && offsets == s.made_offsets && s.first == s.made_first &&
                        s.rows == s.made_rows && s.columns == s.made_columns;
            source_span span;
            if (kf) {
                span.bytes = std::string_view(kf->bytes);
                span.whole = true;
            } else {
                span = read_span(fd, offsets);
            }
            for (int i = 1; i < s.rows && !same; i++) {
                long n = s.first + i - 1;
                if (n < long(sf.line_starts.size())) {
                    char number[32];
                    std::snprintf(number, sizeof number, "% 6ld ", n);
                    std::string text = expand_tabs(read_line(fd, span, sf.line_starts[size_t(n)]));
                    s.rows_text[size_t(i)] = fit(number + text, s.columns);
                } else {
                    s.rows_text[size_t(i)] = fit("", s.columns);
                }
            }
            for (int i = 1; i < s.rows; i++)
                if (file == pc_file && s.first + i - 1 == pc_line && pc_line < long(sf.line_starts.size())) s.pc_row = i;
            s.text = 1;
            s.made_serial = kf ? kf->serial : 0;
            s.made_offsets = std::move(offsets);
            s.made_first = s.first;
            s.made_rows = s.rows;
            s.made_columns = s.columns;
            if (fd >= 0) ::close(fd);
        }
    }
    if (!s.text) {
        for (int i = 1; i < s.rows; i++) s.rows_text[size_t(i)] = fit("", s.columns);
        s.made_serial = 0;
    }
    std::string status = without_pc_line(view_source_status(pc, space, v.file, uint32_t(s.first)), pc_line, v.file);
    s.rows_text[0] = status_row(status, s.columns);
    if (cur_device_state->log_status_line && cur_device_state->log.file && cur_device_state->view_mode != VIEW_SOURCE)
        fe_sess_print_raw(status.c_str(), 1);
    s.view_serial = v.serial;
    if (QScrollBar *bar = bar_of(form)) {
        kit::scrollSet(bar, 0, int(std::max(1L, s.scroll_maximum)), int(s.scroll_position));
        bar->setPageStep(std::max(1, s.rows - 1));
    }
    if (kit::Canvas *c = canvas_of(form)) c->update();
}

void paint(QPointer<kit::Form> form, QPainter &p)
{
    srcwin_state *s = state_of(form);
    window_record *rec = window_of(form);
    kit::Canvas *c = canvas_of(form);
    if (!s || !rec || !c || s->refresh_pending) return;
    std::vector<long> marks;
    try {
        win_device_scope scope(rec->device);
        if (!scope.ok) return;
        marks = breakpoint_lines(view_state_of().file);
    } catch (const std::bad_alloc &) {
        fe_sess_print("Insufficient memory to perform the display source window.", 0);
        return;
    }
    QFont f = c->font();
    p.setFont(f);
    int lh = kit::lineHeight(f), ascent = QFontMetrics(f).ascent();
    QColor normal = c->palette().color(QPalette::WindowText);
    p.fillRect(c->rect(), c->palette().color(QPalette::Base));
    for (int r = 0; r < s->rows; r++) {
        const char *colour = row_colour(*s, r, marks);
        p.setPen(*colour ? kit::colour(colour) : normal);
        p.setFont(r == 0 ? status_font(f, s->rows_text[0], c->width()) : f);
        p.drawText(0, r * lh + ascent, QString::fromLatin1(s->rows_text[size_t(r)].c_str()));
    }
}

// Shows the view again at its first line after a stop at the same pc, else
// follows the pc.
void update(kit::Form *form, int)
{
    srcwin_state *s = state_of(form);
    window_record *rec = window_of(form);
    if (!s || !rec) return;
    if (rec->device >= 0 && rec->device < DEVICE_SLOTS && device_states[rec->device])
        device_states[rec->device]->source_window = 1;
    if (win_device_quiet(rec->device)) return;
    win_device_scope scope(rec->device);
    if (!scope.ok) return;
    if (s->scroll_maximum == 0) s->scroll_maximum = 1;
    // A device made anew (a state load) has no page yet: follow the pc.
    if (view_state_of().serial != s->view_serial) s->last_pc = -1;
    long pc = long(cdb_frame_pc());
    display(form, *s, pc == s->last_pc ? 0 : FOLLOW_PC);
    // Only a refresh after a stop takes the pc as shown: a page drawn again
    // at the same first line (an activation, a resize, a scroll) between a
    // stop and its refresh, as under a stop's notice, must not keep the
    // refresh from following the new pc.
    s->last_pc = pc;
}

// A double click on a source line: a breakpoint there is disabled, a
// disabled one removed, and a line without one gets one.
void double_clicked(QPointer<kit::Form> form, QPoint at)
{
    srcwin_state *s = state_of(form);
    window_record *rec = window_of(form);
    kit::Canvas *c = canvas_of(form);
    if (!s || !rec || !c || !s->enabled || !s->text) return;
    int row = at.y() / kit::lineHeight(c->font());
    if (row < 1 || row >= s->rows) return;
    long line = s->first + row - 1;
    char text[400];
    {
        win_device_scope scope(rec->device);
        if (!scope.ok) return;
        int file = view_state_of().file;
        coff_address a;
        int b = coff_line_to_address(file, uint32_t(line), &a) == uint32_t(line) ? win_break_at(a.address) : 0;
        uint32_t pc;
        int space;
        location(&pc, &space);
        if (b > 0) {
            std::snprintf(text, sizeof text, "break #`%d d", b);
        } else if (b < 0) {
            std::snprintf(text, sizeof text, "break #`%d off", -b);
        } else if (file == coff_file_index_at(pc, space)) {
            std::snprintf(text, sizeof text, "break al @%ld", line);
        } else {
            // "@line" alone means a line of the pc's file: a line of another
            // file shown is named with its file, when the name reads as one
            // word of the language.
            const char *name = coff_source_file_name(file);
            if (!name || !*name) return;
            for (const char *p = name; *p; p++)
                if (!std::isalnum((unsigned char)*p) && *p != '_' && *p != '.') return;
            std::snprintf(text, sizeof text, "break al %.200s@%ld", name, line);
        }
    }
    win_run_for_device(rec->device, text, false);
}

void scrolled(QPointer<kit::Form> form, int value)
{
    srcwin_state *s = state_of(form);
    window_record *rec = window_of(form);
    if (!s || !rec || win_device_quiet(rec->device)) return;
    win_device_scope scope(rec->device);
    if (scope.ok) display(form, *s, long(value) - s->scroll_position);
}

// The canvas changed size: measured again and shown anew once the resizes
// of the moment have passed.  Windows the program places in shared room
// change size without being activated, so the rows cannot wait for an
// activation: a stop would lay out a page for rows the canvas no longer
// has, the pc line below its edge.  A pc line shown before stays in sight
// (the view follows it when it no longer fits); a view scrolled away from
// the pc keeps its first line.
void resized(QPointer<kit::Form> form)
{
    srcwin_state *s = state_of(form);
    if (!s || s->resize_pending) return;
    s->resize_pending = 1;
    QTimer::singleShot(0, [form] {
        srcwin_state *st = state_of(form);
        window_record *r = window_of(form);
        if (!st || !r) return;
        st->resize_pending = 0;
        int rows = st->rows, columns = st->columns;
        measure(form, *st);
        if ((st->rows == rows && st->columns == columns) || win_device_quiet(r->device)) return;
        // The lines the canvas now has room for.
        if (st->first >= 1) st->last = st->first + st->rows - 1;
        win_device_scope scope(r->device);
        if (scope.ok) display(form, *st, st->pc_row >= 1 ? FOLLOW_PC : 0);
    });
}

// The window was activated or left: measured again and shown at the same
// first line, once the event has passed.
void activated(QPointer<kit::Form> form)
{
    srcwin_state *s = state_of(form);
    if (!s) return;
    s->refresh_pending = 1;
    QTimer::singleShot(0, [form] {
        srcwin_state *st = state_of(form);
        window_record *r = window_of(form);
        if (!st || !r) return;
        st->refresh_pending = 0;
        measure(form, *st);
        if (win_device_quiet(r->device)) return;
        win_device_scope scope(r->device);
        if (scope.ok) display(form, *st, 0);
    });
}

void set_busy(kit::Form *form, int busy)
{
    form->setBusy(busy != 0);
    if (srcwin_state *s = state_of(form)) s->enabled = !busy;
}

void close(kit::Form *form)
{
    window_record *rec = window_of(form);
    if (rec && rec->device >= 0 && rec->device < DEVICE_SLOTS && device_states[rec->device])
        device_states[rec->device]->source_window = 0;
    states.erase(form);
    window_close_common(form);
}

bool fill_new(window_record *rec, const win_args &)
{
    auto *c = qobject_cast<kit::Canvas *>(rec->main_item);
    QScrollBar *bar = bar_of(rec->dialog);
    if (!c || !bar) return false;
    kit::Form *form = rec->dialog;
    if (!window_font_table[WIN_SOURCE] && !window_font_table[WIN_ALL]) c->setFont(kit::fontFromSpec(source_font_spec));
    srcwin_state &s = states[form];
    QPointer<kit::Form> alive(form);
    c->onPaint = [alive](QPainter &p) { paint(alive, p); };
    c->onPress = [alive](QPoint at, int clicks) {
        if (clicks == 2) double_clicked(alive, at);
    };
    kit::scrollOnUserMove(bar, [alive](int value) { scrolled(alive, value); });
    form->onActivate = [alive] { activated(alive); };
    c->onResize = [alive] { resized(alive); };
    // The form's own size until it is shown: the layout places the canvas.
    if (QLayout *l = form->widget()->layout()) l->activate();
    measure(form, s);
    return true;
}

// Opening also makes the device's step commands step by source lines.
void open(const win_args &a)
{
    if (win_open_single(WIN_SOURCE, a) && cur_device_state) cur_device_state->source_window = 1;
}

}  // namespace

std::vector<std::string> win_source_rows(int device)
{
    window_record *rec = window_find(WIN_SOURCE, device, 0);
    srcwin_state *s = rec ? state_of(rec->dialog) : nullptr;
    if (!s) return {};
    return std::vector<std::string>(s->rows_text.begin(), s->rows_text.begin() + s->rows);
}

QFont win_source_status_font(int device)
{
    window_record *rec = window_find(WIN_SOURCE, device, 0);
    srcwin_state *s = rec ? state_of(rec->dialog) : nullptr;
    kit::Canvas *c = rec ? canvas_of(rec->dialog) : nullptr;
    if (!s || !c) return QFont();
    return status_font(c->font(), s->rows_text[0], c->width());
}

std::string win_source_row_colour(int device, int row)
{
    window_record *rec = window_find(WIN_SOURCE, device, 0);
    srcwin_state *s = rec ? state_of(rec->dialog) : nullptr;
    if (!s || row < 0 || row >= s->rows) return "";
    win_device_scope scope(device);
    if (!scope.ok) return "";
    return row_colour(*s, row, breakpoint_lines(view_state_of().file));
}

const win_kind_hooks win_source_hooks = {WIN_SOURCE, "Source", "Source_Text", "Dv%02d Source", nullptr, open, nullptr,
                                         fill_new, set_busy, update, close, 0, 0, nullptr, nullptr};
