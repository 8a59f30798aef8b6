// The streams command: whether the current device's target program has its
// host file requests served (shown, enabled, disabled).
#include <string>

#include "base/fe.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/commands/sesscmd_session.h"
#include "target/device.h"

namespace {

// Does nothing when there is no current device. Otherwise it prints "streams enabled" or "streams
// disabled" from hostio_enabled.
void cmd_streams_show(char *) {
    if (!cur_device_state) return;
    cur_device_state->view_mode = 0;
    std::string text = std::string("streams ") + (cur_device_state->hostio_enabled ? "enabled" : "disabled");
    fe_sess_print(text.c_str(), 1);
}

// Without a current device, enable and disable silently do nothing.
void cmd_streams_enable(char *) {
    if (cur_device_state) cur_device_state->hostio_enabled = 1;
}

void cmd_streams_disable(char *) {
    if (cur_device_state) cur_device_state->hostio_enabled = 0;
}

}  // namespace

// sesscmd_match_keyword picks entry 0 for a bare "streams" and entry i + 1 for words[i], so enable
// must be at 1 and disable at 2.
command_variant cmd_streams_variants[3] = {
    {cmd_streams_show, 0}, {cmd_streams_enable, 0}, {cmd_streams_disable, 0}};

command_variant *cmd_match_streams() {
    // Each pair is the short and long form of one keyword.
    static const char *const words[][2] = {{"e", "enable"}, {"d", "disable"}};
    return sesscmd_match_keyword(cmd_streams_variants, words, 2);
}
