// State of one simulated core: memory, registers, hardware stack, debug port,
// debug entry and the run loop with its trace and breakpoint rules.
#include "sim/sim_core_impl.h"
#include <cstring>

namespace {

// One row per device type, in the order of the SIM_TYPE_ enum: sim_core_new copies idcode into the
// core, and sim_core_mem_read answers X:$FFFFF5 with idr.
struct sim_type_row {
    const char *name;
    uint32_t idr;     // read-only X:$FFFFF5
    uint32_t idcode;  // JTAG identification
};

// Indexed by SIM_TYPE_ value, so the rows must stay in enum order; sim_type_by_name and
// sim_type_name look them up by that index.
const sim_type_row sim_types[SIM_TYPE_COUNT] = {
    {"78401", 0x000401, 0x1840101d}, {"78402", 0x000402, 0x1840201d}, {"78403", 0x000403, 0x1840301d},
    {"78404", 0x000404, 0x1840401d}, {"78405", 0x000405, 0x1840501d}, {"78407", 0x000407, 0x1840701d},
    {"78401b", 0x00041b, 0x2840101d}, {"78462", 0x000462, 0x1846201d}, {"78409", 0x000409, 0x1840901d},
    {"78464", 0x000464, 0x1846401d}, {"78411", 0x000411, 0x1841101d},
};

// Register masks by adapter number (0 for the composite and absent slots).
const uint32_t sim_reg_masks[SIM_R_COUNT] = {
    0,        0xffffff, 0xffffff, 0xff,     0,        0xffffff, 0xffffff, 0xff,     // 0-7
    0xffffff, 0,        0xffffff, 0xffffff,                                         // 8-11 bcr, -, la, lc
    0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, // m0-m7
    0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, // n0-n7
    0x1f0fcf, 0xffffff,                                                             // omr, pc
    0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, // r0-r7
    0x3f,     0xfbefff, 0xffffff, 0xffffff,                                         // sp sr ssh ssl
    0,        0xffffff, 0xffffff, 0,        0xffffff, 0xffffff,                     // x x0 x1 y y0 y1
    0xffffff, 0xffffff, 0x1f,     0xffff00,                                         // ep sz sc vba
};

// X addresses with special handling: reading IDR gives the type's idr and reading DSTR gives 0,
// and writes to either are dropped; BCR is plain X memory that register SIM_R_BCR reads and
// writes.
const uint32_t SIM_X_BCR = 0xfffffb, SIM_X_IDR = 0xfffff5, SIM_X_DSTR = 0xfffff4;

// In P only the four words $FF0000..$FF0003 count as ROM; in X and Y the range is
// $FF0000..$FF05FF. sim_core_mem_write drops writes to these addresses.
int sim_is_rom(int space, uint32_t addr) {
    if (space == SIM_SPACE_P)
        return addr >= 0xff0000 && addr <= 0xff0003;
    return addr >= 0xff0000 && addr <= 0xff05ff;
}

// When sim_core_word_ptr gives no word, the read is 0, so unwritten memory reads as zeros.
uint32_t sim_plain_read(sim_core *c, int space, uint32_t addr) {
    const uint32_t *w = sim_core_word_ptr(c, space, addr);
    return w ? *w : 0;
}

void sim_plain_write(sim_core *c, int space, uint32_t addr, uint32_t value) {
    addr &= 0xffffff;
    if (space == SIM_SPACE_P) {
        // Every change of program memory passes here: a word decoded at this
        // address is decoded afresh at its next execution.
        sim_op &op = c->ops[addr & (SIM_OPS - 1)];
        if (op.addr == addr)
            op.addr = SIM_OP_EMPTY;
    }
    // Pages are allocated only when a nonzero word is written, which keeps large unused ranges
    // free.
    std::unique_ptr<sim_page> &p = c->mem[space].pages[addr >> SIM_PAGE_BITS];
    if (!p) {
        if (value == 0)
            return; // an absent page reads as zeros already
        p.reset(new sim_page());
        std::memset(p->w, 0, sizeof p->w);
    }
    p->w[addr & (SIM_PAGE_WORDS - 1)] = value & 0xffffff;
}

// qbcr comparator: literal relation between the access address and qmlr.
int sim_bp_compare(uint32_t addr, uint32_t ref, int op) {
    switch (op) {
    case 0: return addr != ref;
    case 1: return addr == ref;
    case 2: return addr < ref;
    default: return addr > ref;
    }
}

// One access seen by the breakpoint unit; 1 when the breakpoint fires.
// select: 1 p (fetch = read), 2 x, 3 y; access: 1 write, 2 read.
int sim_bp_access(sim_core *c, int select, uint32_t addr, int access) {
    // qbcr layout: bits 0-1 pick the space (1 p, 2 x, 3 y); bits 2-3 and 4-5 give the access kinds
    // and the comparison for comparator 1, bits 6-7 and 8-9 the same for comparator 2; bits 10-11
    // choose how they combine. Example: 0x419 = 1 | 2<<2 | 1<<4 | 1<<10 fires on a p fetch equal
    // to qmlr0.
    uint32_t bcr = c->qrix[SIM_Q_QBCR];
    if ((int)(bcr & 3) != select)
        return 0;
    int acc1 = (bcr >> 2) & 3, cmp1 = (bcr >> 4) & 3;
    int acc2 = (bcr >> 6) & 3, cmp2 = (bcr >> 8) & 3;
    // A comparator whose access field is 0 never matches, so with combine 0 (and) both comparators
    // need access bits set.
    int c1 = (acc1 & access) && sim_bp_compare(addr, c->qrix[SIM_Q_QMLR0], cmp1);
    int c2 = (acc2 & access) && sim_bp_compare(addr, c->qrix[SIM_Q_QMLR1], cmp2);
    int match = 0;
    switch ((bcr >> 10) & 3) {
    case 0: match = c1 && c2; break;
    case 1: match = c1 || c2; break;
    // Then: the first access that satisfies c1 arms the unit, and a later access satisfying c2
    // fires and disarms it. The arming access cannot fire itself, and an unarmed access without c1
    // leaves it disarmed. Combine 3 never matches.
    case 2:
        if (!c->bp_armed) {
            c->bp_armed = c1;
        } else if (c2) {
            match = 1;
            c->bp_armed = 0;
        }
        break;
    default: break;
    }
    if (!match)
        return 0;
    // qmbc counts matches to skip: with qmbc 2 the third match fires. After that qmbc stays 0, so
    // every later match fires.
    if (c->qrix[SIM_Q_QMBC] == 0)
        return 1;
    c->qrix[SIM_Q_QMBC] = (c->qrix[SIM_Q_QMBC] - 1) & 0xffffff;
    return 0;
}

void sim_qrix_reset(sim_core *c) {
    std::memset(c->qrix, 0, sizeof c->qrix);
    for (int i = 0; i < 12; i++)
        c->trace_ring[i] = 0x1000000; // entry invalid
    c->trace_head = 0;
}

} // namespace

