// The simulator's packet engine fed client requests: each input is a run of
// requests (two length bytes, then the request; checksums sealed on half of
// them so that the commands themselves are reached) against one board that
// lives for the whole input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sim/sim_board.h"
#include "sim/sim_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sim_board_config cfg = sim_board_default_config(2, SIM_TYPE_78401);
    sim_board *b = sim_board_new(cfg);
    std::vector<uint8_t> reply(SIMPK_REPLY_MAX);
    size_t at = 0;
    for (int n = 0; n < 64 && at + 2 <= size; ++n) {
        size_t len = (size_t(data[at]) << 8 | data[at + 1]) & 0x7fff;
        bool seal = data[at] & 0x80;
        at += 2;
        if (len > size - at) len = size - at;
        if (len > SIMPK_REQUEST_MAX) len = SIMPK_REQUEST_MAX;
        std::vector<uint8_t> req(data + at, data + at + len);
        at += len;
        if (req.empty()) continue;
        if (seal && req.size() >= 2) simpk_seal(req.data(), int(req.size()));
        simpk_request_length(req.data(), int(req.size()));
        int r = simpk_command(b, req.data(), int(req.size()), reply.data());
        if (r < 4 || r > SIMPK_REPLY_MAX) std::abort();
    }
    sim_board_free(b);
    return 0;
}
