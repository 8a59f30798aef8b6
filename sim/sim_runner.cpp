// The thread that runs a board's running cores between the door's requests.
#include "sim/sim_runner.h"
#include <atomic>
#include <chrono>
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
    std::atomic<uint64_t> holds{0}; // requests that held the board so far
    bool quit = false;
    std::thread thread;
};

namespace {

// A door's requests come in bursts (a poll, the service of a stop): once the
// door has had the board, the thread leaves it alone until the door has
// asked nothing for this long, so that the burst's requests do not each wait
// for the end of a turn.
const std::chrono::microseconds GRACE(200);

void leave_to_the_door(sim_runner *r) {
    uint64_t seen;
    do {
        seen = r->holds.load(std::memory_order_acquire);
        auto until = std::chrono::steady_clock::now() + GRACE;
        while (r->wanted.load(std::memory_order_acquire) || std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    } while (r->holds.load(std::memory_order_acquire) != seen);
}

void runner_loop(sim_runner *r) {
    std::unique_lock<std::mutex> held(r->lock);
    for (;;) {
        r->wake.wait(held, [r] { return r->quit || sim_board_any_running(r->board); });
        if (r->quit)
            return;
        sim_board_run(r->board, SIM_RUNNER_TURN);
        if (r->wanted.load(std::memory_order_acquire)) {
            held.unlock();
            leave_to_the_door(r);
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
    r->holds.fetch_add(1, std::memory_order_acq_rel);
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
