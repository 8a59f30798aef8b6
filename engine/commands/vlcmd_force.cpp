// The vforce command: resets the Vexlink, stops its sequence, or restarts
// the device through it in debug or in user mode.
#include <cstdio>
#include <cstring>

#include "cdb/cdb_frame.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/session/input_line.h"
#include "engine/run/run_kind.h"
#include "engine/run/run_prep.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "link/link.h"

namespace {

enum { VL_SPACE_X = 1, VL_MODE_FLAG = 1 };


// Types outside the 24-bit-address, 16/24-bit-word and other-core families
// take the mode from the Vexlink's X:1 flag.
bool mode_flag_type() {
    uint32_t caps = dev_caps();
    return !(caps & (CAP_ADDR24 | CAP_WORD16 | CAP_WORD24 | CAP_CORE_OTHER_A));
}

void reset_help_line() {
    char text[64];
    std::snprintf(text, sizeof text, "Reseting Vexlink#%d...", current_device);
    show_help_line(text);
    fe_scr_redraw();
}

void restart(int user_mode) {
    int dev = current_device;
    bool was_running = cur_device_state && cur_device_state->running;
    reset_help_line();
    bool ok = true;
    if (mode_flag_type()) ok = link_write_vl_memory(dev, VL_SPACE_X, VL_MODE_FLAG, user_mode ? 0 : 1) != 0;
    if (ok) ok = link_connect_device(dev) != 0;
    show_help_line("");
    if (!ok) {
        fe_report_error("Unable to reset Vexlink");
        return;
    }
    if (!cur_device_record || !cur_device_state) return;
    cdb_free_backtrace();
    if (user_mode) {
        cur_device_state->run_kind = RUN_GO;
        cur_device_state->running = 1;
        return;
    }
    cur_device_record->pc_written = 0;
    cur_device_state->running = 0;
    // Stopped in the middle of a run: what the run planted comes out, or the
    // debug instructions would stay in the program for good.
    if (was_running) break_remove_all(dev);
    if (!dev_read_registers(dev)) fe_report_error("Error reading registers");
}

void cmd_vforce(char *) {
    int dev = current_device;
    switch (cmd_token_lower(2)[0]) {
    case 'r':
        reset_help_line();
        if (!link_connect_device(dev)) fe_report_error("Unable to reset Vexlink");
        show_help_line("");
        break;
    case 'b':
        // The packet link has no access to the Vexlink's sequencer.
        if (!link_reaches_vl()) {
            fe_report_error("Not supported on this link");
            break;
        }
        if (!link_reset_vl(dev)) fe_report_error("Unable to stop Vexlink");
        show_help_line("");
        break;
    case 'd': restart(0); break;
    case 'u': restart(1); break;
    default: break;
    }
}

}  // namespace

command_variant cmd_vforce_variants[1] = {{cmd_vforce, 0}};

command_variant *cmd_match_vforce() {
    if (cmd_at_end(2)) {
        cmd_refuse("Need more parameters", 2);
        return nullptr;
    }
    const char *w = cmd_token_lower(2);
    if (std::strlen(w) != 1 || !std::strchr("rbdu", w[0])) {
        cmd_refuse("Invalid parameter", 2);
        return nullptr;
    }
    command_line.kinds[2] = TK_KEYWORD;
    if (!cmd_at_end(3)) {
        cmd_refuse("Too many parameters", 3);
        return nullptr;
    }
    return &cmd_vforce_variants[0];
}
