// Classifiers of brace groups, breakpoint conditions, register compares and
// assembler lines.
#include <cctype>
#include <cstring>
#include <string>

#include "engine/cmdline/arg_cexpr.h"
#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "instr/asm_result.h"
#include "instr/errmsg.h"
#include "instr/eval.h"
#include "instr/val_ops.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/reg_access.h"

namespace {

// Operator codes of a register compare.
struct compare_op {
    const char *text;
    int code;
};
// Two-character operators come before the one-character ones, so "<=" is not read as "<" followed
// by "=".
const compare_op compare_ops[] = {
    {"!=", 0}, {"<=", 1}, {">=", 3}, {"==", 5}, {"<", 2}, {">", 4}, {"=", 6},
};

bool all_of(const char *s, int (*is)(int)) {
    // An empty string never passes.
    if (!*s) return false;
    for (; *s; ++s)
        if (!is((unsigned char)*s)) return false;
    return true;
}

// "register op number" with the number's digits checked against the radix.
int register_compare_form(int n) {
    const char *text = cmd_token_text(n);
    const char *lower = cmd_token_lower(n);
    // The register name is everything up to the first operator character; with no name (at 0) or
    // no operator the form does not apply.
    size_t at = std::strcspn(text, "!<=>");
    if (at == 0 || !text[at]) return 0;
    std::string name(lower, at);
    int g, p;
    // The register is looked up by its lower-case name, giving its group g and its position p
    // within that group.
    if (!cur_device_record || !reg_find(current_device, name.c_str(), &g, &p)) return 0;
    uint32_t format = cur_device_type->groups[g].desc->registers[p].format;
    bool wide_ok = (arg_format_flags() & FMT_W32) != 0;
    // Only one-word registers are accepted, and 32-bit ones only when the device's format flags
    // allow 32 bits.
    if (!(format & FMT_ONE_WORD) || ((format & FMT_W32) && !wide_ok)) return 0;
    const compare_op *op = nullptr;
    for (const compare_op &c : compare_ops)
        if (std::strncmp(text + at, c.text, std::strlen(c.text)) == 0) {
            op = &c;
            break;
        }
    if (!op) return 0;   // a lone "!" is no operator
    size_t num_at = at + std::strlen(op->text);
    const char *num = text + num_at;
    int g2, p2;
    // A right-hand side that names a register is refused here, so that form falls through to the
    // other classifiers.
    if (reg_find(current_device, num, &g2, &p2)) return 0;
    // The digits are checked against the current radix, which is hex when there is no device
    // state.
    int radix = cur_device_state ? cur_device_state->radix : RADIX_HEX;
    bool digits_ok;
    // A '$' prefix forces hex digits and a '`' prefix forces decimal; for any other radix, any
    // non-empty text is passed on to the evaluator.
    if (num[0] == '$')
        digits_ok = all_of(num + 1, isxdigit);
    else if (num[0] == '`')
        digits_ok = all_of(num + 1, isdigit);
    else if (radix == RADIX_HEX)
        digits_ok = all_of(num, isxdigit);
    else if (radix == RADIX_DECIMAL || radix == RADIX_FRACTION || radix == RADIX_UNSIGNED)
        digits_ok = all_of(num, isdigit);
    else
        digits_ok = *num != 0;
    // In decimal radix "r0==1f" is refused here, while in hex radix it passes on to evaluation.
    if (!digits_ok) return 0;
    expr_value v{};
    if (!arg_integer_text(n, num, (int)num_at, &v)) return 0;
    command_line.kinds[n] = TK_REG_COMPARE;
    token_value &t = command_line.values[n];
    // The block is cleared, then filled with the register, its group, the operator code, the
    // device and the compared value.
    t = token_value{};
    t.reg_index = (uint16_t)p;
    t.group_index = (uint16_t)g;
    t.op_code = (uint16_t)op->code;
    t.device = (uint16_t)current_device;
    t.lo = (uint32_t)expr_value_int32(v);
    return 1;
}

}  // namespace

