// Expression evaluator: precedence climbing over operands read from text.
#include "instr/eval.h"
#include "instr/instr_install.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "base/reset.h"
#include "instr/errmsg.h"
#include "instr/val_ops.h"

// Shared cursor for the one-argument expr_eval* overloads, which read from it and advance it;
// eval_reset sets it to null, and eval_whole reports a null cursor as an error.
const char *sv_optr = nullptr;

namespace {
// Expressions before a device layer installed its view: no regions,
// registers or symbols, hex input.
struct no_device_env final : expr_env {
    bool region(int, expr_region *) override { return false; }
    int region_find(uint32_t, uint32_t) override { return -1; }
    int display_tag(int, uint32_t) override { return 0; }
    bool read_memory(uint32_t, uint32_t, uint32_t[2]) override { return false; }
    bool find_register(std::string_view, int *, int *) override { return false; }
    bool read_register(int, int, uint32_t[3]) override { return false; }
    uint32_t register_format(int, int) override { return 0; }
    uint32_t register_attribute(int, int) override { return 0; }
    bool symbols_loaded() override { return false; }
    bool resolve_symbol(std::string_view, expr_symbol *) override { return false; }
    int input_radix() override { return RADIX_HEX; }
    uint32_t current_address() override { return 0; }
};
// Returned by expr_current_env when no view is installed; its hex input radix makes bare digits
// read as hexadecimal.
no_device_env no_device;
}  // namespace

static expr_env *env_default = nullptr;
static expr_env *env_override = nullptr;

// The override from expr_set_env wins, then the default from expr_set_default_env, then no_device,
// so the result is never null.
expr_env *expr_current_env() {
    if (env_override) return env_override;
    return env_default ? env_default : &no_device;
}
void expr_set_env(expr_env *env) { env_override = env; }
void expr_set_default_env(expr_env *env) { env_default = env; }

// Clears the cursor and the override but keeps the default env, so after a reset expressions again
// see the installed device view.
static void eval_reset() {
    sv_optr = nullptr;
    env_override = nullptr;
}

