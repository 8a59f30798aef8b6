// The direct door: converter byte handshakes, boot and monitor commands.
#include "sim/sim_card.h"
#include "proto/vexlink_proto.h"
#include "sim/sim_runner.h"
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

enum { PH_LOADER, PH_MONITOR, PH_COMMANDS, PH_DEAD };
enum { ST_ACK = VL_ST_ACK, ST_REPLY = VL_ST_READY, ST_TAKEN = VL_ST_TAKEN };
enum { MAX_BLOCK = 1 << 20 };

// The bytes a converter has to send back: a buffer read from `next`, kept
// with its storage between commands (every register read makes one).
struct reply_queue {
    std::vector<uint8_t> bytes;
    size_t next = 0;
    bool empty() const { return next == bytes.size(); }
    // Room for n more bytes at the end, to be filled by the caller.
    uint8_t *grow(size_t n) {
        size_t at = bytes.size();
        bytes.resize(at + n);
        return &bytes[at];
    }
    uint8_t pop() {
        uint8_t b = bytes[next++];
        if (next == bytes.size())
            clear();
        return b;
    }
    void clear() {
        bytes.clear();
        next = 0;
    }
};

struct card_conv {
    int phase = PH_LOADER;
    uint8_t status = 0;
    // An older converter reports its cores' stops on the status port: the
    // status read looks for them only on such a converter.
    bool kind0 = false;
    std::vector<uint8_t> in;   // the command being received
    int need = 0;              // its length once its first bytes tell it, else 0
    std::vector<uint8_t> cmd;  // the complete command being executed
    reply_queue out;
    // serial loader
    int pulses = 0, bit_value = -1, bit_bad = 0;
    int frame_bits = 0, frame = 0;
    std::vector<uint8_t> loader;
    std::vector<uint8_t> monitor;
    // selection
    int line = 0, position = 0;
    int last53_line = -1, last53_position = -1;
};

struct card {
    ~card() {
        sim_runner_stop(runner);
        sim_board_free(board);
    }
    sim_board *board = nullptr;
    // The thread that runs the cores between commands; null while they
    // advance only per command.  Whatever touches the board holds it.
    sim_runner *runner = nullptr;
    uint8_t control = 0, aux = 0, data_in = 0, data_out = 0;
    card_conv conv[SIM_CONVERTERS];
};

std::unique_ptr<card> the_card;

__attribute__((noinline)) void conv_power_on(card_conv &cv, int kind) {
    cv = card_conv();
    cv.kind0 = kind == 0;
    if (kind == 1) {
        cv.phase = PH_LOADER;
        cv.status = ST_TAKEN; // "send me a monitor"
    } else {
        cv.phase = PH_COMMANDS;
        cv.status = ST_ACK;
    }
}

void card_build(card &k, const sim_board_config &cfg, int free_running) {
    sim_runner_stop(k.runner);
    k.runner = nullptr;
    sim_board_free(k.board);
    k.board = sim_board_new(cfg);
    if (free_running)
        k.runner = sim_runner_start(k.board);
    k.control = k.aux = k.data_in = k.data_out = 0;
    for (int i = 0; i < SIM_CONVERTERS; i++)
        conv_power_on(k.conv[i], k.board->conv[i].kind);
}

// The card a program finds: its cores run on their own, unless
// KMR_CARD_SLICE asks for a fixed number of instructions per command.
__attribute__((noinline)) card &make_card() {
    the_card.reset(new card());
    sim_board_config cfg = sim_board_default_config(1, SIM_TYPE_78401);
    const char *slice = std::getenv("KMR_CARD_SLICE");
    long long k = slice && *slice ? std::atoll(slice) : 0;
    if (k > 0)
        cfg.per_transaction = (uint64_t)k;
    card_build(*the_card, cfg, k <= 0);
    return *the_card;
}

// Every port access of the direct door comes here: the card exists after
// the first one, so that path stays a load and a test.
inline card &get_card() {
    if (__builtin_expect(the_card != nullptr, 1))
        return *the_card;
    return make_card();
}

int selected_conv(const card &k) {
    return (k.control >> 4) & 7;
}

