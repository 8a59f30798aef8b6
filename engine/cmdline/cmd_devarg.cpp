/*
 * Recognises device arguments of the form "dv" followed by decimal device numbers in lower-case
 * token n: a single number, a comma list, or a range. Each success writes the token's kind and lo
 * and replaces command_line's device list and count. arg_device_list tries arg_device first, so a
 * plain "dv3" becomes a one-entry list. parse_device is the shared check that an item is one to
 * three digits naming a slot below DEVICE_SLOTS.
 */
#include "engine/cmdline/cmd_devarg.h"

#include <cstring>
#include <utility>

#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/session/sess_devices.h"

namespace {

// Decimal digits only, at least one, naming a device slot.
bool parse_device(const char *s, size_t len, int *out) {
    // At most three digits are allowed, so "dv0007" fails before its value is considered.
    if (len == 0 || len > 3) return false;
    int n = 0;
    for (size_t i = 0; i < len; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        n = n * 10 + (s[i] - '0');
    }
    if (n >= DEVICE_SLOTS) return false;
    *out = n;
    return true;
}

}  // namespace

int arg_device(int n) {
    if (!arg_token_present(n)) return 0;
    const char *s = cmd_token_lower(n);
    int dev;
    // The rest after "dv" must be digits only. "dv1,2" and "dv1..3" therefore fail here, mark the
    // token TK_UNKNOWN and are left to arg_device_list.
    if (std::strncmp(s, "dv", 2) != 0 || !parse_device(s + 2, std::strlen(s + 2), &dev)) {
        command_line.kinds[n] = TK_UNKNOWN;
        return 0;
    }
    command_line.kinds[n] = TK_DEVICE;
    command_line.values[n].lo = static_cast<uint32_t>(dev);
    command_line.device_count = 1;
    command_line.devices[0] = dev;
    return 1;
}

int arg_device_list(int n) {
    if (!arg_token_present(n)) return 0;
    if (arg_device(n)) {
        command_line.kinds[n] = TK_DEVICE_LIST;
        return 1;
    }
    const char *s = cmd_token_lower(n);
    // "dv" with nothing after it is no list.
    if (std::strncmp(s, "dv", 2) != 0 || !s[2]) return 0;
    const char *rest = s + 2;
    int list[DEVICE_LIST_MAX];
    int count = 0;
    if (std::strchr(rest, ',')) {
        const char *item = rest;
        for (;;) {
            const char *comma = std::strchr(item, ',');
            size_t len = comma ? static_cast<size_t>(comma - item) : std::strlen(item);
            int dev;
            // Empty items fail, so "dv1,,2" and a trailing comma are refused. A repeated device
            // such as "dv1,1" is kept twice.
            if (count >= DEVICE_LIST_MAX || !parse_device(item, len, &dev)) return 0;
            list[count++] = dev;
            if (!comma) break;
            item = comma + 1;
        }
    } else {
        const char *dots = std::strstr(rest, "..");
        int first, last;
        if (!dots || !parse_device(rest, static_cast<size_t>(dots - rest), &first) ||
            !parse_device(dots + 2, std::strlen(dots + 2), &last))
            return 0;
        // "dv3..1" is swapped and yields 1, 2, 3.
        if (last < first) std::swap(first, last);
        for (int d = first; d <= last; ++d) list[count++] = d;
    }
    command_line.kinds[n] = TK_DEVICE_LIST;
    command_line.values[n].lo = static_cast<uint32_t>(list[0]);
    command_line.device_count = count;
    std::memcpy(command_line.devices, list, sizeof(int) * count);
    return 1;
}
