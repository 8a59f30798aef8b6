#include "platform/file_map.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

struct file_map {
    uint8_t *base;
    size_t size;
    volatile sig_atomic_t cut;
};

namespace {
// The guarded mappings; the handler reads them, so they are published
// whole before a slot is filled and emptied before they go.
enum { GUARDED = 8 };
std::atomic<file_map *> guarded[GUARDED];
int open_maps = 0;
struct sigaction before;  // SIGBUS's action while no mapping is guarded

void on_bus(int sig, siginfo_t *info, void *context) {
    uint8_t *at = static_cast<uint8_t *>(info->si_addr);
    for (auto &slot : guarded) {
        file_map *m = slot.load();
        if (!m || at < m->base || at >= m->base + m->size) continue;
        // The file ends before this page now: the rest of the mapping reads
        // as zeros, and the faulting read is made again there.
        const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
        uint8_t *from = reinterpret_cast<uint8_t *>((uintptr_t)at & ~(page - 1));
        const size_t rest = (size_t)(m->base + m->size - from);
        if (mmap(from, rest, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) break;
        m->cut = 1;
        return;
    }
    // Not ours: the action that was there takes it; a fault comes again
    // by itself when the read is made again, a signal sent is sent again.
    sigaction(SIGBUS, &before, nullptr);
    if (info->si_code <= 0) raise(sig);
    (void)context;
}
}  // namespace

file_map *file_map_open(int fd, size_t size) {
    if (size == 0) return nullptr;
    int slot = 0;
    while (slot < GUARDED && guarded[slot].load()) ++slot;
    if (slot == GUARDED) return nullptr;
    int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;
#endif
    void *base = mmap(nullptr, size, PROT_READ, flags, fd, 0);
    if (base == MAP_FAILED) return nullptr;
    file_map *m = new file_map{static_cast<uint8_t *>(base), size, 0};
    if (open_maps++ == 0) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = on_bus;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGBUS, &sa, &before);
    }
    guarded[slot].store(m);
    return m;
}

const uint8_t *file_map_data(const file_map *m) { return m->base; }

int file_map_cut(const file_map *m) { return m->cut != 0; }

void file_map_close(file_map *m) {
    if (!m) return;
    for (auto &slot : guarded)
        if (slot.load() == m) slot.store(nullptr);
    munmap(m->base, m->size);
    delete m;
    if (--open_maps == 0) sigaction(SIGBUS, &before, nullptr);
}
