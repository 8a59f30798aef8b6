// The simulated board: converters, chains, shared fault injection, sequences.
#include "sim/sim_board.h"
#include "proto/vexlink_proto.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

sim_board_config sim_board_default_config(int dsps, int type) {
    sim_board_config cfg;
    for (int i = 0; i < dsps && i < SIM_POSITIONS; i++) {
        sim_device_config d;
        d.position = i;
        d.type = type;
        cfg.devices.push_back(d);
    }
    return cfg;
}

int sim_board_parse_layout(const char *text, sim_board_config *cfg) {
    std::vector<sim_device_config> out;
    std::string s = text ? text : "";
    int next = 0;
    size_t at = 0;
    while (at <= s.size()) {
        size_t comma = s.find(',', at);
        std::string item = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? s.size() + 1 : comma + 1;
        if (item.empty())
            return -1;
        sim_device_config d;
        std::string name = item, place;
        size_t amp = item.find('@');
        if (amp != std::string::npos) {
            name = item.substr(0, amp);
            place = item.substr(amp + 1);
        }
        if (name.compare(0, 4, "jtag") == 0) {
            char *end = nullptr;
            long len = std::strtol(name.c_str() + 4, &end, 10);
            if (name.size() == 4 || *end || len < 1 || len > 32)
                return -1;
            d.ir_length = (int)len;
        } else {
            d.type = sim_type_by_name(name.c_str());
            if (d.type < 0)
                return -1;
        }
        if (!place.empty()) {
            int cv, ln, ps;
            char extra;
            if (std::sscanf(place.c_str(), "%d:%d:%d%c", &cv, &ln, &ps, &extra) != 3)
                return -1;
            if (cv < 0 || cv >= SIM_CONVERTERS || ln < 0 || ln >= SIM_LINES || ps < 0 || ps >= SIM_POSITIONS)
                return -1;
            d.converter = cv;
            d.line = ln;
            d.position = ps;
        } else {
            if (next >= SIM_POSITIONS)
                return -1;
            d.position = next++;
        }
        for (const sim_device_config &o : out)
            if (o.converter == d.converter && o.line == d.line && o.position == d.position)
                return -1;
        out.push_back(d);
    }
    cfg->devices = out;
    return 0;
}

sim_board *sim_board_new(const sim_board_config &cfg) {
    sim_board *b = new sim_board();
    b->cfg = cfg;
    b->per_transaction = cfg.per_transaction;
    for (int i = 0; i < SIM_CONVERTERS; i++)
        b->conv[i].kind = cfg.converter_kind;
    for (const sim_device_config &d : cfg.devices) {
        sim_converter &cv = b->conv[d.converter];
        sim_position &p = cv.pos[d.line][d.position];
        if (d.ir_length > 0) {
            p.kind = SIM_POS_OTHER;
            p.ir_length = d.ir_length;
        } else {
            p.kind = SIM_POS_DSP;
            p.core = sim_core_new(d.type, cfg.reset_vector);
            if (cfg.idcode)
                sim_core_set_idcode(p.core, cfg.idcode);
            if (cfg.running_at_power_on)
                sim_core_reset(p.core, 0);
        }
        if (cv.count[d.line] < d.position + 1)
            cv.count[d.line] = d.position + 1;
    }
    for (int ci = 0; ci < SIM_CONVERTERS; ci++)
        for (int l = 0; l < SIM_LINES; l++)
            for (int pi = 0; pi < SIM_POSITIONS; pi++)
                if (b->conv[ci].pos[l][pi].core) {
                    b->cores.push_back({ci, l, pi, &b->conv[ci].pos[l][pi]});
                    b->core_converters |= 1u << ci;
                }
    for (int i = 0; i < SIM_CONVERTERS; i++)
        sim_board_conv_write(b, i, VLD_CONV_X, VLD_CONV_X_REVISION, cfg.monitor_revision);
    return b;
}

void sim_board_free(sim_board *b) {
    if (!b)
        return;
    for (sim_converter &cv : b->conv)
        for (auto &line : cv.pos)
            for (sim_position &p : line)
                sim_core_free(p.core);
    delete b;
}

sim_core *sim_board_core(sim_board *b, int converter, int line, int position) {
    if (converter < 0 || converter >= SIM_CONVERTERS || line < 0 || line >= SIM_LINES || position < 0 ||
        position >= SIM_POSITIONS)
        return nullptr;
    return b->conv[converter].pos[line][position].core;
}

sim_core *sim_board_chain_core(sim_board *b, int p) {
    return p >= 0 && p < SIM_POSITIONS ? b->conv[0].pos[0][p].core : nullptr;
}