// A null name matches no row and yields -1.
int sim_type_by_name(const char *name) {
    for (int i = 0; i < SIM_TYPE_COUNT; i++)
        if (name && std::strcmp(name, sim_types[i].name) == 0)
            return i;
    return -1;
}

const char *sim_type_name(int type) {
    // A type outside the table gives "?" rather than indexing past it.
    return type >= 0 && type < SIM_TYPE_COUNT ? sim_types[type].name : "?";
}

sim_core *sim_core_new(int type, uint32_t reset_vector) {
    sim_core *c = new sim_core();
    // An unknown type becomes a 78401, so the lookups into sim_types below stay in range.
    c->type = type >= 0 && type < SIM_TYPE_COUNT ? type : SIM_TYPE_78401;
    c->idcode = sim_types[c->type].idcode;
    c->reset_vector = reset_vector & 0xffffff;
    sim_core_reset(c, 1);
    // The reset entered debug mode and raised stop_event; clearing it means a new core reports no
    // pending stop.
    c->stop_event = 0;
    return c;
}

void sim_core_free(sim_core *c) {
    delete c;
}

int sim_core_type(const sim_core *c) {
    return c->type;
}

void sim_core_set_reset_vector(sim_core *c, uint32_t vector) {
    c->reset_vector = vector & 0xffffff;
}

