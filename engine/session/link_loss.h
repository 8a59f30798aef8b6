// A lost connection to the adapter, as the session tells it: named once
// when it is met, as the link being down after that, and in place of the
// errors of the target it causes (which would only mislead: "Error reading
// register" for a register nobody could reach).
#pragma once

// A command line begins (top level): failures of the link from here on
// belong to it.
void link_loss_line_start();
// What to report for an error text: the text itself; the loss's own
// message when the link failed during this line (once per line), or the
// message that another session of the Vexlink server holds the device when
// the server refused a request of this line for that; or null when that
// message was already given for this line.
const char *link_loss_report(const char *text);
// The message for the lost link as it stands (the first time: the
// connection closed; after that: the link is down), or null while the link
// is up.
const char *link_loss_text();
// The message that another session of the Vexlink server holds device
// dev, when the server refused its last request for that; null otherwise.
const char *link_loss_held_elsewhere(int dev);
// Forgets what was told (a reset of the whole session).
void link_loss_reset();
