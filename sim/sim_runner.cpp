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
    // Requests that held the board so far; written only while holding it.
    std::atomic<uint64_t> holds{0};
    // Whether a core ran when the board was last let go of.
    std::atomic<bool> running{false};
    std::atomic<bool> quit{false};
    bool asleep = false; // waiting on `wake`: a request that starts a core wakes it
    std::thread thread;
};

namespace {

// A door's requests come in bursts (a poll, the service of a stop): the
// thread leaves the board alone until the door has asked nothing for this
// long, so that the burst's requests do not each wait for the end of a turn.
const std::chrono::microseconds GRACE(200);

// After the cores stopped the thread looks every POLL for a request that
// started one, for LINGER before it sleeps until woken.  A burst often
// starts a core and stops it again a few requests later (a go to a
// breakpoint, a step): the door's own slice takes it there, and the
// request that started it need not wake a sleeping thread, a system call
// and a switch of processors that cost more than the whole run.
const std::chrono::microseconds POLL(100);
const std::chrono::milliseconds LINGER(5);

// Returns when the door has been quiet for GRACE, or at once when the door
// has left every core stopped: then there is nothing to run.
void leave_to_the_door(sim_runner *r) {
    uint64_t seen;
    do {
        seen = r->holds.load(std::memory_order_acquire);
        auto until = std::chrono::steady_clock::now() + GRACE;
        while (r->wanted.load(std::memory_order_acquire) || std::chrono::steady_clock::now() < until) {
            if (!r->running.load(std::memory_order_acquire) || r->quit.load(std::memory_order_acquire))
                return;
            std::this_thread::yield();
        }
    } while (r->holds.load(std::memory_order_acquire) != seen);
}

// 1 when a request started a core within LINGER (or the runner is to end).
int linger(sim_runner *r) {
    auto until = std::chrono::steady_clock::now() + LINGER;
    uint64_t seen = r->holds.load(std::memory_order_acquire);
    for (;;) {
        if (r->running.load(std::memory_order_acquire) || r->quit.load(std::memory_order_acquire))
            return 1;
        uint64_t now_holds = r->holds.load(std::memory_order_acquire);
        if (now_holds != seen) { // the door is busy: linger on from its last request
            seen = now_holds;
            until = std::chrono::steady_clock::now() + LINGER;
        } else if (std::chrono::steady_clock::now() >= until) {
            return 0;
        }
        std::this_thread::sleep_for(POLL);
    }
}

// The board is held only for turns and to fall asleep: the door's
// requests never wait for the thread while no core runs.
void runner_loop(sim_runner *r) {
    for (;;) {
        if (!linger(r)) {
            std::unique_lock<std::mutex> held(r->lock);
            r->asleep = true;
            r->wake.wait(held, [r] { return r->quit.load() || sim_board_any_running(r->board); });
            r->asleep = false;
        }
        if (r->quit.load(std::memory_order_acquire))
            return;
        // The rest of the burst that started the core comes first.
        leave_to_the_door(r);
        if (!r->running.load(std::memory_order_acquire))
            continue;
        std::unique_lock<std::mutex> held(r->lock);
        while (!r->quit.load(std::memory_order_relaxed) && sim_board_any_running(r->board)) {
            sim_board_run(r->board, SIM_RUNNER_TURN);
            r->running.store(sim_board_any_running(r->board), std::memory_order_release);
            if (r->wanted.load(std::memory_order_acquire)) {
                held.unlock();
                leave_to_the_door(r);
                held.lock();
            }
        }
    }
}

} // namespace

sim_runner *sim_runner_start(sim_board *b) {
    sim_runner *r = new sim_runner();
    r->board = b;
    r->running.store(sim_board_any_running(b), std::memory_order_release);
    r->thread = std::thread(runner_loop, r);
    return r;
}

void sim_runner_stop(sim_runner *r) {
    if (!r)
        return;
    {
        sim_runner_hold hold(r);
        r->quit.store(true, std::memory_order_release);
    }
    r->wake.notify_one();
    r->thread.join();
    delete r;
}

sim_runner_hold::sim_runner_hold(sim_runner *runner) : r(runner) {
    if (!r)
        return;
    // Most requests find the board free (the thread is in no turn): only
    // one that has to wait says so, for the thread to let go at the end of
    // its turn.
    if (!r->lock.try_lock()) {
        r->wanted.fetch_add(1, std::memory_order_acq_rel);
        r->lock.lock();
        r->wanted.fetch_sub(1, std::memory_order_acq_rel);
    }
    // Only a holder writes the count: a plain store, no locked increment.
    r->holds.store(r->holds.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

sim_runner_hold::~sim_runner_hold() {
    if (!r)
        return;
    // A request may have started a core: a lingering thread sees it, a
    // sleeping one is woken.
    bool running = sim_board_any_running(r->board);
    r->running.store(running, std::memory_order_release);
    bool wake = running && r->asleep;
    r->lock.unlock();
    if (wake)
        r->wake.notify_one();
}
