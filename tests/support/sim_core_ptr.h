// A simulated core owned by the test that made it, and its registers read
// one at a time.
#pragma once
#include <cstdint>
#include <memory>

#include "sim/sim_core.h"

struct core_deleter {
    void operator()(sim_core *c) const { sim_core_free(c); }
};
using core_ptr = std::unique_ptr<sim_core, core_deleter>;

inline uint32_t core_reg(sim_core *c, int r) {
    uint32_t v = 0;
    sim_core_reg_read(c, r, 0, &v);
    return v;
}
