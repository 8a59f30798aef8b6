// Register lookup, the register-group handler families, the bulk refreshes
// and the pc at debug entry.
#include "target/reg_access.h"
#include "target/target_install.h"

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

#include "base/reset.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/devtype_handlers.h"
#include "target/mem_access.h"
#include "link/link.h"
#include "target/mem_link.h"

namespace {

const uint32_t M24 = 0xffffff;
const uint32_t GO_JUMP = 0x0AF080;   // jump to the following word
const int CORE_BLOCK = 52;           // core registers read in one block
const int SP_NUMBER = 38, SSH_NUMBER = 40, SSL_NUMBER = 41;
const int STACK_BLOCK = SSL_NUMBER - SP_NUMBER + 1;   // sp, sr, ssh, ssl
const int A0_NUMBER = 1, B0_NUMBER = 5, X0_NUMBER = 43, Y0_NUMBER = 46;
enum { Q_QPDBR = 16, Q_QPILR = 17, Q_QPABFR = 18, Q_QPABDR = 19, Q_QPABEX = 20, Q_QPABF0 = 21 };
const uint32_t QPABF0_INVALID = 1u << 24;
const uint32_t COUNTER_WRITTEN = 0xa0000;

int dev_number() { return cur_device_record->number; }

const register_entry &entry(int group, int position) {
    return cur_device_type->groups[group].desc->registers[position];
}
uint32_t *shadows(int group) { return cur_device_record->shadows[group]; }
uint32_t &attribute(int group, int position) {
    return cur_device_state->group_attrs[group].registers[position];
}
void set_mark(int group, int position) { attribute(group, position) |= ATTR_CHANGED; }
void clear_mark(int group, int position) { attribute(group, position) &= ~ATTR_CHANGED; }
bool marked(int group, int position) { return attribute(group, position) & ATTR_CHANGED; }

int group_with(const register_group_desc *desc) {
    for (int g = 0; g < cur_device_type->group_count; ++g)
        if (cur_device_type->groups[g].desc == desc) return g;
    return -1;
}

bool is_mapped(const register_entry &e) { return e.address != 0; }
bool sixteen_bit_mode(int core) { return (shadows(core)[CORE_SR] & SR_SIXTEEN_MODE) != 0; }

bool is_data_alu(int p) {
    switch (p) {
    case CORE_A: case CORE_B: case CORE_X: case CORE_Y:
    case CORE_A0: case CORE_A1: case CORE_B0: case CORE_B1:
    case CORE_X0: case CORE_X1: case CORE_Y0: case CORE_Y1:
        return true;
    default: return false;
    }
}

// The parts of a composite register, or 0.
int parts_of(int p, int *first) {
    switch (p) {
    case CORE_A: *first = CORE_A0; return 3;
    case CORE_B: *first = CORE_B0; return 3;
    case CORE_X: *first = CORE_X0; return 2;
    case CORE_Y: *first = CORE_Y0; return 2;
    default: return 0;
    }
}

void composite_marks(int core) {
    const int composites[] = {CORE_A, CORE_B, CORE_X, CORE_Y};
    for (int c : composites) {
        int first = 0, n = parts_of(c, &first);
        bool any = false;
        for (int i = 0; i < n; ++i) any = any || marked(core, first + i);
        if (any)
            set_mark(core, c);
        else
            clear_mark(core, c);
    }
}

int default_instruction_length(const uint32_t *words) {
    if (!cur_core_record || !cur_core_record->disassemble_instruction) return 1;
    char text[256] = "";
    uint32_t sr = 0, omr = 0;
    int core = group_with(&core_group_desc);
    if (core >= 0) {
        sr = shadows(core)[CORE_SR];
        omr = shadows(core)[CORE_OMR];
    }
    // No context: only the length is wanted.
    int n = cur_core_record->disassemble_instruction(words, text, sr, omr, nullptr);
    return n < 1 ? 1 : n;
}

bool link_ok(int result) { return result != -1; }

}  // namespace