uint32_t be32(const uint8_t *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

void reply32(card_conv &cv, uint32_t v) {
    uint8_t *p = cv.out.grow(4);
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

void reply24(card_conv &cv, uint32_t v) {
    uint8_t *p = cv.out.grow(3);
    p[0] = (uint8_t)(v >> 16);
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)v;
}

// Bytes a command needs: > 0 the length, 0 more bytes needed to tell, -1 unknown opcode.
int command_length(const std::vector<uint8_t> &b, int kind) {
    size_t have = b.size();
    uint32_t count;
    switch (b[0]) {
    case VLD_GO: case VLD_GO_NEW_PC: case VLD_READ_P: case VLD_READ_X: case VLD_READ_Y: case VLD_READ_CORE:
        return 9;
    case VLD_FILL_P: case VLD_FILL_X: case VLD_FILL_Y: return 13;
    case VLD_WRITE_CORE: case VLD_WRITE_P: case VLD_WRITE_X: case VLD_WRITE_Y:
        if (have < 9)
            return 0;
        count = be32(&b[5]);
        return count > MAX_BLOCK ? 9 : 9 + 4 * (int)count;
    case VLD_READ_QRIX: return 3;
    case VLD_WRITE_QRIX: return have < 3 ? 0 : 3 + 4 * b[2];
    case VLD_SEQUENCE: case VLD_READ_TRACE: case VLD_STATUS: case VLD_ACK_REQUEST: case VLD_WHO_REQUESTS:
    case VLD_SAVE_SR:
        return 1;
    case VLD_READ_CONV_MEMORY: return kind ? 6 : 4;
    case VLD_WRITE_CONV_MEMORY:
        if (kind)
            return have < 6 ? 0 : 6 + 3 * (b[3] << 8 | b[4]);
        return have < 4 ? 0 : 4 + 3 * b[2];
    case VLD_READ_CONV_REGISTER: case VLD_FORCE_DEBUG: case VLD_RESET_JTAG: case VLD_FORCE_DEBUG_712:
    case VLD_LINE_COUNT:
        return 2;
    case VLD_WRITE_CONV_REGISTER: case VLD_CORE_KIND: case VLD_RESET_TARGET: case VLD_SELECT_POSITION:
    case VLD_SPEED:
        return 3;
    case VLD_IR_LENGTH: return 5;
    default: return -1;
    }
}

// Executes one complete command; 1 when it is acknowledged.  Kept out of
// the port handlers so that a plain byte strobe stays a short path.
__attribute__((noinline)) int execute(card &k, int ci, card_conv &cv, const std::vector<uint8_t> &b) {
    sim_board *bd = k.board;
    sim_converter &sc = bd->conv[ci];
    int op = b[0];
    bd->direct_ops[op]++;
    sim_board_tick(bd);
    sim_position &pos = sc.pos[cv.line][cv.position];
    sim_core *c = pos.kind == SIM_POS_DSP ? pos.core : nullptr;
    sim_faults &f = bd->faults;
    if (f.no_ack_count && (f.no_ack_opcode == -2 || f.no_ack_opcode == op) && sim_fault_take(&f.no_ack_count))
        return 0;
    int scale = sc.kind ? VLD_CORE_SCALE_KIND1 : VLD_CORE_SCALE_KIND0;
    int qscale = sc.kind ? VLD_QRIX_SCALE_KIND1 : VLD_QRIX_SCALE_KIND0;
    uint32_t addr = b.size() >= 9 ? be32(&b[1]) : 0, count = b.size() >= 9 ? be32(&b[5]) : 0;

    // Converter commands: no device needed.
    switch (op) {
    case VLD_READ_CONV_MEMORY: case VLD_WRITE_CONV_MEMORY: {
        uint32_t a, n;
        int space;
        size_t data;
        if (sc.kind) {
            a = (uint32_t)b[1] << 8 | b[2];
            n = (uint32_t)b[3] << 8 | b[4];
            space = b[5];
            data = 6;
        } else {
            a = b[1];
            n = b[2];
            space = b[3];
            data = 4;
        }
        if (space > 2)
            return 0;
        if (op == VLD_READ_CONV_MEMORY) {
            if (sc.kind == 0)
                sim_board_conv_write(bd, ci, VLD_CONV_X, VLD_CONV_X_DEBUG, c && sim_core_mode(c) == SIM_MODE_DEBUG);
            for (uint32_t i = 0; i < n; i++)
                reply24(cv, sim_board_conv_read(bd, ci, space, a + i));
        } else {
            for (uint32_t i = 0; i < n; i++) {
                const uint8_t *w = &b[data + 3 * i];
                sim_board_conv_write(bd, ci, space, a + i, (uint32_t)w[0] << 16 | (uint32_t)w[1] << 8 | w[2]);
            }
        }
        return 1;
    }
    case VLD_READ_CONV_REGISTER: reply32(cv, (uint32_t)sc.regs[b[1]] << 8); return 1;
    case VLD_WRITE_CONV_REGISTER:
        sc.regs[b[1]] = b[2];
        if (sc.kind == 0 && b[1] == VLD_CONV_REG_LINES) // kind 0 selects the line through register 1...
            cv.line = (b[2] & 0x20) ? 1 : 0;
        if (sc.kind == 0 && b[1] == VLD_CONV_REG_POSITION && b[2]) // ...and the position as a bit of register 12
            cv.position = __builtin_ctz(b[2]);
        return 1;
    case VLD_CORE_KIND: sc.core_kind = b[2]; return 1;
    case VLD_SPEED: sc.speed_khz = (uint32_t)b[1] << 8 | b[2]; return 1;
    case VLD_RESET_JTAG: return 1;
    case VLD_LINE_COUNT: reply32(cv, b[1] < SIM_LINES ? (uint32_t)sc.count[b[1]] : 0); return 1;
    case VLD_SELECT_POSITION:
        if (b[1] < 1 || b[1] > SIM_POSITIONS || b[2] >= SIM_LINES)
            return 1; // selection kept; later device commands go unanswered
        cv.position = b[1] - 1;
        cv.line = b[2];
        return 1;
    case VLD_ACK_REQUEST: {
        int l = cv.last53_line >= 0 ? cv.last53_line : cv.line;
        int p = cv.last53_line >= 0 ? cv.last53_position : cv.position;
        sc.pos[l][p].pending = 0;
        cv.last53_line = cv.last53_position = -1;
        sim_board_collect(bd);
        return 1;
    }
    case VLD_IR_LENGTH:
        if (b[1] < SIM_LINES && b[2] >= 1 && b[2] <= SIM_POSITIONS) {
            sim_position &o = sc.pos[b[1]][b[2] - 1];
            if (o.kind != SIM_POS_DSP) {
                o.kind = SIM_POS_OTHER;
                o.ir_length = b[3];
            }
        }
        return 1;
    case VLD_WHO_REQUESTS:
        for (int l = 0; l < SIM_LINES; l++)
            for (int p = 0; p < SIM_POSITIONS; p++)
                if (sc.pos[l][p].pending) {
                    reply32(cv, (uint32_t)l);
                    reply32(cv, (uint32_t)p + 1);
                    cv.last53_line = l;
                    cv.last53_position = p;
                    return 1;
                }
        reply32(cv, 0);
        reply32(cv, 0);
        return 1;
    case VLD_RESET_TARGET:
        sim_board_reset_converter(bd, ci, b[1] != 0);
        return 1;
    default: break;
    }

    if (!c)
        return 0;
    switch (op) {
    case VLD_GO: case VLD_GO_NEW_PC: {
        uint32_t w0 = be32(&b[1]), w1 = be32(&b[5]);
        if (sim_core_mode(c) == SIM_MODE_USER)
            return 1;
        pos.pending = 0;
        if (op == VLD_GO_NEW_PC)
            sim_core_resume(c, SIM_GO_JUMP_COUNTED, w1);
        else if (w0 == SIM_JMP_LONG)
            sim_core_resume(c, SIM_GO_JUMP_FREE, w1);
        else
            sim_core_resume(c, SIM_GO_PLAIN, 0);
        sim_board_collect(bd);
        return 1;
    }
    case VLD_READ_P: case VLD_READ_X: case VLD_READ_Y: case VLD_FILL_P: case VLD_FILL_X: case VLD_FILL_Y:
    case VLD_WRITE_P: case VLD_WRITE_X: case VLD_WRITE_Y: {
        const bool read = op == VLD_READ_P || op == VLD_READ_X || op == VLD_READ_Y;
        const bool fill = op == VLD_FILL_P || op == VLD_FILL_X || op == VLD_FILL_Y;
        int space = read || fill ? (op - VLD_READ_P) / 2 : op - VLD_WRITE_P;
        if (count > MAX_BLOCK || sim_fault_mem(bd, space, addr, count))
            return 0;
        for (uint32_t i = 0; i < count; i++) {
            uint32_t a = (addr + i) & 0xffffff;
            if (read)
                reply32(cv, sim_core_mem_read(c, space, a));
            else if (fill)
                sim_core_mem_write(c, space, a, be32(&b[9]));
            else
                sim_core_mem_write(c, space, a, be32(&b[9 + 4 * i]));
        }
        return 1;
    }
    case VLD_READ_CORE: case VLD_WRITE_CORE: {
        if (addr % (uint32_t)scale)
            return 0;
        uint32_t first = addr / (uint32_t)scale;
        if (first >= SIM_R_COUNT || count > SIM_R_COUNT - first)
            return 0;
        for (uint32_t r = first; r < first + count; r++)
            if ((int)r == f.reg_fail)
                return 0;
        for (uint32_t i = 0; i < count; i++) {
            if (op == VLD_READ_CORE) {
                uint32_t v;
                sim_core_reg_read(c, (int)(first + i), 1, &v);
                reply32(cv, v);
            } else {
                sim_core_reg_write(c, (int)(first + i), 1, be32(&b[9 + 4 * i]));
            }
        }
        return 1;
    }
    case VLD_READ_QRIX: case VLD_WRITE_QRIX: {
        int first = b[1] / qscale, n = b[2];
        if (b[1] % qscale || first + n > SIM_Q_COUNT)
            return 0;
        if (f.qrix_fail >= first && f.qrix_fail < first + n)
            return 0;
        if (op == VLD_READ_QRIX) {
            for (int r = first + n - 1; r >= first; r--)
                reply32(cv, sim_core_qrix_read(c, r));
        } else {
            for (int i = 0; i < n; i++)
                sim_core_qrix_write(c, first + i, be32(&b[3 + 4 * i]));
        }
        return 1;
    }
    case VLD_READ_TRACE:
        if (f.qrix_fail >= SIM_Q_QPABF0)
            return 0;
        for (int i = 0; i < 12; i++)
            reply32(cv, sim_core_qrix_read(c, SIM_Q_QPABF0 + i));
        return 1;
    case VLD_FORCE_DEBUG: case VLD_FORCE_DEBUG_712:
        sim_core_force_stop(c);
        sim_board_collect(bd);
        return 1;
    case VLD_STATUS: reply32(cv, VLD_STATUS_VALID | (uint32_t)sim_core_mode(c) << VLD_STATUS_MODE_SHIFT); return 1;
    case VLD_SAVE_SR: {
        uint32_t v;
        sim_core_reg_read(c, SIM_R_SR, 0, &v);
        reply32(cv, v);
        return 1;
    }
    case VLD_SEQUENCE:
        sim_board_run_sequence(bd, ci, c);
        return 1;
    default:
        return 0;
    }
}

__attribute__((noinline)) void feed_command(card &k, int ci, card_conv &cv, uint8_t byte) {
    cv.in.push_back(byte);
    // A command's length, once its first bytes tell it, stays as it is: it
    // is worked out again only while still unknown.
    int need = cv.need;
    if (!need) {
        need = command_length(cv.in, k.board->conv[ci].kind);
        if (need < 0) {
            cv.in.clear(); // unknown opcode: dropped, never acknowledged
            return;
        }
        if (need == 0)
            return;
        cv.need = need;
    }
    if ((int)cv.in.size() < need)
        return;
    // The command moves out of the receive buffer before it runs; both
    // buffers keep their storage for the next one.
    cv.need = 0;
    cv.cmd.swap(cv.in);
    cv.in.clear();
    int acked;
    {
        sim_runner_hold hold(k.runner);
        acked = execute(k, ci, cv, cv.cmd);
    }
    if (cv.cmd[0] == VLD_SEQUENCE) {
        cv.status |= ST_ACK; // sequence done
        return;
    }
    if (acked)
        cv.status |= ST_ACK;
}

__attribute__((noinline)) void feed_monitor(card &k, int ci, card_conv &cv, uint8_t byte) {
    cv.monitor.push_back(byte);
    const std::vector<uint8_t> &m = cv.monitor;
    if (m.size() < 4)
        return;
    uint32_t start = m[0] | (uint32_t)m[1] << 8, count = m[2] | (uint32_t)m[3] << 8;
    if (count == 0 || start + count > 0x8000) {
        cv.phase = PH_DEAD; // a monitor that cannot fit: the converter never answers
        return;
    }
    if (m.size() < 4 + 3 * (size_t)count + 2)
        return;
    sim_runner_hold hold(k.runner);
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *w = &m[4 + 3 * i];
        sim_board_conv_write(k.board, ci, VLD_CONV_P, start + i, w[0] | (uint32_t)w[1] << 8 | (uint32_t)w[2] << 16);
    }
    cv.monitor.clear();
    cv.phase = PH_COMMANDS;
    cv.in.clear();
    cv.need = 0;
    cv.out.clear();
}

