// The path command: the device's working directory and the source search
// path.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/session/sess_print.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "target/path_search.h"

namespace {
// These values index cmd_path_variants.
enum { PATH_SHOW, PATH_WORK_DIR, PATH_ADD, PATH_CLEAR };

// An empty name is false. stat follows links, so a link to a directory counts as one.
bool is_directory(const std::string &name) {
    struct stat sb;
    return !name.empty() && stat(name.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

void path_error() { fe_report_error("Error in Path Sp" "ecification."); }

// Prints the working directory, then each comma-separated entry of source_path_list on its own
// line, each cut to PATH_MAX_TEXT characters.
void cmd_path_show(char *) {
    if (cur_device_state) cur_device_state->view_mode = 0;
    std::string text = "Device Working Directory: {" + sess_markup_literal(cur_device_record ? cur_device_record->work_dir : "") + "}";
    fe_sess_print(text.c_str(), 1);
    if (source_path_list.empty()) {
        fe_sess_print("No Alternate Source Paths:", 1);
        return;
    }
    fe_sess_print("Alternate Source Paths:", 1);
    size_t start = 0;
    // Using <= lets a trailing comma print a final empty entry; "a,b" prints "a" and then "b".
    while (start <= source_path_list.size()) {
        size_t comma = source_path_list.find(',', start);
        std::string entry = source_path_list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (entry.size() > PATH_MAX_TEXT) entry.resize(PATH_MAX_TEXT);
        fe_sess_print(sess_markup_literal(entry.c_str()).c_str(), 1);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

// A directory name may hold blanks: it is the rest of the line.
void cmd_path_work_dir(char *) {
    std::string dir = cmd_rest_of_line(2, REST_UNQUOTED);
    // A missing device record, a name that is no directory, or one that would not fit work_dir
    // with its terminator leaves work_dir unchanged.
    if (!cur_device_record || !is_directory(dir) || dir.size() >= sizeof cur_device_record->work_dir) {
        path_error();
        return;
    }
    // The size check above leaves room for the terminator.
    std::strcpy(cur_device_record->work_dir, dir.c_str());
}

void cmd_path_add(char *) {
    // Token 2 is the "+", so the list starts at token 3.
    std::string dirs = cmd_rest_of_line(3, REST_UNQUOTED);
    // Every directory of a comma-separated list must exist.
    size_t start = 0;
    for (;;) {
        size_t comma = dirs.find(',', start);
        std::string one = dirs.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // An empty entry, as in "a,,b" or a trailing comma, fails is_directory, so the whole list
        // is rejected and nothing is appended.
        if (!is_directory(one) || one.size() > PATH_MAX_TEXT) {
            path_error();
            return;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // New directories go after the existing ones, joined by a comma.
    if (!source_path_list.empty()) source_path_list += ",";
    source_path_list += dirs;
}

void cmd_path_clear(char *) { source_path_list.clear(); }
}  // namespace

command_variant cmd_path_variants[4] = {
    {cmd_path_show, 0}, {cmd_path_work_dir, 0}, {cmd_path_add, 0}, {cmd_path_clear, 0}};

command_variant *cmd_match_path() {
    // No token after the command shows. "-" clears and takes nothing after it, "+" needs a list,
    // and any other word becomes the working directory.
    if (command_line.kinds[2] == TK_END || command_line.count < 2) return &cmd_path_variants[PATH_SHOW];
    const char *first = cmd_token_lower(2);
    if (!std::strcmp(first, "-")) {
        if (command_line.count > 2) {
            cmd_refuse("Too many parameters", 3);
            return nullptr;
        }
        return &cmd_path_variants[PATH_CLEAR];
    }
    if (!std::strcmp(first, "+")) {
        if (command_line.count < 3) {
            cmd_refuse("Need more parameters", 2);
            return nullptr;
        }
        return &cmd_path_variants[PATH_ADD];
    }
    return &cmd_path_variants[PATH_WORK_DIR];
}
