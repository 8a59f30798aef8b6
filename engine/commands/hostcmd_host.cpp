// The host command: the link's timeout, the target clocks for running and
// for debug mode, clock switching, the direct adapter's port base, and
// reconnecting the packet link to another interface.
#include <cstring>
#include <string>

#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "base/fmt_text.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "link/link.h"

namespace {

// Each value indexes cmd_host_variants, so the order here must match that array's initializer,
// from show at 0 to port at 9.
enum {
    HOST_SHOW, HOST_TIMEOUT, HOST_CLOCK, HOST_DEBUGCLOCK, HOST_SWITCHING, HOST_IO_ETHERNET, HOST_IO_PCI,
    HOST_IO_PARALLEL, HOST_IO_ISA, HOST_IO_PORT,
};


void print(const std::string &text) { fe_sess_print(text.c_str(), 1); }

// A number token as the whole value typed: the classifier keeps it as 24-bit
// words, low word first.
uint64_t whole_number(int n) {
    const token_value &t = command_line.values[n];
    // The result has up to 56 bits: 24 from lo, 24 from hi and 8 from ext. For example, 16777216
    // is held as lo 0 and hi 1, which gives 1 << 24.
    return uint64_t(t.lo & 0xffffffu) | (uint64_t(t.hi & 0xffffffu) << 24) | (uint64_t(t.ext & 0xffu) << 48);
}

// This keeps only the low 32 bits. The matcher's positive_up_to has already capped every number
// that reaches here, so nothing a user typed is cut.
uint32_t number_of(int n) { return uint32_t(whole_number(n)); }

void cmd_host_show(char *) {
    device_record *rec = cur_device_record;
    if (!rec) return;
    if (cur_device_state) cur_device_state->view_mode = 0;
    print(fmt_text("Host timeout = %ld", long(link_get_timeout())));
    // The field link_clock is shown as the target clock, and target_clock as the debug clock.
    // cmd_host_clock and cmd_host_debugclock write them with the same pairing.
    print(fmt_text("Target Clock Frequency = %ld kHz", long(rec->link_clock)));
    print(fmt_text("Target Debug Clock Frequency = %ld kHz", long(rec->target_clock)));
    print(std::string("Target Debug Clock is ") + (rec->clock_switching ? "enabled" : "disabled"));
    char address[300];
    // The link's address is printed only when link_address_text returns nonzero.
    if (link_address_text(address, int(sizeof address))) print(address);
}

// The matcher limits token 3 to 1 through 0x7fffffff, so the int cast never turns negative.
void cmd_host_timeout(char *) { link_set_timeout(int(number_of(3))); }

void cmd_host_clock(char *) {
    device_record *rec = cur_device_record;
    if (!rec) return;
    // While clock switching is enabled, both clocks are refused and left unchanged.
    if (rec->clock_switching) {
        print("{Cannot set HostClock when DebugClock feature is enabled.}");
        return;
    }
    uint32_t f = number_of(3);
    rec->link_clock = f;
    // The link speed changes only when the new target clock does not exceed the debug clock. With
    // a debug clock of 1000 kHz, 800 is applied at once, while 2000 is stored and the message
    // below is printed.
    if (f <= rec->target_clock) {
        vl_set_speed(0, f);
    } else {
        // Stored for later, but the link keeps its speed: say so.
        print(fmt_text("Target clock stored; the link speed stays at the debug clock of %ld kHz", long(rec->target_clock)));
    }
}

void cmd_host_debugclock(char *) {
    device_record *rec = cur_device_record;
    if (!rec) return;
    if (rec->clock_switching) {
        print("{Cannot set DebugClock when DebugClock feature is enabled.}");
        return;
    }
    uint32_t f = number_of(3);
    // The debug clock may equal the target clock but not go below it. With a target clock of 500,
    // 500 is stored and 400 is refused. The link speed is not changed here.
    if (f >= rec->link_clock) {
        rec->target_clock = f;
    } else {
        print(fmt_text("Debug clock not changed: it may not be below the target clock of %ld kHz", long(rec->link_clock)));
    }
}

void cmd_host_switching(char *) {
    // The matcher lets only "e", "enable", "d" and "disable" reach this point, so the first letter
    // is enough to choose.
    const char *word = cmd_token_lower(3);
    vl_set_clock_switching(word[0] == 'e' ? 1 : 0);
}

void reconnect(const std::string &spec, const char *failure) {
    // A nonzero return counts as failure. Both the link's own report and the caller's message are
    // then given.
    if (link_reconnect(spec.c_str()) != 0) {
        link_report_connect_failure();
        fe_report_error(failure);
    }
}

void cmd_host_io_ethernet(char *line) {
    // Without a line, or when token 4 has a negative offset, the address is empty and the spec is
    // just "ethernet:".
    std::string address = (line && command_line.offsets[4] >= 0) ? std::string(cmd_token_text(4)) : "";
    std::string spec = "ethernet:" + address;
    if (spec.size() > 49) spec.resize(49);
    reconnect(spec, "Error connecting to Ethernet VL");
}

void cmd_host_io_pci(char *) { reconnect("pci", "Error connecting to PCI VL "); }

void cmd_host_io_parallel(char *) {
    const char *port = cmd_token_lower(4);
    // Only lpt1 through lpt4 are accepted, already lowercased. For example, lpt2 becomes the spec
    // "parallel:2".
    if (std::strlen(port) != 4 || std::strncmp(port, "lpt", 3) != 0 || port[3] < '1' || port[3] > '4') {
        fe_report_error("Incorrect Port Specified");
        return;
    }
    reconnect(std::string("parallel:") + port[3], "Error connecting to Parallel Port VL ");
}

void cmd_host_io_isa(char *) { reconnect("isa", "Error connecting to ISA VL "); }

void cmd_host_io_port(char *) { link_set_port_base(int(number_of(3))); }

// The comparison is made on the lowercased token, so keywords match in any case.
bool word_is(int n, const char *word) { return !std::strcmp(cmd_token_lower(n), word); }

// end_after is declared here because its definition follows cmd_host_variants, which it returns
// entries of.
command_variant *end_after(int n, int variant);

}  // namespace

