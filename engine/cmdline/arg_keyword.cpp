// Presence, end and keyword-table classifiers, and the helpers the other
// classifier files share.
#include <cstring>

#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "target/devtype.h"

namespace {

// The array size is deduced at compile time, so the tables below need no separate counts.
template <int N>
int table_count(const char *const (&)[N]) { return N; }

// A token's index in its table is what goes in the low word, so reordering any table changes the
// stored values.
const char *const break_actions[] = {"h", "i1", "i2", "i3", "i4", "n", "s", "x"};
const char *const access_types[] = {"r", "rw", "w"};
const char *const data_access_types[] = {"dr", "drw", "dw"};
const char *const compare_operators[] = {"!=", "==", "<", ">"};
const char *const connectives[] = {"and", "or", "then"};
const char *const radix_letters[] = {"b", "d", "f", "h", "u"};
// The same letters as above, kept as a separate table for the classifier that uses the
// radix-letter kind.
const char *const radix_letters2[] = {"b", "d", "f", "h", "u"};
const char *const on_off[] = {"off", "on"};
const char *const stream_radixes[] = {"-rb", "-rd", "-rf", "-rh", "-ru"};
// The stream radixes with "-rs" added last, so the first five indexes match that table.
const char *const save_radixes[] = {"-rb", "-rd", "-rf", "-rh", "-ru", "-rs"};
const char *const file_modes[] = {"-a", "-c", "-o"};
const char *const stream_names[] = {"stdin", "stdout", "stderr"};
const char *const vl_pointers[] = {"flag", "xptr", "yptr"};
// Every device type here has 24-bit words and addresses: these are its
// condition codes and hardware-breakpoint kinds.
const char *const condition_codes[] = {"al", "cc", "cs", "ec", "eq", "es", "ge", "gt", "lc",
                                       "le", "ls", "lt", "mi", "ne", "pl", "nr", "nn"};
const char *const hw_break_types[] = {"dma", "pa", "xa", "ya"};

}  // namespace

// Tokens are numbered from 1 to count.
bool arg_token_present(int n) { return n >= 1 && n <= command_line.count; }

int arg_refuse(int n) {
    // Only indexes inside the slot table are marked; out-of-range ones just return 0.
    if (n >= 1 && n < TOKEN_SLOTS) command_line.kinds[n] = TK_UNKNOWN;
    return 0;
}

int arg_refuse_at(int n, const char *message, int offset) {
    set_error_message_raw(message);
    // The offset is measured from the start of token n.
    command_line.error_offset = command_line.offsets[n] + offset;
    return arg_refuse(n);
}

uint32_t arg_format_flags() {
    // With no device type, 24-bit words and 24-bit addresses are assumed.
    return cur_device_type ? dev_mode_caps() : (FMT_W24 | FMT_ADDR24);
}

void arg_store_value(int n, const expr_value &v) { token_value_set(command_line.values[n], v); }

int arg_present(int n) {
    if (n >= 1 && n <= command_line.count) {
        command_line.kinds[n] = TK_PRESENT;
        return 1;
    }
    set_error_message_raw("Need more parameters");
    // The slot after the last token gives the end-of-line position for the error pointer.
    command_line.error_offset = command_line.offsets[command_line.count + 1];
    return arg_refuse(n);
}

int arg_end(int n) {
    if (n > command_line.count) {
        // Past the slot table nothing is marked, but the end still counts as found.
        if (n < TOKEN_SLOTS) command_line.kinds[n] = TK_END;
        return 1;
    }
    set_error_message_raw("Too many parameters");
    command_line.error_offset = command_line.offsets[n];
    // Unlike the other refusals, the token's kind is left as it was.
    return 0;
}

int arg_word(int n) {
    if (!arg_present(n)) return 0;
    command_line.kinds[n] = TK_WORD;
    return 1;
}

int arg_keyword_index(int n, const char *const *table, char kind, int count) {
    if (!arg_present(n)) return -1;
    // The match is exact on the lower-case token, so keywords are case-insensitive but never
    // abbreviated.
    const char *s = cmd_token_lower(n);
    for (int i = 0; i < count; ++i)
        if (std::strcmp(s, table[i]) == 0) {
            command_line.kinds[n] = kind;
            // The table index is stored so the command executor can tell which keyword was
            // matched.
            command_line.values[n].lo = (uint32_t)i;
            return i;
        }
    set_error_message_raw("Invalid parameter");
    command_line.error_offset = command_line.offsets[n];
    command_line.kinds[n] = TK_UNKNOWN;
    return -1;
}

int arg_keyword(int n, const char *word) {
    const char *table[] = {word};
    // A one-entry table, so a match is always index 0.
    return arg_keyword_index(n, table, TK_KEYWORD, 1) >= 0;
}

// Each classifier counts its table at compile time and turns the index into 1 or 0.
#define KEYWORD_CLASSIFIER(fn, table, kind) \
    int fn(int n) { return arg_keyword_index(n, table, kind, table_count(table)) >= 0; }

KEYWORD_CLASSIFIER(arg_break_action, break_actions, TK_ACTION)
KEYWORD_CLASSIFIER(arg_access_type, access_types, TK_ACCESS)
KEYWORD_CLASSIFIER(arg_data_access_type, data_access_types, TK_WORD)
KEYWORD_CLASSIFIER(arg_compare_operator, compare_operators, TK_OPERATOR)
KEYWORD_CLASSIFIER(arg_connective, connectives, TK_CONNECTIVE)
KEYWORD_CLASSIFIER(arg_radix, radix_letters, TK_RADIX)
KEYWORD_CLASSIFIER(arg_radix_letter, radix_letters2, TK_RADIX_LETTER)
KEYWORD_CLASSIFIER(arg_on_off, on_off, TK_ON_OFF)
KEYWORD_CLASSIFIER(arg_stream_radix, stream_radixes, TK_RADIX)
KEYWORD_CLASSIFIER(arg_save_radix, save_radixes, TK_RADIX)
KEYWORD_CLASSIFIER(arg_file_mode, file_modes, TK_FILE_MODE)
KEYWORD_CLASSIFIER(arg_stream_name, stream_names, TK_STREAM_NAME)
KEYWORD_CLASSIFIER(arg_vl_pointer, vl_pointers, TK_VL_POINTER)
KEYWORD_CLASSIFIER(arg_condition_code, condition_codes, TK_COND_CODE)
KEYWORD_CLASSIFIER(arg_hw_break_type, hw_break_types, TK_HW_TYPE)

int text_index_of(const char *text, char c) {
    const char *p = text ? std::strchr(text, c) : nullptr;
    // A search for the terminating NUL gives -1, although strchr would find it.
    return p && c ? (int)(p - text) : -1;
}

int text_find(const char *text, const char *pattern) {
    // A null text or pattern gives -1; an empty pattern matches at 0.
    const char *p = text && pattern ? std::strstr(text, pattern) : nullptr;
    return p ? (int)(p - text) : -1;
}
