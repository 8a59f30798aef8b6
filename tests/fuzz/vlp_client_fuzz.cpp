// The packet client fed adapter replies: the link is opened on an interface
// library whose every reply comes from the input (two length bytes, then the
// reply bytes; when the input runs out the adapter times out), and the
// debugger then does what it does with a device: connect, read registers,
// move memory, run, poll and stop.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <cstdio>
#include <vector>

#include "base/reset.h"
#include "sim/sim_board.h"
#include "sim/sim_packet.h"
#include "support/fuzz_support.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_door.h"
#include "link/link_start.h"
#include "target/mem_access.h"
#include "target/reg_access.h"
#include "link/vlp_proto.h"

namespace {
const uint8_t *replies;
size_t replies_left;

int adapter(const unsigned char *request, unsigned char *reply) {
    reply[0] = request[0];
    reply[1] = request[1];
    if (replies_left < 2) {
        reply[3] = VLP_TIMEOUT;
        return 0;
    }
    size_t len = size_t(replies[0]) << 8 | replies[1];
    replies += 2;
    replies_left -= 2;
    if (len > replies_left) len = replies_left;
    if (len > VLP_BUFFER) len = VLP_BUFFER;
    std::memcpy(reply, replies, len);
    replies += len;
    replies_left -= len;
    return 0;
}

// Seeds: with KMR_FUZZ_RECORD=FILE the harness runs its sequence once
// against the simulated adapter and writes the adapter's replies to FILE in
// the input's layout, and the requests to FILE.requests in the packet-engine
// harness's layout (length with the top bit set: seal the checksum).
sim_board *recording_board;
std::vector<uint8_t> recorded, requests;

int recording_adapter(const unsigned char *request, unsigned char *reply) {
    int len = simpk_request_length(request, SIMPK_REQUEST_MAX);
    if (len > 0) {
        requests.push_back(uint8_t(0x80 | len >> 8));
        requests.push_back(uint8_t(len));
        requests.insert(requests.end(), request, request + len);
    }
    int n = simpk_command(recording_board, request, 0, reply);
    recorded.push_back(uint8_t(n >> 8));
    recorded.push_back(uint8_t(n));
    recorded.insert(recorded.end(), reply, reply + n);
    return 0;
}

void run_sequence(vlp_do_command_fn entry);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    replies = data;
    replies_left = size;
    run_sequence(adapter);
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *record = std::getenv("KMR_FUZZ_RECORD");
    if (!record) return 0;
    recording_board = sim_board_new(sim_board_default_config(1, SIM_TYPE_78401));
    run_sequence(recording_adapter);
    auto save = [](const std::string &path, const std::vector<uint8_t> &bytes) {
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::exit(1);
        std::fclose(f);
    };
    save(record, recorded);
    save(std::string(record) + ".requests", requests);
    std::exit(0);
}

namespace {
void run_sequence(vlp_do_command_fn entry) {
    engine_reset();
    fuzz_enter_sandbox();
    vlp_attach_entry(entry);
    // An adapter that answers the selection with result 20 ("not a packet
    // interface") sends the link to the direct back-end, as the interface
    // string's rules say; that back-end is not what this harness fuzzes.
    if (link_start("usb") != 1 || link_door_used != &link_packet_door) return;
    dev_probe_default();
    if (dev_create(0, "78401") != 1) return;
    link_connect_device(0);
    dev_select(0);
    int in_debug = 0;
    link_get_debug_state(0, &in_debug);
    dev_read_registers(0);
    uint32_t words[2 * 300] = {};
    mem_read_block(0, 0, 0x100, 300, words);
    mem_write_block(0, 1, 0x10, 300, words);
    const uint32_t value[2] = {0x123456, 0};
    mem_fill(0, 2, 0, 40, value);
    link_step(0, 3);
    link_go(0);
    for (int i = 0; i < 4; ++i) link_poll_stop(0);
    link_stop(0);
    char text[128];
    link_version_text(0, text, sizeof text);
    engine_reset();
}
}  // namespace
