// Run control and status of a target device through the link.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/fe.h"
#include "instr/dasm_table.h"
#include "link/link.h"
#include "link/link_dev.h"
#include "link/link_door.h"
#include "link/link_rows.h"
#include "link/link_start.h"
#include "link/vl_direct.h"
#include "link/vlp_proto.h"

namespace {
enum { TRACE_BIT = 0x1 };

int position_of(int dev) {
    if (dev < 0 || dev >= LINK_DEVICE_ROWS) return -1;
    return vl_device_rows[dev].position;
}

int find_reg(int dev, const char *name, int *group, int *position) {
    return link_get_reg_ops()->find(dev, name, group, position);
}

int read_named(int dev, const char *name, uint32_t *value) {
    int g = 0, p = 0;
    uint32_t v[3] = {0, 0, 0};
    if (!find_reg(dev, name, &g, &p) || !link_get_reg_ops()->read(dev, g, p, v)) return 0;
    *value = v[0];
    return 1;
}

// The trace-control register: "qscr", or "qcr" on cores without it.
int find_trace_control(int dev, int *group, int *position) {
    return find_reg(dev, "qscr", group, position) || find_reg(dev, "qcr", group, position);
}

void clear_pc_written(int dev) {
    link_dev_fields f{};
    if (link_dev_view(dev, &f)) *f.pc_written = 0;
}

// The source register of a REP by its 6-bit register field, named as the
// instruction set names it; for a whole accumulator the count is its
// middle word.
int read_d6(int dev, int code, uint32_t *value) {
    const char *name = dasm_reg6_name(code);
    if (!name) return 0;
    const int word = std::strcmp(name, "a") == 0 || std::strcmp(name, "b") == 0 ? 1 : 0;
    int g = 0, p = 0;
    uint32_t v[3] = {0, 0, 0};
    if (!find_reg(dev, name, &g, &p) || !link_get_reg_ops()->read(dev, g, p, v)) return 0;
    *value = v[word] & 0xffffff;
    return 1;
}

struct noted_word {
    int dev = -1;
    uint32_t address = 0, word = 0;
    unsigned long serial = 0;
};
noted_word noted;

// The P word at address: the one just noted when nothing has gone over the
// link since, else read.
int p_word(int dev, uint32_t address, uint32_t *word) {
    if (noted.dev == dev && noted.address == address && noted.serial == link_transfer_serial) {
        *word = noted.word;
        return 0;
    }
    return vl_read_memory(dev, 0, address, 1, word);
}

int read_data_word(int dev, uint32_t w, uint32_t address, uint32_t *value) {
    int space = (w & 0x40) ? 2 : 1;
    return vl_read_memory(dev, space, address & 0xffffff, 1, value) == 0;
}
}  // namespace

unsigned long link_transfer_serial = 0;

void link_note_p_word(int dev, uint32_t address, uint32_t word) {
    noted.dev = dev;
    noted.address = address & 0xffffff;
    noted.word = word & 0xffffff;
    noted.serial = link_transfer_serial;
}

int link_clear_trace(int dev) {
    int g = 0, p = 0;
    if (!find_trace_control(dev, &g, &p)) return 0;
    uint32_t v[3] = {0, 0, 0};
    if (!link_get_reg_ops()->read(dev, g, p, v)) return 0;
    v[0] &= ~(uint32_t)TRACE_BIT;
    return link_get_reg_ops()->write(dev, g, p, v) ? 1 : 0;
}

int link_add_rep_count(int dev, int *count) {
    uint32_t pc = 0, w = 0;
    if (!read_named(dev, "pc", &pc)) return 0;
    if (p_word(dev, pc & 0xffffff, &w)) return 0;
    if ((w & 0xff0030) != 0x060020) return 1;  // not a REP
    uint32_t add = 0;
    if ((w & 0xa0) == 0xa0) {
        add = ((w & 0xf) << 8) | ((w >> 8) & 0xff);
    } else {
        switch ((w >> 14) & 3) {
        case 0:
            if (!read_data_word(dev, w, (w >> 8) & 0x3f, &add)) return 0;
            break;
        case 1: {
            int n = (int)((w >> 8) & 7), m = (int)((w >> 11) & 7);
            char rn[3] = {'r', (char)('0' + n), 0}, nn[3] = {'n', (char)('0' + n), 0};
            uint32_t r = 0, off = 0, address = 0;
            if (!read_named(dev, rn, &r)) return 0;
            if (m <= 4) {
                address = r;
            } else if (m == 5) {
                if (!read_named(dev, nn, &off)) return 0;
                address = r + off;
            } else if (m == 7) {
                address = r - 1;
            } else {
                return 0;  // absolute address: not decoded here
            }
            if (!read_data_word(dev, w, address, &add)) return 0;
            break;
        }
        case 3:
            if (!read_d6(dev, (int)((w >> 8) & 0x3f), &add)) return 0;
            break;
        default:
            return 0;
        }
    }
    *count += (int)(add & 0xffffff);
    return 1;
}