int sim_board_chain_dsps(const sim_board *b) {
    int n = 0;
    for (const sim_position &p : b->conv[0].pos[0])
        if (p.kind == SIM_POS_DSP)
            n++;
    return n;
}

int sim_board_chain_length(const sim_board *b) {
    int n = 0, i = 0;
    for (const sim_position &p : b->conv[0].pos[0]) {
        i++;
        if (p.kind != SIM_POS_EMPTY) n = i;
    }
    return n;
}

void sim_board_note(sim_board *b, const std::string &line) {
    if (b->log_sink) {
        b->log_sink(line.c_str());
        return;
    }
    if (b->log.size() >= 1000)
        b->log.erase(b->log.begin());
    b->log.push_back(line);
}

namespace {
// A word of converter memory for writing: its page is made when missing.
uint32_t &conv_word(sim_converter &cv, int space, uint32_t addr) {
    addr &= 0xffff;
    std::unique_ptr<uint32_t[]> &page = cv.mem[space][addr >> 10];
    if (!page)
        page.reset(new uint32_t[1024]());
    return page[addr & 0x3ff];
}
} // namespace

namespace {
// A core's stop event: an open service request for the causes the monitor
// reports, a note for a word the core cannot execute.  Kept out of the
// per-request path, which almost always finds no event.
__attribute__((noinline)) void note_stop(sim_board *b, const sim_core_place &c) {
    sim_position &p = *c.pos;
    int cause = sim_core_stop_cause(p.core);
    if (cause == SIM_STOP_DEBUG_INSN || cause == SIM_STOP_TRACE || cause == SIM_STOP_HWBP)
        p.pending = 1;
    if (cause == SIM_STOP_UNIMPLEMENTED) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "converter %d line %d position %d: instruction $%06x at p:$%06x is not "
                      "implemented; device stopped",
                      c.converter, c.line, c.position, (unsigned)sim_core_unimplemented_word(p.core),
                      (unsigned)sim_core_unimplemented_pc(p.core));
        sim_board_note(b, text);
    }
}

// Takes a core's stop event and adds its open request to its converter's bits.
inline void collect_core(sim_board *b, const sim_core_place &c, uint32_t *bitmap) {
    if (sim_core_take_stop_event(c.pos->core))
        note_stop(b, c);
    if (c.pos->pending)
        bitmap[c.converter] |= 1u << c.position;
}

// The monitor sets the bit of each open request in the service-request
// word and clears the bits of requests it saw acknowledged; what the host
// wrote elsewhere in the word stays as written.
__attribute__((noinline)) void post_word(sim_converter &cv, uint32_t open) {
    uint32_t &word = conv_word(cv, 1, 32);
    word = ((word & ~cv.request_bits) | open) & 0xffffff;
    cv.request_bits = open;
}

// The open requests into the converters' service-request words.  A
// converter without cores has no request open nor any bit of its own in the
// word: only those with cores are looked at (every request does this).
inline void post_requests(sim_board *b, const uint32_t *bitmap) {
    for (uint32_t left = b->core_converters; left; left &= left - 1) {
        int ci = __builtin_ctz(left);
        if (bitmap[ci] || b->conv[ci].request_bits)
            post_word(b->conv[ci], bitmap[ci]);
    }
}
} // namespace

void sim_board_collect(sim_board *b) {
    uint32_t bitmap[SIM_CONVERTERS] = {};
    for (const sim_core_place &c : b->cores)
        collect_core(b, c, bitmap);
    post_requests(b, bitmap);
}

int sim_board_any_running(const sim_board *b) {
    for (const sim_core_place &c : b->cores)
        if (sim_core_mode(c.pos->core) == SIM_MODE_USER)
            return 1;
    return 0;
}

void sim_board_run(sim_board *b, uint64_t instructions) {
    // One pass: a core's run touches nothing of the board nor of the other
    // cores, so taking its stop event before the next core runs is the same
    // as running them all and then collecting.
    uint32_t bitmap[SIM_CONVERTERS] = {};
    for (const sim_core_place &c : b->cores) {
        if (sim_core_mode(c.pos->core) == SIM_MODE_USER)
            sim_core_run(c.pos->core, instructions);
        collect_core(b, c, bitmap);
    }
    post_requests(b, bitmap);
}

void sim_board_tick(sim_board *b) {
    b->transactions++;
    sim_board_run(b, b->per_transaction);
}

void sim_board_reset_converter(sim_board *b, int converter, int into_debug) {
    if (converter < 0 || converter >= SIM_CONVERTERS)
        return;
    for (auto &line : b->conv[converter].pos)
        for (sim_position &p : line)
            if (p.core) {
                sim_core_reset(p.core, into_debug);
                sim_core_take_stop_event(p.core);
                p.pending = 0;
            }
    sim_board_collect(b);
}

