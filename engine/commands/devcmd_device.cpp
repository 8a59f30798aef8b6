// The device command: lists the devices, selects or creates one, switches
// devices on and off, deletes them, gives a device its type and its place
// on a Vexlink's JTAG chain, and declares the instruction-register length
// of foreign devices on a chain.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "base/fmt_text.h"
#include "engine/session/input_line.h"
#include "engine/commands/sesscmd_session.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "link/link.h"

namespace {

enum { DEVICE_SHOW, DEVICE_SELECT, DEVICE_OFF, DEVICE_ON, DEVICE_DELETE, DEVICE_CONFIGURE, DEVICE_IR };
enum { VEXLINK_COUNT = 8 };

// What the matcher read from the line.
struct device_args {
    std::vector<int> devices;
    int vl = 0, tms = 0, pos = -1, ir_count = 0;
    std::string type;
};
device_args args;

bool word_is(int n, const char *w) { return !std::strcmp(cmd_token_lower(n), w); }

void print(const std::string &text) { fe_sess_print_raw(text.c_str(), 1); }

// Asks a device for its state after creation: running, or stopped in debug
// mode with its registers read.
void connect_device(int dev) {
    int in_debug = 0;
    bool ok;
    if (vl_is_booted(dev)) {
        ok = dev_probe.get_debug_state(dev, &in_debug) != 0;
    } else {
        ok = dev_probe.connect_device(dev) != 0;
        if (!ok) {
            ok = dev_probe.get_debug_state(dev, &in_debug) != 0;
        } else if (!dev_probe.get_debug_state(dev, &in_debug)) {
            // A connect leaves a device as it was on the packet link (there
            // it only sets the clock): ask.  Without an answer it counts as
            // running, as a freshly booted device does.
            in_debug = 0;
        }
    }
    if (!ok) {
        fe_report_error(fmt_text("Unable to communicate with device Dv%d", dev).c_str());
        return;
    }
    if (!device_states[dev]) return;
    if (in_debug) {
        device_states[dev]->running = 0;
        if (!dev_read_registers(dev)) fe_report_error("Error reading registers");
    } else {
        device_states[dev]->running = 1;
    }
}

// A device deleted or made anew while it runs goes on without the debugger
// that planted its breakpoints: what its run planted must not stay in its
// program.
void release_if_running(int dev) {
    if (device_states[dev] && device_states[dev]->running) sesscmd_release_device(dev);
}

// Where a configured device goes on the chain, set between its creation and
// its connection; null: where the link puts a new device.
struct chain_place {
    int vl, tms, pos;
};

// Creates dev with the named type and connects it while the current device
// stays current (reading the new device's registers would select it).
bool create_keeping_current(int dev, const char *type, bool configuring = false,
                            const chain_place *place = nullptr) {
    release_if_running(dev);
    {
        dev_current_guard guard;
        if (!dev_create(dev, type)) return false;
        if (place) link_set_device_position(dev, place->vl, place->tms, place->pos);
    }
    if (configuring) {
        show_help_line(fmt_text("{Configuring Vexlink#%d... }\t", link_get_device_vl(dev)).c_str());
        fe_scr_redraw();
    }
    dev_current_guard guard;
    connect_device(dev);
    return true;
}

// A device made by naming it (selected, or switched on before it exists)
// takes a free place on its chain; reported and false when there is none.
bool create_unplaced(int dev) {
    set_error_message_raw("Unable to create device");
    bool made;
    {
        dev_current_guard guard;
        made = dev_create_placed(dev) != 0;
    }
    if (!made) {
        std::string why = error_message();
        fe_report_error(why.c_str());
        return false;
    }
    dev_current_guard guard;
    connect_device(dev);
    return true;
}

const char *type_name_of(int dev) {
    const device_record *rec = device_table[dev];
    if (!rec || rec->type_index < 0 || rec->type_index >= DEVICE_TYPE_SLOTS || !device_types[rec->type_index])
        return "";
    return device_types[rec->type_index]->name;
}

void cmd_device_show(char *) {
    if (cur_device_state) cur_device_state->view_mode = 0;
    bool chain_family = !cur_device_type || (cur_device_type->caps & CAP_ADDR24);
    if (chain_family) {
        print("DEVICE STATUS TYPE      VL     TMS    POSITION");
        print("------ ------ --------  ------ ------ --------");
        for (int d = 0; d < DEVICE_SLOTS; ++d) {
            if (!device_table[d]) {
                print(fmt_text("dv%02d   unused           ", d));
                continue;
            }
            int vl = 0, line = 0, pos = 0;
            link_get_device_position(d, &vl, &line, &pos);
            // Over a lost link a device is there but cannot be reached.
            print(fmt_text("dv%02d   %s    %s     vl%02d   tms%d   pos%d%s", d,
                         (device_table[d]->status & DEV_STATUS_OFF) ? "off" : "on ", type_name_of(d), vl, line, pos,
                         link_lost() ? "   not reachable" : ""));
        }
    } else {
        print("DEVICE STATUS TYPE      DEVICE STATUS TYPE    ");
        int half = DEVICE_SLOTS / 2;
        for (int d = 0; d < half; ++d) {
            int r = d + half;
            std::string left = device_table[d]
                ? fmt_text("dv%02d   %s    %s     ", d, (device_table[d]->status & DEV_STATUS_OFF) ? "off" : "on ", type_name_of(d))
                : fmt_text("dv%02d   unused           ", d);
            std::string right = device_table[r]
                ? fmt_text("dv%02d   %s    %s", r, (device_table[r]->status & DEV_STATUS_OFF) ? "off" : "on ", type_name_of(r))
                : fmt_text("dv%02d   unused", r);
            print(left + right);
        }
    }
    print("");
    print("--Possible device types--");
    for (int t = 0; t < DEVICE_TYPE_SLOTS && device_types[t]; ++t) print(device_types[t]->name);
    if (!chain_family) return;
    print("--Vexlink Info--");
    for (int vl = 0; vl < VEXLINK_COUNT; ++vl)
        print(fmt_text("vl%02d  tms0 chain length %d  tms1 chain length %d", vl, link_get_chain_count(vl, 0),
                     link_get_chain_count(vl, 1)));
}

void cmd_device_select(char *) {
    int dev = args.devices.empty() ? current_device : args.devices[0];
    if (!device_table[dev] && !create_unplaced(dev)) return;
    dev_select(dev);
}

void cmd_device_off(char *) {
    for (int d : args.devices)
        if (device_table[d]) device_table[d]->status |= DEV_STATUS_OFF;
}

void cmd_device_on(char *) {
    for (int d : args.devices) {
        if (device_table[d]) {
            device_table[d]->status &= ~DEV_STATUS_OFF;
            continue;
        }
        create_unplaced(d);
    }
}

void cmd_device_delete(char *) {
    link_forget_chain();
    for (int d : args.devices) {
        if (!device_table[d]) continue;
        if (d == current_device) {
            int other = -1;
            for (int o = 0; o < DEVICE_SLOTS; ++o) {
                if (o != d && device_table[o]) {
                    other = o;
                    break;
                }
            }
            if (other < 0) {
                fe_sess_print("{Can't delete the only device.}", 1);
                return;
            }
            release_if_running(d);
            dev_make_current(other);
            break_device = other;
            if (device_states[other]) device_states[other]->running = 0;
            fe_close_device_windows(d);
            int keep = other;
            dev_delete(d);
            dev_make_current(keep);
            break_device = keep;
            continue;
        }
        release_if_running(d);
        fe_close_device_windows(d);
        int keep = current_device;
        dev_delete(d);
        dev_make_current(keep);
    }
}

void cmd_device_configure(char *) {
    int pos = args.pos >= 0 ? args.pos : (args.devices.empty() ? 0 : args.devices[0]);
    if (args.pos >= 0) {
        int length = link_get_chain_count(args.vl, args.tms);
        if (length < 0) {
            fe_report_error("Error reading TMS chain length");
            return;
        }
        if (pos > length - 1) {
            fe_report_error("Requested TMS chain position exceeds number of devices on the chain");
            return;
        }
    }
    const char *type = args.type.empty() ? device_types[0]->name : args.type.c_str();
    chain_place place{args.vl, args.tms, pos};
    for (int d : args.devices) {
        const chain_place *at = args.devices.size() == 1 ? &place : nullptr;
        // A list gives no places: an existing device keeps its own, a new
        // one takes a free one, as a device made by naming it does.
        chain_place free_place{0, 0, 0};
        if (!at && !device_table[d]) {
            int placed = dev_place_new(d, &free_place.pos);
            if (placed == 0) {
                std::string why = error_message();
                fe_report_error(why.c_str());
                continue;
            }
            if (placed > 0) {
                int own = 0;
                link_get_device_position(d, &free_place.vl, &free_place.tms, &own);
                at = &free_place;
            }
        }
        if (!create_keeping_current(d, type, true, at)) fe_report_error("Unable to create device");
    }
    if (!cur_device_record && !args.devices.empty()) dev_make_current(args.devices[0]);
}

void cmd_device_ir(char *) {
    if (!link_set_jtag_ir_length(args.vl, args.tms, args.pos, args.ir_count))
        fe_report_error("Error setting JTAG instruction register length");
}

bool read_vl(int n) {
    if (!arg_vl_number(n)) return false;
    if (command_line.values[n].lo >= VEXLINK_COUNT) return false;
    args.vl = int(command_line.values[n].lo);
    return true;
}

}  // namespace

