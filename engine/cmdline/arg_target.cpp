// Classifiers of target objects: Vexlink and chain numbers, device types,
// ports, memory spaces, registers, register groups and pins.
#include <cstring>
#include <string>

#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/reg_access.h"

namespace {

// "prefix" + decimal digits (at most 3) -> the number.
bool prefixed_number(const char *s, const char *prefix, int *out) {
    // Accepts the prefix followed by one to three decimal digits and nothing else, so values run
    // from 0 to 999. With prefix "pos", "pos12" gives 12, while "pos" and "pos1234" fail.
    size_t len = std::strlen(prefix);
    if (std::strncmp(s, prefix, len) != 0) return false;
    s += len;
    if (!*s || std::strlen(s) > 3) return false;
    int v = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return false;
        v = v * 10 + (*s - '0');
    }
    *out = v;
    return true;
}

// The text after an optional "prefix:" (lower-case copy).
const char *after_prefix(const char *s, const char *prefix) {
    size_t len = std::strlen(prefix);
    // Callers pass lower-case text and strncmp is case-sensitive, so the prefix only matches in
    // lower case. "reg:r0" and "r0" both yield "r0".
    return std::strncmp(s, prefix, len) == 0 ? s + len : s;
}

bool register_entry_of(const char *name, int *group, int *position) {
    // With no current device record, no register is found and reg_find is never called. On
    // success, group and position locate the register in the current device's tables.
    return cur_device_record && reg_find(current_device, name, group, position);
}

// Records the found register's position and group index plus the current device number, each
// narrowed to 16 bits.
void set_register(int n, char kind, int group, int position) {
    command_line.kinds[n] = kind;
    token_value &t = command_line.values[n];
    t.reg_index = (uint16_t)position;
    t.group_index = (uint16_t)group;
    t.device = (uint16_t)current_device;
}

int group_by_name(const char *name) {
    // Names are compared ignoring case and the first matching group wins. -1 means no match or no
    // current device type.
    if (!cur_device_type) return -1;
    for (int g = 0; g < cur_device_type->group_count; ++g)
        if (name_compare_nocase(cur_device_type->groups[g].name, name) == 0) return g;
    return -1;
}

int pin_row_of(const char *name) {
    const device_type *t = cur_device_type;
    if (!t) return -1;
    for (int i = 0; i < t->pin_count; ++i) {
        const pin_row &p = t->pins[i];
        // Rows whose type_filter lacks the current type's bit are skipped. The index returned is
        // the row's position in the full pin table, not its position among the matching rows.
        if (!(p.type_filter & t->type_bit)) continue;
        const char *names[] = {p.name, p.name2, p.name3};
        // A row carries up to three names; null ones are skipped, and a match on any of the rest
        // selects the row.
        for (const char *pn : names)
            if (pn && name_compare_nocase(pn, name) == 0) return i;
    }
    return -1;
}

}  // namespace

int arg_vl_number(int n) {
    int v;
    // The number must also be below DEVICE_SLOTS; "vl0" gives 0.
    if (!arg_token_present(n) || !prefixed_number(cmd_token_lower(n), "vl", &v) || v >= DEVICE_SLOTS)
        return arg_refuse(n);
    command_line.kinds[n] = TK_VL_NUMBER;
    command_line.values[n].lo = (uint32_t)v;
    return 1;
}

int arg_tms_line(int n) {
    int v;
    // prefixed_number alone would take "tms01". The length check of 4 keeps exactly one digit, so
    // only "tms0" and "tms1" pass.
    if (!arg_token_present(n) || !prefixed_number(cmd_token_lower(n), "tms", &v) || v > 1 ||
        std::strlen(cmd_token_lower(n)) != 4)
        return arg_refuse(n);
    command_line.kinds[n] = TK_TMS;
    command_line.values[n].lo = (uint32_t)v;
    return 1;
}

int arg_chain_position(int n) {
    int v;
    // pos0 to pos23 are accepted.
    if (!arg_token_present(n) || !prefixed_number(cmd_token_lower(n), "pos", &v) || v > 23)
        return arg_refuse(n);
    command_line.kinds[n] = TK_CHAIN_POS;
    command_line.values[n].lo = (uint32_t)v;
    return 1;
}