// Registers go back to their reset values in place; memory and the decode cache are left as they
// are.
void sim_core_reset(sim_core *c, int into_debug) {
    c->acc[0] = c->acc[1] = 0;
    c->x0 = c->x1 = c->y0 = c->y1 = 0;
    for (int i = 0; i < 8; i++) {
        c->r[i] = 0;
        c->n[i] = 0;
        c->m[i] = 0xffffff; // linear addressing
    }
    c->la = c->lc = c->omr = c->sp = c->sc = c->ep = c->sz = c->vba = 0;
    c->ext_depth = 0;
    c->sr = 0x000300; // interrupts masked, condition codes clear
    std::memset(c->ssh, 0, sizeof c->ssh);
    std::memset(c->ssl, 0, sizeof c->ssl);
    c->rep_active = c->rep_pending = 0;
    c->bp_armed = 0;
    sim_qrix_reset(c);
    // Publishes the reset vector as pc and in the qpab registers and sets stop_event, also when
    // into_debug is 0.
    sim_core_enter_debug(c, SIM_STOP_RESET, c->reset_vector);
    c->qrix[SIM_Q_QSCR] = 0;
    // A running reset keeps the published registers but switches to user mode; fetch_exempt 0 lets
    // a fetch breakpoint at the reset vector fire on the first instruction.
    if (!into_debug) {
        c->mode = SIM_MODE_USER;
        c->stop_cause = SIM_STOP_NONE;
        c->fetch_exempt = 0;
    }
}

uint32_t sim_core_mem_read(sim_core *c, int space, uint32_t addr) {
    addr &= 0xffffff;
    // A space outside 0..2 reads 0 instead of indexing a missing memory array.
    if (space < 0 || space > 2)
        return 0;
    if (space == SIM_SPACE_X && addr == SIM_X_IDR)
        return sim_types[c->type].idr;
    if (space == SIM_SPACE_X && addr == SIM_X_DSTR)
        return 0;
    return sim_plain_read(c, space, addr);
}

void sim_core_mem_write(sim_core *c, int space, uint32_t addr, uint32_t value) {
    addr &= 0xffffff;
    // Bad spaces, ROM rows, IDR and DSTR take nothing, and the caller sees no error.
    if (space < 0 || space > 2 || sim_is_rom(space, addr))
        return;
    if (space == SIM_SPACE_X && (addr == SIM_X_IDR || addr == SIM_X_DSTR))
        return;
    sim_plain_write(c, space, addr, value);
}

uint32_t sim_core_data_read(sim_core *c, int space, uint32_t addr) {
    // Only x and y data accesses reach the breakpoint unit here (space + 1 gives select 2 or 3;
    // access 2 is a read). The hit is only recorded, and sim_core_run decides the stop after the
    // instruction completes.
    if (c->qrix[SIM_Q_QBCR] && space != SIM_SPACE_P && sim_bp_access(c, space + 1, addr & 0xffffff, 2))
        c->data_bp_hit = 1;
    return sim_core_mem_read(c, space, addr);
}

void sim_core_data_write(sim_core *c, int space, uint32_t addr, uint32_t value) {
    // Same as the read path with access code 1 (write); the write itself still happens.
    if (c->qrix[SIM_Q_QBCR] && space != SIM_SPACE_P && sim_bp_access(c, space + 1, addr & 0xffffff, 1))
        c->data_bp_hit = 1;
    sim_core_mem_write(c, space, addr, value);
}

// Stack extension (omr bit 20): while it is on, the hardware stack grows
// into data memory at ep (x:, or y: with omr bit 17) instead of overflowing.
// A push onto a full on-chip stack (sp 15) moves the oldest on-chip entry
// (level 1) out to ep (ssh) and ep+1 (ssl), ep += 2, and the on-chip entries
// move down one level; a pop while the extension holds entries brings the
// newest one back into level 1, ep -= 2.  sp stays 15 while the extension is
// in use, sc counts every level.  sz bounds the extension (in entries, 0 = no
// bound); a push past it sets omr bit 18 and overflows like the on-chip stack.
static const uint32_t OMR_SEN = 1u << 20, OMR_EOV = 1u << 18, OMR_XYS = 1u << 17;

static int sim_ext_space(const sim_core *c) {
    return (c->omr & OMR_XYS) ? SIM_SPACE_Y : SIM_SPACE_X;
}

