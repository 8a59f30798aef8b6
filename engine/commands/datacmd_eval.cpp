// The evaluate command: one expression in every radix, or in one.
#include <cstdio>
#include <cstring>
#include <string>

#include "cdb/cdb_backtrace.h"
#include "cdb/cdb_call.h"
#include "cdb/cdb_eval.h"
#include "cdb/cdb_parse.h"
#include "cdb/cdb_text.h"
#include "cdb/cdb_value.h"
#include "engine/cmdline/arg_cexpr.h"
#include "engine/cmdline/arg_classify.h"
#include "engine/run/brk_list.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/commands/datacmd_eval.h"
#include "base/fe.h"
#include "base/fmt_text.h"
#include "engine/format/fmt_value.h"
#include "instr/errmsg.h"
#include "instr/val_ops.h"
#include "instr/val_value.h"
#include "target/device.h"
#include "target/devtype.h"

namespace {

std::string nibbles(uint32_t word, int count) {
    std::string s;
    for (int i = count * 4 - 1; i >= 0; --i) s += ((word >> i) & 1) ? '1' : '0';
    return s;
}

// The sign bit of a one-word value: its width bit, else the device's word.
int sign_bit(uint32_t flags, uint32_t fmt) {
    if (flags & EV_W4) return 3;
    if (flags & EV_W8) return 7;
    if (flags & EV_W12) return 11;
    if (flags & EV_W16) return 15;
    if (flags & EV_W20) return 19;
    if (flags & EV_W24) return 23;
    if (fmt & FMT_W24) return 23;
    return 31;
}

// A C expression: compiled again (the matcher's tree is gone), evaluated,
// and printed as its type and value.  A refusal at this point has already
// been shown (the matcher checked the text).
void evaluate_c(const char *text, int radix) {
    cdb_node *tree = cdb_parse_expression(text);
    if (!tree) return;
    if (!cdb_save_counters(radix)) {
        cdb_free_tree(tree);
        return;
    }
    int r = cdb_eval_start(tree);
    if (r == CDB_EVAL_SUSPENDED) {
        // A called function runs on the target; stop servicing finishes
        // the evaluation and prints the result when it returns.
        cdb_call_keep_tree(tree);
        return;
    }
    if (r == CDB_EVAL_DONE) {
        cdb_node *root = cdb_stack_pop();
        if (root) cdb_print_typed_value(radix, root->value);
        // An assignment may have changed an argument the frame's line shows.
        cdb_refresh_frame_args(cdb_selected_frame());
    }
    cdb_free_tree(tree);
}

void cmd_evaluate(char *) {
    cur_device_state->view_mode = 0;
    int n = 2;
    int radix = -1;
    if (command_line.kinds[2] == TK_RADIX) {
        radix = (int)command_line.values[2].lo;
        n = 3;
    }
    if (command_line.kinds[n] == TK_C_EXPR) {
        evaluate_c(cmd_token_text(n), radix);
        return;
    }
    expr_value v{};
    token_value_get(command_line.values[n], v);
    fe_sess_print_raw(evaluate_text(v, radix, dev_mode_caps()).c_str(), 1);
}

}  // namespace

