#include "engine/cmdline/cmd_tokenize.h"
#include "engine/session/engine_install.h"

#include <cstring>

#include "base/reset.h"
#include "instr/errmsg.h"
#include "instr/val_value.h"

parsed_line command_line;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void clear_line() {
    command_line = parsed_line{};
    command_line.kinds[1] = TK_END;
    command_line.overflow_offset = -1;
}


// Scans one ordinary token starting at pos; returns the position of the
// separator (or NUL) that ends it.  Inside a brace group blanks and ";" are
// part of the token, a backslash takes the next character literally, quotes
// toggle quoted states and the first "}" outside quotes closes the group.
int scan_word(const char *s, int pos) {
    bool in_group = false, in_single = false, in_double = false;
    while (s[pos]) {
        char c = s[pos];
        if (!in_group) {
            if (is_blank(c) || c == ';') break;
            if (c == '{') in_group = true;
            ++pos;
            continue;
        }
        if (c == '\\') {
            if (!s[pos + 1]) return pos + 1;  // a trailing backslash ends the token
            pos += 2;
            continue;
        }
        if (c == '\'' && !in_double) in_single = !in_single;
        else if (c == '"' && !in_single) in_double = !in_double;
        else if (c == '}' && !in_single && !in_double) in_group = false;
        ++pos;
    }
    return pos;
}

}  // namespace

void cmd_tokenize(const char *line) {
    parsed_line &cl = command_line;
    char *s = cl.lower;
    std::memset(s, 0, sizeof cl.lower);
    if (line) std::strncpy(s, line, LINE_MAX_CHARS);
    s[LINE_MAX_CHARS] = 0;

    int count = 0;
    int pos = 0;
    cl.overflow_offset = -1;
    while (is_blank(s[pos])) ++pos;

    // Starts token count+1 at p; false when the slots are full.
    auto start_token = [&](int p) {
        if (count >= TOKEN_MAX) {
            cl.overflow_offset = p;
            return false;
        }
        ++count;
        cl.kinds[count] = TK_UNKNOWN;
        cl.offsets[count] = p;
        cl.values[count] = token_value{};
        return true;
    };

    for (;;) {
        char c = s[pos];
        if (!c) break;
        if (is_blank(c)) {
            s[pos++] = 0;
            while (is_blank(s[pos])) ++pos;
            continue;
        }
        if (c == '"') {
            s[pos++] = 0;
            if (!start_token(pos)) break;
            char *close = std::strchr(s + pos, '"');
            if (!close) {
                pos += static_cast<int>(std::strlen(s + pos));
                break;
            }
            pos = static_cast<int>(close - s);
            s[pos++] = 0;
            continue;
        }
        if (c == ';') {
            s[pos] = 0;
            if (count == 0) {
                count = 1;
                cl.kinds[1] = TK_COMMENT;
                cl.offsets[1] = pos;
                cl.values[1] = token_value{};
            }
            break;
        }
        if (!start_token(pos)) break;
        pos = scan_word(s, pos);
    }

    cl.count = count;
    cl.kinds[count + 1] = TK_END;
    cl.offsets[count + 1] = pos;
    cl.values[count + 1] = token_value{};

    // The typed-case copy keeps the same separators; the lower copy is
    // lower-cased in the C locale.
    std::memset(cl.text, 0, sizeof cl.text);
    for (int i = 0; i < pos; ++i) {
        cl.text[i] = s[i];
        if (s[i] >= 'A' && s[i] <= 'Z') s[i] = static_cast<char>(s[i] - 'A' + 'a');
    }
}

const char *cmd_token_lower(int n) { return command_line.lower + command_line.offsets[n]; }
const char *cmd_token_text(int n) { return command_line.text + command_line.offsets[n]; }

bool cmd_at_end(int n) { return n > command_line.count || command_line.kinds[n] == TK_END; }

bool cmd_token_is(int n, const char *word) { return !cmd_at_end(n) && !std::strcmp(cmd_token_lower(n), word); }

void cmd_refuse(const char *text, int n) {
    set_error_message_raw(text);
    command_line.error_offset = command_line.offsets[n];
}

namespace {

// Where token n starts in the typed line: on its opening quote when it was
// quoted, so that the quote stays with the text.  A quote just before a
// token is the closing quote of the token before when that one was quoted
// and ends right there ("a"b is two tokens, the second unquoted).
int typed_start(const char *line, int n) {
    const parsed_line &cl = command_line;
    bool quoted = false;
    for (int i = 1; i <= n; ++i) {
        int at = cl.offsets[i];
        bool after_close = false;
        if (quoted) {
            int prev = cl.offsets[i - 1];
            after_close = prev + int(std::strlen(cl.text + prev)) == at - 1;
        }
        quoted = at > 0 && line[at - 1] == '"' && !after_close;
    }
    return cl.offsets[n] - (quoted ? 1 : 0);
}

}  // namespace

std::string cmd_rest_of_line(int n, rest_form form) {
    const parsed_line &cl = command_line;
    if (n < 1 || n > cl.count) return {};
    int at = cl.offsets[n];
    std::string text;
    if (cl.line) {
        // The caller's line may have been cut short since the check.
        if (at < 0 || std::strlen(cl.line) < size_t(at)) return {};
        text = cl.line + typed_start(cl.line, n);
    } else {
        int end = cl.offsets[cl.count + 1];
        for (int i = at; i < end && i < LINE_BUFFER; ++i) text += cl.text[i] ? cl.text[i] : ' ';
    }
    if (text.size() > LINE_MAX_CHARS) text.resize(LINE_MAX_CHARS);
    if (form == REST_AS_TYPED) return text;
    size_t keep = text.find_last_not_of(" \t\r\n");
    text.resize(keep == std::string::npos ? 0 : keep + 1);
    if (form == REST_UNQUOTED) {
        if (!text.empty() && text.back() == '"') text.pop_back();
        if (!text.empty() && text.front() == '"') text.erase(0, 1);
    }
    return text;
}

void token_value_set(token_value &block, const expr_value &value) {
    block.value = value.value;
    block.lo = value.lo;
    block.hi = value.hi;
    block.ext = value.ext;
    block.address = value.address;
    block.space = value.space;
    block.flags = value.flags;
    block.reg_index = 0;
    block.op_code = 0;
    block.group_index = static_cast<uint16_t>(value.space_index);
    block.device = 0;
}

void token_value_get(const token_value &block, expr_value &value) {
    value.value = block.value;
    value.lo = block.lo;
    value.hi = block.hi;
    value.ext = block.ext;
    value.address = block.address;
    value.space = block.space;
    value.flags = block.flags;
    value.reserved = 0;
    value.space_index = static_cast<int16_t>(block.group_index);
}

// For engine_install (engine/session/engine_install.h).
void cmd_tokenize_reset() { clear_line(); }
