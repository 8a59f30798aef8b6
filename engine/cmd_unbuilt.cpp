// Default matchers for the commands whose module is not in the tree yet.
// Each refuses its line with an error naming the command.  A module that
// builds a command deletes that command's line here (see cmd_table.h).
//
// CMD_UNBUILT(name, variant count, leading interactive variants)
#include <cstring>
#include <string>

#include "engine/cmd_commands.h"
#include "engine/cmd_tokenize.h"
#include "engine/fe.h"
#include "instr/errmsg.h"

namespace {

void refuse(const char *name) {
    std::string text = std::string("Command not available in this build: ") + name;
    set_error_message_raw(text.c_str());
    command_line.error_offset = command_line.offsets[1];
}

void unbuilt_executor(char *) {}

}  // namespace

#define CMD_UNBUILT(name, n, interactive)                                          \
    command_variant cmd_##name##_variants[n];                                     \
    command_variant *cmd_match_##name() {                                         \
        refuse(#name);                                                            \
        return nullptr;                                                           \
    }                                                                             \
    static const int cmd_##name##_init = [] {                                     \
        for (int i = 0; i < (n); ++i)                                             \
            cmd_##name##_variants[i] = {unbuilt_executor, i < (interactive) ? 1u : 0u}; \
        return 0;                                                                 \
    }();















CMD_UNBUILT(down, 1, 0)



CMD_UNBUILT(frame, 2, 0)
















CMD_UNBUILT(type, 1, 0)


CMD_UNBUILT(up, 1, 0)



CMD_UNBUILT(where, 2, 0)