command_variant cmd_device_variants[7] = {
    {cmd_device_show, 0},   {cmd_device_select, 0},    {cmd_device_off, 0}, {cmd_device_on, 0},
    {cmd_device_delete, 0}, {cmd_device_configure, 0}, {cmd_device_ir, 0}};

command_variant *cmd_match_device() {
    args = device_args{};
    if (cmd_at_end(2)) return &cmd_device_variants[DEVICE_SHOW];
    // device vlN tmsN posN ir count
    if (read_vl(2)) {
        if (!arg_tms_line(3) || !arg_chain_position(4) || !word_is(5, "ir") || !arg_positive_integer(6)) {
            int bad = 3;
            while (bad <= 6 && command_line.kinds[bad] != 'u' && !cmd_at_end(bad)) ++bad;
            cmd_refuse(cmd_at_end(bad) ? "Need more parameters" : "Invalid parameter", bad);
            return nullptr;
        }
        args.tms = int(command_line.values[3].lo);
        args.pos = int(command_line.values[4].lo);
        args.ir_count = int(command_line.values[6].lo);
        if (!cmd_at_end(7)) {
            cmd_refuse("Too many parameters", 7);
            return nullptr;
        }
        return &cmd_device_variants[DEVICE_IR];
    }
    bool single = arg_device(2) != 0;
    if (!single && !arg_device_list(2)) {
        cmd_refuse("Invalid parameter", 2);
        return nullptr;
    }
    for (int i = 0; i < command_line.device_count; ++i) args.devices.push_back(command_line.devices[i]);
    if (cmd_at_end(3)) {
        if (!single) {
            cmd_refuse("Need more parameters", 3);
            return nullptr;
        }
        return &cmd_device_variants[DEVICE_SELECT];
    }
    int variant = -1;
    if (word_is(3, "off")) variant = DEVICE_OFF;
    else if (word_is(3, "on")) variant = DEVICE_ON;
    else if (word_is(3, "x")) variant = DEVICE_DELETE;
    if (variant >= 0) {
        command_line.kinds[3] = TK_KEYWORD;
        if (!cmd_at_end(4)) {
            cmd_refuse("Too many parameters", 4);
            return nullptr;
        }
        return &cmd_device_variants[variant];
    }
    // [vlN] [tmsN] [posN] [type], in that order; a list takes only a type.
    int n = 3;
    if (single && read_vl(n)) ++n;
    if (single && arg_tms_line(n)) args.tms = int(command_line.values[n++].lo);
    if (single && arg_chain_position(n)) args.pos = int(command_line.values[n++].lo);
    if (!cmd_at_end(n) && arg_device_type(n)) args.type = cmd_token_text(n), ++n;
    if (n == 3 || !cmd_at_end(n)) {
        cmd_refuse(n == 3 ? "Invalid parameter" : "Too many parameters", n);
        return nullptr;
    }
    // The type as the table writes it.
    if (!args.type.empty()) {
        int slot = dev_find_type(args.type.c_str());
        if (slot >= 0) args.type = device_types[slot]->name;
    }
    return &cmd_device_variants[DEVICE_CONFIGURE];
}
