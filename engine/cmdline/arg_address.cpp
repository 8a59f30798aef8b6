// Address classifiers: "space:expression", memory references, ranges and
// counts, display lists, and the Vexlink's own addresses.
#include <cstring>
#include <string>

#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "instr/errmsg.h"
#include "instr/eval.h"
#include "objfile/coff_lookup.h"
#include "objfile/eval_symbols.h"
#include "instr/val_ops.h"
#include "target/device.h"
#include "target/devtype.h"

namespace {

// Ends token n at character `at` in both copies of the line for as long as
// it lives, so that a classifier sees only the part before a separator.
struct token_cut {
    // Point at the character that becomes the terminator: the same offset in the lower-case copy
    // and in the as-typed copy of the line.
    char *lower, *text;
    // The characters overwritten by the cut, put back by the destructor so the token is whole
    // again once the scope ends.
    char saved_lower, saved_text;
    token_cut(int n, size_t at)
        : lower(command_line.lower + command_line.offsets[n] + at),
          text(command_line.text + command_line.offsets[n] + at),
          saved_lower(*lower), saved_text(*text) {
        *lower = 0;
        *text = 0;
    }
    // Restores both characters, so a cut made inside a block always ends when that block is left,
    // whether by return or by refusal.
    ~token_cut() {
        *lower = saved_lower;
        *text = saved_text;
    }
    // Copies are deleted so each cut is restored by exactly one object, the one that made it.
    token_cut(const token_cut &) = delete;
    token_cut &operator=(const token_cut &) = delete;
};

// The start of a block "start#count" or "start..end": the part before the
// separator classified by `address`, which leaves its value block in token
// n.  *after is where the number after the separator starts, *counted says
// it is a count; *after stays 0 when the token has no separator and the
// result is `address` on the whole token.
int block_start(int n, int (*address)(int), size_t *after, bool *counted) {
    *after = 0;
    // A missing token is reported through arg_present, which sets "Need more parameters" and
    // refuses.
    if (!arg_token_present(n)) return arg_present(n);
    // A copy of the text, so the separator positions found here stay valid while the line itself
    // is cut below.
    std::string s = cmd_token_text(n);
    size_t hash = s.find('#');
    size_t dots = s.find("..");
    // Only the first '#' and the first ".." are looked for; when both appear the '#' wins and the
    // token is read as a count.
    if (hash == std::string::npos && dots == std::string::npos) return address(n);
    *counted = hash != std::string::npos;
    {
        // For "p:$100#10" the cut is at 6, so `address` sees "p:$100"; for "p:0..$ff" it is at 3
        // and `address` sees "p:0".
        token_cut part(n, *counted ? hash : dots);
        // The classifier's own message and error offset stay set; only the kind is reset to 'u'.
        if (!address(n)) return arg_refuse(n);
    }
    *after = *counted ? hash + 1 : dots + 2;
    return 1;
}

// The address mask of region row `index`; with no device type or a row out of range it falls back
// to 24 bits.
uint32_t region_mask(int index) {
    if (!cur_device_type || index < 0 || index >= cur_device_type->region_count) return 0xffffff;
    return cur_device_type->regions[index].address_mask;
}

}  // namespace

int arg_line_address(int n) {
    // The bound is the slot table, not the line's token count, because the value block of slot n
    // is written below.
    if (n <= 0 || n >= TOKEN_SLOTS) return 0;
    coff_address a;
    uint32_t line = 0;
    // The resolved line number is not used; only the address and its space are kept.
    if (!coff_line_expr_address(cmd_token_text(n), &a, &line)) return 0;
    token_value &v = command_line.values[n];
    // The block is cleared first, so any field not set below reads as zero.
    v = token_value{};
    v.value = double(a.address);
    v.lo = a.address;
    v.address = int32_t(a.address);
    v.space = uint32_t(a.space);
    const device_type *t = cur_device_type;
    // The region row is filled in only when the device type has an index table and the space is a
    // mapped entry in it; otherwise it stays 0.
    if (t && t->region_index && a.space >= 0 && a.space < REGION_INDEX_SIZE && t->region_index[a.space] >= 0)
        v.group_index = uint16_t(t->region_index[a.space]);
    command_line.kinds[n] = TK_ADDRESS;
    return 1;
}