// One bit of the serial loader (16 clock pulses of constant data make a bit).
__attribute__((noinline)) void loader_clock(card &k, int ci, card_conv &cv, int data) {
    if (cv.pulses == 0)
        cv.bit_value = data;
    else if (data != cv.bit_value)
        cv.bit_bad = 1;
    if (++cv.pulses < 16)
        return;
    int bit = cv.bit_value;
    cv.pulses = 0;
    if (cv.bit_bad) {
        cv.bit_bad = 0;
        cv.frame_bits = 0;
        return;
    }
    if (cv.frame_bits == 0) {
        if (bit == 0) // start bit
            cv.frame_bits = 1, cv.frame = 0;
        return;
    }
    if (cv.frame_bits <= 8) {
        cv.frame |= bit << (cv.frame_bits - 1);
        cv.frame_bits++;
        return;
    }
    cv.frame_bits = 0;
    if (bit != 1)
        return; // framing error: byte lost
    cv.loader.push_back((uint8_t)cv.frame);
    const std::vector<uint8_t> &l = cv.loader;
    if (l.size() < 6)
        return;
    uint32_t count = l[0] | (uint32_t)l[1] << 8 | (uint32_t)l[2] << 16;
    uint32_t addr = l[3] | (uint32_t)l[4] << 8 | (uint32_t)l[5] << 16;
    if (count != VL_LOADER_WORDS || addr != VL_LOADER_ADDRESS) {
        cv.phase = PH_DEAD;
        return;
    }
    if (l.size() < 6 + 3 * (size_t)count)
        return;
    sim_runner_hold hold(k.runner);
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *w = &l[6 + 3 * i];
        sim_board_conv_write(k.board, ci, VLD_CONV_P, addr + i, w[0] | (uint32_t)w[1] << 8 | (uint32_t)w[2] << 16);
    }
    cv.loader.clear();
    cv.phase = PH_MONITOR;
    cv.status &= (uint8_t)~ST_TAKEN;
}