namespace {

// Region format bits that a memory value keeps: word class and widths.
const uint32_t REGION_VALUE_BITS = 0xff400003;
// Register format bits that a register value keeps.
const uint32_t REGISTER_VALUE_BITS = 0xfffc0007;
// Priorities run from 1 (* / %, tightest) to 10 (||); a limit of 11 lets climb accept every binary
// operator.
const int LOWEST_PRIORITY_LIMIT = 11;

// code 0 means no binary operator at the cursor; length is how many characters the operator spans.
struct op_info {
    int code;
    int priority;
    int length;
};

// fmt is the caller's format flags, tested by the operand readers and handed to
// expr_apply_operator; p advances as text is consumed.
struct parser {
    expr_env *env;
    uint32_t fmt;
    const char *p;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
void skip_blanks(parser &ps) {
    while (is_blank(*ps.p)) ++ps.p;
}
bool is_name_start(char c) { return std::isalpha((unsigned char)c) || c == '_'; }
bool is_name_char(char c) { return std::isalnum((unsigned char)c) || c == '_' || c == '.'; }

expr_ptr new_integer() {
    expr_ptr v(expr_value_new());
    v->flags = EV_ONE_WORD | EV_INTEGER;
    return v;
}

bool fail(const char *message) {
    set_error_message(message);
    return false;
}
int fail_op(const char *message) {
    set_error_message(message);
    return -1;
}

// The next binary operator, with blanks before it skipped.
op_info peek_operator(parser &ps) {
    skip_blanks(ps);
    const char *s = ps.p;
    // s[1] is read only when s[0] is not the terminator, so the lookahead never passes the end of
    // the string.
    char n = s[0] ? s[1] : 0;
    switch (s[0]) {
    // "++" yields no operator, so the expression stops there and eval_whole reports extra
    // characters.
    case '+': return n == '+' ? op_info{0, 0, 0} : op_info{EXPR_OP_ADD, 2, 1};
    case '-': return {EXPR_OP_SUB, 2, 1};
    case '*': return {EXPR_OP_MUL, 1, 1};
    case '/': return {EXPR_OP_DIV, 1, 1};
    case '%': return {EXPR_OP_REM, 1, 1};
    case '^': return {EXPR_OP_XOR, 7, 1};
    case '|': return n == '|' ? op_info{EXPR_OP_LOR, 10, 2} : op_info{EXPR_OP_OR, 8, 1};
    case '&': return n == '&' ? op_info{EXPR_OP_LAND, 9, 2} : op_info{EXPR_OP_AND, 6, 1};
    case '<':
        if (n == '<') return {EXPR_OP_SHL, 3, 2};
        if (n == '=') return {EXPR_OP_LE, 4, 2};
        return {EXPR_OP_LT, 4, 1};
    case '>':
        if (n == '>') return {EXPR_OP_SHR, 3, 2};
        if (n == '=') return {EXPR_OP_GE, 4, 2};
        return {EXPR_OP_GT, 4, 1};
    case '=': return n == '=' ? op_info{EXPR_OP_EQ, 5, 2} : op_info{EXPR_OP_ASSIGN_EQ, 5, 1};
    case '!': return n == '=' ? op_info{EXPR_OP_NE, 5, 2} : op_info{0, 0, 0};
    default: return {0, 0, 0};
    }
}

bool operand(parser &ps, expr_ptr &out);

// Precedence climbing where a lower priority number binds tighter. For "1+2*3": left 1, '+' (2),
// right 2, next '*' (1) < 2, so a nested climb folds 2*3 into right, then 1+6 gives 7. Equal
// priorities are not nested, so "8-2-1" computes (8-2)-1 = 5.
bool climb(parser &ps, expr_ptr &left, int limit) {
    for (;;) {
        op_info op = peek_operator(ps);
        // An operator at or above the limit is left unconsumed for the enclosing climb to take.
        if (!op.code || op.priority >= limit) return true;
        ps.p += op.length;
        expr_ptr right;
        if (!operand(ps, right)) return false;
        op_info next = peek_operator(ps);
        if (next.code && next.priority < op.priority && !climb(ps, right, op.priority))
            return false;
        // expr_format_flags is a global, so it is set from this parser's flags right before every
        // operator is applied.
        expr_format_flags = ps.fmt;
        if (!expr_apply_operator(op.code, *left, *right)) return false;
    }
}

// A failure empties out, so callers never receive a half-built value.
bool parse_full(parser &ps, expr_ptr &out) {
    if (!operand(ps, out)) return false;
    if (!climb(ps, out, LOWEST_PRIORITY_LIMIT)) {
        out.reset();
        return false;
    }
    return true;
}

// ---- constants ------------------------------------------------------------

bool float_constant(parser &ps, const char *start, expr_ptr &out) {
    double d = 0;
    // Read in the C locale whatever the host's locale.
    auto r = std::from_chars(start, start + std::strlen(start), d, std::chars_format::general);
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) {
        // The cursor goes back to the constant's start so the stopping point shows where the bad
        // text begins.
        ps.p = start;
        return fail("Invalid expression");
    }
    ps.p = r.ptr;
    out.reset(expr_value_new());
    out->value = d;
    out->flags = EV_FLOAT | EV_ACCUM;
    return true;
}

bool is_hex_digit(char c) { return std::isxdigit((unsigned char)c) != 0; }
int hex_value(char c) {
    return std::isdigit((unsigned char)c) ? c - '0' : std::tolower((unsigned char)c) - 'a' + 10;
}

// A binary or hexadecimal integer: the word class follows the number of digit
// bits written (leading zeros count); more than 56 significant bits are refused
// unless the digits are the integer part of a floating constant (float_may_follow
// and a "." behind them), which the caller reads again as a float.
bool digits_integer(parser &ps, int bits_per_digit, expr_ptr &out, bool float_may_follow = false) {
    uint64_t n = 0;
    int written = 0;
    bool too_large = false;
    const char *s = ps.p;
    auto is_digit = [&](char c) { return bits_per_digit == 1 ? (c == '0' || c == '1') : is_hex_digit(c); };
    for (; is_digit(*s); ++s) {
        // Checked before shifting: a set bit at or above VAL_BITS - bits_per_digit would be pushed
        // out of the VAL_BITS-bit range by this digit.
        if (n >> (VAL_BITS - bits_per_digit)) too_large = true;
        n = (n << bits_per_digit) | (uint64_t)hex_value(*s);
        written += bits_per_digit;
    }
    ps.p = s;
    // When a '.' follows and float_may_follow is set, an oversized integer part is tolerated
    // because the caller rereads the text as a float.
    if (too_large && !(float_may_follow && *s == '.')) return fail("Expression result too large");
    out = new_integer();
    expr_value_set_int56(*out, (int64_t)n);
    // The word class follows the digits written, not the value: "$00000001" counts 32 bits
    // although its value is 1.
    if (written > (int)(2 * VAL_W))
        out->flags = (out->flags & ~EV_WORD_CLASS) | EV_ACCUM;
    else if (written > (int)VAL_W)
        out->flags = (out->flags & ~EV_WORD_CLASS) | EV_TWO_WORD;
    return true;
}

bool decimal_integer(parser &ps, expr_ptr &out) {
    uint64_t n = 0;
    bool too_large = false;
    const char *s = ps.p;
    for (; std::isdigit((unsigned char)*s); ++s) {
        n = n * 10 + (uint64_t)(*s - '0');
        // Masking back to VAL_BITS bits keeps the next multiply by ten starting from a bounded
        // value.
        if (n >> VAL_BITS) too_large = true, n &= (uint64_t(1) << VAL_BITS) - 1;
    }
    ps.p = s;
    // The integer part of a floating constant may be as long as it likes: the
    // caller reads the text again as a float.
    if (too_large && *s != '.' && *s != 'e') return fail("Expression result too large");
    out = new_integer();
    expr_value_set_int56(*out, (int64_t)n);
    // Unlike digits_integer, the class here follows the value: whichever high word
    // expr_value_set_int56 filled decides accumulator or two-word.
    if (out->ext)
        out->flags = (out->flags & ~EV_WORD_CLASS) | EV_ACCUM;
    else if (out->hi)
        out->flags = (out->flags & ~EV_WORD_CLASS) | EV_TWO_WORD;
    return true;
}

// Text without a digit where a number must stand: ".5" is a float.
bool no_digit(parser &ps, const char *start, expr_ptr &out) {
    if (start[0] == '.' && std::isdigit((unsigned char)start[1]))
        return float_constant(ps, start, out);
    // Rewinds to the text that should have held a digit before reporting it.
    ps.p = start;
    return fail("Invalid expression");
}

// The prefixes %, $ and ` fix binary, hex and decimal whatever the env's radix; unprefixed text
// uses the env's input radix, anything but binary or hex meaning decimal.
bool constant(parser &ps, expr_ptr &out) {
    const char *start = ps.p;
    char c = *start;
    if (c == '%') {
        ++ps.p;
        if (*ps.p != '0' && *ps.p != '1') return fail("Binary constant expected");
        return digits_integer(ps, 1, out);
    }
    if (c == '$') {
        ++ps.p;
        if (!is_hex_digit(*ps.p)) return fail("Hex constant expected");
        return digits_integer(ps, 4, out);
    }
    if (c == '`') {
        ++ps.p;
        if (!std::isdigit((unsigned char)*ps.p)) return no_digit(ps, ps.p, out);
        const char *digits = ps.p;
        if (!decimal_integer(ps, out)) return false;
        // Rereads from the first digit, so "`1.5" becomes the float 1.5 and "`2e3" the float 2000.
        if (*ps.p == '.' || *ps.p == 'e') return float_constant(ps, digits, out);
        return true;
    }
    int radix = ps.env ? ps.env->input_radix() : RADIX_HEX;
    if (radix == RADIX_BINARY || radix == RADIX_HEX) {
        bool binary = radix == RADIX_BINARY;
        bool has_digit = binary ? (c == '0' || c == '1') : is_hex_digit(c);
        if (!has_digit) return no_digit(ps, start, out);
        if (!digits_integer(ps, binary ? 1 : 4, out, true)) return false;
        // In hex radix 'e' is a digit, so "1e3" stays the integer $1E3; only a '.' turns the text
        // into a float, and "1.5" is then reread from its start as decimal 1.5.
        if (*ps.p == '.') return float_constant(ps, start, out);
        return true;
    }
    if (!std::isdigit((unsigned char)c)) return no_digit(ps, start, out);
    if (!decimal_integer(ps, out)) return false;
    if (*ps.p == '.' || *ps.p == 'e') return float_constant(ps, start, out);
    return true;
}

// ---- names ----------------------------------------------------------------

std::string_view scan_name(const char *s) {
    const char *e = s;
    while (is_name_char(*e)) ++e;
    return {s, (size_t)(e - s)};
}

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

// A memory reference "name:operand"; 0 = not one, 1 = done, -1 = failed.
int memory_reference(parser &ps, expr_ptr &out) {
    const char *s = ps.p;
    int colon = -1;
    // The colon must stand at offset 1 to 4, so region names are one to four characters; the
    // s[i-1] test stops the scan at the terminator.
    for (int i = 1; i <= 4 && s[i - 1]; ++i)
        if (s[i] == ':') {
            colon = i;
            break;
        }
    if (colon < 0 || !ps.env) return 0;
    std::string_view name(s, (size_t)colon);
    expr_region r{};
    int index = 0;
    for (; ps.env->region(index, &r); ++index)
        if (equal_nocase(r.name, name)) break;
    // When no region name matches, the loop ends at the first index region() rejects, so this call
    // fails too and the text is left for the other operand kinds with the cursor untouched.
    if (!ps.env->region(index, &r)) return 0;
    ps.p = s + colon + 1;
    expr_ptr a;
    if (!operand(ps, a)) return -1;
    if (a->is_float()) return fail_op("Expression result must be integer");
    // The address is first cut to the region's mask, and to 16 bits under FMT_ADDR16.
    uint32_t address = (uint32_t)expr_value_int32(*a) & r.address_mask;
    if (ps.fmt & FMT_ADDR16) address &= 0xffff;
    uint32_t words[2] = {0, 0};
    if (!ps.env->read_memory(r.code, address, words))
        return fail_op("Error reading memory");
    out.reset(expr_value_new());
    out->lo = words[0];
    // The second word is kept only for regions that are two-word without also being one-word.
    if ((r.format & EV_TWO_WORD) && !(r.format & EV_ONE_WORD)) out->hi = words[1];
    out->address = (int32_t)address;
    out->space = r.code;
    out->space_index = (int16_t)index;
    uint32_t kept = r.format & REGION_VALUE_BITS;
    out->flags = kept | EV_INTEGER | EV_MEMORY;
    if (ps.env->display_tag(index, address) == 2) {
        expr_value &v = *out;
        // Under FMT_PACKED the low 16 bits of each word are joined before conversion: lo $001234
        // and hi $005678 become lo $56781234 and hi $56.
        if ((ps.fmt & FMT_PACKED) && (v.flags & EV_TWO_WORD)) {
            uint32_t lo = (v.lo & 0xffff) | ((v.hi & 0xffff) << 16);
            v.hi >>= 8;
            v.lo = lo;
        }
        expr_value_fill_double(ps.fmt, v);
        v.flags = kept | EV_FLOAT | EV_MEMORY;
    }
    return 1;
}

// A register operand; 0 = not a register, 1 = done, -1 = failed.
int register_operand(parser &ps, expr_ptr &out) {
    // Without the "reg:" prefix an unknown name returns 0, so the same text can still be read as a
    // symbol or constant; with it, the failure is reported.
    if ((ps.fmt & FMT_NO_REGISTERS) || !ps.env) return 0;
    const char *s = ps.p;
    // The length test ensures s[3] exists before it is compared.
    bool forced = std::strlen(s) >= 4 && equal_nocase({s, 3}, "reg") && s[3] == ':';
    if (forced) s += 4;
    if (!is_name_start(*s)) {
        if (!forced) return 0;
        ps.p = s;
        return fail_op("Invalid register name");
    }
    std::string_view name = scan_name(s);
    int group = 0, position = 0;
    if (!ps.env->find_register(name, &group, &position)) {
        if (!forced) return 0;
        ps.p = s;
        return fail_op("Invalid register name");
    }
    uint32_t words[3] = {0, 0, 0};
    if (!ps.env->read_register(group, position, words)) {
        ps.p = s;
        return fail_op("Error reading register");
    }
    uint32_t format = ps.env->register_format(group, position);
    out.reset(expr_value_new());
    expr_value &v = *out;
    v.flags = (format & REGISTER_VALUE_BITS) | EV_INTEGER;
    v.lo = words[0];
    // How many words are kept depends on the register's format: one, two for two-word or
    // accumulator, three for accumulator.
    if (format & (EV_TWO_WORD | EV_ACCUM)) v.hi = words[1];
    if (format & EV_ACCUM) v.ext = words[2];
    if ((format & EV_WORD_CLASS) == EV_ONE_WORD && (format & EV_W32)) {
        // A 32-bit register does not fit one 24-bit word.
        v.flags = (v.flags & ~EV_WORD_CLASS) | EV_TWO_WORD;
    }
    expr_normalize(v);
    uint32_t attribute = ps.env->register_attribute(group, position);
    // A logical register only gains EV_LOGICAL; a fraction register is turned into a float value.
    if (attribute & REG_ATTR_LOGICAL)
        v.flags |= EV_LOGICAL;
    else if (attribute & REG_ATTR_FRACTION) {
        expr_value_fill_double(ps.fmt, v);
        v.flags |= EV_FLOAT;
    }
    // The cursor moves only on success, past the name and not past any "reg:" already skipped.
    ps.p = s + name.size();
    return 1;
}

// A symbol or source line; 0 = not resolved, 1 = done, -1 = failed.
int symbol_operand(parser &ps, expr_ptr &out) {
    if (!ps.env) return 0;
    const char *s = ps.p;
    // '@' forces a lookup even when no symbols are loaded or the text does not start like a name.
    bool forced = *s == '@';
    if (forced)
        ++s;
    else if (!is_name_start(*s) || !ps.env->symbols_loaded())
        return 0;
    const char *e = s;
    for (;;) {
        // A ".." ends the name although '.' is otherwise a name character; a '@' inside the name
        // takes the letters, digits and underscores after it as part of the name.
        if (*e == '.' && e[1] == '.') break;
        if (is_name_char(*e)) {
            ++e;
        } else if (*e == '@') {
            ++e;
            while (std::isalnum((unsigned char)*e) || *e == '_') ++e;
        } else {
            break;
        }
    }
    std::string_view name(s, (size_t)(e - s));
    expr_symbol sym{};
    // An unresolved name returns 0 with the cursor untouched, even when forced; a forced "@name"
    // then reaches constant and fails as "Invalid expression".
    if (name.empty() || !ps.env->resolve_symbol(name, &sym)) return 0;
    ps.p = e;
    if (sym.code == EXPR_SYMBOL_ABSOLUTE) {
        out = new_integer();
        // A negative value (bit w-1 set) is sign-extended through every word,
        // so that it stays negative in arithmetic as well as as an address.
        int64_t n = (sym.value & (1u << (VAL_W - 1))) ? (int64_t)(int32_t)(sym.value | ~VAL_WORD_MASK)
                                                       : (int64_t)sym.value;
        expr_value_set_int56(*out, n);
        out->flags = (ps.fmt & 0x16100000) | EV_ONE_WORD | EV_INTEGER;
        return 1;
    }
    int index = ps.env->region_find(sym.code, sym.value);
    expr_region r{};
    if (index < 0 || !ps.env->region(index, &r)) return fail_op("Address too large");
    int64_t address = sym.value;
    // The offset is one operand, folded into the address before the binary operators: "sym+2*3" is
    // (sym+2)*3.
    if (*ps.p == '+' || *ps.p == '-') {
        bool minus = *ps.p == '-';
        ++ps.p;
        expr_ptr offset;
        if (!operand(ps, offset)) return fail_op("Address offset expected");
        if (offset->is_float()) return fail_op("Expression result must be integer");
        int64_t n = expr_value_int32(*offset);
        address = minus ? address - n : address + n;
    }
    // Bits outside the region mask must be all zero or all one: with mask $FFFF, -1 passes and
    // $10000 is refused.
    uint64_t outside = (uint64_t)address & ~(uint64_t)r.address_mask;
    if (outside != 0 && outside != (~(uint64_t)r.address_mask))
        return fail_op("Address too large");
    uint32_t kept = r.format & REGION_VALUE_BITS;
    out = new_integer();
    out->lo = (uint32_t)address & VAL_WORD_MASK;
    out->address = (int32_t)address;
    out->space = sym.code;
    out->space_index = (int16_t)index;
    out->flags = kept | EV_INTEGER | EV_MEMORY;
    if (ps.env->display_tag(index, (uint32_t)address) == 2) {
        out->value = expr_fraction_to_double(kept, out->lo);
        out->flags = kept | EV_FLOAT | EV_MEMORY;
    }
    return 1;
}

// Unary operators apply to a single operand, so "-2*3" negates 2 before multiplying; unary '+'
// changes nothing and "--1" is 1.
bool operand(parser &ps, expr_ptr &out) {
    skip_blanks(ps);
    char c = *ps.p;
    if (c == '!' || c == '+' || c == '-' || c == '~') {
        ++ps.p;
        if (!operand(ps, out)) return false;
        if (c == '!') expr_logical_not(*out);
        if (c == '-') expr_negate(*out);
        if (c == '~' && !expr_complement(*out)) {
            out.reset();
            return false;
        }
        return true;
    }
    if (c == '(') {
        ++ps.p;
        if (!parse_full(ps, out)) return false;
        if (*ps.p != ')') {
            out.reset();
            return fail("Missing ')' in expression");
        }
        ++ps.p;
        return true;
    }
    // Memory references are tried first, then registers, then symbols, so a register name hides a
    // symbol spelled the same way.
    int r = memory_reference(ps, out);
    if (r == 0) r = register_operand(ps, out);
    if (r == 0) r = symbol_operand(ps, out);
    // A reader that claims success without producing a value is treated as a failure.
    if (r < 0 || (r > 0 && !out)) {
        out.reset();
        return false;
    }
    if (r > 0) return true;
    // A lone '*' in operand position is the env's current address; '*' as multiplication is only
    // seen by peek_operator.
    if (c == '*') {
        ++ps.p;
        out = new_integer();
        expr_value_set_int56(*out, ps.env ? ps.env->current_address() : 0);
        return true;
    }
    return constant(ps, out);
}

// The cursor is written back even on failure, so the caller sees where parsing stopped; ownership
// of the returned value passes to the caller.
expr_value *eval_whole(uint32_t flags, const char *&cursor) {
    expr_format_flags = flags;
    if (!cursor) {
        set_error_message("sv_optr pointing to NULL address");
        return nullptr;
    }
    parser ps{expr_current_env(), flags, cursor};
    skip_blanks(ps);
    if (!*ps.p) {
        cursor = ps.p;
        set_error_message("Missing expression");
        return nullptr;
    }
    expr_ptr v;
    bool ok = parse_full(ps, v);
    cursor = ps.p;
    if (!ok) return nullptr;
    char c = *ps.p;
    // End of text, ')', ',' and ';' may follow an expression, so callers can read lists and nested
    // arguments.
    if (c && c != ')' && c != ',' && c != ';') {
        set_error_message("Extra characters beyond expression");
        return nullptr;
    }
    return v.release();
}

// True when the bits of n above bit `top` are all zero or all one.
bool fits_above(int32_t n, int top) {
    // Shifting in two steps keeps the count below 32 when top is 31. With top 15: $8000 gives 0
    // and fits, $10000 gives 1 and fails, -1 gives -1 and fits.
    int32_t rest = n >> top >> 1;
    return rest == 0 || rest == -1;
}

}  // namespace