int (*link_stop_reads)(int dev, int after_go) = nullptr;

// Makes `start` (the packet that starts the core at position p: a go or a
// step); for a caller that polls for the stop right after it, where the
// link carries several requests at once, the first status request goes out
// with it, and behind it the reads of the registers that a stop needs.  The
// adapter answers them in order, so when that status finds the core
// stopped the reads saw it stopped; when it does not, or the start failed,
// their replies are dropped.  Returns start's result.
namespace {
template <class Start>
int start_core(int dev, int p, bool polled, bool go, Start start) {
    if (polled && link_post_begin()) {
        uint8_t status = 0;
        start();
        vlp_device_status(p, &status);
        if (link_stop_reads) link_stop_reads(dev, go);
        link_post_end();
    }
    return start();
}
}  // namespace

// ---- The direct door -------------------------------------------------------

namespace {
int direct_go(int dev, const link_dev_fields &f, bool) {
    link_clear_trace(dev);
    return vl_go(dev, f.go_words[0], f.go_words[1]) == 0;
}

int direct_step(int dev, int count, const link_dev_fields &f, bool) {
    int g = 0, p = 0;
    uint32_t v[3] = {0, 0, 0};
    if (!find_trace_control(dev, &g, &p) || !link_get_reg_ops()->read(dev, g, p, v)) return 0;
    v[0] |= TRACE_BIT;
    if (!link_get_reg_ops()->write(dev, g, p, v)) return 0;
    // The counter stops after count+1 instructions; after a pc write the
    // injected jump is one of them.
    if (!*f.pc_written) count -= 1;
    if (!link_add_rep_count(dev, &count)) return 0;
    uint32_t qtc[3] = {(uint32_t)count, 0, 0};
    if (!find_reg(dev, "qtc", &g, &p) || !link_get_reg_ops()->write(dev, g, p, qtc)) return 0;
    return vl_go(dev, f.go_words[0], f.go_words[1]) == 0;
}

int direct_reset_run(int dev) { return vl_reset_target(dev, 0) == 0; }
int direct_stop(int dev) { return vl_force_debug(dev, VL_STOP_OPCODE) == 0; }
int direct_reset_debug(int dev) { return vl_reset_target(dev, 1) == 0; }

int direct_debug_state(int dev, int *in_debug) {
    int mode = 0;
    if (vl_status(dev, &mode)) return 0;
    *in_debug = mode == 3;
    return 1;
}

int direct_working_mode(int dev, int *mode) { return vl_status(dev, mode) == 0; }
int direct_poll_stop(int dev) { return vl_poll_request(dev); }

int direct_connect_device(int dev, const link_dev_fields &f) {
    if (vl_connect(dev)) return 0;
    if (vl_set_speed(dev, *f.link_clock)) return 0;
    if (link_dev_family(dev) != FAMILY_78400) return 0;
    if (vl_set_mode(dev, 3)) return 0;
    // The instruction-register lengths of this converter's chains.
    int converter = vl_device_rows[dev].converter;
    for (jtag_ir_entry *e = jtag_ir_list; e; e = e->next) {
        if (e->converter != converter) continue;
        if (vl_direct_ir_length(e->converter, e->line, e->position, e->length)) return 0;
    }
    return 1;
}

int direct_lost() { return 0; }

int direct_version_text(int dev, char *text, int size) {
    double revision = 0;
    if (vl_monitor_revision(dev, &revision)) return 0;
    std::snprintf(text, (size_t)size, "Vexlink monitor revision {%4.2f}", revision);
    return 1;
}
}  // namespace

const link_run_ops link_direct_run_ops = {
    direct_go,           direct_step,         direct_reset_run,      direct_stop,
    direct_reset_debug,  direct_debug_state,  direct_working_mode,   direct_poll_stop,
    direct_connect_device, direct_lost,       direct_version_text,
};

// ---- The packet door -------------------------------------------------------