void sim_core_push(sim_core *c, uint32_t hi, uint32_t lo) {
    // Spilling only happens at sp 15 with the extension on. Example: sp 15, ext_depth 0, sz 4:
    // level 1 goes to ep and ep+1, ep += 2, levels 2..15 move to 1..14, sp drops to 14 and the
    // increment below puts the new entry at level 15.
    if ((c->omr & OMR_SEN) && c->sp == SIM_STACK_LEVELS - 1) {
        if (c->sz && c->ext_depth >= c->sz) {
            c->omr |= OMR_EOV;
        } else {
            sim_core_mem_write(c, sim_ext_space(c), c->ep, c->ssh[1]);
            sim_core_mem_write(c, sim_ext_space(c), c->ep + 1, c->ssl[1]);
            c->ep = (c->ep + 2) & 0xffffff;
            c->ext_depth++;
            for (int i = 1; i < SIM_STACK_LEVELS - 1; i++) {
                c->ssh[i] = c->ssh[i + 1];
                c->ssl[i] = c->ssl[i + 1];
            }
            c->sp--;
        }
    }
    // sp keeps 6 bits and sc 5 bits, but the level written is sp & 15.
    c->sp = (c->sp + 1) & 0x3f;
    c->sc = (c->sc + 1) & 0x1f;
    c->ssh[c->sp & 15] = hi & 0xffffff;
    c->ssl[c->sp & 15] = lo & 0xffffff;
}

void sim_core_pop(sim_core *c) {
    // The caller reads the top level before calling this; the pop itself only moves sp and sc,
    // unless a spilled entry has to be brought back.
    c->sp = (c->sp - 1) & 0x3f;
    c->sc = (c->sc - 1) & 0x1f;
    // Example: sp 15 with one spilled entry: sp becomes 14, levels 1..14 move up to 2..15, the
    // entry at ep-2/ep-1 returns to level 1, and sp is back at 15.
    if ((c->omr & OMR_SEN) && c->ext_depth > 0 && c->sp == SIM_STACK_LEVELS - 2) {
        for (int i = SIM_STACK_LEVELS - 1; i > 1; i--) {
            c->ssh[i] = c->ssh[i - 1];
            c->ssl[i] = c->ssl[i - 1];
        }
        c->ep = (c->ep - 2) & 0xffffff;
        c->ssh[1] = sim_core_mem_read(c, sim_ext_space(c), c->ep);
        c->ssl[1] = sim_core_mem_read(c, sim_ext_space(c), c->ep + 1);
        c->ext_depth--;
        c->sp++;
    }
}

uint32_t sim_core_acc_limited(sim_core *c, int which) {
    int64_t v = c->acc[which];
    // The accumulator is held sign-extended in an int64; it fits when bits 48-55 only repeat bit
    // 47. Example: 2^48 shifted left by 16 and back gives 0, not 2^48, so it saturates to 0x7fffff
    // and sets L.
    int64_t fits = (int64_t)((uint64_t)v << 16) >> 16;
    if (v != fits) {
        c->sr |= SIM_SR_L;
        return v < 0 ? 0x800000 : 0x7fffff;
    }
    return (uint32_t)(v >> 24) & 0xffffff;
}

static void sim_acc_set_part(sim_core *c, int which, int part, uint32_t v) {
    // The 56-bit pattern is edited as unsigned, and the result is passed through sim_sext56 before
    // it is stored. Part 0 is bits 0-23, part 1 bits 24-47 and part 2 bits 48-55.
    uint64_t u = (uint64_t)c->acc[which] & 0xffffffffffffffULL;
    if (part == 0)
        u = (u & ~0xffffffULL) | (v & 0xffffff);
    else if (part == 1)
        u = (u & ~(0xffffffULL << 24)) | ((uint64_t)(v & 0xffffff) << 24);
    else
        u = (u & 0xffffffffffffULL) | ((uint64_t)(v & 0xff) << 48);
    c->acc[which] = sim_sext56((int64_t)u);
}

// Same part numbering as sim_acc_set_part; part 2 has only 8 bits.
static uint32_t sim_acc_part(const sim_core *c, int which, int part) {
    uint64_t u = (uint64_t)c->acc[which];
    if (part == 0)
        return (uint32_t)u & 0xffffff;
    if (part == 1)
        return (uint32_t)(u >> 24) & 0xffffff;
    return (uint32_t)(u >> 48) & 0xff;
}