int arg_device_type(int n) {
    // An absent token returns 0 without arg_refuse. The lower-case token must equal a type's name
    // exactly, case included. lo becomes that type's slot in device_types, and empty slots are
    // skipped.
    if (!arg_token_present(n)) return 0;
    for (int i = 0; i < DEVICE_TYPE_SLOTS; ++i)
        if (device_types[i] && std::strcmp(device_types[i]->name, cmd_token_lower(n)) == 0) {
            command_line.kinds[n] = TK_TYPE;
            command_line.values[n].lo = (uint32_t)i;
            return 1;
        }
    return arg_refuse(n);
}

int arg_port(int n) {
    if (!arg_token_present(n) || !cur_device_type) return arg_refuse(n);
    // An optional "port:" prefix is dropped. The stored index is the row's position in the current
    // type's port table, kept together with the current device number.
    const char *name = after_prefix(cmd_token_lower(n), "port:");
    for (int i = 0; i < cur_device_type->port_row_count; ++i)
        if (name_compare_nocase(cur_device_type->ports[i].name, name) == 0) {
            command_line.kinds[n] = TK_PORT;
            command_line.values[n].lo = (uint32_t)i;
            command_line.values[n].device = (uint16_t)current_device;
            return 1;
        }
    return arg_refuse(n);
}

int arg_memory_space(int n) {
    // Presence goes through arg_present here. A present token that names no region is refused, and
    // so is any token when no device type is current; both set Invalid parameter at the token's
    // start.
    if (!arg_present(n)) return 0;
    const device_type *t = cur_device_type;
    for (int i = 0; t && i < t->region_count; ++i)
        if (name_compare_nocase(t->regions[i].name, cmd_token_lower(n)) == 0) {
            command_line.kinds[n] = TK_SPACE;
            // The region index is kept in group_index, not in lo.
            command_line.values[n].group_index = (uint16_t)i;
            return 1;
        }
    set_error_message_raw("Invalid parameter");
    command_line.error_offset = command_line.offsets[n];
    return arg_refuse(n);
}

int arg_register(int n) {
    int g, p;
    // An optional "reg:" prefix is dropped before the lookup.
    if (!arg_token_present(n) || !register_entry_of(after_prefix(cmd_token_lower(n), "reg:"), &g, &p))
        return arg_refuse(n);
    set_register(n, TK_REGISTER, g, p);
    return 1;
}

int arg_register_block(int n) {
    if (!arg_token_present(n)) return arg_refuse(n);
    // A single register is tried first. Only when that fails is the token split at its first "..".
    if (arg_register(n)) return 1;
    std::string s = cmd_token_lower(n);
    size_t dots = s.find("..");
    int g1, p1, g2, p2;
    // Each end may carry its own "reg:" prefix. For "r0..r3", r0 goes through set_register, and r3
    // is stored as lo = position and ext = group, so the two ends may lie in different groups.
    if (dots == std::string::npos ||
        !register_entry_of(after_prefix(s.substr(0, dots).c_str(), "reg:"), &g1, &p1) ||
        !register_entry_of(after_prefix(s.substr(dots + 2).c_str(), "reg:"), &g2, &p2))
        return arg_refuse(n);
    set_register(n, TK_REG_RANGE, g1, p1);
    command_line.values[n].lo = (uint32_t)p2;
    command_line.values[n].ext = (uint32_t)g2;
    return 1;
}

int arg_peripheral(int n) {
    if (!arg_token_present(n)) return arg_refuse(n);
    int g = group_by_name(after_prefix(cmd_token_lower(n), "per:"));
    if (g < 0) return arg_refuse(n);
    // Kind TK_TYPE is shared with arg_device_type, but the fields differ. Here the group index is
    // in group_index and the device is set, while arg_device_type uses lo.
    command_line.kinds[n] = TK_TYPE;
    command_line.values[n].group_index = (uint16_t)g;
    command_line.values[n].device = (uint16_t)current_device;
    return 1;
}