int (*reg_instruction_length)(const uint32_t *words) = default_instruction_length;

static void reg_reset() { reg_instruction_length = default_instruction_length; }

// ---- lookup and entry points -------------------------------------------------

static bool same_nocase(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

static int reg_search(const device_type *t, const char *name, int *group, int *position) {
    size_t len = std::strlen(name);
    for (int g = 0; g < t->group_count; ++g) {
        const register_group &grp = t->groups[g];
        if (grp.suffix && *grp.suffix) continue;
        for (int p = 0; p < grp.desc->register_count; ++p) {
            const char *r = grp.desc->registers[p].name;
            if (std::strlen(r) == len && same_nocase(r, name, len)) {
                *group = g;
                *position = p;
                return 1;
            }
        }
    }
    char last = (char)std::tolower((unsigned char)name[len - 1]);
    for (int g = 0; g < t->group_count; ++g) {
        const register_group &grp = t->groups[g];
        if (!grp.suffix || std::tolower((unsigned char)grp.suffix[0]) != last) continue;
        for (int p = 0; p < grp.desc->register_count; ++p) {
            const char *r = grp.desc->registers[p].name;
            if (*r && std::strlen(r) == len - 1 && same_nocase(r, name, len - 1)) {
                *group = g;
                *position = p;
                return 1;
            }
        }
    }
    return 0;
}

// The device types are static tables, so a name's place in a type never
// changes: stop servicing looks the same few names up at every stop, and
// each answer is kept (by type and lower-case name) after its first search.
namespace {
struct found_place {
    int group, position;   // -1: no such register
};
std::unordered_map<const device_type *, std::unordered_map<std::string, found_place>> &found_places() {
    static std::unordered_map<const device_type *, std::unordered_map<std::string, found_place>> m;
    return m;
}
const size_t FOUND_PLACES_MAX = 4096;   // per type; further names are searched each time
}  // namespace

int reg_find(int dev, const char *name, int *group, int *position) {
    if (!name || !*name || !dev_make_current(dev)) return 0;
    const device_type *t = cur_device_type;
    std::string key(name);
    for (char &c : key) c = (char)std::tolower((unsigned char)c);
    auto &places = found_places()[t];
    auto it = places.find(key);
    if (it != places.end()) {
        if (it->second.group < 0) return 0;
        *group = it->second.group;
        *position = it->second.position;
        return 1;
    }
    int g = -1, p = -1;
    int found = reg_search(t, name, &g, &p);
    if (places.size() < FOUND_PLACES_MAX) places.emplace(std::move(key), found_place{found ? g : -1, found ? p : -1});
    if (!found) return 0;
    *group = g;
    *position = p;
    return 1;
}

// The handler family of a group, by the group's kind; used where the type
// table leaves the group's handler slots empty.
struct handler_family {
    const char *prefix;
    reg_read_fn read;
    reg_write_fn write;
};
static const handler_family families[] = {
    {"core", reg_read_core, reg_write_core},
    {"qrix", reg_read_qrix, reg_write_qrix},
    {"jtag", reg_read_jtag, reg_write_jtag},
    {"count", reg_read_count, reg_write_count},
    {"host", reg_read_plain, reg_write_plain},
    {"port", reg_read_plain, reg_write_plain},
    {"shi", reg_read_tracked, reg_write_tracked},
    {"dax", reg_read_tracked, reg_write_tracked},
    {"", reg_read_masked, reg_write_masked},   // every other peripheral
};

static const handler_family &family_of(int group) {
    const char *name = cur_device_type->groups[group].name;
    for (const handler_family &f : families)
        if (std::strncmp(name, f.prefix, std::strlen(f.prefix)) == 0) return f;
    return families[sizeof families / sizeof families[0] - 1];
}

static const register_group_desc *group_desc(int dev, int group, int position) {
    if (!dev_make_current(dev) || group < 0 || group >= cur_device_type->group_count) return nullptr;
    const register_group_desc *d = cur_device_type->groups[group].desc;
    if (position < 0 || position >= d->register_count) return nullptr;
    return d;
}

int reg_read(int dev, int group, int position, uint32_t *value) {
    const register_group_desc *d = group_desc(dev, group, position);
    if (!d) return 0;
    reg_read_fn read = d->read ? d->read : family_of(group).read;
    return read(group, position, value);
}

static int peripheral_read(int group, int p, uint32_t *word);

int reg_read_ahead(int dev, int group, int position) {
    const register_group_desc *d = group_desc(dev, group, position);
    if (!d) return 0;
    reg_read_fn read = d->read ? d->read : family_of(group).read;
    uint32_t scratch[3] = {0, 0, 0};
    // A tracked register takes what it reads as its shadow and marks a
    // change: read its word only.
    if (read == reg_read_tracked) return peripheral_read(group, position, scratch);
    if (read != reg_read_core) return read(group, position, scratch);
    // A mapped core register keeps what it reads: read its word only.
    const register_entry &e = entry(group, position);
    int first = 0;
    if (parts_of(position, &first) || position == CORE_A2 || position == CORE_B2 || !is_mapped(e)) return 1;
    uint32_t w[2] = {0, 0};
    return mem_read(dev, RC_X, e.address, w);
}

int reg_write(int dev, int group, int position, const uint32_t *value) {
    const register_group_desc *d = group_desc(dev, group, position);
    if (!d) return 0;
    reg_write_fn write = d->write ? d->write : family_of(group).write;
    return write(group, position, value) != 0;
}

// ---- sixteen-bit mode ------------------------------------------------------

void reg_sixteen_bit_out(int p, uint32_t *w) {
    switch (p) {
    case CORE_A: case CORE_B: {
        uint32_t w0 = ((w[1] & 0xff00) << 8) | ((w[0] >> 8) & 0xffff);
        uint32_t w1 = ((w[2] & 0xff) << 8) | ((w[1] >> 16) & 0xff);
        w[0] = w0;
        w[1] = w1;
        w[2] = 0;
        break;
    }
    case CORE_X: case CORE_Y: {
        uint32_t w0 = ((w[1] & 0xff00) << 8) | ((w[0] >> 8) & 0xffff);
        w[1] = (w[1] >> 16) & 0xff;
        w[0] = w0;
        break;
    }
    default:
        if (is_data_alu(p)) w[0] = (w[0] >> 8) & 0xffff;
        break;
    }
}

void reg_sixteen_bit_in(int p, const uint32_t *in, uint32_t *out) {
    switch (p) {
    case CORE_A: case CORE_B:
        out[0] = (in[0] & 0xffff) << 8;
        out[1] = ((in[1] & 0xff) << 16) | (((in[0] >> 16) & 0xff) << 8);
        out[2] = (in[1] >> 8) & 0xff;
        break;
    case CORE_X: case CORE_Y:
        out[0] = (in[0] & 0xffff) << 8;
        out[1] = ((in[1] & 0xff) << 16) | (((in[0] >> 16) & 0xff) << 8);
        break;
    default:
        out[0] = is_data_alu(p) ? (in[0] & 0xffff) << 8 : in[0] & M24;
        break;
    }
}

// ---- core group ------------------------------------------------------------

int reg_read_core(int group, int p, uint32_t *value) {
    const register_entry &e = entry(group, p);
    uint32_t *sh = shadows(group);
    int first = 0, n = parts_of(p, &first);
    if (n) {
        for (int i = 0; i < n; ++i) value[i] = sh[first + i];
    } else if (p == CORE_A2 || p == CORE_B2) {
        value[0] = sh[p] & e.mask;
    } else if (is_mapped(e)) {
        uint32_t w[2] = {0, 0};
        if (!mem_read(dev_number(), RC_X, e.address, w)) return 0;
        sh[p] = w[0];
        value[0] = w[0];
    } else if ((p == CORE_SSH || p == CORE_SSL) && sh[CORE_SP] == 0) {
        value[0] = M24;   // the hardware stack is empty
    } else {
        value[0] = sh[p];
    }
    if (sixteen_bit_mode(group)) reg_sixteen_bit_out(p, value);
    return 1;
}

// Writes `count` words at register `number`, reads them back and takes each
// part that changed into its shadow with the changed mark.
static int write_parts(int group, int first_position, int number, int count, const uint32_t *w) {
    uint32_t back[3] = {0, 0, 0};
    int dev = dev_number();
    if (!link_ok(mem_link.write_core_regs(dev, number, count, w))) return 0;
    if (!link_ok(mem_link.read_core_regs(dev, number, count, back))) return 0;
    uint32_t *sh = shadows(group);
    for (int i = 0; i < count; ++i)
        if (back[i] != sh[first_position + i]) {
            sh[first_position + i] = back[i];
            set_mark(group, first_position + i);
        }
    return 1;
}

// One register: write, read back into the shadow, mark it changed.
static int write_one(int group, int p, uint32_t value) {
    int dev = dev_number();
    int number = entry(group, p).number;
    uint32_t back = 0;
    if (!link_ok(mem_link.write_core_regs(dev, number, 1, &value))) return 0;
    if (!link_ok(mem_link.read_core_regs(dev, number, 1, &back))) return 0;
    shadows(group)[p] = back;
    set_mark(group, p);
    return 1;
}

// Moving the stack pointer changes the level that ssh and ssl show, so all
// three are read again.  sp, sr, ssh and ssl are neighbours: one block read
// takes one transfer on the packet link and, on the direct link, one
// status-register guard and one protection of the stack where single reads
// paid for three and two.  The block's sr word is only what the guard put
// back, so sr's shadow is left alone.  A failed read leaves all three
// shadows and marks as they were.
static int write_sp(int group, uint32_t value) {
    int dev = dev_number();
    uint32_t block[STACK_BLOCK] = {0, 0, 0, 0};
    if (!link_ok(mem_link.write_core_regs(dev, SP_NUMBER, 1, &value))) return 0;
    if (!link_ok(mem_link.read_core_regs(dev, SP_NUMBER, STACK_BLOCK, block))) return 0;
    uint32_t *sh = shadows(group);
    sh[CORE_SP] = block[0];
    sh[CORE_SSH] = block[SSH_NUMBER - SP_NUMBER];
    sh[CORE_SSL] = block[SSL_NUMBER - SP_NUMBER];
    set_mark(group, CORE_SP);
    set_mark(group, CORE_SSH);
    set_mark(group, CORE_SSL);
    return 1;
}

int reg_write_core(int group, int p, const uint32_t *in) {
    const register_entry &e = entry(group, p);
    uint32_t *sh = shadows(group);
    int first = 0, n = parts_of(p, &first);
    uint32_t w[3] = {in[0] & M24, n > 1 ? in[1] & M24 : 0, n > 2 ? in[2] & M24 : 0};
    if (sixteen_bit_mode(group) && is_data_alu(p)) reg_sixteen_bit_in(p, in, w);
    int dev = dev_number();
    int ok = 1;
    if (p == CORE_A || p == CORE_B) {
        ok = write_parts(group, first, p == CORE_A ? A0_NUMBER : B0_NUMBER, 3, w);
    } else if (p == CORE_X || p == CORE_Y) {
        ok = write_parts(group, first, p == CORE_X ? X0_NUMBER : Y0_NUMBER, 2, w);
    } else if (is_mapped(e)) {
        uint32_t back[2] = {0, 0};
        ok = mem_write(dev, RC_X, e.address, w);
        if (ok && p == CORE_PCTL) mem_link.pll_wait();
        if (ok) ok = mem_read(dev, RC_X, e.address, back);
        if (ok) sh[p] = back[0];
    } else if (p == CORE_PC) {
        // Where the link has no pc register the next start's words carry it.
        if (mem_link.write_pc(dev, w[0]) < 0) return 0;
        uint32_t pc = w[0] & e.mask;
        cur_device_record->pc_written = 1;
        cur_device_record->pc = pc;
        cur_device_record->go_words[0] = GO_JUMP;
        cur_device_record->go_words[1] = pc;
        cur_device_state->engine_flag = 0;
        sh[p] = pc;
        set_mark(group, p);
    } else if (p == CORE_SP) {
        ok = write_sp(group, w[0]);
    } else if (p == CORE_SSH) {
        // Where writing ssh pushes, the link steps sp back first; with sp at
        // 0 there is nothing to write over.
        const int room = mem_link.ssh_room(dev);
        ok = room < 0 ? 0 : room > 0 ? 1 : write_one(group, p, w[0]);
    } else {
        ok = write_one(group, p, w[0]);
    }
    composite_marks(group);
    return ok;
}

int reg_read_stack_levels(int dev, uint32_t *ssh, uint32_t *ssl) {
    if (!dev_make_current(dev) || group_with(&core_group_desc) < 0) return 0;
    if (!mem_link.read_stack_levels) return -1;
    int r = mem_link.read_stack_levels(dev, REG_STACK_LEVELS, ssh, ssl);
    return r > 0 ? -1 : r == 0 ? 1 : 0;
}

// ---- debug port, jtag, counters -------------------------------------------

int reg_read_qrix(int group, int p, uint32_t *value) {
    value[0] = shadows(group)[p];
    return 1;
}

int reg_write_qrix(int group, int p, const uint32_t *value) {
    if (!link_ok(mem_link.write_qrix_regs(dev_number(), p, 1, value))) return 0;
    shadows(group)[p] = value[0] & entry(group, p).mask;
    return 1;
}

int reg_read_jtag(int, int p, uint32_t *value) {
    value[0] = 0;
    if (p != 0) return 1;
    const int r = mem_link.read_idcode(dev_number(), value);
    if (r > 0) value[0] = 0;  // a link that cannot read it shows 0
    return r >= 0;
}

int reg_write_jtag(int, int, const uint32_t *) { return 1; }

int reg_read_count(int, int p, uint32_t *value) {
    value[0] = cur_device_state->counters[p];
    return 1;
}

int reg_write_count(int group, int p, const uint32_t *value) {
    uint32_t v = value[0] + (value[1] << 24);
    cur_device_state->counters[p] = v;
    shadows(group)[p] = v & entry(group, p).mask;
    attribute(group, p) |= COUNTER_WRITTEN;
    return 1;
}

// ---- memory-mapped peripherals -----------------------------------------------

static int peripheral_space(int group) { return cur_device_type->groups[group].in_y ? RC_Y : RC_X; }
static uint32_t peripheral_address(int group, int p) {
    return cur_device_type->groups[group].base + entry(group, p).address;
}

static int peripheral_read(int group, int p, uint32_t *word) {
    uint32_t w[2] = {0, 0};
    if (!mem_read(dev_number(), peripheral_space(group), peripheral_address(group, p), w)) return 0;
    *word = w[0];
    return 1;
}

static int peripheral_write(int group, int p, uint32_t word) {
    uint32_t w[2] = {word, 0};
    return mem_write(dev_number(), peripheral_space(group), peripheral_address(group, p), w);
}

int reg_read_masked(int group, int p, uint32_t *value) {
    if (!peripheral_read(group, p, value)) return 0;
    value[0] &= entry(group, p).mask;
    return 1;
}
int reg_write_masked(int group, int p, const uint32_t *value) {
    return peripheral_write(group, p, value[0]);
}

int reg_read_plain(int group, int p, uint32_t *value) { return peripheral_read(group, p, value); }
int reg_write_plain(int group, int p, const uint32_t *value) {
    return peripheral_write(group, p, value[0]);
}

int reg_read_tracked(int group, int p, uint32_t *value) {
    if (!peripheral_read(group, p, value)) return 0;
    value[0] &= entry(group, p).mask;
    if (value[0] != shadows(group)[p]) {
        shadows(group)[p] = value[0];
        set_mark(group, p);
    } else {
        clear_mark(group, p);
    }
    return 1;
}

int reg_write_tracked(int group, int p, const uint32_t *value) {
    shadows(group)[p] = value[0] & entry(group, p).mask;
    set_mark(group, p);
    return peripheral_write(group, p, value[0]);
}

// ---- refreshes -------------------------------------------------------------

namespace {
// Takes a block of core registers read at a stop into the shadows; the pc
// is `packet_pc` when the caller read it, else found from the Qrix
// shadows.  dev is current.
int apply_core(int dev, int core, const uint32_t *block, const uint32_t *packet_pc, int mark) {
    uint32_t *sh = shadows(core);
    const register_group_desc *d = cur_device_type->groups[core].desc;
    for (int p = 1; p < d->register_count; ++p) {
        const register_entry &e = d->registers[p];
        if (e.number < 0 || e.number >= CORE_BLOCK) continue;
        // The pc is derived below; taking its block word here first would
        // make a changed pc look unchanged.
        if (p == CORE_PC) continue;
        if (!mem_link.core_block_holds(e.number, is_mapped(e))) continue;
        uint32_t v = block[e.number];
        if (v != sh[p]) {
            sh[p] = v;
            if (mark && !is_mapped(e)) {
                set_mark(core, p);
                cur_device_state->registers_changed = 1;
            }
        } else if (mark && !cur_device_state->registers_changed) {
            clear_mark(core, p);
        }
    }
    uint32_t pc = 0;
    if (packet_pc) pc = *packet_pc;
    else if (reg_debug_entry_pc(dev, &pc) != 0) return -1;
    pc &= d->registers[CORE_PC].mask;
    cur_device_record->pc = pc;
    if (pc == sh[CORE_PC]) {
        if (mark) clear_mark(core, CORE_PC);
    } else {
        sh[CORE_PC] = pc;
        if (mark) set_mark(core, CORE_PC);
    }
    if (mark) composite_marks(core);
    return 0;
}

// Takes a block of Qrix registers into the shadows.  dev is current.
void apply_qrix(int q, const uint32_t *block, int mark) {
    uint32_t *sh = shadows(q);
    for (int i = 0; i < QRIX_REGISTER_COUNT; ++i) {
        uint32_t v = block[i] & entry(q, i).mask;
        if (v != sh[i]) {
            sh[i] = v;
            if (mark) set_mark(q, i);
        } else if (mark) {
            clear_mark(q, i);
        }
    }
    device_record *r = cur_device_record;
    if (r->pc_written || !mark) {
        sh[Q_QPILR] = r->go_words[0];
        sh[Q_QPDBR] = r->go_words[1];
    } else {
        // The pipeline saved at debug entry is what the next go resumes.
        r->go_words[0] = sh[Q_QPILR];
        r->go_words[1] = sh[Q_QPDBR];
    }
}
}  // namespace

int reg_refresh_core(int dev, int mark) {
    if (!dev_make_current(dev)) return -1;
    int core = group_with(&core_group_desc);
    if (core < 0) return -1;
    uint32_t block[CORE_BLOCK] = {};
    if (!link_ok(mem_link.read_core_regs(dev, 0, CORE_BLOCK, block))) return -1;
    return apply_core(dev, core, block, nullptr, mark);
}

int reg_refresh_qrix(int dev, int mark) {
    if (!dev_make_current(dev)) return -1;
    int q = group_with(&qrix_group_desc);
    if (q < 0) return -1;
    uint32_t block[QRIX_REGISTER_COUNT] = {};
    if (!link_ok(mem_link.read_qrix_regs(dev, 0, QRIX_REGISTER_COUNT, block))) return -1;
    apply_qrix(q, block, mark);
    return 0;
}

// The reads at a stop: the Qrix registers, the core block and the pc where
// the link reaches it as a register (*have_pc 1; else the pc is found from
// the Qrix registers).
static int stop_reads(int dev, uint32_t *qrix, uint32_t *block, uint32_t *pc, int *have_pc) {
    if (!link_ok(mem_link.read_qrix_regs(dev, 0, QRIX_REGISTER_COUNT, qrix))) return REG_REFRESH_QRIX_FAILED;
    if (!link_ok(mem_link.read_core_regs(dev, 0, CORE_BLOCK, block))) return REG_REFRESH_CORE_FAILED;
    const int r = mem_link.read_pc(dev, pc);
    *have_pc = r == 0;
    return r < 0 ? REG_REFRESH_CORE_FAILED : 0;
}

int reg_stop_reads_ahead(int dev) {
    uint32_t qrix[QRIX_REGISTER_COUNT], block[CORE_BLOCK], pc;
    int have_pc = 0;
    return stop_reads(dev, qrix, block, &pc, &have_pc);
}

int reg_refresh_stop(int dev, int mark, int switch_clock) {
    if (!dev_make_current(dev)) return REG_REFRESH_QRIX_FAILED;
    const int q = group_with(&qrix_group_desc), core = group_with(&core_group_desc);
    const bool switching = switch_clock && cur_device_record->clock_switching;
    if (switching || q < 0 || core < 0) {
        // One after the other: the clock switch between them makes
        // transfers of its own.
        if (reg_refresh_qrix(dev, mark) < 0) return REG_REFRESH_QRIX_FAILED;
        if (switch_clock) vl_clock_switch(1);
        return reg_refresh_core(dev, mark) < 0 ? REG_REFRESH_CORE_FAILED : 0;
    }
    // The three reads follow each other whatever they answer: one group.
    // Without a pc register the pc is found from the Qrix registers, taken
    // in first.
    uint32_t qrix[QRIX_REGISTER_COUNT] = {}, block[CORE_BLOCK] = {}, pc = 0;
    int have_pc = 0;
    const int failed = link_grouped([&] { return stop_reads(dev, qrix, block, &pc, &have_pc); });
    if (failed == REG_REFRESH_QRIX_FAILED) return failed;
    apply_qrix(q, qrix, mark);
    if (failed) return failed;
    if (switch_clock) vl_clock_switch(1);  // not switching: no transfers
    return apply_core(dev, core, block, have_pc ? &pc : nullptr, mark) < 0 ? REG_REFRESH_CORE_FAILED : 0;
}

int reg_debug_entry_pc(int dev, uint32_t *pc) {
    if (!dev_make_current(dev)) return -1;
    const int read = mem_link.read_pc(dev, pc);
    if (read <= 0) return read;
    device_record *r = cur_device_record;
    if (r->pc_written) {
        *pc = r->pc;
        return 0;
    }
    int q = group_with(&qrix_group_desc);
    if (q < 0) return -1;
    const uint32_t *sh = shadows(q);
    uint32_t ex = sh[Q_QPABEX], dr = sh[Q_QPABDR], fr = sh[Q_QPABFR], f0 = sh[Q_QPABF0];
    if (ex != dr) {
        *pc = ex;
    } else if (marked(q, Q_QPABF0) && !(f0 & QPABF0_INVALID)) {
        // Stopped on a fetched instruction: the pc is the one after it.
        uint32_t words[2] = {0, 0};
        uint32_t at = f0 & M24;
        if (!mem_read_block(dev, RC_P, at, 2, words)) return -1;
        dev_make_current(dev);
        *pc = at + (uint32_t)reg_instruction_length(words);
    } else {
        *pc = ex != fr ? ex - 1 : ex;
    }
    return 0;
}

// For target_install (target/target_install.h).
void reg_access_reset() { reg_reset(); }