// A number outside 0..SIM_R_COUNT-1 returns -1 and leaves *value untouched.
int sim_core_reg_read(sim_core *c, int regno, int destructive, uint32_t *value) {
    uint32_t v = 0;
    if (regno < 0 || regno >= SIM_R_COUNT)
        return -1;
    switch (regno) {
    case SIM_R_A0: case SIM_R_A1: case SIM_R_A2: v = sim_acc_part(c, 0, regno - SIM_R_A0); break;
    case SIM_R_B0: case SIM_R_B1: case SIM_R_B2: v = sim_acc_part(c, 1, regno - SIM_R_B0); break;
    case SIM_R_BCR: v = sim_core_mem_read(c, SIM_SPACE_X, SIM_X_BCR); break;
    case SIM_R_LA: v = c->la; break;
    case SIM_R_LC: v = c->lc; break;
    case SIM_R_OMR: v = c->omr; break;
    case SIM_R_PC: v = c->pc; break;
    case SIM_R_SP: v = c->sp; break;
    case SIM_R_SR: v = c->sr; break;
    case SIM_R_SSH:
        // The top level is read before the pop, so the caller gets the popped value. ssl has no
        // pop, so a debugger reads ssl first and then ssh destructively to take one pair.
        v = c->ssh[c->sp & 15];
        if (destructive)
            sim_core_pop(c);
        break;
    case SIM_R_SSL: v = c->ssl[c->sp & 15]; break;
    case SIM_R_X0: v = c->x0; break;
    case SIM_R_X1: v = c->x1; break;
    case SIM_R_Y0: v = c->y0; break;
    case SIM_R_Y1: v = c->y1; break;
    case SIM_R_EP: v = c->ep; break;
    case SIM_R_SZ: v = c->sz; break;
    case SIM_R_SC: v = c->sc; break;
    case SIM_R_VBA: v = c->vba; break;
    default:
        if (regno >= SIM_R_M0 && regno < SIM_R_M0 + 8)
            v = c->m[regno - SIM_R_M0];
        else if (regno >= SIM_R_N0 && regno < SIM_R_N0 + 8)
            v = c->n[regno - SIM_R_N0];
        else if (regno >= SIM_R_R0 && regno < SIM_R_R0 + 8)
            v = c->r[regno - SIM_R_R0];
        else
            v = 0; // composite and absent slots
        break;
    }
    *value = v & (sim_reg_masks[regno] ? sim_reg_masks[regno] : 0xffffff);
    return 0;
}

static void sim_log_write(sim_core *c, int kind, int regno, uint32_t value) {
    // write_log_count keeps growing; count % SIM_WRITE_LOG is the slot, so the oldest record is
    // overwritten once 256 have been kept.
    sim_write_record &r = c->write_log[c->write_log_count % SIM_WRITE_LOG];
    r.kind = kind;
    r.regno = regno;
    r.value = value;
    c->write_log_count++;
}

int sim_core_write_log_count(const sim_core *c) {
    return c->write_log_count < SIM_WRITE_LOG ? (int)c->write_log_count : SIM_WRITE_LOG;
}

int sim_core_write_log_entry(const sim_core *c, int i, sim_write_record *out) {
    int n = sim_core_write_log_count(c);
    if (i < 0 || i >= n)
        return -1;
    // entry 0 is the oldest kept
    *out = c->write_log[(c->write_log_count - (uint64_t)n + (uint64_t)i) % SIM_WRITE_LOG];
    return 0;
}

void sim_core_write_log_clear(sim_core *c) {
    // Only the count is reset; old records stay in the array but become unreachable.
    c->write_log_count = 0;
}

