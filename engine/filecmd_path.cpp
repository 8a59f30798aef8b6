// The path command: the device's working directory and the source search
// path.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "engine/cmd_commands.h"
#include "engine/cmd_tokenize.h"
#include "engine/fe.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "target/path_search.h"

namespace {
enum { PATH_SHOW, PATH_WORK_DIR, PATH_ADD, PATH_CLEAR };

// Sets the message and points the error at token n without printing anything; the caller then
// returns null, so the line is refused.
void refuse(const char *text, int n) {
    set_error_message_raw(text);
    command_line.error_offset = command_line.offsets[n];
}

// The text of the line from token n on, without a surrounding pair of
// double quotes.
std::string rest_of_line(const char *line, int n) {
    // Past the last token, or at the end marker, there is no text; an offset outside the line also
    // gives an empty string.
    if (n >= command_line.count + 1 || command_line.kinds[n] == TK_END) return "";
    int at = command_line.offsets[n];
    if (!line || at < 0 || size_t(at) > std::strlen(line)) return "";
    std::string text = line + at;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    if (!text.empty() && text.back() == '"') text.pop_back();
    if (!text.empty() && text.front() == '"') text.erase(0, 1);
    return text;
}

bool is_directory(const std::string &name) {
    struct stat sb;
    return !name.empty() && stat(name.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

void path_error() { fe_report_error("Error in Path Sp" "ecification."); }

void cmd_path_show(char *) {
    if (cur_device_state) cur_device_state->view_mode = 0;
    std::string text = std::string("Device Working Directory: {") + (cur_device_record ? cur_device_record->work_dir : "") + "}";
    fe_sess_print(text.c_str(), 1);
    if (source_path_list.empty()) {
        fe_sess_print("No Alternate Source Paths:", 1);
        return;
    }
    fe_sess_print("Alternate Source Paths:", 1);
    size_t start = 0;
    // Entries are the comma-separated parts of the list, each shown cut to PATH_MAX_TEXT
    // characters. The loop stops after the part that has no comma after it.
    while (start <= source_path_list.size()) {
        size_t comma = source_path_list.find(',', start);
        std::string entry = source_path_list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (entry.size() > PATH_MAX_TEXT) entry.resize(PATH_MAX_TEXT);
        fe_sess_print(entry.c_str(), 1);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

void cmd_path_work_dir(char *line) {
    std::string dir = rest_of_line(line, 2);
    // The size must stay below the field's size so strcpy has room for the terminator. A missing
    // device record, a directory that does not exist and an empty text all give the same error.
    if (!cur_device_record || !is_directory(dir) || dir.size() >= sizeof cur_device_record->work_dir) {
        path_error();
        return;
    }
    std::strcpy(cur_device_record->work_dir, dir.c_str());
}

void cmd_path_add(char *line) {
    std::string dirs = rest_of_line(line, 3);
    // Every directory of a comma-separated list must exist.
    size_t start = 0;
    for (;;) {
        size_t comma = dirs.find(',', start);
        std::string one = dirs.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // An empty part, as from "a,,b" or a trailing comma, is not a directory, so the whole list
        // is refused and nothing is appended.
        if (!is_directory(one) || one.size() > PATH_MAX_TEXT) {
            path_error();
            return;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (!source_path_list.empty()) source_path_list += ",";
    source_path_list += dirs;
}

void cmd_path_clear(char *) { source_path_list.clear(); }
}  // namespace

command_variant cmd_path_variants[4] = {
    {cmd_path_show, 0}, {cmd_path_work_dir, 0}, {cmd_path_add, 0}, {cmd_path_clear, 0}};

command_variant *cmd_match_path() {
    // With no token after the command word, the settings are shown. "-" must stand alone and
    // clears the search path, and "+" needs at least one directory after it. Any other first token
    // is taken as the working directory, read from the raw line so it may contain blanks.
    if (command_line.kinds[2] == TK_END || command_line.count < 2) return &cmd_path_variants[PATH_SHOW];
    const char *first = cmd_token_lower(2);
    if (!std::strcmp(first, "-")) {
        if (command_line.count > 2) {
            refuse("Too many parameters", 3);
            return nullptr;
        }
        return &cmd_path_variants[PATH_CLEAR];
    }
    if (!std::strcmp(first, "+")) {
        if (command_line.count < 3) {
            refuse("Need more parameters", 2);
            return nullptr;
        }
        return &cmd_path_variants[PATH_ADD];
    }
    return &cmd_path_variants[PATH_WORK_DIR];
}
