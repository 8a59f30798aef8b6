// Numeric classifiers: expressions, integers, counts and numbered items.
#include <cstring>
#include <string>

#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "instr/errmsg.h"
#include "instr/eval.h"
#include "instr/val_ops.h"

namespace {

// Decimal digits at s: the number and the first character after them.
const char *decimal(const char *s, long *out) {
    // Digits are added only while the value stays below 100000000, so at most nine are taken and
    // any further digit is left at the returned pointer. For example, "1234567890" stops with v =
    // 123456789 and the pointer at "0".
    long v = 0;
    const char *p = s;
    while (*p >= '0' && *p <= '9' && v < 100000000) v = v * 10 + (*p++ - '0');
    *out = v;
    // No digit at all gives null, which every caller treats as a refusal. "12..5" returns 12 with
    // the pointer at the dots.
    return p == s ? nullptr : p;
}

}  // namespace

expr_ptr arg_eval_text(int n, const char *text, int offset, const uint32_t *mask) {
    const char *cursor = text;
    uint32_t fmt = arg_format_flags();
    // A mask, when given, selects the masked evaluator. Either way the format comes from the
    // current argument format flags, and cursor is read afterwards as the point where evaluation
    // stopped.
    expr_ptr v(mask ? expr_eval_masked(fmt, *mask, cursor) : expr_eval(fmt, cursor));
    if (v && *cursor) {
        // The expression ended before the token did (at ")", "," or ";").
        set_error_message("Extra characters beyond expression");
        v.reset();
    }
    // On failure the offset points into the whole line: the token's start, plus the characters
    // skipped before text (1 for a leading '#' or ':'), plus how far cursor got. A token at 10,
    // evaluated from its second character, that stopped 3 characters in gives 14.
    if (!v) command_line.error_offset = command_line.offsets[n] + offset + (int)(cursor - text);
    return v;
}

// Takes only a whole-number result. A float passes only when it carries EV_INTEGER, and any
// EV_LOGICAL result is refused. offset is handed on, so both messages point past a prefix.
bool arg_integer_text(int n, const char *text, int offset, expr_value *out) {
    expr_ptr v = arg_eval_text(n, text, offset, nullptr);
    if (!v) return false;
    if (v->is_float() && !(v->flags & EV_INTEGER)) {
        arg_refuse_at(n, "Expression result must be integer", offset);
        return false;
    }
    if (v->flags & EV_LOGICAL) {
        arg_refuse_at(n, "Invalid parameter", offset);
        return false;
    }
    *out = *v;
    return true;
}

// An absent token returns whatever arg_present reports. A present non-integral float is converted
// to the device's words and marked TK_FLOAT. Any other result keeps its integer, gets its double
// filled in, and is marked TK_INTEGER.
int arg_number(int n) {
    if (!arg_token_present(n)) return arg_present(n);
    expr_ptr v = arg_eval_text(n, cmd_token_text(n), 0, nullptr);
    if (!v) return arg_refuse(n);
    uint32_t fmt = arg_format_flags();
    if (v->is_float() && !(v->flags & EV_INTEGER)) {
        expr_value_from_double(fmt, *v);   // the words in the device's format
        arg_store_value(n, *v);
        command_line.kinds[n] = TK_FLOAT;
    } else {
        expr_value_fill_double(fmt, *v);
        arg_store_value(n, *v);
        command_line.kinds[n] = TK_INTEGER;
    }
    return 1;
}

int arg_integer_expr(int n) {
    if (!arg_token_present(n)) return arg_refuse(n);
    expr_value v{};
    if (!arg_integer_text(n, cmd_token_text(n), 0, &v)) return arg_refuse(n);
    arg_store_value(n, v);
    command_line.kinds[n] = TK_INTEGER;
    return 1;
}

// Presence is checked first, so an absent argument fails through arg_present and never reaches
// arg_integer_expr's refusal.
int arg_integer(int n) { return arg_present(n) && arg_integer_expr(n); }

