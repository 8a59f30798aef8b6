// The thread that runs a board's running cores between the door's requests.
#include "sim/sim_runner.h"
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

struct sim_runner {
    sim_board *board = nullptr;
    std::mutex lock; // the board's: the thread's turns and the door's requests
    std::condition_variable wake;
    // Doors waiting for the board: the thread lets go of it at the end of
    // its turn instead of taking it straight back (a mutex does not queue).
    std::atomic<int> wanted{0};
    bool quit = false;
    std::thread thread;
};

namespace {

void runner_loop(sim_runner *r) {
    std::unique_lock<std::mutex> held(r->lock);
    for (;;) {
        r->wake.wait(held, [r] { return r->quit || sim_board_any_running(r->board); });
        if (r->quit)
            return;
        sim_board_run(r->board, SIM_RUNNER_TURN);
        if (r->wanted.load(std::memory_order_acquire)) {
            held.unlock();
            while (r->wanted.load(std::memory_order_acquire))
                std::this_thread::yield();
            held.lock();
        }
    }
}

} // namespace

sim_runner *sim_runner_start(sim_board *b) {
    sim_runner *r = new sim_runner();
    r->board = b;
    r->thread = std::thread(runner_loop, r);
    return r;
}

void sim_runner_stop(sim_runner *r) {
    if (!r)
        return;
    {
        sim_runner_hold hold(r);
        r->quit = true;
    }
    r->wake.notify_one();
    r->thread.join();
    delete r;
}

sim_runner_hold::sim_runner_hold(sim_runner *runner) : r(runner) {
    if (!r)
        return;
    r->wanted.fetch_add(1, std::memory_order_acq_rel);
    r->lock.lock();
    r->wanted.fetch_sub(1, std::memory_order_acq_rel);
}

sim_runner_hold::~sim_runner_hold() {
    if (!r)
        return;
    // A request may have started a core: the thread wakes for it.
    bool running = sim_board_any_running(r->board);
    r->lock.unlock();
    if (running)
        r->wake.notify_one();
}
