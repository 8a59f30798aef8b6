#include "engine/cmdline/engine_line.h"

#include <cstring>
#include <memory>

#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_table.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/session/link_loss.h"
#include "engine/session/sess_devices.h"
#include "link/link.h"
#include "target/device.h"

int engine_execute_line(const char *text) {
    // Called from inside an executor: keep that executor's parsed line.
    std::unique_ptr<parsed_line> outer;
    if (cmd_run_depth() > 0) outer = std::make_unique<parsed_line>(command_line);

    // At the prompt the line lives on after the call, so command_line.line
    // never dangles; nested lines use their own buffer.
    static char top_buffer[LINE_BUFFER];
    char nested_buffer[LINE_BUFFER];
    char *buffer = outer ? nested_buffer : top_buffer;
    char copy[LINE_BUFFER] = {};
    std::strncpy(copy, text ? text : "", LINE_MAX_CHARS);
    std::memcpy(buffer, copy, LINE_BUFFER);
    int accepted = cmd_parse_line(buffer, 1) != nullptr;
    if (accepted) engine_execute_checked_line(buffer);

    if (outer) command_line = *outer;
    return accepted;
}

namespace {

// A device another session of the Vexlink server holds: what this session
// has of it (its registers, its stop) is not the device's.  It is asked
// again at each command that needs it, and is this session's, read anew,
// once the other session has let it go.
bool held_elsewhere(int dev) {
    if (!link_device_held_elsewhere(dev)) return false;
    int in_debug = 0;
    if (!dev_probe.get_debug_state(dev, &in_debug)) return link_device_held_elsewhere(dev) != 0;
    if (device_states[dev]) {
        device_states[dev]->running = !in_debug;
        if (in_debug) dev_read_registers(dev);
    }
    return false;
}

}  // namespace

int engine_device_refuses(const command_record *rec) {
    if (!cur_device_state) return 0;
    if (!rec->allowed_while_running && held_elsewhere(current_device)) return 1;
    if (!rec->allowed_while_running && cur_device_state->running) return 1;
    // What display shows of a device on a lost link would be the registers
    // of its last stop, as if they were current.
    return link_lost() && (!rec->allowed_while_running || rec->matcher == cmd_match_display);
}

void engine_refuse_device() {
    // A device on a lost link is not running any more as far as anyone can
    // tell: the loss is the reason, not the run.
    link_loss_line_start();
    const char *lost = link_loss_held_elsewhere(current_device);
    if (!lost) lost = link_loss_text();
    fe_report_error(lost ? lost : "Device is not in debug mode");
}

namespace {

// A device that runs refuses a command that needs it stopped.  The line is
// shown first, as a line that runs shows itself, once however many devices
// refuse it.
void refuse_running(bool echo) {
    if (echo) cmd_echo_line();
    engine_refuse_device();
}

}  // namespace

void engine_execute_checked_line(char *buffer) {
    if (!command_line.line) {
        cmd_run_line(current_device, buffer);
        return;
    }
    const command_record *rec = command_table[command_line.values[1].lo];
    // Nested checks may rewrite the parsed line: work from copies.
    int devices[DEVICE_LIST_MAX];
    int count = command_line.device_count;
    std::memcpy(devices, command_line.devices, sizeof(int) * static_cast<size_t>(count));

    if (rec->device_arg_kind == 0) {
        if (engine_device_refuses(rec))
            refuse_running(true);
        else
            cmd_run_line(current_device, buffer);
        return;
    }

    int keep = current_device;
    for (int i = 0; i < count; ++i) {
        const int selected = dev_select(devices[i]);
        if (engine_device_refuses(rec))
            refuse_running(i == 0);   // later devices: the first one's run or refusal showed it
        else
            cmd_run_line(devices[i], buffer);
        // A command that chose the current device itself keeps its choice:
        // a state file brings back the device it was saved on, and a load
        // that failed leaves device 0 alone, the one it was on perhaps gone.
        if (selected && current_device != devices[i]) keep = current_device;
    }
    dev_select(keep);
}