std::string evaluate_radix_text(expr_value v, int radix, uint32_t fmt) {
    expr_format_flags = fmt;
    const bool w32 = (fmt & FMT_W32) != 0;
    const int digits = w32 ? 8 : (fmt & FMT_W24) ? 6 : 4;
    const int words = (v.flags & EV_ACCUM) ? 3 : (v.flags & EV_TWO_WORD) ? 2 : 1;
    const unsigned long ext = v.ext, hi = v.hi, lo = v.lo;
    // Long values have no decimal form on 32-bit-word types: they show in
    // hexadecimal there.
    if ((radix == 1 || radix == 4) && words > 1 && w32) radix = 3;
    switch (radix) {
    case 0: {
        std::string out;
        if (words == 3) out += nibbles(v.ext, w32 ? 8 : 2);
        if (words >= 2) out += nibbles(v.hi, digits);
        return out + nibbles(v.lo, digits);
    }
    case 1:
    case 4: {
        if (words > 1) {
            // Signed: the sign is the top bit of the value's whole width.
            if (radix == 1)
                return fmt_text("%015lld", (long long)expr_words_signed(fmt, words, v.ext, v.hi, v.lo));
            unsigned long parts[2];
            if (words == 3) expr_long_to_decimal(fmt, v, parts);
            else expr_long_to_decimal_packed(fmt, v.lo, v.hi, parts);
            return fmt_text("%06lu%09lu", parts[1], parts[0]);
        }
        if (radix == 4) return fmt_text("%05lu", lo);
        int bit = sign_bit(v.flags, fmt);
        uint32_t word = v.lo;
        long value;
        if (bit >= 31) {
            value = (long)(int32_t)word;
        } else {
            uint32_t mask = (1u << (bit + 1)) - 1;
            word &= mask;
            value = (word >> bit) & 1 ? (long)word - (long)(1ul << (bit + 1)) : (long)word;
        }
        return fmt_text("%05ld", value);
    }
    case 2: {
        double d = expr_value_as_double(fmt, v);
        if (w32)
            return words == 1 ? fmt_text("%14.14s", format_double("%14.14s", d).c_str())
                              : fmt_text("%25.25s", format_double("%25.25s", d).c_str());
        return words == 1 ? fmt_text("%10.7g", d) : fmt_text("%13.10g", d);
    }
    default:
        if (words == 3) {
            if (fmt & FMT_EXT4) return fmt_text("%01lx%04lx%04lx", ext, hi, lo);
            return fmt_text("%0*lx%0*lx%0*lx", w32 ? 8 : 2, ext, digits, hi, digits, lo);
        }
        if (words == 2) return fmt_text("%0*lx%0*lx", digits, hi, digits, lo);
        return fmt_text("%0*lx", digits, lo);
    }
}

std::string evaluate_text(expr_value v, int radix, uint32_t fmt) {
    const bool none = radix < 0;
    const bool w32 = (fmt & FMT_W32) != 0;
    const int words = (v.flags & EV_ACCUM) ? 3 : (v.flags & EV_TWO_WORD) ? 2 : 1;
    std::string out;
    if (none || radix == 3) out += " Hex:" + evaluate_radix_text(v, 3, fmt);
    if (none || radix == 1 || radix == 4) {
        if (words > 1 && !w32) out += " Dec:" + evaluate_radix_text(v, radix == 4 ? 4 : 1, fmt);
        else if (words > 1) {
            if (!none) out += " Hex:" + evaluate_radix_text(v, 3, fmt);
        } else if (radix == 1) out += " Dec:" + evaluate_radix_text(v, 1, fmt);
        else out += " Uns:" + evaluate_radix_text(v, 4, fmt);
    }
    if (none || radix == 2) out += (w32 ? " Float:" : " Fract:") + evaluate_radix_text(v, 2, fmt);
    if (radix == 0 || (none && (v.flags & EV_ONE_WORD) && !w32)) out += " Bin:" + evaluate_radix_text(v, 0, fmt);
    return out;
}

command_variant cmd_evaluate_variants[1] = {{cmd_evaluate, 0}};

command_variant *cmd_match_evaluate() {
    if (!arg_present(2)) return nullptr;
    int n = 2;
    if (command_line.count >= 3 && std::strlen(cmd_token_lower(2)) == 1 && arg_radix(2)) n = 3;
    if (arg_brace_group(n)) {
        // A call would start the target from inside the stop being serviced
        // and leave the breakpoint's debug word behind: an action may read
        // and change, but not run, the program.
        const char *call_message = break_action_depth ? "breakpoint expressions cannot contain function calls" : nullptr;
        return arg_c_expr(n, call_message) && arg_end(n + 1) ? &cmd_evaluate_variants[0] : nullptr;
    }
    if (!arg_number(n)) return nullptr;
    if (!arg_end(n + 1)) return nullptr;
    return &cmd_evaluate_variants[0];
}
