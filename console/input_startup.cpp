// The console program's start-up and main loop.
#include "console/input_startup.h"
#include "engine/session/version.h"

#include <cstdio>
#include <cstring>

#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_table.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/cmdline/engine_line.h"
#include "engine/commands/waitcmd_wait.h"
#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/session/input_line.h"
#include "console/input_console.h"
#include "engine/session/macro_file.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "target/device.h"
#include "target/devtype.h"
#include "link/link.h"
#include "link/link_start.h"
#include "target/path_search.h"


namespace {

void con_disconnect()
{
    link_close();
}

}  // namespace

int con_usage_asked(int argc, const char *const *argv)
{
    return argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0);
}

void con_print_usage()
{
    static const char *const usage[] = {
        "Usage: kmrcon [-d interface] [command_file]",
        "       kmrcon -h | --help",
        "",
        "  -d interface   how to reach the Vexlink (case matters: -d, not -D):",
        "                   100 (or another hexadecimal port base)  the adapter card",
        "                   usb, pci, isa, veska, parallel:N         the interface library",
        "                   server:HOST[:PORT]                      a Vexlink server (port 41475)",
        "                   ethernet:HOST[:PORT]                    a networked adapter (port 1000)",
        "  command_file   a command file (.cmd) to run first, instead of startup.cmd",
        "",
        "Environment:",
        "  VLDEV          the interface string when -d is not given",
        "  DIZODAV        the same, when VLDEV is not set; without either, 100",
        "",
        "Without a terminal on standard input and output, kmrcon reads command lines",
        "from standard input and prints the session to standard output.",
        nullptr,
    };
    for (const char *const *l = usage; *l; l++)
        printf("%s\n", *l);
    term_output_flush();
}

con_arguments con_pick_arguments(int argc, const char *const *argv,
                                 const char *(*get_env)(const char *name))
{
    con_arguments a;
    int n = argc - 1;
    if (n >= 2 && strcmp(argv[1], "-d") == 0) {
        a.iface = argv[2];
        a.source = CON_IFACE_OPTION;
        if (n == 3)
            a.file = argv[3];
        return a;
    }
    const char *v = get_env("VLDEV");
    if (v && *v) {
        a.iface = v;
        a.source = CON_IFACE_VLDEV;
    } else if ((v = get_env("DIZODAV")) && *v) {
        a.iface = v;
        a.source = CON_IFACE_DIZODAV;
    } else {
        a.iface = "100";
        a.source = CON_IFACE_DEFAULT;
    }
    if (n == 1)
        a.file = argv[1];
    return a;
}

int con_start(const con_arguments &args)
{
    if (!link_start(args.iface.c_str())) {
        // No session yet: the transport's own words go first, as they stand.
        fputs(link_connect_failure_text(), stdout);
        fputs("Unable to locate host interface board\n", stdout);
        term_output_flush();
        return 0;
    }
    con_close_link = con_disconnect;
    // The session lines shared by every device: they exist before the first
    // device is created.
    if (!session_line_ring)
        scr_ring_open();
    dev_init_types();
    fe_screen_init();

    // One device for each place the link found on the chain.
    dev_create(0, "78401");
    int chain = link_get_chain_count(0, 0);
    for (int d = 1; d < chain && d < DEVICE_SLOTS; d++)
        dev_create(d, "78401");
    dev_select(0);

    // Only device 0 is probed; the others are reached when first selected.
    device_state *s = device_states[0];
    if (s)
        s->running = 0;
    // A Vexlink that took the connection and did not answer the link's
    // start has had its deadline: connecting again would wait another.
    int in_debug = 0;
    if (link_lost_unanswered() || !link_connect_device(0) || !link_get_debug_state(0, &in_debug)) {
        fe_report_error("Unable to communicate with default target device");
    } else if (in_debug) {
        if (!dev_read_registers(0))
            fe_report_error("Error reading registers");
    } else if (s) {
        s->running = 1;
    }

    fe_sess_print(version_banner, 1);
    // A program an earlier session left running goes on: say so before the
    // first command is refused for it.
    if (s && s->running)
        wait_say_still_running(0);

    char line[LINE_BUFFER] = {};
    if (args.file.size() >= sizeof line) {
        // Cut, it would name another file.
        fe_report_error("File name too long");
    } else if (!args.file.empty()) {
        snprintf(line, sizeof line, "%s", args.file.c_str());
        cmd_run_line(0, line);
    } else {
        std::string path;
        if (path_find_file("startup", ".cmd", path)) {
            snprintf(line, sizeof line, "%s", path.c_str());
            cmd_run_line(0, line);
        }
    }
    return 1;
}

void con_execute(char *line)
{
    int device_loop = command_line.line &&
                      command_table[command_line.values[1].lo]->device_arg_kind != 0;
    con_running_set before = con_running_now();
    engine_execute_checked_line(line);
    if (device_loop) {
        device_state *s = device_states[current_device];
        if (!(s && s->running && s->view_mode != 0))
            con_show_device_again(current_device);
    }
    // A file's next line is read at once: what this line started and stops
    // at once is served first (a typed or piped line gets that moment while
    // the next line is awaited).
    if (macro_active)
        con_serve_started(before);
}

void con_main_loop()
{
    for (;;) {
        char line[LINE_BUFFER] = {};
        int have = 0;
        if (macro_active) {
            cmd_show_prompt();
            macro_next_line(current_device, line);
            have = macro_active;
        }
        if (!have)
            con_read_command_line(line);
        con_execute(line);
    }
}
