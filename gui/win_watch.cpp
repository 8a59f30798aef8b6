// The watch window's hooks: numbered per device; "wwatch" adds to the
// numbered window or the device's first one, creating it when missing.
#include <cstring>

#include "engine/arg_classify.h"
#include "engine/cmd_tokenize.h"
#include "engine/watch_list.h"
#include "gui/win_hooks.h"

namespace {

void watch_open(const win_args &a)
{
    window_record *rec = a.number ? window_find(WIN_WATCH, current_device, a.number)
                                  : window_find(WIN_WATCH, current_device, -1);
    if (!rec) {
        int n = a.number ? a.number : window_lowest_number(WIN_WATCH, current_device);
        win_create(WIN_WATCH, current_device, n, a, "");
    }
}

void watch_off(const win_args &a)
{
    // With a watch number only that watch goes (the watch list is the
    // window's own); without, the windows close.
    if (a.watch) return;
    win_close_numbered(WIN_WATCH, current_device, a.number);
}

// [winN] [#wn] [radix] item | [winN] [#wn] off
command_variant *watch_parse(command_variant *v)
{
    win_cmd_args = {};
    int n = 2;
    if ((win_cmd_args.number = win_number_token(n))) n++;
    if (!win_at_end(n) && cmd_token_text(n)[0] == '#') {
        if (!arg_watch_number(n)) return nullptr;
        win_cmd_args.watch = int(command_line.values[n].lo);
        n++;
        if (win_at_end(n)) return win_refuse("Need more parameters", n);
    }
    if (win_is_off(n)) {
        if (!win_at_end(n + 1)) return win_refuse("Too many parameters", n + 1);
        return &v[1];
    }
    if (!win_at_end(n)) {
        // The item alone, after a radix letter when one more token follows
        // ("wwatch b" watches accumulator b).
        int item = n;
        if (!win_at_end(n + 1) && std::strlen(cmd_token_lower(n)) == 1 && arg_radix(n)) item = n + 1;
        if (!watch_check_item(item)) return nullptr;
        if (!win_at_end(item + 1)) return win_refuse("Too many parameters", item + 1);
    }
    win_cmd_args.rest = win_rest_from(n);
    win_cmd_args.rest_token = win_at_end(n) ? 0 : n;
    return &v[0];
}

}  // namespace

const win_kind_hooks win_watch_hooks = {WIN_WATCH, "Watch", "Watch_List", "Dv%02d Watch Win%d", watch_parse,
                                        watch_open, watch_off, nullptr, nullptr, nullptr, nullptr, 0, 0,
                                        nullptr, nullptr};