int sim_core_reg_write(sim_core *c, int regno, int destructive, uint32_t value) {
    if (regno < 0 || regno >= SIM_R_COUNT)
        return -1;
    // Composite and absent slots have mask 0, so they log a value of 0 and store nothing. The
    // write is logged before any effect, so ignored writes also appear in the log.
    uint32_t v = value & sim_reg_masks[regno];
    sim_log_write(c, SIM_LOG_CORE, regno, v);
    switch (regno) {
    case SIM_R_A0: case SIM_R_A1: case SIM_R_A2: sim_acc_set_part(c, 0, regno - SIM_R_A0, v); break;
    case SIM_R_B0: case SIM_R_B1: case SIM_R_B2: sim_acc_set_part(c, 1, regno - SIM_R_B0, v); break;
    case SIM_R_BCR: sim_core_mem_write(c, SIM_SPACE_X, SIM_X_BCR, v); break;
    case SIM_R_LA: c->la = v; break;
    case SIM_R_LC: c->lc = v; break;
    case SIM_R_OMR: c->omr = v; break;
    // Going through sim_core_set_pc cancels a pending or active REP when the pc changes.
    case SIM_R_PC: sim_core_set_pc(c, v); break;
    case SIM_R_SP: c->sp = v; break;
    case SIM_R_SR: c->sr = v; break;
    case SIM_R_SSH:
        // A destructive write pushes by moving sp and sc only; unlike sim_core_push it never
        // spills to the stack extension.
        if (destructive) {
            c->sp = (c->sp + 1) & 0x3f;
            c->sc = (c->sc + 1) & 0x1f;
        }
        c->ssh[c->sp & 15] = v;
        break;
    case SIM_R_SSL: c->ssl[c->sp & 15] = v; break;
    case SIM_R_X0: c->x0 = v; break;
    case SIM_R_X1: c->x1 = v; break;
    case SIM_R_Y0: c->y0 = v; break;
    case SIM_R_Y1: c->y1 = v; break;
    case SIM_R_EP: c->ep = v; break;
    case SIM_R_SZ: c->sz = v; break;
    case SIM_R_SC: c->sc = v; break;
    case SIM_R_VBA: c->vba = v; break;
    default:
        if (regno >= SIM_R_M0 && regno < SIM_R_M0 + 8)
            c->m[regno - SIM_R_M0] = v;
        else if (regno >= SIM_R_N0 && regno < SIM_R_N0 + 8)
            c->n[regno - SIM_R_N0] = v;
        else if (regno >= SIM_R_R0 && regno < SIM_R_R0 + 8)
            c->r[regno - SIM_R_R0] = v;
        break; // composite and absent slots take nothing
    }
    return 0;
}

uint32_t sim_core_qrix_read(const sim_core *c, int pos) {
    if (pos < 0 || pos >= SIM_Q_COUNT)
        return 0;
    // Positions 21..32 read the 12-entry ring of executed addresses, newest first. Example: with
    // trace_head 3, qpabf0 reads slot 2 and qpabf0+11 reads slot 3, the oldest.
    if (pos >= SIM_Q_QPABF0) {
        // qpabf0 is the most recent address
        int i = (c->trace_head - 1 - (pos - SIM_Q_QPABF0) + 24) % 12;
        return c->trace_ring[i] & 0x1ffffff;
    }
    return c->qrix[pos] & 0xffffff;
}

void sim_core_qrix_write(sim_core *c, int pos, uint32_t value) {
    value &= 0xffffff;
    // Every in-range position is logged, including read-only ones the switch then ignores.
    if (pos >= 0 && pos < SIM_Q_COUNT)
        sim_log_write(c, SIM_LOG_QRIX, pos, value);
    switch (pos) {
    case SIM_Q_QSCR:
        // the status bits belong to the device: a written-back value never fakes a stop
        c->qrix[pos] = (c->qrix[pos] & SIM_QSCR_STATUS) | (value & ~(uint32_t)SIM_QSCR_STATUS);
        break;
    case SIM_Q_QBCR:
        c->qrix[pos] = value;
        // A new qbcr drops any half-matched "then" sequence.
        c->bp_armed = 0;
        break;
    case SIM_Q_QMBC: case SIM_Q_QMLR0: case SIM_Q_QMLR1: case SIM_Q_QTC: case SIM_Q_QPDBR: case SIM_Q_QPILR:
        c->qrix[pos] = value;
        break;
    default: break; // read-only
    }
}

uint32_t sim_core_pc(const sim_core *c) {
    return c->pc;
}

void sim_core_set_pc(sim_core *c, uint32_t pc) {
    pc &= 0xffffff;
    // Writing the same pc keeps a REP in progress; any other pc cancels it.
    if (pc != c->pc)
        c->rep_active = c->rep_pending = 0;
    c->pc = pc;
}

uint32_t sim_core_idcode(const sim_core *c) {
    return c->idcode;
}

void sim_core_set_idcode(sim_core *c, uint32_t idcode) {
    c->idcode = idcode;
}