expr_value *expr_eval(uint32_t flags, const char *&cursor) { return eval_whole(flags, cursor); }

expr_value *expr_eval_address(uint32_t flags, const char *&cursor) {
    // A null cursor goes straight to eval_whole, which reports it.
    if (!cursor) return eval_whole(flags, cursor);
    while (is_blank(*cursor)) ++cursor;
    uint32_t mark = 0;
    // "<<" is tested before '<' so it is not read as a short mark followed by a stray '<'.
    if (cursor[0] == '<' && cursor[1] == '<')
        mark = EV_IO_SHORT_MARK, cursor += 2;
    else if (cursor[0] == '<')
        mark = EV_SHORT_MARK, ++cursor;
    else if (cursor[0] == '>')
        mark = EV_LONG_MARK, ++cursor;
    expr_ptr v(eval_whole(flags, cursor));
    if (!v) return nullptr;
    if (v->is_float()) {
        set_error_message("Expression result must be integer");
        return nullptr;
    }
    int32_t n = expr_value_int32(*v);
    // The first of FMT_ADDR19, FMT_ADDR24 and FMT_ADDR16W that is set picks the width; with none
    // set the range is not checked.
    int top = (flags & FMT_ADDR19) ? 18 : (flags & FMT_ADDR24) ? 23 : (flags & FMT_ADDR16W) ? 15 : -1;
    if (top >= 0 && !fits_above(n, top)) {
        set_error_message("Expression result too large");
        return nullptr;
    }
    v->flags |= mark;
    return v.release();
}