int arg_brace_group(int n) {
    // Only the opening brace is checked here; the expression itself is not compiled.
    if (arg_token_present(n) && cmd_token_text(n)[0] == '{') {
        command_line.kinds[n] = TK_C_EXPR;
        return 1;
    }
    // The error pointer is set only when the token exists; otherwise the previous offset is kept.
    if (arg_token_present(n)) command_line.error_offset = command_line.offsets[n];
    return arg_refuse(n);
}

int arg_register_compare(int n) {
    if (!arg_token_present(n)) return arg_present(n);
    if (register_compare_form(n)) return 1;
    // An address counts only when it lies in a program region; any other address falls through and
    // is tried as a condition expression.
    if (arg_address(n)) {
        const token_value &t = command_line.values[n];
        if (cur_device_type && t.group_index < cur_device_type->region_count &&
            (cur_device_type->regions[t.group_index].flags & RF_PROGRAM)) {
            command_line.kinds[n] = TK_FULL_ADDRESS;
            return 1;
        }
    }
    return arg_condition_expr(n);
}

int arg_break_condition(int n) {
    if (!arg_token_present(n)) return arg_present(n);
    const char *s = cmd_token_text(n);
    size_t len = std::strlen(s);
    int inner = command_line.offsets[n] + 2;
    // The shortest form accepted is "t()"; the 't' may be either case.
    if (len < 3 || std::tolower((unsigned char)s[0]) != 't' || s[1] != '(' || s[len - 1] != ')') {
        command_line.error_offset = command_line.offsets[n];
        return arg_refuse(n);
    }
    // Check the text between the parentheses in place.
    int saved_offset = command_line.offsets[n];
    // For "t(r0==5)" the length is 8, so the ')' sits at offset 7; it is cut, and the token start
    // moves 2 characters past "t(".
    char *close_lower = command_line.lower + saved_offset + len - 1;
    char *close_text = command_line.text + saved_offset + len - 1;
    *close_lower = 0;
    *close_text = 0;
    command_line.offsets[n] = inner;
    // arg_register_compare now sees only "r0==5", and its own errors point into the inner text.
    int ok = arg_register_compare(n);
    // The offset and the ')' are restored whatever the result, before s is used again below.
    command_line.offsets[n] = saved_offset;
    *close_lower = ')';
    *close_text = ')';
    if (ok) {
        // The kind set by arg_register_compare is replaced with the condition kind.
        command_line.kinds[n] = TK_CONDITION;
        return 1;
    }
    // A brace group: a C condition, compiled to check it.
    if (s[2] == '{') {
        // len - 3 drops "t(" and ")", so "t({x>1})" gives "{x>1}".
        std::string text(s + 2, len - 3);
        return arg_break_c_condition(n, text.c_str(), inner);
    }
    // Any other inner text is refused with the pointer at its start.
    command_line.error_offset = inner;
    return arg_refuse(n);
}

int arg_asm_line(int n) {
    if (!arg_token_present(n)) return arg_present(n);
    // Assembling needs the core's assembler and the device state; without either the line is
    // refused.
    if (!cur_core_record || !cur_core_record->assemble_line || !cur_device_state) {
        return arg_refuse_at(n, "Invalid parameter", 0);
    }
    std::string text = cmd_rest_of_line(n, REST_AS_TYPED);
    // The address is read from token 2's low word, which earlier tokens must already have
    // classified.
    uint32_t pc = command_line.values[2].lo;
    cur_device_state->current_address = pc;
    // The word count is cleared first, so a negative value afterwards can only come from this
    // call.
    asm_output.word_count = 0;
    cur_core_record->assemble_line(text.c_str(), pc);
    if (asm_output.word_count < 0) {
        command_line.error_offset = command_line.offsets[n];
        return arg_refuse(n);
    }
    command_line.kinds[n] = TK_MODE;
    return 1;
}
