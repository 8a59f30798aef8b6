// The log and redirect commands: command and session logs, and files for the
// target program's standard streams.
#include "engine/session/engine_install.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/commands/filecmd_files.h"
#include "engine/session/file_users.h"
#include "engine/session/input_line.h"
#include "engine/session/sess_print.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "target/path_search.h"
#include "platform/file_open.h"

namespace {

// -------------------------------------------------------------------- log
void close_command_log() { sess_close_command_log(); }
void close_session_log() { sess_close_session_log(cur_device_state); }

// The writer a log of this kind on the current device is: the log it
// replaces is no other user of its file.
file_writer log_writer(bool commands) {
    // The command log is held in the globals command_log and command_log_name, so its writer names
    // no device; the session log belongs to the current device's state, so its writer carries
    // current_device.
    return commands ? file_writer{WRITER_COMMAND_LOG, 0, 0} : file_writer{WRITER_SESSION_LOG, current_device, 0};
}

// Prints one line for each log that was asked for and is open; a closed log prints nothing. For
// example, "log c" prints only the command log's name.
void show_logs(bool commands, bool session) {
    if (commands && command_log) {
        std::string text = "Logging commands to:{" + sess_markup_literal(command_log_name.c_str()) + "}";
        fe_sess_print(text.c_str(), 1);
    }
    if (session && cur_device_state && cur_device_state->log.file) {
        std::string text = "Logging session to:{" + sess_markup_literal(cur_device_state->log.name) + "}";
        fe_sess_print(text.c_str(), 1);
    }
}

// Tokens are read from index 2: an optional "off", then "v" or a c/s letter. With no letter, both
// commands and session stay true, so "log" shows both logs and "log off" closes both.
void cmd_log(char *) {
    int n = 2;
    bool off = cmd_token_is(n, "off");
    if (off) ++n;
    if (cmd_token_is(n, "v")) {
        // "v" only sets or clears the current device's log_status_line flag; no file is opened or
        // closed.
        if (cur_device_state) cur_device_state->log_status_line = off ? 0 : 1;
        return;
    }
    bool commands = !cmd_token_is(n, "s"), session = !cmd_token_is(n, "c");
    // The letter is skipped only when one is present, so n lands on the file name if there is one.
    if (!cmd_at_end(n)) ++n;
    if (off) {
        std::string wanted;
        // With a file name, only a log whose stored name equals the built path is closed. If the
        // path cannot be built, nothing is closed and no message is given.
        if (!cmd_at_end(n)) {
            if (!path_build(cur_device_record ? cur_device_record->work_dir : "", cmd_token_text(n),
                            commands ? ".cmd" : ".log", wanted))
                return;
        }
        if (commands && (wanted.empty() || wanted == command_log_name)) close_command_log();
        if (session && cur_device_state && (wanted.empty() || wanted == cur_device_state->log.name))
            close_session_log();
        return;
    }
    if (cmd_at_end(n)) {
        show_logs(commands, session);
        return;
    }
    std::string path;
    // A file name only gets here after a c or s letter, so exactly one of the two kinds is set and
    // the extension follows it.
    if (!path_build(cur_device_record ? cur_device_record->work_dir : "", cmd_token_text(n),
                    commands ? ".cmd" : ".log", path)) {
        fe_report_error("Error opening file.");
        return;
    }
    // The writer identifies this log itself, so reopening the file the same log already uses is
    // not refused.
    if (file_refuse_if_in_use(path.c_str(), log_writer(commands))) return;
    std::string text = "Output log file:" + path;
    fe_sess_print_raw(text.c_str(), 1);
    // The old log is closed before the mode question and the open. If the question is cancelled or
    // the open fails, no log of this kind is left open.
    if (commands) close_command_log();
    else close_session_log();
    int mode = filecmd_mode_option(n + 1);
    // A negative answer cancels, and 1 means append; any other answer truncates the file.
    int answer = ask_output_file_mode(path.c_str(), mode);
    if (answer < 0) return;
    FILE *fp = filecmd_open_output(path.c_str(), answer == 1);
    if (!fp) {
        fe_report_error("Error opening file.");
        return;
    }
    if (commands) {
        command_log = fp;
        command_log_name = path;
    } else if (cur_device_state) {
        cur_device_state->log.file = fp;
        std::snprintf(cur_device_state->log.name, sizeof cur_device_state->log.name, "%s", path.c_str());
    } else {
        std::fclose(fp);
    }
}

// --------------------------------------------------------------- redirect
const char *const stream_words[] = {"stdin", "stdout", "stderr"};

// Returns 0 for stdin, 1 for stdout and 2 for stderr, the same indexes as redirections[], or -1
// when token n names no stream.
int stream_at(int n) {
    for (int i = 0; i < 3; ++i)
        if (cmd_token_is(n, stream_words[i])) return i;
    return -1;
}

// Closes the stream's file and clears its name and active flag. The caller must have device state
// and pass an index from 0 to 2.
void end_redirection(int i) {
    redirection &r = cur_device_state->redirections[i];
    if (r.file) std::fclose(r.file);
    r.file = nullptr;
    r.name[0] = 0;
    r.active = 0;
}

// Without a stream word, a show or "off" covers all three streams; opening a file needs one, which
// the matcher enforces.
void cmd_redirect(char *) {
    if (!cur_device_state) return;
    int stream = stream_at(2);
    int n = stream >= 0 ? 3 : 2;
    if (cmd_at_end(n)) {  // show
        cur_device_state->view_mode = 0;
        for (int i = 0; i < 3; ++i) {
            if (stream >= 0 && i != stream) continue;
            const redirection &r = cur_device_state->redirections[i];
            char text[300];
            // stdin reads "from" its file and the output streams write "to" theirs, for example
            // "stdout to name".
            if (r.active)
                std::snprintf(text, sizeof text, "%s %s %s", stream_words[i], i == 0 ? "from" : "to",
                              sess_markup_literal(r.name).c_str());
            else
                std::snprintf(text, sizeof text, "%s off", stream_words[i]);
            fe_sess_print(text, 1);
        }
        return;
    }
    if (cmd_token_is(n, "off")) {
        for (int i = 0; i < 3; ++i)
            if (stream < 0 || i == stream) end_redirection(i);
        return;
    }
    std::string path;
    if (!path_build(cur_device_record ? cur_device_record->work_dir : "", cmd_token_text(n), ".cio", path)) {
        fe_report_error("Error opening:");
        return;
    }
    // Only output streams are checked for another writer, because stdin opens its file read-only.
    if (stream > 0 && file_refuse_if_in_use(path.c_str(), file_writer{WRITER_REDIRECTION, current_device, stream}))
        return;
    FILE *fp = nullptr;
    if (stream == 0) {
        fp = file_open(path.c_str(), "r");
    } else {
        int answer = ask_output_file_mode(path.c_str(), filecmd_mode_option(n + 1));
        if (answer < 0) return;
        fp = file_open(path.c_str(), answer == 1 ? "a" : "w");
    }
    if (!fp) {
        std::string text = "Error opening:" + path;
        fe_report_error(text.c_str());
        return;
    }
    // The previous redirection ends only after the new file has opened, so a failed open keeps the
    // old one in place.
    end_redirection(stream);
    redirection &r = cur_device_state->redirections[stream];
    r.file = fp;
    std::snprintf(r.name, sizeof r.name, "%s", path.c_str());
    r.active = 1;
}
}  // namespace

