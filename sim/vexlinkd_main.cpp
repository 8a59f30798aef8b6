// vexlinkd: a Vexlink server with simulated 78400-family devices on its chain.
#include "sim/sim_packet.h"
#include "sim/sim_tcp.h"
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Set only by on_signal and read by simtcp_serve between rounds; being a volatile sig_atomic_t
// lets the handler's write reach the loop, which sees it within about 50 ms.
volatile std::sig_atomic_t stop_requested = 0;

// The handler only raises the flag, so closing the server and freeing the board happen on the main
// path once simtcp_serve returns.
void on_signal(int) {
    stop_requested = 1;
}

// The board's log sink: each note is flushed at once, so a reader on a pipe sees it when it
// happens.
void print_line(const char *line) {
    std::printf("vexlinkd: %s\n", line);
    std::fflush(stdout);
}

// Installed as opt.warn, so the server's message about running out of descriptors goes to stderr
// instead of the board's notes.
void print_warning(const char *line) { std::fprintf(stderr, "vexlinkd: %s\n", line); }

const char usage[] =
    "usage: vexlinkd [options]\n"
    "Serves the Vexlink packet protocol over TCP for simulated 78400-family DSPs.\n"
    "\n"
    "  --bind ADDR        listen on this IPv4 address (default 127.0.0.1)\n"
    "  --port N           listen on port N (default 41475, the Vexlink server port)\n"
    "  --adapter          act as a networked adapter: default port 1000\n"
    "  --devices N        N DSPs on the chain (default 1)\n"
    "  --type NAME        their type: 78401 78402 78403 78404 78405 78407 78401b\n"
    "                     78462 78409 78464 78411 (default 78401)\n"
    "  --chain LAYOUT     the chain instead of --devices/--type: comma-separated\n"
    "                     entries TYPE or jtagN (another JTAG device with an\n"
    "                     N-bit instruction register), e.g. 78401,jtag4,78405\n"
    "  --reset-vector A   where a reset starts the cores (default 0)\n"
    "  --slice K          instructions a running core executes per request\n"
    "                     (default 1000); between requests it runs on freely\n"
    "  --lockstep         cores advance only when a request arrives\n"
    "  --running          the devices run from the reset vector at power-on\n"
    "  --log              print every request and its answer\n"
    "  --help             this text\n"
    "\n"
    "Connect the debugger with the interface string naming this host (see README).\n"
    "Stops on SIGINT or SIGTERM.\n";

// Exit status 2 marks a usage error, apart from 1 for a server that could not open.
int bad_usage(const char *what) {
    std::fprintf(stderr, "vexlinkd: %s\n%s", what, usage);
    return 2;
}

// Base 0 accepts hex and octal as well: "0x100" gives 256, while "12ab" fails because end stops at
// 'a'. Empty text and values outside lo..hi give -1 and leave *out untouched.
int number(const char *text, long long lo, long long hi, long long *out) {
    char *end = nullptr;
    long long v = std::strtoll(text, &end, 0);
    if (!*text || *end || v < lo || v > hi)
        return -1;
    *out = v;
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    simtcp_options opt;
    long long devices = 1, slice = 1000, reset_vector = 0, v;
    int type = SIM_TYPE_78401, log = 0, running = 0, port_given = 0, adapter = 0;
    const char *chain = nullptr;
    // An option that needs a value but is last has no next, so it falls to the final branch and is
    // reported as incomplete; i++ skips a consumed value.
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (a == "--bind" && next) {
            opt.bind = next, i++;
        } else if (a == "--port" && next) {
            if (number(next, 0, 65535, &v) < 0)
                return bad_usage("--port needs a number 0..65535");
            // Port 0 asks for any free port; the banner below prints the one actually bound.
            opt.port = (int)v, port_given = 1, i++;
        } else if (a == "--adapter") {
            adapter = 1;
        } else if (a == "--devices" && next) {
            if (number(next, 1, 24, &devices) < 0)
                return bad_usage("--devices needs a number 1..24");
            i++;
        } else if (a == "--type" && next) {
            type = sim_type_by_name(next);
            if (type < 0)
                return bad_usage("unknown device type");
            i++;
        } else if (a == "--chain" && next) {
            chain = next, i++;
        } else if (a == "--reset-vector" && next) {
            if (number(next, 0, 0xffffff, &reset_vector) < 0)
                return bad_usage("--reset-vector needs an address 0..0xffffff");
            i++;
        } else if (a == "--slice" && next) {
            if (number(next, 1, 100000000, &slice) < 0)
                return bad_usage("--slice needs a number 1..100000000");
            i++;
        } else if (a == "--lockstep") {
            opt.lockstep = 1;
        } else if (a == "--running") {
            running = 1;
        } else if (a == "--log") {
            log = 1;
        } else {
            return bad_usage(("unknown or incomplete option: " + a).c_str());
        }
    }
    // Applied after the loop, so an explicit --port wins over --adapter whatever their order.
    if (adapter && !port_given)
        opt.port = SIMTCP_ADAPTER_PORT;
    sim_board_config cfg = sim_board_default_config((int)devices, type);
    // A --chain layout replaces the configuration built from --devices and --type.
    if (chain && sim_board_parse_layout(chain, &cfg) < 0)
        return bad_usage("bad --chain layout");
    cfg.reset_vector = (uint32_t)reset_vector;
    cfg.per_transaction = (uint64_t)slice;
    cfg.running_at_power_on = running;
    sim_board *board = sim_board_new(cfg);
    board->log_sink = print_line;
    board->log_requests = log;
    opt.warn = print_warning;
    std::string error;
    simtcp_server *server = simtcp_open(board, opt, &error);
    if (!server) {
        std::fprintf(stderr, "vexlinkd: %s\n", error.c_str());
        sim_board_free(board);
        return 1;
    }
    // The handlers are installed only after the server opened, so an early failure exits with the
    // default signal behaviour.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // With SIGPIPE ignored, a write to a peer that has gone fails with EPIPE instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("vexlinkd: %d DSP(s) on %s:%d%s\n", sim_board_chain_dsps(board), opt.bind.c_str(),
                simtcp_port(server), opt.lockstep ? " (lockstep)" : "");
    std::fflush(stdout);
    // Blocks until a signal raises the flag; the server is closed before the board it serves is
    // freed.
    simtcp_serve(server, &stop_requested);
    simtcp_close(server);
    sim_board_free(board);
    std::printf("vexlinkd: stopped\n");
    return 0;
}