expr_value *expr_eval_immediate(uint32_t flags, const char *&cursor) {
    if (!cursor) return eval_whole(flags, cursor);
    while (is_blank(*cursor)) ++cursor;
    uint32_t mark = 0;
    if (cursor[0] == '<')
        mark = EV_SHORT_MARK, ++cursor;
    else if (cursor[0] == '>')
        mark = EV_LONG_MARK, ++cursor;
    expr_ptr v(eval_whole(flags, cursor));
    if (!v) return nullptr;
    // Only integer immediates are range checked; floats pass whatever their size.
    if (!v->is_float()) {
        int top = (flags & FMT_W16) ? 15 : (flags & FMT_W24) ? 23 : -1;
        if (top >= 0 && !fits_above(expr_value_int32(*v), top)) {
            set_error_message("Expression result too large");
            return nullptr;
        }
    }
    v->flags |= mark;
    return v.release();
}

expr_value *expr_eval_masked(uint32_t flags, uint32_t mask, const char *&cursor) {
    expr_ptr v(eval_whole(flags, cursor));
    if (!v) return nullptr;
    if (v->is_float()) {
        set_error_message("Expression result must be integer");
        return nullptr;
    }
    // Bits outside the mask must be all zero or all one: with mask $FF, -1 is accepted and $1FF
    // refused.
    uint32_t outside = (uint32_t)expr_value_int32(*v) & ~mask;
    if (outside != 0 && outside != ~mask) {
        set_error_message("Expression result too large");
        return nullptr;
    }
    return v.release();
}

// These overloads read from and advance the shared sv_optr.
expr_value *expr_eval(uint32_t flags) { return expr_eval(flags, sv_optr); }
expr_value *expr_eval_address(uint32_t flags) { return expr_eval_address(flags, sv_optr); }
expr_value *expr_eval_immediate(uint32_t flags) { return expr_eval_immediate(flags, sv_optr); }
expr_value *expr_eval_masked(uint32_t flags, uint32_t mask) {
    return expr_eval_masked(flags, mask, sv_optr);
}

// For instr_install (instr/instr_install.h).
void eval_engine_reset() { eval_reset(); }
