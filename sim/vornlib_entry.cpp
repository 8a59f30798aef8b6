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
// for vexlinkd --chain, default one 78401) and VORNLIB_SIM_SLICE (instructions
// per running core per request, default 1000) configure it.
// vornlib_sim_board() hands tests the board for fault injection.
#include "sim/sim_packet.h"
#include <cstdlib>
#include <mutex>

namespace {

std::mutex lib_mutex;
sim_board *lib_board = nullptr;

// Frees the board when the library is unloaded (dlclose or exit).
struct board_owner {
    ~board_owner() {
        sim_board_free(lib_board);
        lib_board = nullptr;
    }
} owner;

sim_board *board_locked() {
    if (!lib_board) {
        sim_board_config cfg = sim_board_default_config(1, SIM_TYPE_78401);
        const char *layout = std::getenv("VORNLIB_SIM_LAYOUT");
        if (layout && *layout && sim_board_parse_layout(layout, &cfg) < 0)
            cfg = sim_board_default_config(1, SIM_TYPE_78401);
        const char *slice = std::getenv("VORNLIB_SIM_SLICE");
        if (slice && *slice) {
            long long k = std::atoll(slice);
            if (k > 0)
                cfg.per_transaction = (uint64_t)k;
        }
        lib_board = sim_board_new(cfg);
    }
    return lib_board;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int do_command(const unsigned char *request,
                                                                 unsigned char *reply) {
    if (!request || !reply)
        return -1;
    std::lock_guard<std::mutex> lock(lib_mutex);
    simpk_command(board_locked(), request, 0, reply);
    return 0;
}

extern "C" __attribute__((visibility("default"))) sim_board *vornlib_sim_board(void) {
    std::lock_guard<std::mutex> lock(lib_mutex);
    return board_locked();
}

extern "C" __attribute__((visibility("default"))) void vornlib_sim_configure(const char *layout,
                                                                            unsigned long long slice) {
    std::lock_guard<std::mutex> lock(lib_mutex);
    sim_board_config cfg = sim_board_default_config(1, SIM_TYPE_78401);
    if (layout && *layout && sim_board_parse_layout(layout, &cfg) < 0)
        cfg = sim_board_default_config(1, SIM_TYPE_78401);
    if (slice)
        cfg.per_transaction = slice;
    sim_board_free(lib_board);
    lib_board = sim_board_new(cfg);
}