// Matches case-insensitively: "-a" gives 1, "-c" gives 2 and "-o" gives 3. A missing or other
// token gives 0.
int filecmd_mode_option(int n) {
    if (cmd_at_end(n)) return 0;
    const char *t = cmd_token_lower(n);
    return !std::strcmp(t, "-a") ? 1 : !std::strcmp(t, "-c") ? 2 : !std::strcmp(t, "-o") ? 3 : 0;
}

// Append mode opens with "r+" and seeks to the end, so a file that does not exist gives null
// rather than being created. A failed seek closes the file and also gives null.
FILE *filecmd_open_output(const char *path, int append) {
    if (!append) return file_open(path, "w");
    FILE *fp = file_open(path, "r+");
    if (fp && std::fseek(fp, 0, SEEK_END) != 0) {
        std::fclose(fp);
        return nullptr;
    }
    return fp;
}

// Every entry runs cmd_log. The matcher's index only tells the forms apart: 0 show, 1 open, 2 off,
// 3 v, 4 off v.
command_variant cmd_log_variants[5] = {{cmd_log, 0}, {cmd_log, 0}, {cmd_log, 0}, {cmd_log, 0}, {cmd_log, 0}};

// log [off] [c|s [file [-a|-o|-c]]] ; log [off] v
command_variant *cmd_match_log() {
    int n = 2;
    bool off = cmd_token_is(n, "off");
    if (off) ++n;
    if (cmd_at_end(n)) return &cmd_log_variants[off ? 2 : 0];
    if (cmd_token_is(n, "v")) {
        // "v" must be the last token.
        if (!cmd_at_end(n + 1)) {
            cmd_refuse("Too many parameters", n + 1);
            return nullptr;
        }
        return &cmd_log_variants[off ? 4 : 3];
    }
    if (!cmd_token_is(n, "c") && !cmd_token_is(n, "s")) {
        cmd_refuse("Invalid parameter", n);
        return nullptr;
    }
    ++n;
    // A letter with no file shows that log, or closes it under "off".
    if (cmd_at_end(n)) return &cmd_log_variants[off ? 2 : 0];
    ++n;  // the file name
    // A mode option may follow the file only when opening.
    if (!off && !cmd_at_end(n)) {
        if (!arg_file_mode(n)) return nullptr;
        ++n;
    }
    if (!cmd_at_end(n)) {
        cmd_refuse("Too many parameters", n);
        return nullptr;
    }
    return &cmd_log_variants[off ? 2 : 1];
}

// The indexes are 0 show, 1 off and 2 open, all handled by cmd_redirect.
command_variant cmd_redirect_variants[3] = {{cmd_redirect, 0}, {cmd_redirect, 0}, {cmd_redirect, 0}};

// redirect [stdin|stdout|stderr] [off | file [-a|-o|-c]]
command_variant *cmd_match_redirect() {
    int stream = stream_at(2);
    int n = stream >= 0 ? 3 : 2;
    if (cmd_at_end(n)) return &cmd_redirect_variants[0];
    if (cmd_token_is(n, "off")) {
        if (!cmd_at_end(n + 1)) {
            cmd_refuse("Too many parameters", n + 1);
            return nullptr;
        }
        return &cmd_redirect_variants[1];
    }
    // A file name needs a stream word before it.
    if (stream < 0) {
        cmd_refuse("Invalid parameter", n);
        return nullptr;
    }
    ++n;
    // Only stdout and stderr take a mode, so "redirect stdin f -a" is refused with "Too many
    // parameters".
    if (stream > 0 && !cmd_at_end(n)) {
        if (!arg_file_mode(n)) return nullptr;
        ++n;
    }
    if (!cmd_at_end(n)) {
        cmd_refuse("Too many parameters", n);
        return nullptr;
    }
    return &cmd_redirect_variants[2];
}