int arg_address_on(int n, int dev) {
    if (!arg_token_present(n)) return arg_present(n);
    dev_current_guard keep;
    // If dev cannot be made current the token is refused with no message of its own.
    if (!dev_make_current(dev)) return arg_refuse(n);
    const char *s = cmd_token_text(n);
    expr_symbol line{};
    // A source position is tried before anything else, so text that reads both as a position and
    // as an expression is taken as a position.
    if (eval_source_position(dev, s, &line)) {
        // A source line: its address in its own space.
        token_value &tv = command_line.values[n];
        tv = token_value{};
        tv.lo = line.value;
        tv.address = (int32_t)line.value;
        tv.space = line.code;
        tv.flags = EV_ONE_WORD | EV_INTEGER | EV_MEMORY;
        int row = mem_find_region((int)line.code, line.value);
        // A position outside every known region is given row 0.
        tv.group_index = (uint16_t)(row < 0 ? 0 : row);
        tv.device = (uint16_t)dev;
        command_line.kinds[n] = TK_ADDRESS;
        return 1;
    }
    const char *colon = std::strchr(s, ':');
    // Without a colon the whole token must evaluate to a memory reference.
    if (!colon) {
        expr_ptr v = arg_eval_text(n, s, 0, nullptr);
        if (!v) return arg_refuse(n);
        if (!(v->flags & EV_MEMORY) || v->is_float()) {
            // An expression that is not a memory reference, or is a float, is refused with the
            // error pointer at the end of the token.
            command_line.error_offset = command_line.offsets[n] + (int)std::strlen(s);
            return arg_refuse(n);
        }
        arg_store_value(n, *v);
        // The reference's address replaces the low word that arg_store_value copied from the
        // value.
        command_line.values[n].lo = (uint32_t)v->address;
        command_line.values[n].device = (uint16_t)dev;
        command_line.kinds[n] = TK_ADDRESS;
        return 1;
    }
    std::string name(s, (size_t)(colon - s));
    const device_type *t = cur_device_type;
    bool named = false;
    // The space name before the colon must match some region name, ignoring case.
    for (int i = 0; i < t->region_count; ++i)
        named = named || name_compare_nocase(t->regions[i].name, name.c_str()) == 0;
    if (!named) return arg_refuse_at(n, "Invalid parameter", 0);
    // The offset of the expression within the token, so evaluation errors point into the right
    // column.
    int offset = (int)(colon + 1 - s);
    expr_ptr v = arg_eval_text(n, colon + 1, offset, nullptr);
    if (!v) return arg_refuse(n);
    // A float result is accepted only when it also carries the integer flag.
    if (v->is_float() && !(v->flags & EV_INTEGER))
        return arg_refuse_at(n, "Expression result must be integer", offset);
    int64_t a = expr_value_int32(*v);
    // The first region with that name whose bounds contain the address is used, so several regions
    // can share one name.
    for (int i = 0; i < t->region_count; ++i) {
        const memory_region &r = t->regions[i];
        if (name_compare_nocase(r.name, name.c_str()) != 0) continue;
        // A negative address counts back from the top of the region.
        int64_t address = a < 0 ? (int64_t)r.high + 1 + a : a;
        if (address < (int64_t)r.low || address > (int64_t)r.high) continue;
        arg_store_value(n, *v);
        token_value &tv = command_line.values[n];
        tv.space = (uint32_t)r.code;
        tv.address = (int32_t)address;
        tv.lo = (uint32_t)address;
        tv.group_index = (uint16_t)i;
        tv.device = (uint16_t)dev;
        command_line.kinds[n] = TK_ADDRESS;
        return 1;
    }
    // Reached when the name was valid but no region of that name contains the address.
    return arg_refuse_at(n, "Expression result too large", offset);
}

int arg_address(int n) { return arg_address_on(n, current_device); }

int arg_address_block(int n) {
    size_t at;
    bool counted;
    // at stays 0 when the token has no separator; the result is then simply the single address, or
    // the refusal.
    int started = block_start(n, arg_address, &at, &counted);
    if (!started || !at) return started;
    // The start's value block is saved here and written back after the number after the separator
    // has been parsed.
    token_value start = command_line.values[n];
    expr_value v{};
    // The error offset for the number is `at` characters into the token.
    if (!arg_integer_text(n, cmd_token_text(n) + at, (int)at, &v)) return arg_refuse(n);
    if (counted) {
        int64_t count = expr_value_int56(v);
        // A count must be at least 1.
        if (count <= 0) return arg_refuse_at(n, "Invalid parameter", (int)at);
        command_line.values[n] = start;
        // For start 0x100 and count 0x10 the block runs from 0x100 to 0x10f.
        command_line.values[n].hi = start.lo + (uint32_t)count - 1;
        command_line.kinds[n] = TK_ADDR_COUNT;
        return 1;
    }
    uint32_t mask = region_mask(start.group_index);
    // The end value is built from the low word plus the high word shifted up by 24 bits.
    uint32_t end = v.lo + (v.hi << 24);
    command_line.values[n] = start;
    command_line.values[n].lo = start.lo & mask;
    // Both ends are masked with the start's region mask; with a mask of 0xffff, an end of 0x1ffff
    // becomes 0xffff.
    command_line.values[n].hi = end & mask;
    command_line.kinds[n] = TK_RANGE;
    return 1;
}