int arg_condition_expr(int n) {
    if (!arg_token_present(n)) return arg_refuse(n);
    expr_ptr v = arg_eval_text(n, cmd_token_text(n), 0, nullptr);
    if (!v) return arg_refuse(n);
    // Only a logical result is taken, and it is stored as TK_INTEGER. Any other value is refused,
    // with the error placed at the token's start.
    if (!(v->flags & EV_LOGICAL)) {
        command_line.error_offset = command_line.offsets[n];
        return arg_refuse(n);
    }
    arg_store_value(n, *v);
    command_line.kinds[n] = TK_INTEGER;
    return 1;
}

int arg_masked_integer(int n, uint32_t mask) {
    if (!arg_token_present(n)) return arg_present(n);
    // There is no integer check here: the masked evaluation's result is stored as it comes, with
    // kind TK_INTEGER.
    expr_ptr v = arg_eval_text(n, cmd_token_text(n), 0, &mask);
    if (!v) return arg_refuse(n);
    arg_store_value(n, *v);
    command_line.kinds[n] = TK_INTEGER;
    return 1;
}

int arg_positive_integer(int n) {
    if (!arg_token_present(n)) return arg_present(n);
    expr_value v{};
    // Zero and negatives are refused by comparing the 56-bit view of the value. Every failure,
    // evaluation errors included, goes through the same arg_refuse_at call at the token's start.
    if (!arg_integer_text(n, cmd_token_text(n), 0, &v) || expr_value_int56(v) <= 0)
        return arg_refuse_at(n, "Invalid parameter", 0);
    arg_store_value(n, v);
    command_line.kinds[n] = TK_POSITIVE;
    return 1;
}

int arg_occurrence_count(int n) {
    if (!arg_token_present(n)) return arg_present(n);
    const char *s = cmd_token_text(n);
    expr_value v{};
    // The token must start with ':', and the text after it is evaluated with offset 1. Only a zero
    // value is refused, so a negative count passes this check.
    if (s[0] != ':' || !arg_integer_text(n, s + 1, 1, &v) || expr_value_int56(v) == 0)
        return arg_refuse_at(n, "Invalid parameter", 0);
    command_line.kinds[n] = TK_COUNT;
    // Only the low 32 bits of the count are kept, in lo.
    command_line.values[n].lo = (uint32_t)expr_value_int32(v);
    return 1;
}

// "#" + an integer expression: the number, or a refusal.
static bool numbered(int n, int64_t *out) {
    // An absent token still calls arg_present for whatever it records, then reports no number.
    if (!arg_token_present(n)) {
        arg_present(n);
        return false;
    }
    const char *s = cmd_token_text(n);
    if (s[0] != '#') {
        arg_refuse_at(n, "Invalid parameter", 0);
        return false;
    }
    expr_value v{};
    // The text after '#' is evaluated with offset 1, so error offsets land past the '#'.
    if (!arg_integer_text(n, s + 1, 1, &v)) {
        arg_refuse(n);
        return false;
    }
    *out = expr_value_int56(v);
    return true;
}

// A number below low gets range_message; one above high gets above_message.
static int numbered_item(int n, char kind, int64_t low, int64_t high, const char *range_message,
                         const char *above_message = "Invalid parameter") {
    int64_t v = 0;
    if (!numbered(n, &v)) return 0;
    if (v < low) return arg_refuse_at(n, range_message, 1);
    if (v > high) return arg_refuse_at(n, above_message, 1);
    command_line.kinds[n] = kind;
    // lo and hi both hold the number. This is the same one-item range shape that
    // arg_break_number_list writes for each of its entries.
    command_line.values[n].lo = (uint32_t)v;
    command_line.values[n].hi = (uint32_t)v;
    return 1;
}

int arg_break_number(int n) {
    // Accepted numbers run from 1 to 0xffffff. Zero or a negative value gets the range message,
    // and anything larger gets Invalid parameter.
    return numbered_item(n, TK_BREAK_NUMBER, 1, 0xffffff, "Range of Break Number is 1-99");
}