namespace {
int packet_go(int dev, const link_dev_fields &, bool polled) {
    int p = position_of(dev);
    return p >= 0 && start_core(dev, p, polled, true, [&] { return vlp_go(p); }) == 0;
}

int packet_step(int dev, int count, const link_dev_fields &, bool polled) {
    int p = position_of(dev);
    if (p < 0) return 0;
    if (link_dev_family(dev) == FAMILY_78400 && !link_add_rep_count(dev, &count)) return 0;
    return start_core(dev, p, polled, false, [&] { return vlp_step(p, (uint32_t)count); }) == 0;
}

int packet_reset_run(int dev) {
    int p = position_of(dev);
    return p >= 0 && vlp_reset_run(p) == 0;
}

int packet_stop(int dev) {
    int p = position_of(dev);
    return p >= 0 && vlp_stop(p) == 0;
}

int packet_reset_debug(int dev) {
    int p = position_of(dev);
    return p >= 0 && vlp_reset_debug(p) == 0;
}

int packet_debug_state(int dev, int *in_debug) {
    int p = position_of(dev);
    uint8_t status = 0;
    if (p < 0 || vlp_device_status(p, &status)) return 0;
    *in_debug = status == VLP_STATUS_DEBUG ? 3 : 0;
    return 1;
}

int packet_working_mode(int dev, int *mode) {
    int p = position_of(dev);
    uint8_t status = 0;
    if (p < 0 || vlp_device_status(p, &status)) return 0;
    *mode = status == VLP_STATUS_STOPPED ? 1 : status == VLP_STATUS_DEBUG ? 3 : 0;
    return 1;
}

int packet_poll_stop(int dev) {
    int p = position_of(dev);
    if (p < 0) return -1;
    // Asked only while the engine believes the device runs, whoever
    // started it.
    int stopped = 0;
    if (vlp_poll_stopped(p, &stopped, 1)) return -1;
    return stopped;
}

int packet_connect_device(int dev, const link_dev_fields &f) {
    int p = position_of(dev);
    if (p < 0) return 0;
    for (int attempt = 0;; ++attempt) {
        if (vlp_reconnect() != VLP_OK) {
            link_report_connect_failure();
            return 0;
        }
        if (vlp_set_clock(p, *f.link_clock / 4) == 0) return 1;
        // A connection that went away while the link stood idle (a server
        // restarted meanwhile) is found only by this first exchange: the
        // connection is made afresh once, as for a loss found earlier.  A
        // peer that took the connection and did not answer has had its
        // deadline: a second one would only double the wait.
        if (attempt > 0 || !vlp_connection_lost() || vlp_lost_unanswered()) return 0;
    }
}

int packet_lost() { return vlp_connection_lost(); }

int packet_version_text(int dev, char *text, int size) {
    int p = position_of(dev), major = 0, minor = 0, kind = 0;
    const char *name = nullptr, *port = nullptr;
    if (p < 0 || vlp_version(p, &major, &minor)) return 0;
    if (vlp_link_info(&kind, &name, &port)) return 0;
    if (port[0])
        std::snprintf(text, (size_t)size, "%s (%s) software ver. {%d.%02d}\n", name, port, major, minor);
    else
        std::snprintf(text, (size_t)size, "%s software ver. {%d.%02d}\n", name, major, minor);
    return 1;
}
}  // namespace

const link_run_ops link_packet_run_ops = {
    packet_go,           packet_step,         packet_reset_run,      packet_stop,
    packet_reset_debug,  packet_debug_state,  packet_working_mode,   packet_poll_stop,
    packet_connect_device, packet_lost,       packet_version_text,
};

// ---- The primitives --------------------------------------------------------

namespace {
const link_run_ops &door() { return *link_door_used->run; }

int go(int dev, bool polled) {
    link_dev_fields f{};
    if (!link_dev_view(dev, &f)) return 0;
    int r = door().go(dev, f, polled);
    // The written pc has been jumped to: the next go resumes normally.
    if (r) *f.pc_written = 0;
    return r;
}

int step(int dev, int count, bool polled) {
    link_dev_fields f{};
    if (!link_dev_view(dev, &f) || count < 1) return 0;
    if (!door().step(dev, count, f, polled)) return 0;
    *f.pc_written = 0;
    return 1;
}
}  // namespace

int link_go(int dev) { return go(dev, false); }
int link_go_polled(int dev) { return go(dev, true); }
int link_step(int dev, int count) { return step(dev, count, false); }
int link_step_polled(int dev, int count) { return step(dev, count, true); }
int link_reset_run(int dev) { return door().reset_run(dev); }
int link_stop(int dev) { return door().stop(dev); }

int link_reset_debug(int dev) {
    clear_pc_written(dev);
    return door().reset_debug(dev);
}

int link_get_debug_state(int dev, int *in_debug) {
    *in_debug = 0;
    return door().debug_state(dev, in_debug);
}

int link_get_working_mode(int dev, int *mode) {
    *mode = 0;
    return door().working_mode(dev, mode);
}

int link_poll_stop(int dev) { return door().poll_stop(dev); }

int link_connect_device(int dev) {
    link_dev_fields f{};
    if (!link_dev_view(dev, &f)) return 0;
    return door().connect_device(dev, f);
}

int link_lost() { return door().lost(); }

void link_report_connect_failure() {
    const std::string text = vlp_connect_failure();
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        fe_sess_print_raw(text.substr(at, end - at).c_str(), 1);
        at = end + 1;
    }
}

unsigned long link_lost_failures() { return vlp_lost_failures(); }
int link_lost_unanswered() { return link_lost() && vlp_lost_unanswered(); }

unsigned long link_in_use_refusals(int *position) { return vlp_in_use_refusals(position); }

int link_device_held_elsewhere(int dev) {
    int converter = 0, line = 0, position = -1;
    return link_get_device_position(dev, &converter, &line, &position) && vlp_position_held_elsewhere(position);
}

int link_version_text(int dev, char *text, int size) {
    if (size <= 0) return 0;
    text[0] = 0;
    return door().version_text(dev, text, size);
}