uint32_t sim_core_stack_ssh(const sim_core *c, int level) {
    return c->ssh[level & 15];
}

uint32_t sim_core_stack_ssl(const sim_core *c, int level) {
    return c->ssl[level & 15];
}

int sim_core_mode(const sim_core *c) {
    return c->mode;
}

int sim_core_stop_cause(const sim_core *c) {
    return c->stop_cause;
}

uint32_t sim_core_unimplemented_word(const sim_core *c) {
    return c->unimpl_word;
}

uint32_t sim_core_unimplemented_pc(const sim_core *c) {
    return c->unimpl_pc;
}

uint64_t sim_core_executed(const sim_core *c) {
    return c->executed;
}

int sim_core_take_stop_event(sim_core *c) {
    // Reading the event clears it, so each debug entry is reported once.
    int e = c->stop_event;
    c->stop_event = 0;
    return e;
}

int sim_core_stop_event_pending(const sim_core *c) {
    return c->stop_event;
}

void sim_core_enter_debug(sim_core *c, int cause, uint32_t next_pc) {
    uint32_t status = 0;
    // Only a debug instruction, trace end and a hardware breakpoint get a status bit; other causes
    // leave all status bits clear. Bits outside the status mask, such as the trace enable bit 0,
    // are kept.
    if (cause == SIM_STOP_DEBUG_INSN)
        status = SIM_QSCR_DEBUG_INSN;
    else if (cause == SIM_STOP_TRACE)
        status = SIM_QSCR_TRACE_END;
    else if (cause == SIM_STOP_HWBP)
        status = SIM_QSCR_HWBP;
    next_pc &= 0xffffff;
    c->mode = SIM_MODE_DEBUG;
    c->stop_cause = cause;
    c->stop_event = 1;
    c->pc = next_pc;
    c->qrix[SIM_Q_QSCR] = (c->qrix[SIM_Q_QSCR] & ~(uint32_t)SIM_QSCR_STATUS) | status;
    c->qrix[SIM_Q_QPABEX] = next_pc;
    c->qrix[SIM_Q_QPABDR] = (next_pc + 1) & 0xffffff;
    c->qrix[SIM_Q_QPABFR] = next_pc;
    c->qrix[SIM_Q_QPILR] = SIM_JMP_LONG;
    c->qrix[SIM_Q_QPDBR] = next_pc;
}

void sim_core_force_stop(sim_core *c) {
    // A core in stop/wait is also stopped, at its current pc.
    if (c->mode == SIM_MODE_DEBUG)
        return;
    sim_core_enter_debug(c, SIM_STOP_FORCED, c->pc);
}

// One traced instruction has executed: 1 when the trace count ran out.
static int sim_trace_tick(sim_core *c) {
    // qtc n means the stop comes after n + 1 traced instructions: the tick that finds 0 fires, and
    // qtc stays 0.
    if (!(c->qrix[SIM_Q_QSCR] & SIM_QSCR_TRACE))
        return 0;
    if (c->qrix[SIM_Q_QTC] == 0)
        return 1;
    c->qrix[SIM_Q_QTC] = (c->qrix[SIM_Q_QTC] - 1) & 0xffffff;
    return 0;
}

void sim_core_resume(sim_core *c, int how, uint32_t target) {
    // Stop/wait and external modes also resume here; only a running core is left alone.
    if (c->mode == SIM_MODE_USER)
        return;
    c->qrix[SIM_Q_QSCR] &= ~(uint32_t)SIM_QSCR_STATUS;
    c->stop_cause = SIM_STOP_NONE;
    c->bp_armed = 0;
    if (how != SIM_GO_PLAIN)
        sim_core_set_pc(c, target);
    // The injected jump takes one trace tick; if qtc is already 0 the core stops at the target
    // without executing anything.
    if (how == SIM_GO_JUMP_COUNTED && sim_trace_tick(c)) {
        sim_core_enter_debug(c, SIM_STOP_TRACE, c->pc);
        return;
    }
    c->mode = SIM_MODE_USER;
    // fetch_exempt skips the fetch breakpoint check once, so the breakpoint that stopped the core
    // at this pc does not fire again before the instruction runs.
    c->fetch_exempt = 1;
}

