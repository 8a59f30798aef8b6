// libvornlib.so: the interface library of the packet link, with the simulated
// adapter and its cores inside.
//
//   void *h = dlopen("libvornlib.so", RTLD_NOW);
//   auto do_command = (int (*)(const unsigned char *, unsigned char *))dlsym(h, "do_command");
//   unsigned char reply[8192];
//   do_command(request, reply);     // reply[2] status, reply[3] result, data after
//
// The request carries no length: the library derives it from the command.
// The board is built at the first request: VORNLIB_SIM_LAYOUT (a layout as
// for vexlinkd --chain, default one 78401) and VORNLIB_SIM_SLICE configure
// it.  Running cores run on their own, on a thread of the library's, as the
// adapter runs beside its host, and also execute 1000 instructions per
// request; VORNLIB_SIM_SLICE=K makes them advance only by K instructions per
// request (deterministic, for tests).
// vornlib_sim_board() hands tests the board for fault injection.
#include "sim/sim_packet.h"
#include "sim/sim_runner.h"
#include <cstdlib>
#include <mutex>

namespace {

std::mutex lib_mutex;
sim_board *lib_board = nullptr;
sim_runner *lib_runner = nullptr; // null: cores advance per request only

void board_free_locked() {
    sim_runner_stop(lib_runner);
    lib_runner = nullptr;
    sim_board_free(lib_board);
    lib_board = nullptr;
}

// Frees the board when the library is unloaded (dlclose or exit).
struct board_owner {
    ~board_owner() { board_free_locked(); }
} owner;

// A board from a layout (null or empty: one 78401); slice 0 lets its cores
// run on their own, K > 0 advances them by K instructions per request.
void board_build_locked(const char *layout, uint64_t slice) {
    board_free_locked();
    sim_board_config cfg = sim_board_default_config(1, SIM_TYPE_78401);
    if (layout && *layout && sim_board_parse_layout(layout, &cfg) < 0)
        cfg = sim_board_default_config(1, SIM_TYPE_78401);
    if (slice > 0)
        cfg.per_transaction = slice;
    lib_board = sim_board_new(cfg);
    if (!slice)
        lib_runner = sim_runner_start(lib_board);
}

sim_board *board_locked() {
    if (!lib_board) {
        const char *text = std::getenv("VORNLIB_SIM_SLICE");
        long long slice = text && *text ? std::atoll(text) : 0;
        board_build_locked(std::getenv("VORNLIB_SIM_LAYOUT"), slice > 0 ? (uint64_t)slice : 0);
    }
    return lib_board;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int do_command(const unsigned char *request,
                                                                 unsigned char *reply) {
    if (!request || !reply)
        return -1;
    std::lock_guard<std::mutex> lock(lib_mutex);
    sim_board *b = board_locked();
    sim_runner_hold hold(lib_runner);
    simpk_command(b, request, 0, reply);
    return 0;
}

extern "C" __attribute__((visibility("default"))) sim_board *vornlib_sim_board(void) {
    std::lock_guard<std::mutex> lock(lib_mutex);
    return board_locked();
}

// A new board, as the variables would make it: slice 0 lets its cores run on
// their own, K > 0 advances them by K instructions per request only.
extern "C" __attribute__((visibility("default"))) void vornlib_sim_configure(const char *layout,
                                                                            unsigned long long slice) {
    std::lock_guard<std::mutex> lock(lib_mutex);
    board_build_locked(layout, slice);
}