// A kind-0 converter reports a stop of its own as a lone 0x1 on the status port.
__attribute__((noinline)) int kind0_request(card &k, int ci) {
    if (k.board->conv[ci].kind != 0 || k.conv[ci].phase != PH_COMMANDS)
        return 0;
    sim_runner_hold hold(k.runner);
    for (auto &line : k.board->conv[ci].pos)
        for (sim_position &p : line)
            if (p.pending)
                return 1;
    return 0;
}

__attribute__((noinline)) void kind0_acknowledge(card &k, int ci) {
    card_conv &cv = k.conv[ci];
    sim_runner_hold hold(k.runner);
    sim_converter &sc = k.board->conv[ci];
    sim_position &sel = sc.pos[cv.line][cv.position];
    if (sel.pending) {
        sel.pending = 0;
    } else {
        for (auto &line : sc.pos)
            for (sim_position &p : line)
                if (p.pending) {
                    p.pending = 0;
                    sim_board_collect(k.board);
                    return;
                }
    }
    sim_board_collect(k.board);
}

} // namespace

namespace {

// The port handlers below run for every byte of every command, each called
// straight from the port layer with the card: the rare actions they
// trigger (boot, reset, a complete command) are out of line.

uint8_t status_read(void *ctx) {
    card &k = *(card *)ctx;
    int ci = selected_conv(k);
    card_conv &cv = k.conv[ci];
    uint8_t status = cv.status;
    if ((status & 0xf) || !cv.kind0)
        return status;
    return kind0_request(k, ci) ? 0x1 : status;
}

uint8_t data_read(void *ctx) { return ((card *)ctx)->data_out; }

uint8_t aux_read(void *) { return 0xff; }

void data_write(void *ctx, uint8_t value) { ((card *)ctx)->data_in = value; }

void aux_write(void *ctx, uint8_t value) {
    card &k = *(card *)ctx;
    uint8_t prev = k.aux;
    k.aux = value;
    if (!((value & ~prev) & (VL_AUX_SCLK | VL_AUX_ACK)))
        return; // neither the serial clock nor the acknowledge answer rose
    int ci = selected_conv(k);
    card_conv &cv = k.conv[ci];
    if (cv.phase == PH_LOADER && (value & VL_AUX_SCLK) && !(prev & VL_AUX_SCLK))
        loader_clock(k, ci, cv, (value & VL_AUX_RESET) != 0);
    if ((value & VL_AUX_ACK) && !(prev & VL_AUX_ACK)) {
        if (!(cv.status & ST_ACK) && kind0_request(k, ci))
            kind0_acknowledge(k, ci);
        cv.status &= (uint8_t)~ST_ACK;
    }
}

__attribute__((noinline)) void converter_reset(card_conv &cv) {
    cv.in.clear();
    cv.need = 0;
    cv.out.clear();
    if (cv.phase == PH_COMMANDS)
        cv.status = ST_ACK;
}

// After a control write: the read strobe, when it rises, takes the next
// reply byte if one is due; while it is down the status says whether one is.
inline void read_strobe(card &k, card_conv &cv, uint8_t value, uint8_t rising) {
    if (value & VL_CT_READ) {
        if (rising & VL_CT_READ) {
            k.data_out = (cv.status & ST_REPLY) && !cv.out.empty() ? cv.out.pop() : 0;
            cv.status &= (uint8_t)~ST_REPLY;
        }
    } else if (!cv.out.empty()) {
        cv.status |= ST_REPLY;
    }
}

// A control write that resets (0x80 hard, a rising 0x1 the converter's
// state) or raises the byte strobe: the converter takes the data port's byte.
__attribute__((noinline)) void control_act(card &k, int ci, uint8_t value, uint8_t rising) {
    k.control = value;
    card_conv &cv = k.conv[ci];
    if (value & VL_CT_HARD_RESET) { // hard reset: the converter only, never its DSPs
        conv_power_on(cv, k.board->conv[ci].kind);
        return;
    }
    if (rising & VL_CT_RESET_STATE) {
        converter_reset(cv);
        return;
    }
    if (cv.phase == PH_COMMANDS) {
        cv.status |= ST_TAKEN;
        feed_command(k, ci, cv, k.data_in);
    } else if (cv.phase == PH_MONITOR) {
        cv.status |= ST_TAKEN;
        feed_monitor(k, ci, cv, k.data_in);
    }
    read_strobe(k, cv, value, rising);
}

// A strobe acts when it rises on the converter the write selects: one
// that was up already on that converter is held, not raised again.  Most
// writes raise no byte strobe and reset nothing (the host lowers a strobe,
// or raises the read strobe): they make no calls.
void control_write(void *ctx, uint8_t value) {
    card &k = *(card *)ctx;
    uint8_t prev = k.control;
    int ci = (value >> 4) & 7;
    uint8_t held = ((prev >> 4) & 7) == ci ? prev : 0;
    uint8_t rising = (uint8_t)(value & ~held);
    if ((value & VL_CT_HARD_RESET) || (rising & (VL_CT_RESET_STATE | VL_CT_WRITTEN)))
        return control_act(k, ci, value, rising);
    k.control = value;
    card_conv &cv = k.conv[ci];
    if (!(value & VL_CT_WRITTEN) && cv.phase != PH_LOADER)
        cv.status &= (uint8_t)~ST_TAKEN;
    read_strobe(k, cv, value, rising);
}

uint8_t (*const port_ins[3])(void *) = {status_read, data_read, aux_read};
void (*const port_outs[3])(void *, uint8_t) = {control_write, data_write, aux_write};

} // namespace

uint8_t sim_card_in(int offset) {
    if (offset < 0 || offset > 2)
        return 0xff;
    return port_ins[offset](&get_card());
}

void sim_card_out(int offset, uint8_t value) {
    if (offset < 0 || offset > 2)
        return;
    port_outs[offset](&get_card(), value);
}

sim_card_ports sim_card_port_handlers(void) {
    sim_card_ports p;
    p.card = &get_card();
    for (int i = 0; i < 3; i++) {
        p.in[i] = port_ins[i];
        p.out[i] = port_outs[i];
    }
    return p;
}

void sim_card_configure(const sim_board_config &cfg, int free_running) {
    // Not the power-on card first when the first access is this one.
    if (!the_card)
        the_card.reset(new card());
    card_build(*the_card, cfg, free_running);
}

void sim_card_reset(void) {
    sim_card_configure(sim_board_default_config(1, SIM_TYPE_78401));
}

sim_board *sim_card_board(void) {
    return get_card().board;
}

int sim_card_booted(int converter) {
    if (converter < 0 || converter >= SIM_CONVERTERS)
        return 0;
    return get_card().conv[converter].phase == PH_COMMANDS;
}