command_variant cmd_host_variants[10] = {
    {cmd_host_show, 0},        {cmd_host_timeout, 0},     {cmd_host_clock, 0},       {cmd_host_debugclock, 0},
    {cmd_host_switching, 0},   {cmd_host_io_ethernet, 0}, {cmd_host_io_pci, 0},      {cmd_host_io_parallel, 0},
    {cmd_host_io_isa, 0},      {cmd_host_io_port, 0}};

namespace {
// What the settings can hold: a number beyond them would be cut to something
// the user did not ask for (a timeout of $1000000 seconds became 0).
const uint64_t MAX_TIMEOUT = 0x7fffffff, MAX_CLOCK = 0xffffffff, MAX_PORT_BASE = 0xffff;

// arg_positive_integer returns false for tokens that are not positive integers. Zero and values
// above limit are refused at token n with "Invalid parameter".
bool positive_up_to(int n, uint64_t limit) {
    if (!arg_positive_integer(n)) return false;
    if (whole_number(n) == 0 || whole_number(n) > limit) {
        cmd_refuse("Invalid parameter", n);
        return false;
    }
    return true;
}

command_variant *end_after(int n, int variant) {
    // Token n must be the last one; anything at n + 1 is refused as too many parameters.
    if (!cmd_at_end(n + 1)) {
        cmd_refuse("Too many parameters", n + 1);
        return nullptr;
    }
    return &cmd_host_variants[variant];
}
}  // namespace

command_variant *cmd_match_host() {
    if (cmd_at_end(2)) return &cmd_host_variants[HOST_SHOW];
    // With exactly one word after "host", known keywords ask for more parameters and any other
    // word is invalid.
    if (cmd_at_end(3)) {
        if (word_is(2, "timeout") || word_is(2, "clock") || word_is(2, "debugclock") || word_is(2, "io")) {
            cmd_refuse("Need more parameters", 3);
        } else {
            cmd_refuse("Invalid parameter", 2);
        }
        return nullptr;
    }
    // Token 2 is marked as a keyword before it is checked, so it stays marked even when it is
    // refused at the end.
    command_line.kinds[2] = TK_KEYWORD;
    if (word_is(2, "timeout") || word_is(2, "clock")) {
        bool timeout = word_is(2, "timeout");
        if (!positive_up_to(3, timeout ? MAX_TIMEOUT : MAX_CLOCK)) return nullptr;
        return end_after(3, timeout ? HOST_TIMEOUT : HOST_CLOCK);
    }
    if (word_is(2, "debugclock")) {
        // The enable and disable words are tried before a number, so "host debugclock e" switches
        // the feature rather than setting a clock.
        if (word_is(3, "e") || word_is(3, "d") || word_is(3, "enable") || word_is(3, "disable")) {
            command_line.kinds[3] = TK_KEYWORD;
            return end_after(3, HOST_SWITCHING);
        }
        if (!positive_up_to(3, MAX_CLOCK)) return nullptr;
        return end_after(3, HOST_DEBUGCLOCK);
    }
    if (word_is(2, "io")) {
        if (word_is(3, "pci")) return end_after(3, HOST_IO_PCI);
        if (word_is(3, "isa")) return end_after(3, HOST_IO_ISA);
        // Both of these need a fourth token and must end there.
        if (word_is(3, "ethernet") || word_is(3, "parallel")) {
            if (cmd_at_end(4)) {
                cmd_refuse("Need more parameters", 4);
                return nullptr;
            }
            return end_after(4, word_is(3, "ethernet") ? HOST_IO_ETHERNET : HOST_IO_PARALLEL);
        }
        // Any other word after io is read as a port base from 1 to 0xffff. For example, "host io
        // 888" sets the base to 888.
        if (!positive_up_to(3, MAX_PORT_BASE)) return nullptr;
        return end_after(3, HOST_IO_PORT);
    }
    cmd_refuse("Invalid parameter", 2);
    return nullptr;
}
