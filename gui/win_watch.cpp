#include "gui/win_watch.h"

#include <cstring>

#include "engine/arg_cexpr.h"
#include "engine/arg_classify.h"
#include "engine/cmd_tokenize.h"
#include "instr/errmsg.h"

namespace {

bool token_at_end(int n) { return n > command_line.count || command_line.kinds[n] == TK_END; }

bool is_radix_word(int n)
{
    const char *t = cmd_token_lower(n);
    return t[0] && !t[1] && std::strchr("bdfhu", t[0]);
}

}  // namespace

int wwatch_match_item(int n)
{
    // A radix letter counts as one only with an item after it: "b" alone is
    // the accumulator.
    if (is_radix_word(n) && !token_at_end(n + 1)) {
        if (!arg_radix(n)) return 0;
        n++;
    }
    if (cmd_token_text(n)[0] == '{') {
        if (!arg_brace_group(n) || !arg_watch_c_expr(n)) return 0;
    } else if (!arg_register(n) && !arg_address(n) && !arg_number(n)) {
        return 0;
    }
    if (!token_at_end(n + 1)) {
        set_error_message_raw("Too many parameters");
        command_line.error_offset = command_line.offsets[n + 1];
        return 0;
    }
    return 1;
}
