#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
// Only the link layer's own thread sleeps; the atomics just keep test peers
// running on other threads from racing with a switch of clocks.
std::atomic<int> use_virtual{0};
std::atomic<uint64_t> virtual_now{0};
std::atomic<uint64_t> virtual_start{0};
int real_slice = 20;
uint32_t virtual_step = 1000;

uint64_t real_now_ms() {
    using namespace std::chrono;
    return (uint64_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

uint64_t clock_now_ms() { return use_virtual ? virtual_now.load() : real_now_ms(); }

void clock_sleep_ms(uint32_t ms) {
    if (use_virtual) {
        virtual_now += ms;
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int clock_fd_wait_slice_ms(uint64_t remaining) {
    if (use_virtual) return real_slice;
    return remaining > 0x7fffffff ? 0x7fffffff : (int)remaining;
}

void clock_after_fd_wait(int) {
    if (use_virtual) virtual_now += virtual_step;
}

void clock_use_virtual(int real_slice_ms, uint32_t virtual_step_ms) {
    real_slice = real_slice_ms < 0 ? 0 : real_slice_ms;
    virtual_step = virtual_step_ms;
    // Start far from zero so that a deadline computed from "now" never wraps.
    virtual_now = 1000000;
    virtual_start = virtual_now.load();
    use_virtual = 1;
}

void clock_use_real() { use_virtual = 0; }

int clock_is_virtual() { return use_virtual; }

uint64_t clock_virtual_elapsed_ms() { return use_virtual ? virtual_now - virtual_start : 0; }
