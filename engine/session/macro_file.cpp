// Command files.
#include "engine/session/macro_file.h"
#include "engine/session/engine_install.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_table.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/reset.h"
#include "base/fe.h"
#include "engine/session/input_line.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "instr/errmsg.h"
#include "target/path_search.h"
#include "platform/file_open.h"

FILE *macro_file = nullptr;
macro_frame *macro_stack = nullptr;

namespace {

void macro_reset()
{
    macro_close_all();
}

}  // namespace

int macro_depth()
{
    int n = 0;
    for (macro_frame *f = macro_stack; f; f = f->next)
        n++;
    return n;
}

void macro_close_all()
{
    if (macro_file) {
        fclose(macro_file);
        macro_file = nullptr;
    }
    while (macro_stack) {
        macro_frame *f = macro_stack;
        macro_stack = f->next;
        delete f;
    }
    macro_active = 0;
}

int macro_open(const char *path)
{
    if (macro_file) {
        if (macro_stack)
            macro_stack->offset = ftell(macro_file);
        fclose(macro_file);
        macro_file = nullptr;
    }
    // A file that starts itself would otherwise nest until memory runs out.
    const char *refusal = nullptr;
    if (macro_depth() >= MACRO_MAX_DEPTH)
        refusal = "Macro files nested too deeply (32 at most)";
    else if (!path || !*path || strlen(path) >= MACRO_PATH)
        refusal = path && *path ? "File name too long" : "Error opening macro file";
    macro_frame *frame = refusal ? nullptr : new macro_frame{};
    FILE *f = frame ? file_open(path, "rb") : nullptr;
    if (!f) {
        // The file is named: the one a start-up or a nested file asked for
        // is not otherwise shown anywhere.
        std::string text = refusal ? refusal : std::string("Error opening macro file: ") + path + ": " + strerror(errno);
        fe_report_error(text.c_str());
        delete frame;
        macro_close_all();
        return 0;
    }
    snprintf(frame->path, sizeof frame->path, "%s", path);
    frame->next = macro_stack;
    macro_stack = frame;
    macro_file = f;
    macro_active = 1;
    return 1;
}

void macro_resume_outer()
{
    if (macro_file) {
        fclose(macro_file);
        macro_file = nullptr;
    }
    if (!macro_stack) {
        macro_active = 0;
        return;
    }
    macro_frame *done = macro_stack;
    macro_stack = done->next;
    delete done;
    if (!macro_stack) {
        macro_active = 0;
        return;
    }
    macro_file = file_open(macro_stack->path, "rb");
    if (!macro_file || fseek(macro_file, macro_stack->offset, SEEK_SET) != 0) {
        std::string text = std::string("Error opening macro file: ") + macro_stack->path + ": " + strerror(errno);
        fe_report_error(text.c_str());
        macro_close_all();
    }
}

void macro_start(char *)
{
    std::string path;
    path_find_file(cmd_token_text(1), ".cmd", path);
    if (!macro_active)
        cmd_history_push();
    if (path.empty()) {
        // No path could be made of the name.
        fe_report_error("File name too long");
        macro_close_all();
        return;
    }
    macro_open(path.c_str());
}

int macro_read_line(FILE *f, char *buf, int max, int *line_no)
{
    int c;
    int line = line_no ? *line_no + 1 : 0;
    for (;;) {
        c = getc(f);
        if (c == '\n')
            line++;
        else if (c != ' ' && c != '\t' && c != '\r' && c != '\f' && c != '\v')
            break;
    }
    if (line_no)
        *line_no = line;
    // Editors often leave the last newline out: a last line that ends at the
    // end of the file is still the user's command (unless nothing of it is
    // kept, as with an end-of-file mark ^Z).
    int n = 0, cut = 0;
    while (c != EOF && c != '\n') {
        if ((c >= 32 && c < 127) || c == '\t') {
            if (n < max)
                buf[n++] = char(c);
            else
                cut = 1;
        }
        c = getc(f);
    }
    buf[n] = 0;
    if (c != '\n' && n == 0)
        return 0;
    return cut ? MACRO_LINE_CUT : 1;
}

int macro_take_answer(std::string &answer)
{
    answer.clear();
    if (!macro_file)
        return 0;
    char line[LINE_BUFFER];
    if (!macro_read_line(macro_file, line, LINE_BUFFER - 1, macro_stack ? &macro_stack->line : nullptr))
        return 0;
    answer = line;
    return 1;
}

std::string macro_where()
{
    std::string where;
    for (const macro_frame *f = macro_stack; f; f = f->next) {
        if (f != macro_stack)
            where += f == macro_stack->next ? " (run from " : ", from ";
        where += std::string(f->path) + ", line " + std::to_string(f->line);
    }
    if (macro_stack && macro_stack->next)
        where += ")";
    return where;
}

namespace {

// A line of the running file that cannot run: the line as read, why (with
// the column where the check stopped), and where it stands; then every file
// ends.  The reason is shown as an error but not reported as one: the one
// report, which ends the files (and in exit-on-error mode the program), is
// "Error in Macro".
void macro_refuse_line(const char *line, const char *why, int column)
{
    fe_sess_print_raw(line, 1);
    std::string text = std::string(why) + " (column " + std::to_string(column + 1) + ")";
    fe_sess_print(("{" + sess_markup_literal(text.c_str()) + "}").c_str(), 1);
    std::string report = "Error in Macro: " + macro_where();
    fe_report_error(report.c_str());
    macro_close_all();
}

}  // namespace

void macro_next_line(int device, char *buf)
{
    dev_make_current_only(device);
    if (poll_user_break()) {
        macro_close_all();
        fe_report_error("MACRO ABORTED");
        return;
    }
    while (macro_file) {
        // The same limit as a typed or piped line, whatever the prompt: a
        // line that runs from the console runs from a file.
        char line[LINE_BUFFER];
        const int max = LINE_BUFFER - 1;
        int got = macro_read_line(macro_file, line, max, macro_stack ? &macro_stack->line : nullptr);
        if (!got) {
            macro_resume_outer();
            continue;
        }
        // A command line that lost its end would do something else than
        // written (a cut file name, a lost option); a comment loses nothing.
        if (got == MACRO_LINE_CUT && line[0] != ';') {
            char why[64];
            snprintf(why, sizeof why, "Line too long: at most %d characters", max);
            macro_refuse_line(line, why, max);
            return;
        }
        // The check keeps pointing at the line it checked: check it where
        // the caller will run it.
        memcpy(buf, line, LINE_BUFFER);
        command_variant *v = cmd_parse_line(buf, 1);
        if (!v) {
            int column = command_line.error_offset < 0 ? 0 : command_line.error_offset;
            std::string why = error_message();
            macro_refuse_line(line, why.c_str(), column);
            return;
        }
        if (v->flags & VARIANT_INTERACTIVE)
            continue;  // a file cannot answer its prompts
        return;
    }
}

// For engine_install (engine/session/engine_install.h).
void macro_file_reset() { macro_reset(); }
