/*
 * Splits a command line into tokens in the shared command_line record. cmd_tokenize copies the
 * line into the lower buffer, turns separators into NULs in place, and records each token's kind
 * and offset. It then copies the separated text into text and lower-cases lower, so one offset
 * finds a token in either copy. cmd_rest_of_line rebuilds a line's tail from those offsets. A
 * reset hook empties the record, and token_value_set/get move fields between a token slot and an
 * expr_value.
 */
#include "engine/cmd_tokenize.h"

#include <cstring>

#include "engine/engine_reset.h"
#include "instr/val_value.h"

parsed_line command_line;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Slot 1 is marked TK_END so that an emptied record reads as having no tokens; an overflow_offset
// of -1 means no token was dropped.
void clear_line() {
    command_line = parsed_line{};
    command_line.kinds[1] = TK_END;
    command_line.overflow_offset = -1;
}

const reset_hook tokenize_reset_hook(clear_line, RESET_ORDER_NORMAL);

// Scans one ordinary token starting at pos; returns the position of the
// separator (or NUL) that ends it.  Inside a brace group blanks and ";" are
// part of the token, a backslash takes the next character literally, quotes
// toggle quoted states and the first "}" outside quotes closes the group.
int scan_word(const char *s, int pos) {
    // Quote flags matter only inside a group; outside one, a quote is part of the word. Example:
    // for "x{a b}c d" from 0 the group swallows the blank and the scan returns 7, the blank before
    // d.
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
        // overflow_offset keeps where the first token that did not fit begins; the loop then
        // stops, so the rest of the line is not tokenized.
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
            // Each blank becomes a NUL, so every token is terminated in place.
            s[pos++] = 0;
            while (is_blank(s[pos])) ++pos;
            continue;
        }
        if (c == '"') {
            // The opening quote is overwritten and the token starts after it; the closing quote
            // becomes its terminator, so "a b" is one token. An unclosed quote runs to the line's
            // end.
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
            // A ";" before any token gives a single TK_COMMENT token with empty text; after tokens
            // it only ends the line.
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

    // The slot after the last token is TK_END, and its offset is the end that cmd_rest_of_line
    // stops at.
    cl.count = count;
    cl.kinds[count + 1] = TK_END;
    cl.offsets[count + 1] = pos;
    cl.values[count + 1] = token_value{};

    // The typed-case copy keeps the same separators; the lower copy is
    // lower-cased in the C locale.
    std::memset(cl.text, 0, sizeof cl.text);
    // Only the part up to pos is copied, so text after a ";" or an overflow stays zero in text.
    for (int i = 0; i < pos; ++i) {
        cl.text[i] = s[i];
        if (s[i] >= 'A' && s[i] <= 'Z') s[i] = static_cast<char>(s[i] - 'A' + 'a');
    }
}

const char *cmd_token_lower(int n) { return command_line.lower + command_line.offsets[n]; }
const char *cmd_token_text(int n) { return command_line.text + command_line.offsets[n]; }

std::string cmd_rest_of_line(int n) {
    std::string text;
    if (command_line.line) {
        text = command_line.line + command_line.offsets[n];
    } else {
        int end = command_line.offsets[command_line.count + 1];
        // Each NUL separator comes back as a blank: tokens a and b at offsets 0 and 2 give "a b".
        for (int i = command_line.offsets[n]; i < end; ++i)
            text += command_line.text[i] ? command_line.text[i] : ' ';
    }
    if (text.size() > LINE_MAX_CHARS) text.resize(LINE_MAX_CHARS);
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
    // space_index is narrowed to 16 bits, and the slot's register, op code and device are zeroed.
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
