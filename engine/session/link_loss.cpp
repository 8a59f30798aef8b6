#include "engine/session/link_loss.h"

#include <cstdio>

#include "cdb/cdb_frame.h"
#include "link/link.h"
#include "target/device.h"

namespace {

unsigned long failures_at_line = 0;
bool named_in_line = false;
bool loss_named = false;  // the closing was told; later failures say the link is down
unsigned long in_use_at_line = 0;
bool in_use_named = false;
char in_use_text[96];

// The message for the device at a chain position.
const char *in_use_text_of(int position) {
    int dev = -1;
    for (int d = 0; d < DEVICE_SLOTS && dev < 0; ++d) {
        int converter = 0, line = 0, at = -1;
        if (device_table[d] && link_get_device_position(d, &converter, &line, &at) && at == position) dev = d;
    }
    if (dev >= 0)
        std::snprintf(in_use_text, sizeof in_use_text, "Dv%d is in use by another session of the Vexlink server",
                      dev);
    else
        std::snprintf(in_use_text, sizeof in_use_text,
                      "The device at chain position %d is in use by another session of the Vexlink server",
                      position);
    return in_use_text;
}

// A device another session of the Vexlink server holds: the errors its
// refusals cause ("Error reading registers") would only mislead.
const char *in_use_report() {
    int position = -1;
    if (link_in_use_refusals(&position) == in_use_at_line) return nullptr;
    return in_use_text_of(position);
}

}  // namespace

const char *link_loss_held_elsewhere(int dev) {
    if (!link_device_held_elsewhere(dev)) return nullptr;
    int converter = 0, line = 0, position = -1;
    link_get_device_position(dev, &converter, &line, &position);
    in_use_named = true;  // the line's later errors are this refusal's
    return in_use_text_of(position);
}

void link_loss_reset() {
    failures_at_line = 0;
    named_in_line = false;
    loss_named = false;
    in_use_at_line = link_in_use_refusals(nullptr);
    in_use_named = false;
}

void link_loss_line_start() {
    failures_at_line = link_lost_failures();
    named_in_line = false;
    in_use_at_line = link_in_use_refusals(nullptr);
    in_use_named = false;
    if (!link_lost()) loss_named = false;
}

const char *link_loss_text() {
    if (!link_lost()) return nullptr;
    if (loss_named) return "Link to the Vexlink is down";
    loss_named = true;
    // Nothing on the link can be reached: no device on it runs as far as
    // anyone can tell, so none is polled and no command is refused for it.
    // Nor are any frames built before the loss current.
    for (int d = 0; d < DEVICE_SLOTS; ++d)
        if (device_states[d]) {
            device_states[d]->running = 0;
            cdb_free_backtrace_of(d);
        }
    // A peer that stopped answering never closed the connection: this side
    // gave it up (its deadline passed, or a break ended the wait).
    return link_lost_unanswered() ? "The Vexlink did not answer: connection closed"
                                  : "Connection to the Vexlink closed";
}

const char *link_loss_report(const char *text) {
    if (const char *in_use = in_use_report()) {
        // Told once for the line, in place of the first error it caused.
        if (in_use_named) return nullptr;
        in_use_named = true;
        return in_use;
    }
    if (!link_lost() || link_lost_failures() == failures_at_line) return text;
    if (named_in_line) return nullptr;
    named_in_line = true;
    return link_loss_text();
}