int arg_displayable_peripheral(int n) {
    if (!arg_token_present(n) || !cur_device_state) return arg_refuse(n);
    int g = group_by_name(cmd_token_lower(n));
    // Only groups whose attribute in the current device state has bit 0x4 set are accepted. A name
    // that matches no group is refused the same way.
    if (g < 0 || !(cur_device_state->group_attrs[g].attribute & 0x4)) return arg_refuse(n);
    command_line.kinds[n] = TK_TYPE;
    command_line.values[n].group_index = (uint16_t)g;
    command_line.values[n].device = (uint16_t)current_device;
    return 1;
}

int arg_register_group(int n) {
    if (!arg_token_present(n) || !cur_device_type) return arg_refuse(n);
    const char *s = cmd_token_lower(n);
    int count = cur_device_type->group_count;
    int g = -1;
    // The three keywords get indices just past the real groups: with 5 groups, "all" is 5, "io" is
    // 6 and "dsp" is 7. Any other name goes through arg_peripheral, whose TK_TYPE kind is replaced
    // below.
    if (std::strcmp(s, "all") == 0)
        g = count;
    else if (std::strcmp(s, "io") == 0)
        g = count + 1;
    else if (std::strcmp(s, "dsp") == 0)
        g = count + 2;
    else if (arg_peripheral(n))
        g = command_line.values[n].group_index;
    if (g < 0) return arg_refuse(n);
    command_line.kinds[n] = TK_REG_GROUP;
    command_line.values[n].group_index = (uint16_t)g;
    command_line.values[n].device = (uint16_t)current_device;
    return 1;
}

int arg_register_with_attribute(int n, uint32_t bits) {
    // The register must first be found. Its format word, taken from the current type's group
    // description, must then share a bit with bits, or the token is refused.
    if (!arg_register(n)) return 0;
    const token_value &t = command_line.values[n];
    uint32_t format = cur_device_type->groups[t.group_index].desc->registers[t.reg_index].format;
    if (!(format & bits)) return arg_refuse(n);
    return 1;
}

// These two filters run the same check and differ only in the format bit the register must carry.
int arg_display_register(int n) { return arg_register_with_attribute(n, 0x800); }
int arg_radix_register(int n) { return arg_register_with_attribute(n, 0x1000); }

int arg_pin_on(int n, int dev) {
    if (!arg_token_present(n)) return arg_refuse(n);
    // keep is created before the switch to dev, and the pin lookup then runs against dev's device
    // type. A dev that cannot be made current is refused.
    dev_current_guard keep;
    if (!dev_make_current(dev)) return arg_refuse(n);
    int row = pin_row_of(after_prefix(cmd_token_lower(n), "pin:"));
    if (row < 0) return arg_refuse(n);
    command_line.kinds[n] = TK_PIN;
    command_line.values[n].lo = (uint32_t)row;
    // The device stored is dev, which need not be the current device.
    command_line.values[n].device = (uint16_t)dev;
    return 1;
}

int arg_pin_range(int n) {
    if (!arg_token_present(n)) return arg_refuse(n);
    // A single pin is tried on the current device first. Otherwise "a..b" is split, each end may
    // have its own "pin:" prefix, and the two row indices are stored as lo and hi.
    if (arg_pin_on(n, current_device)) return 1;
    std::string s = cmd_token_lower(n);
    size_t dots = s.find("..");
    if (dots == std::string::npos) return arg_refuse(n);
    int first = pin_row_of(after_prefix(s.substr(0, dots).c_str(), "pin:"));
    int last = pin_row_of(after_prefix(s.substr(dots + 2).c_str(), "pin:"));
    if (first < 0 || last < 0) return arg_refuse(n);
    command_line.kinds[n] = TK_PIN_RANGE;
    command_line.values[n].lo = (uint32_t)first;
    command_line.values[n].hi = (uint32_t)last;
    command_line.values[n].device = (uint16_t)current_device;
    return 1;
}