// The watch list holds numbers 1-255: a number past either end gets the
// list's one range message, which names that range.
int arg_watch_number(int n) {
    return numbered_item(n, TK_WATCH_NUMBER, 1, 0xff, WATCH_RANGE_TEXT, WATCH_RANGE_TEXT);
}

// A frame number is typed as a device word: #ffffff on a 24-bit device is
// -1, not a large frame number.  A value beyond the word is no frame number.
int arg_frame_number(int n) {
    int64_t v = 0;
    if (!numbered(n, &v)) return 0;
    const int bits = (arg_format_flags() & FMT_W16) ? 16 : 24;
    const int64_t word = int64_t(1) << bits;
    // On a 24-bit device, word = 0x1000000 and half of it is 0x800000. #ffffff becomes -1 and is
    // refused as not positive, #800000 becomes -0x800000, and #0 stays as frame 0. With FMT_W16
    // the word is 0x10000 and #ffff becomes -1.
    if (v >= word / 2 && v < word) v -= word;
    if (v < 0) return arg_refuse_at(n, "Frame number must be positive", 1);
    // Anything above 0xffff is refused here. That includes values at or beyond the word, which
    // were not wrapped.
    if (v > 0xffff) return arg_refuse_at(n, "Invalid parameter", 1);
    command_line.kinds[n] = TK_FRAME;
    command_line.values[n].lo = (uint32_t)v;
    command_line.values[n].hi = (uint32_t)v;
    return 1;
}

int arg_break_number_list(int n) {
    if (!arg_token_present(n)) return arg_present(n);
    const char *s = cmd_token_text(n);
    // Unlike the single-number forms, the list is read as plain decimal digits, not as an
    // expression.
    if (s[0] != '#') return arg_refuse_at(n, "Invalid parameter", 0);
    const char *p = s + 1;
    // Entries go into consecutive slots from n onward, overwriting the kinds and values of the
    // slots after n. A TK_END slot closes the list.
    int slot = n;
    for (;;) {
        long first = 0, last = 0;
        const char *q = decimal(p, &first);
        // slot must stay below TOKEN_SLOTS - 1 so that one slot is left for the TK_END terminator.
        if (!q || slot >= TOKEN_SLOTS - 1) return arg_refuse_at(n, "Invalid parameter", 0);
        last = first;
        // An "a..b" entry sets last, and a lone number gives first == last. "#1,3..5" fills slot n
        // with 1-1 and slot n+1 with 3-5, then marks slot n+2 TK_END.
        if (q[0] == '.' && q[1] == '.') {
            q = decimal(q + 2, &last);
            if (!q) return arg_refuse_at(n, "Invalid parameter", 0);
        }
        command_line.kinds[slot] = TK_BREAK_NUMBER;
        // The slot is cleared first, so fields other than lo and hi keep nothing from an earlier
        // classification.
        command_line.values[slot] = token_value{};
        command_line.values[slot].lo = (uint32_t)first;
        command_line.values[slot].hi = (uint32_t)last;
        ++slot;
        if (*q == ',') {
            p = q + 1;
            continue;
        }
        // Any character other than ',' or the end, as in "#1x", refuses the whole token. A
        // trailing comma fails earlier, because decimal then finds no digit.
        if (*q) return arg_refuse_at(n, "Invalid parameter", 0);
        command_line.kinds[slot] = TK_END;
        return 1;
    }
}

int arg_window_number(int n) {
    // An absent token is refused rather than passed to arg_present, so this argument cannot be
    // left out.
    if (!arg_token_present(n)) return arg_refuse(n);
    const char *s = cmd_token_lower(n);
    long v = 0;
    // The lower-case token must be "win" followed only by digits, with a positive value. "win3"
    // gives 3, while "win0", "win" and "win3a" are refused.
    const char *end = std::strncmp(s, "win", 3) == 0 ? decimal(s + 3, &v) : nullptr;
    if (!end || *end || v <= 0) return arg_refuse(n);
    command_line.kinds[n] = TK_WINDOW;
    command_line.values[n].lo = (uint32_t)v;
    return 1;
}
