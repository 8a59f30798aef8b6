// Helpers the in-process and whole-process benchmarks share: a program of
// this build, the session kept off the terminal while measuring, a live
// process's processor ticks, and the simulated card's door in this process.
#pragma once
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "base/fe.h"
#include "bench/bench_vexlinkd.h"
#include "console/input_console.h"
#include "engine/session/scr_screen.h"
#include "link/link.h"
#include "link/link_start.h"
#include "link/vlp_proto.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "platform/term.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "target/device.h"
#include "target/devtype.h"

// A program or library of this build, or "".
inline std::string bench_build_file(const char *name) {
    std::string dir = bench_build_dir(name);
    return dir.empty() ? "" : dir + "/" + name;
}

// The simulated card's interface string.  A whole-process row names its
// door on the command line whichever door it is: without -d, kmrcon and
// kmrgui take VLDEV or DIZODAV from the environment, and a row labelled
// in-process would time whatever door those name.
inline const char BENCH_CARD_IFACE[] = "100";

// The child side of a whole kmrcon run on a door (its interface string, ""
// for the simulated card in process): the interface library found beside
// this build's programs, kmrcon started with the door named.
[[noreturn]] inline void bench_exec_kmrcon(const std::string &iface) {
    std::string lib = bench_build_file("libvornlib.so");
    if (!lib.empty()) setenv("LD_LIBRARY_PATH", lib.substr(0, lib.rfind('/')).c_str(), 1);
    std::string exe = bench_build_file("kmrcon");
    execl(exe.c_str(), "kmrcon", "-d", iface.empty() ? BENCH_CARD_IFACE : iface.c_str(), (char *)nullptr);
    _exit(127);
}

// Session lines (the echoed commands) go to /dev/null for the object's life.
struct bench_quiet_stdout {
    int saved;
    bench_quiet_stdout() {
        fflush(stdout);
        saved = dup(1);
        int n = open("/dev/null", O_WRONLY);
        dup2(n, 1);
        close(n);
    }
    ~bench_quiet_stdout() {
        con_line_flush();
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    bench_quiet_stdout(const bench_quiet_stdout &) = delete;
    bench_quiet_stdout &operator=(const bench_quiet_stdout &) = delete;
};

// Processor ticks (user + system) of a live process, from /proc; -1 when
// it cannot be read.
inline long bench_cpu_ticks(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return -1;
    std::stringstream rest(stat.substr(close_paren + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; i++) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    return utime + stime;
}

// The engine in this process once its link has started: standard input a
// pipe that never delivers (made once; the key read waits), the line console,
// the session ring, and device 0, a 78401, connected with its registers read.
inline bool bench_engine_device0(int *stdin_writer) {
    if (*stdin_writer < 0) {
        int p[2];
        if (pipe(p) != 0) return false;
        dup2(p[0], 0);
        close(p[0]);
        *stdin_writer = p[1];
    }
    term_line_reset_input();
    con_install(&term_line);
    if (!session_line_ring) scr_ring_open();
    dev_init_types();
    fe_screen_init();
    return dev_create(0, "78401") && dev_select(0) && link_connect_device(0) && dev_read_registers(0);
}

// Closes the door a benchmark has open (*door_now; -1 none, `card` the
// simulated card in this process, anything else a packet link).
inline void bench_door_close(int *door_now, int card) {
    if (*door_now == card) {
        port_detach_card();
        sim_card_reset();
    } else if (*door_now >= 0) {
        vlp_disconnect();
    }
    *door_now = -1;
}

// Starts the link on a fresh simulated card with one 78401 in this process
// (free_running: its cores run on a thread of their own).  The card's reset
// waits would take seconds of real time: start-up runs on the virtual
// clock, the measurement on the real one.
inline bool bench_card_start(int free_running) {
    clock_use_virtual(20, 1000);
    sim_card_configure(sim_board_default_config(1, SIM_TYPE_78401), free_running);
    const bool ok = link_start("100") == 1;
    clock_use_real();
    return ok;
}