void sim_core_step(sim_core *c, uint32_t count) {
    // A step that arrives while the previous one is still running adds its count to qtc.
    if (c->mode == SIM_MODE_USER && (c->qrix[SIM_Q_QSCR] & SIM_QSCR_TRACE)) {
        c->qrix[SIM_Q_QTC] = (c->qrix[SIM_Q_QTC] + count) & 0xffffff;
        return;
    }
    c->qrix[SIM_Q_QSCR] |= SIM_QSCR_TRACE;
    // Zero steps stops at once at the current pc with the trace end status; no instruction runs.
    if (count == 0) {
        sim_core_enter_debug(c, SIM_STOP_TRACE, c->pc);
        return;
    }
    // Stored one less because sim_trace_tick fires on the tick that finds 0. Example: count 3 sets
    // qtc 2, and the ticks go 2 to 1, 1 to 0, then fire after the third instruction.
    c->qrix[SIM_Q_QTC] = (count - 1) & 0xffffff;
    sim_core_resume(c, SIM_GO_PLAIN, 0);
}

uint64_t sim_core_run(sim_core *c, uint64_t budget) {
    uint64_t done = 0;
    while (done < budget && c->mode == SIM_MODE_USER) {
        // This fast path runs only when no breakpoint, trace or REP needs checking; the next loop
        // turn checks the mode again.
        if (!c->qrix[SIM_Q_QBCR] && !(c->qrix[SIM_Q_QSCR] & SIM_QSCR_TRACE) && !c->rep_active && !c->rep_pending) {
            // nothing to watch between instructions: run them back to back
            done += sim_exec_run_plain(c, budget - done);
            continue;
        }
        uint32_t at = c->pc;
        // REP repetitions after the first skip the fetch breakpoint check, so a breakpoint on a
        // repeated instruction fires once.
        int repeating = c->rep_active && at == c->rep_pc && !c->rep_pending;
        // The fetch breakpoint is checked before the instruction executes, so the core stops at
        // the instruction with pc unchanged.
        if (c->qrix[SIM_Q_QBCR] && !c->fetch_exempt && !repeating && sim_bp_access(c, 1, at, 2)) {
            sim_core_enter_debug(c, SIM_STOP_HWBP, at);
            break;
        }
        c->fetch_exempt = 0;
        c->data_bp_hit = 0;
        c->trace_stop = 0;
        // A negative result means the word was not executed; its word and pc are kept, and the
        // core stops at that pc.
        if (sim_exec_one(c) < 0) {
            c->unimpl_word = sim_core_fetch(c, at);
            c->unimpl_pc = at;
            sim_core_enter_debug(c, SIM_STOP_UNIMPLEMENTED, at);
            break;
        }
        done++;
        c->executed++;
        // The ring records the pc of each instruction run on this path; trace_head wraps from 11
        // to 0.
        c->trace_ring[c->trace_head] = at;
        c->trace_head = c->trace_head == 11 ? 0 : c->trace_head + 1;
        // An instruction that entered debug mode itself keeps that stop, and trace end and data
        // breakpoint bits are added to it, so one stop can report several causes.
        int debug_insn = c->stop_cause == SIM_STOP_DEBUG_INSN && c->mode == SIM_MODE_DEBUG;
        int traced = sim_trace_tick(c);
        if (debug_insn) {
            if (traced)
                c->qrix[SIM_Q_QSCR] |= SIM_QSCR_TRACE_END;
            if (c->data_bp_hit)
                c->qrix[SIM_Q_QSCR] |= SIM_QSCR_HWBP;
            break;
        }
        if (c->mode != SIM_MODE_USER)
            break; // stop or wait
        // A data breakpoint takes the stop cause ahead of trace end, but both status bits are set.
        if (c->data_bp_hit) {
            sim_core_enter_debug(c, SIM_STOP_HWBP, c->pc);
            if (traced)
                c->qrix[SIM_Q_QSCR] |= SIM_QSCR_TRACE_END;
            break;
        }
        if (traced) {
            sim_core_enter_debug(c, SIM_STOP_TRACE, c->pc);
            break;
        }
    }
    return done;
}

uint32_t sim_core_modify_address(uint32_t a, uint32_t s, int dir, uint32_t m) {
    // Forwards directly to sim_agu_modify, with the arguments in the same order.
    return sim_agu_modify(a, s, dir, m);
}
