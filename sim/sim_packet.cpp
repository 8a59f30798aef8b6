// The adapter's packet engine (library and TCP doors).
#include "sim/sim_packet.h"
#include <cstdio>
#include <cstring>

#include "proto/vexlink_proto.h"

namespace {

// Request fields are big-endian, so every multi-byte field is read through these helpers. For
// example, the bytes 0x01 0x02 give 258.
uint32_t be16(const uint8_t *p) {
    return (uint32_t)p[0] << 8 | p[1];
}
uint32_t be32(const uint8_t *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
// Reply data are written most significant byte first, so 0x12345678 becomes 12 34 56 78.
void put32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// Supplies the names that log_request prints. Any command byte not listed here prints as
// "unknown".
const char *command_name(int cmd) {
    switch (cmd) {
    case VLP_CMD_STATUS: return "status";
    case VLP_CMD_VERSION: return "version";
    case VLP_CMD_COUNT: return "count";
    case VLP_CMD_SELECT: return "interface";
    case VLP_CMD_CLOCK: return "clock";
    case VLP_CMD_SERVER_CLOCK: return "server-clock";
    case VLP_CMD_CHAIN: return "chain";
    case VLP_CMD_CHAIN_ENTRY: return "chain-entry";
    case VLP_CMD_READ_WORDS: return "read-regs";
    case VLP_CMD_WRITE_WORDS: return "write-regs";
    case VLP_CMD_WRITE_BLOCK: return "write-block";
    case VLP_CMD_READ_BLOCK: return "read-block";
    case VLP_CMD_FILL: return "fill";
    case VLP_CMD_GO: return "go";
    case VLP_CMD_STOP: return "stop";
    case VLP_CMD_RESET_RUN: return "reset-run";
    case VLP_CMD_RESET_DEBUG: return "reset-debug";
    case VLP_CMD_STEP: return "step";
    default: return "unknown";
    }
}

// The tests below treat every number from REG_CORE_COUNT through REG_QRIX_LAST as a Qrix register,
// at offset reg - REG_QRIX_FIRST.
enum {
    REG_CORE_COUNT = VLP_REG_CORE_COUNT, REG_QRIX_FIRST = VLP_REG_QRIX_FIRST, REG_QRIX_LAST = VLP_REG_QRIX_LAST,
    REG_IDCODE = VLP_REG_IDCODE, REG_PC = VLP_REG_PC
};

// A missing core gives status 0, and any mode other than debug or stop-or-wait reports as running.
int status_byte(sim_core *c) {
    if (!c)
        return 0;
    switch (sim_core_mode(c)) {
    case SIM_MODE_DEBUG: return SIMPK_STATUS_DEBUG;
    case SIM_MODE_STOPWAIT: return SIMPK_STATUS_STOPWAIT;
    default: return SIMPK_STATUS_RUNNING;
    }
}

// Checks the board's injected faults. A core register is compared by its adapter number against
// reg_fail, the pc against SIM_R_PC, and a Qrix register by its offset against qrix_fail. A
// negative reg_fail or qrix_fail turns off the check for core or Qrix registers.
int reg_fails(sim_board *b, int packet_reg) {
    const sim_faults &f = b->faults;
    if (packet_reg < REG_CORE_COUNT)
        return f.reg_fail >= 0 && simpk_core_register(packet_reg) == f.reg_fail;
    if (packet_reg == REG_PC)
        return f.reg_fail == SIM_R_PC;
    if (packet_reg <= REG_QRIX_LAST)
        return f.qrix_fail >= 0 && packet_reg - REG_QRIX_FIRST == f.qrix_fail;
    return 0;
}

int reg_read(sim_board *b, sim_core *c, int reg, uint32_t *v) {
    // The fault check comes first, so a failing register returns -1 without the core being read.
    if (reg_fails(b, reg))
        return -1;
    if (reg < REG_CORE_COUNT)
        return sim_core_reg_read(c, simpk_core_register(reg), 0, v);
    if (reg <= REG_QRIX_LAST) {
        *v = sim_core_qrix_read(c, reg - REG_QRIX_FIRST);
        return 0;
    }
    if (reg == REG_IDCODE) {
        *v = sim_core_idcode(c);
        return 0;
    }
    if (reg == REG_PC) {
        *v = sim_core_pc(c);
        return 0;
    }
    return -1;
}

int reg_write(sim_board *b, sim_core *c, int reg, uint32_t v) {
    if (reg_fails(b, reg))
        return -1;
    if (reg < REG_CORE_COUNT)
        return sim_core_reg_write(c, simpk_core_register(reg), 0, v);
    if (reg <= REG_QRIX_LAST) {
        sim_core_qrix_write(c, reg - REG_QRIX_FIRST, v);
        return 0;
    }
    // Writes to the identification register are accepted and dropped, so a write-regs run that
    // spans it still succeeds.
    if (reg == REG_IDCODE)
        return 0; // read-only
    if (reg == REG_PC) {
        sim_core_set_pc(c, v);
        return 0;
    }
    return -1;
}

int reg_known(int reg) {
    return (reg >= 0 && reg <= REG_QRIX_LAST) || reg == REG_IDCODE || reg == REG_PC;
}

} // namespace

// The table is indexed only for 0 to VLP_REG_CORE_COUNT-1; any other number gives -1 instead of an
// index outside the table.
int simpk_core_register(int packet_reg) {
    return packet_reg >= 0 && packet_reg < VLP_REG_CORE_COUNT ? vlp_core_register_of[packet_reg] : -1;
}

// Lengths that depend only on the command byte are returned once byte 1 is present. Variable
// lengths need their length field, so the function returns 0 until the bytes through that field
// have arrived.
int simpk_request_length(const uint8_t *req, int have) {
    if (have < 2)
        return 0;
    switch (req[1]) {
    case VLP_CMD_STATUS: case VLP_CMD_VERSION: case VLP_CMD_COUNT: case VLP_CMD_RESET_RUN: return 3;
    case VLP_CMD_SELECT: case VLP_CMD_GO: case VLP_CMD_STOP: case VLP_CMD_RESET_DEBUG: return 4;
    case VLP_CMD_CLOCK: case VLP_CMD_STEP: return 5;
    case VLP_CMD_READ_WORDS: return 7;
    case VLP_CMD_SERVER_CLOCK: return 9;
    case VLP_CMD_READ_BLOCK: return 11;
    case VLP_CMD_CHAIN_ENTRY: return 15;
    case VLP_CMD_FILL: return 18;
    // A chain request has its device count in bytes 4-5, then one kind byte per device, then the
    // checksum. A count of 3 gives 6 + 3 + 1 = 10 bytes.
    case VLP_CMD_CHAIN: return have < 6 ? 0 : (int)be16(req + 4) + 7;
    case VLP_CMD_WRITE_WORDS:
        // one count byte holds 4n; 0 stands for a full chunk of 64 words
        return have < 5 ? 0 : (req[4] ? req[4] : 256) + 6;
    // A write-block request carries its data length in bytes 9-10, with the data starting at byte
    // 11. A length of 6 gives 11 + 6 + 1 = 18 bytes.
    case VLP_CMD_WRITE_BLOCK: return have < 11 ? 0 : (int)be16(req + 9) + 12;
    default: return -1;
    }
}

// Byte 0, the address byte, is left out of the sum, matching the check in simpk_command. The sum
// wraps modulo 256, so a total of 0x1F3 stores 0xF3.
void simpk_seal(uint8_t *req, int len) {
    unsigned sum = 0;
    for (int i = 1; i < len - 1; i++)
        sum += req[i];
    req[len - 1] = (uint8_t)sum;
}

namespace {

// Executes a request whose length and checksum were found right: the result
// code; data go into the reply after its head and *out is its length.
int execute(sim_board *b, sim_core *c, int p, int cmd, const uint8_t *req, int len, uint8_t *reply, int *out) {
    // Whole-link commands.
    switch (cmd) {
    case VLP_CMD_VERSION:
        reply[4] = 10; // version 2.10
        reply[5] = 2;
        *out = 6;
        return SIMPK_OK;
    case VLP_CMD_COUNT:
        reply[4] = 0;
        // The count is sent as a 16-bit value with its high byte always 0.
        reply[5] = (uint8_t)sim_board_chain_length(b);
        *out = 6;
        return SIMPK_OK;
    case VLP_CMD_SELECT:
        return SIMPK_OK;
    case VLP_CMD_CLOCK: {
        // A divisor from 1 through 8 is accepted, but the value is not stored anywhere.
        uint32_t div = be16(req + 2);
        return div >= 1 && div <= 8 ? SIMPK_OK : SIMPK_ERR_ARGUMENT;
    }
    case VLP_CMD_CHAIN: {
        uint32_t n = be16(req + 4);
        if (be16(req + 2) != VLP_CHAIN_FIELD || n > 256)
            return SIMPK_ERR_ARGUMENT;
        // Positions not sent are set to 255 so that only a kind of 0 hides a core in
        // simpk_command. The loop fills kinds only from byte 6 onward.
        std::memset(b->chain_kinds, 255, sizeof b->chain_kinds);
        for (uint32_t i = 0; i < n; i++)
            b->chain_kinds[i] = req[6 + i];
        b->chain_sent = (int)n;
        return SIMPK_OK;
    }
    case VLP_CMD_CHAIN_ENTRY:
        if (be16(req + 2) != VLP_CHAIN_ENTRY_FIELD)
            return SIMPK_ERR_ARGUMENT;
        // Marks position req[4] as holding another device, so later requests to that position get
        // no core.
        b->chain_kinds[req[4]] = 0;
        return SIMPK_OK;
    default: break;
    }

    // Every command from here on needs a core. A position with none, or one hidden by the chain,
    // gets SIMPK_ERR_POSITION.
    if (!c)
        return SIMPK_ERR_POSITION;
    sim_converter &cv = b->conv[0];
    switch (cmd) {
    case VLP_CMD_STATUS:
        return SIMPK_OK;
    case VLP_CMD_SERVER_CLOCK: {
        // one byte per device of the chain last sent, then a closing byte
        int n = b->chain_sent > 0 ? b->chain_sent : 0;
        unsigned sum = 0;
        // Each byte is 0x80, and position p's byte is 0x83. For example, with chain_sent 2 and p
        // 1, the data are 80 83 with closing byte 03 (0x103 mod 256), and *out is 7.
        for (int i = 0; i < n; i++) {
            reply[4 + i] = 0x80 | (uint8_t)(i == p ? 3 : 0);
            sum += reply[4 + i];
        }
        reply[4 + n] = (uint8_t)sum;
        *out = 5 + n;
        cv.speed_khz = be32(req + 4);
        return req[2] == VLP_SERVER_CLOCK_FIELD ? SIMPK_OK : SIMPK_ERR_ARGUMENT;
    }
    case VLP_CMD_READ_WORDS: {
        int first = (int)be16(req + 2), last = (int)be16(req + 4);
        // The 5-byte head plus 4 bytes per register must fit the reply. For example, registers 0
        // to 80 need 81 * 4 + 5 = 329 bytes.
        if (last < first || (last - first + 1) * 4 + 5 > SIMPK_REPLY_MAX)
            return SIMPK_ERR_ARGUMENT;
        // An unknown or failing register ends the read with SIMPK_ERR_REGISTER. Because *out stays
        // 4, no data are returned.
        for (int r = first; r <= last; r++) {
            uint32_t v;
            if (!reg_known(r) || reg_read(b, c, r, &v) < 0)
                return SIMPK_ERR_REGISTER;
            put32(reply + 5 + 4 * (r - first), v);
        }
        *out = 5 + 4 * (last - first + 1);
        return SIMPK_OK;
    }
    case VLP_CMD_WRITE_WORDS: {
        // The register count comes from the length. A count byte of 8 makes len 14, so n = (14 -
        // 6) / 4 = 2 words, taken from byte 5 on.
        int first = (int)be16(req + 2), n = (len - 6) / 4;
        // Every register is checked before any is written, so a refused request changes nothing.
        for (int i = 0; i < n; i++)
            if (!reg_known(first + i) || reg_fails(b, first + i))
                return SIMPK_ERR_REGISTER;
        for (int i = 0; i < n; i++)
            reg_write(b, c, first + i, be32(req + 5 + 4 * i));
        return SIMPK_OK;
    }
    case VLP_CMD_WRITE_BLOCK: case VLP_CMD_READ_BLOCK: case VLP_CMD_FILL: {
        uint32_t addr = be32(req + 2);
        const bool fill = cmd == VLP_CMD_FILL, write = cmd == VLP_CMD_WRITE_BLOCK, read = cmd == VLP_CMD_READ_BLOCK;
        int wsize = fill ? req[14] : req[6];
        int space = write ? req[8] : read ? req[7] : req[16];
        uint32_t count;
        if (fill)
            count = be32(req + 10);
        else
            count = be16(req + (write ? 9 : 8));
        // A read is capped at 7680 bytes so that its reply of 10 + 7680 bytes fits
        // SIMPK_REPLY_MAX.
        if (wsize != VLP_WORD_SIZE || space > 2 || (!fill && count % VLP_WORD_SIZE) || (read && count > 7680))
            return SIMPK_ERR_ARGUMENT;
        // Block counts are in bytes, 3 per word, so 9 bytes give 3 words. A fill's count is
        // already in words.
        uint32_t words = fill ? count : count / 3;
        if (fill && words > 0x1000000)
            return SIMPK_ERR_ARGUMENT;
        if (sim_fault_mem(b, space, addr, words))
            return SIMPK_ERR_MEMORY;
        for (uint32_t i = 0; i < words; i++) {
            // Addresses wrap at 24 bits, so address 0xFFFFFF plus 1 becomes 0.
            uint32_t a = (addr + i) & 0xffffff;
            if (write) {
                const uint8_t *w = req + 11 + 3 * i;
                sim_core_mem_write(c, space, a, (uint32_t)w[0] << 16 | (uint32_t)w[1] << 8 | w[2]);
            } else if (read) {
                uint32_t v = sim_core_mem_read(c, space, a);
                reply[10 + 3 * i] = (uint8_t)(v >> 16);
                reply[11 + 3 * i] = (uint8_t)(v >> 8);
                reply[12 + 3 * i] = (uint8_t)v;
            } else {
                // A fill writes the same value, taken from bytes 6-9, to every word.
                sim_core_mem_write(c, space, a, be32(req + 6));
            }
        }
        if (read)
            *out = 10 + (int)count;
        return SIMPK_OK;
    }
    case VLP_CMD_GO:
        // a go never carries pipeline words: resume at the pc, no trace
        sim_core_qrix_write(c, SIM_Q_QSCR, sim_core_qrix_read(c, SIM_Q_QSCR) & ~(uint32_t)SIM_QSCR_TRACE);
        sim_core_resume(c, SIM_GO_PLAIN, 0);
        return SIMPK_OK;
    case VLP_CMD_STOP:
        sim_core_force_stop(c);
        sim_board_collect(b);
        return SIMPK_OK;
    case VLP_CMD_RESET_RUN: case VLP_CMD_RESET_DEBUG:
        // Both reset commands reset converter 0. The command byte decides whether the converter is
        // left in debug mode.
        sim_board_reset_converter(b, 0, cmd == VLP_CMD_RESET_DEBUG);
        return SIMPK_OK;
    case VLP_CMD_STEP:
        // The step count comes from bytes 2-3.
        sim_core_step(c, be16(req + 2));
        sim_board_collect(b);
        return SIMPK_OK;
    default:
        return SIMPK_ERR_COMMAND;
    }
}

// vexlinkd --log: one line per request.
__attribute__((noinline)) void log_request(sim_board *b, int p, int cmd, int len, const uint8_t *reply) {
    // snprintf truncates the log line to at most 127 characters.
    char text[128];
    std::snprintf(text, sizeof text, "position %d %-12s (cmd $%02x, %d bytes) -> status %d, result $%02x", p,
                  command_name(cmd), cmd, len, reply[2], reply[3]);
    sim_board_note(b, text);
}

} // namespace

// The flow is: build the reply head, pick the core, work out and check the length and the
// checksum, then either return an injected result or execute. The status and result bytes are
// filled in last.
int simpk_command(sim_board *b, const uint8_t *req, int len, uint8_t *reply) {
    // A request too short to hold its command and checksum is refused below;
    // until then its missing bytes read as zeros, not past its end.
    uint8_t short_request[3] = {0, 0, 0};
    // A request of 1 or 2 bytes always fails the length check below with SIMPK_ERR_ARGUMENT.
    if (len > 0 && len < 3) {
        std::memcpy(short_request, req, (size_t)len);
        req = short_request;
    }
    // The reply's head, and zeros where a refused request's data would be.
    std::memset(reply, 0, 16);
    reply[0] = req[0];
    reply[1] = req[1];
    int cmd = req[1];
    // Address bytes below VLP_ADDRESS give position -1, which sim_board_chain_core is asked for as
    // is.
    int p = req[0] >= VLP_ADDRESS ? req[0] - VLP_ADDRESS : -1;
    // Requests are counted by command byte before any check, so refused requests are counted too.
    b->packet_cmds[cmd]++;
    sim_board_tick(b);
    sim_core *c = sim_board_chain_core(b, p);
    // The core is hidden only at a position the last chain request covered and marked as kind 0.
    if (c && p < 256 && b->chain_sent > p && b->chain_kinds[p] == 0)
        c = nullptr; // the debugger put another JTAG device there
    int out = 4, result;
    // When len is not given, the length is worked out as if the whole request buffer were
    // available.
    int need = simpk_request_length(req, len > 0 ? len : SIMPK_REQUEST_MAX);
    if (need < 0) {
        result = SIMPK_ERR_COMMAND;
    } else if (need > SIMPK_REQUEST_MAX) {
        result = SIMPK_ERR_ARGUMENT; // a length field past any request buffer: read nothing
    } else {
        if (len <= 0)
            len = need;
        // A wrong length is refused before the checksum is read. For example, a 4-byte status
        // request is refused because status needs 3 bytes.
        if (len != need || len < 3) {
            result = SIMPK_ERR_ARGUMENT;
        } else {
            unsigned sum = 0;
            for (int i = 1; i < len - 1; i++)
                sum += req[i];
            sim_faults &f = b->faults;
            if ((uint8_t)sum != req[len - 1])
                result = SIMPK_ERR_CHECKSUM;
            else if (f.result_code && (f.result_command < 0 || f.result_command == cmd) &&
                     sim_fault_take(&f.result_count))
                result = f.result_code;
            else
                result = execute(b, c, p, cmd, req, len, reply, &out);
        }
    }
    // When the requested position has no core, the status byte reports the core at position 0.
    reply[2] = (uint8_t)status_byte(c ? c : sim_board_chain_core(b, 0));
    reply[3] = (uint8_t)result;
    if (b->log_requests)
        log_request(b, p, cmd, len, reply);
    // The reply length is 4 unless execute set a longer one.
    return out;
}