int arg_address_value(int n) {
    // The high bound of the first region serves as the mask, with 24 bits when there is no device
    // type or it has no regions.
    uint32_t mask = cur_device_type && cur_device_type->region_count ? cur_device_type->regions[0].high
                                                                     : 0xffffff;
    return arg_masked_integer(n, mask);
}

// A register block is tried first, so a token that parses as both is taken as a register block.
int arg_register_or_block(int n) { return arg_register_block(n) || arg_address_block(n); }

int arg_display_item(int n) {
    // The classifiers are tried in this order, and the first that accepts sets the kind; each
    // earlier failure only leaves the token marked 'u'.
    return arg_address_block(n) || arg_displayable_peripheral(n) || arg_port(n) ||
           arg_pin_range(n) || arg_display_register(n);
}

int arg_radix_item(int n) {
    return arg_address_block(n) || arg_displayable_peripheral(n) || arg_port(n) ||
           arg_pin_range(n) || arg_radix_register(n);
}

int arg_display_list(int first) {
    // An empty list, where first is past the last token, is refused.
    if (first > command_line.count) return 0;
    for (int i = first; i <= command_line.count; ++i)
        if (!arg_address_block(i) && !arg_register_block(i) && !arg_register_group(i)) return 0;
    return 1;
}

int arg_radix_list(int first) {
    if (first > command_line.count) return 0;
    for (int i = first; i <= command_line.count; ++i)
        if (!arg_address_block(i) && !arg_register_block(i)) return 0;
    return 1;
}

// ---- Vexlink addresses ---------------------------------------------------------

int arg_vl_address(int n) {
    if (!arg_token_present(n)) return arg_present(n);
    // The prefix is matched on the lower-case copy, so "Y:" is accepted as well as "y:".
    const char *s = cmd_token_lower(n);
    static const char *const prefixes[] = {"y:", "x:", "p:"};
    int space = -1;
    for (int i = 0; i < 3; ++i)
        if (std::strncmp(s, prefixes[i], 2) == 0) space = i;
    if (space < 0) return arg_refuse_at(n, "Invalid parameter", 0);
    // Addresses are 16 bits; the mask is handed to the evaluator and applied again to the stored
    // low word.
    const uint32_t mask = 0xffff;
    expr_ptr v = arg_eval_text(n, cmd_token_text(n) + 2, 2, &mask);
    if (!v) return arg_refuse(n);
    arg_store_value(n, *v);
    command_line.values[n].lo = v->lo & mask;
    // The space number goes in group_index, not in space.
    command_line.values[n].group_index = (uint16_t)space;
    command_line.kinds[n] = TK_ADDRESS;
    return 1;
}

int arg_vl_address_block(int n) {
    size_t at;
    bool counted;
    int started = block_start(n, arg_vl_address, &at, &counted);
    if (!started || !at) return started;
    token_value start = command_line.values[n];
    expr_value v{};
    if (!arg_integer_text(n, cmd_token_text(n) + at, (int)at, &v)) return arg_refuse(n);
    // The number is read the same way for a count and for an end.
    int64_t number = expr_value_int56(v);
    command_line.values[n] = start;
    if (counted) {
        if (number <= 0) return arg_refuse_at(n, "Invalid parameter", (int)at);
        // The end wraps at 16 bits: start 0xfff0 with count 0x20 gives (0xfff0 + 0x1f) & 0xffff =
        // 0x000f.
        command_line.values[n].hi = (start.lo + (uint32_t)number - 1) & 0xffff;
        command_line.kinds[n] = TK_ADDR_COUNT;
    } else {
        command_line.values[n].hi = (uint32_t)number & 0xffff;
        command_line.kinds[n] = TK_RANGE;
    }
    return 1;
}

int arg_vl_display_list(int first) {
    if (first > command_line.count) return 0;
    for (int i = first; i <= command_line.count; ++i)
        if (!arg_vl_address_block(i) && !arg_vl_pointer(i)) return 0;
    return 1;
}