uint32_t sim_board_conv_read(sim_board *b, int converter, int space, uint32_t addr) {
    if (converter < 0 || converter >= SIM_CONVERTERS || space < 0 || space > 2)
        return 0;
    addr &= 0xffff;
    const uint32_t *page = b->conv[converter].mem[space][addr >> 10].get();
    return page ? page[addr & 0x3ff] : 0;
}

void sim_board_conv_write(sim_board *b, int converter, int space, uint32_t addr, uint32_t value) {
    if (converter < 0 || converter >= SIM_CONVERTERS || space < 0 || space > 2)
        return;
    conv_word(b->conv[converter], space, addr) = value & 0xffffff;
    if (space == 1 && (addr & 0xffff) == 32) {
        // the host clearing a service-request bit acknowledges that request
        for (auto &line : b->conv[converter].pos)
            for (int pi = 0; pi < SIM_POSITIONS; pi++)
                if (!(value & (1u << pi)))
                    line[pi].pending = 0;
    }
}

// Sequence words (converter Y memory from X:2), by low byte:
//   1  halt; X:2 stays on the halt word
//   10 one word; bits 8-15: 0 nothing, 1 go, 2 forced stop, 3 one traced instruction
//   2  one word; store Qrix register (bits 8-13) at X:(xptr), X:(xptr+1) := 0, xptr += 2
//   4  three words; Qrix register (word 1) := word 2
// Any other word halts like 1.
int sim_board_run_sequence(sim_board *b, int converter, sim_core *core) {
    int steps = 0;
    for (; steps < 65536; steps++) {
        uint32_t pc = sim_board_conv_read(b, converter, VLD_CONV_X, VLD_CONV_X_SEQ_PC) & 0xffff;
        uint32_t w = sim_board_conv_read(b, converter, VLD_CONV_Y, pc);
        uint32_t op = w & 0xff, arg = (w >> 8) & 0xff;
        if (op == VLD_SEQ_ONE_WORD) {
            if (core && arg == 1)
                sim_core_resume(core, SIM_GO_PLAIN, 0);
            else if (core && arg == 2)
                sim_core_force_stop(core);
            else if (core && arg == 3 && sim_core_mode(core) == SIM_MODE_DEBUG) {
                sim_core_qrix_write(core, SIM_Q_QSCR, sim_core_qrix_read(core, SIM_Q_QSCR) | SIM_QSCR_TRACE);
                sim_core_qrix_write(core, SIM_Q_QTC, 0);
                sim_core_resume(core, SIM_GO_PLAIN, 0);
                sim_core_run(core, 1);
            }
            sim_board_conv_write(b, converter, VLD_CONV_X, VLD_CONV_X_SEQ_PC, pc + 1);
        } else if (op == VLD_SEQ_STORE_QRIX) {
            uint32_t x = sim_board_conv_read(b, converter, VLD_CONV_X, VLD_CONV_X_SEQ_DATA) & 0xffff;
            sim_board_conv_write(b, converter, VLD_CONV_X, x, core ? sim_core_qrix_read(core, (int)(arg & 0x3f)) : 0);
            sim_board_conv_write(b, converter, VLD_CONV_X, x + 1, 0);
            sim_board_conv_write(b, converter, VLD_CONV_X, VLD_CONV_X_SEQ_DATA, x + 2);
            sim_board_conv_write(b, converter, VLD_CONV_X, VLD_CONV_X_SEQ_PC, pc + 1);
        } else if (op == VLD_SEQ_WRITE_QRIX) {
            uint32_t reg = sim_board_conv_read(b, converter, VLD_CONV_Y, pc + 1) & 0x3f;
            uint32_t val = sim_board_conv_read(b, converter, VLD_CONV_Y, pc + 2);
            if (core)
                sim_core_qrix_write(core, (int)reg, val);
            sim_board_conv_write(b, converter, VLD_CONV_X, VLD_CONV_X_SEQ_PC, pc + 3);
        } else {
            break;
        }
    }
    sim_board_collect(b);
    return steps;
}

int sim_fault_take(int *count) {
    if (*count == 0)
        return 0;
    if (*count > 0)
        (*count)--;
    return 1;
}

int sim_fault_mem(sim_board *b, int space, uint32_t addr, uint32_t count) {
    const sim_faults &f = b->faults;
    if (!f.mem_fail || f.mem_space != space)
        return 0;
    uint32_t off = (f.mem_addr - addr) & 0xffffff;
    return off < count;
}
