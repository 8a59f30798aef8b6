// Converter monitor commands and the transfer procedures built on them.
#include <cstddef>
#include <vector>

#include "platform/port.h"
#include "link/link_dev.h"
#include "link/link_rows.h"
#include "link/link_start.h"
#include "link/vl_direct.h"

int vl_clock_switch_device(int dev, int enter);  // link primitives

namespace {
enum { REG_SP = VLR_SP, REG_SR = VLR_SR, REG_SSH = VLR_SSH, REG_SSL = VLR_SSL, REG_EP = VLR_EP, REG_SC = VLR_SC };

int converter_of(int dev) { return vl_device_rows[dev].converter; }
int kind_of(int dev) { return vl_adapter_rows[converter_of(dev)].kind; }
int ack(int dev) { return vl_wait_ack(converter_of(dev), vl_timeout); }

int send(int dev, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes)
        if (vl_send_byte(dev, b)) return -1;
    return 0;
}

int header(int dev, int opcode, uint32_t address, uint32_t count) {
    uint32_t fields[2] = {address, count};
    if (vl_send_byte(dev, (uint8_t)opcode)) return -1;
    return vl_send_words(dev, 2, fields);
}

int core_read(int dev, int reg, int count, uint32_t *words) {
    if (header(dev, VLD_READ_CORE, (uint32_t)(reg * vl_core_scale(converter_of(dev))), (uint32_t)count)) return -1;
    if (vl_receive_words(dev, count, words)) return -1;
    return ack(dev);
}

int core_write(int dev, int reg, int count, const uint32_t *words) {
    if (header(dev, VLD_WRITE_CORE, (uint32_t)(reg * vl_core_scale(converter_of(dev))), (uint32_t)count)) return -1;
    if (vl_send_words(dev, count, words)) return -1;
    return ack(dev);
}

int core_write1(int dev, int reg, uint32_t value) { return core_write(dev, reg, 1, &value); }

int converter_register_read(int dev, int reg, uint32_t *value) {
    uint32_t word = 0;
    if (send(dev, {VLD_READ_CONV_REGISTER, (uint8_t)reg}) || vl_receive_words(dev, 1, &word) || ack(dev)) return -1;
    *value = word >> 8;
    return 0;
}

int converter_register_write(int dev, int reg, int value) {
    if (send(dev, {VLD_WRITE_CONV_REGISTER, (uint8_t)reg, (uint8_t)value})) return -1;
    return ack(dev);
}

// Reads made together (a front end filling its windows at a stop): while a
// hold is open, the device of the first read stays selected with its status
// register guarded until the hold ends, so each read of the hold costs its
// own transfer only.  Any other request, a read of another device and a
// failed read end the hold first (the status register goes back, the
// device is released), so nothing else ever runs inside one.
struct read_hold {
    int depth = 0;   // open scopes
    int dev = -1;    // held selected and guarded, or -1
    uint32_t saved_sr = 0;
} hold;

// Ends what the hold holds; -1 when the status register could not be put
// back.
int hold_release() {
    if (hold.dev < 0) return 0;
    const int dev = hold.dev;
    hold.dev = -1;
    const int r = core_write1(dev, VLR_SR, hold.saved_sr);
    vl_release();
    return r ? -1 : 0;
}

// Selects dev (or only its converter), runs body, releases the link.
template <class F> int selected(int dev, F body) {
    hold_release();
    if (vl_select_device(dev)) {
        vl_release();
        return -1;
    }
    int r = body();
    vl_release();
    return r;
}
template <class F> int converter_only(int dev, F body) {
    if (dev < 0 || dev >= LINK_DEVICE_ROWS) return -1;
    hold_release();
    vl_select_converter(converter_of(dev));
    int r = body();
    vl_release();
    return r;
}

int in_range(int reg, int first, int count) { return reg >= first && reg < first + count; }

// The memory commands of a space: read and fill step by 2, write by 1.
int space_opcode(int space, int base, int step) { return space >= 0 && space <= 2 ? base + step * space : -1; }

int converter_memory_request(int dev, int opcode, int space, int address, int count) {
    if (kind_of(dev) == 1)
        return send(dev, {(uint8_t)opcode, (uint8_t)(address >> 8), (uint8_t)address, (uint8_t)(count >> 8),
                          (uint8_t)count, (uint8_t)space});
    return send(dev, {(uint8_t)opcode, (uint8_t)address, (uint8_t)count, (uint8_t)space});
}

int cm_read(int dev, int space, int address, int count, uint32_t *words) {
    if (converter_memory_request(dev, VLD_READ_CONV_MEMORY, space, address, count)) return -1;
    if (vl_receive_words24(dev, count, words)) return -1;
    return ack(dev);
}

int cm_write(int dev, int space, int address, int count, const uint32_t *words) {
    if (converter_memory_request(dev, VLD_WRITE_CONV_MEMORY, space, address, count)) return -1;
    if (vl_send_words24(dev, count, words)) return -1;
    return ack(dev);
}

int status_selected(int dev, int *mode) {
    if (kind_of(dev) == 1) {
        uint32_t s = 0;
        if (send(dev, {VLD_STATUS}) || vl_receive_words(dev, 1, &s) || ack(dev)) return -1;
        if ((s & VLD_STATUS_MASK) != VLD_STATUS_VALID) return -1;
        *mode = (int)((s >> VLD_STATUS_MODE_SHIFT) & 3);
        return 0;
    }
    uint32_t w = 0;
    if (cm_read(dev, VLD_CONV_X, VLD_CONV_X_DEBUG, 1, &w)) return -1;
    *mode = (w & 1) ? 3 : 0;
    return 0;
}

// The saved status register, taken while the device is selected.
int save_sr_selected(int dev, uint32_t *saved) {
    if (kind_of(dev) == 1) {
        if (send(dev, {VLD_SAVE_SR}) || vl_receive_words(dev, 1, saved) || ack(dev)) return -1;
        return 0;
    }
    if (core_read(dev, REG_SR, 1, saved)) return -1;
    return core_write1(dev, REG_SR, *saved & ~0x22001u);
}

// Reads registers first..first+count-1 without letting a read of the
// system stack high word (which pops the stack) change the target.
int read_core_guarded(int dev, int first, int count, uint32_t *words, int sr_saved) {
    int last = first + count - 1;
    int covers_ssh = first <= REG_SSH && last >= REG_SSH;
    if (!covers_ssh || !sr_saved) {
        if (core_read(dev, first, count, words)) return -1;
        if (first == REG_SSL) {
            uint32_t sp = 0;
            if (core_read(dev, REG_SP, 1, &sp)) return -1;
            if (sp == 0) words[0] = 0xffffff;
        }
        return 0;
    }
    uint32_t sp = 0, sc = 0, ep = 0;
    if (core_read(dev, REG_SP, 1, &sp) || core_read(dev, REG_SC, 1, &sc) || core_read(dev, REG_EP, 1, &ep))
        return -1;
    if (sp != 0) {
        if (core_read(dev, first, count, words)) {
            // The read may have popped: put the stack registers back.
            core_write1(dev, REG_SC, sc);
            core_write1(dev, REG_SP, sp);
            core_write1(dev, REG_EP, ep);
            return -1;
        }
        if (core_write1(dev, REG_SC, sc) || core_write1(dev, REG_SP, sp) || core_write1(dev, REG_EP, ep)) return -1;
        if (in_range(REG_SC, first, count)) words[REG_SC - first] = sc;
        if (in_range(REG_SP, first, count)) words[REG_SP - first] = sp;
        if (in_range(REG_EP, first, count)) words[REG_EP - first] = ep;
        if (in_range(REG_SSL, first, count)) {
            uint32_t ssl = 0;
            if (core_read(dev, REG_SSL, 1, &ssl)) return -1;
            words[REG_SSL - first] = ssl;
        }
        return 0;
    }
    if (count == 1) {
        words[0] = 0xffffff;  // ssh alone of an empty stack
        return 0;
    }
    // Empty stack: make the read's pop land on a dummy level, which brings
    // sp and sc back to where they were.
    if (core_write1(dev, REG_SC, sc + 1) || core_write1(dev, REG_SP, 1)) {
        core_write1(dev, REG_SC, sc);
        core_write1(dev, REG_SP, 0);
        return -1;
    }
    if (core_read(dev, first, count, words)) {
        core_write1(dev, REG_SC, sc);
        core_write1(dev, REG_SP, 0);
        return -1;
    }
    if (in_range(REG_SC, first, count)) words[REG_SC - first] = sc;
    if (in_range(REG_SP, first, count)) words[REG_SP - first] = 0;
    if (in_range(REG_SSH, first, count)) words[REG_SSH - first] = 0xffffff;
    if (in_range(REG_SSL, first, count)) words[REG_SSL - first] = 0xffffff;
    return 0;
}

// A read under the status-register guard: body(sr_saved, saved) makes the
// transfers; outside a hold the device is selected and guarded for this
// read alone (the status register goes back whatever happened to the read),
// inside one for as long as the hold lasts.
template <class F> int guarded_read(int dev, F body) {
    if (hold.depth > 0) {
        if (hold.dev != dev) {
            hold_release();
            if (vl_select_device(dev)) {
                vl_release();
                return -1;
            }
            uint32_t saved = 0;
            if (save_sr_selected(dev, &saved)) {
                int r = body(0, saved);
                vl_release();
                return r;
            }
            hold.dev = dev;
            hold.saved_sr = saved;
        }
        int r = body(1, hold.saved_sr);
        if (r) hold_release();
        return r;
    }
    return selected(dev, [&] {
        uint32_t saved = 0;
        int sr_saved = save_sr_selected(dev, &saved) == 0;
        int r = body(sr_saved, saved);
        if (sr_saved && core_write1(dev, REG_SR, saved)) r = -1;
        return r;
    });
}
}  // namespace

void vl_direct_hold_begin() { ++hold.depth; }

int vl_direct_hold_end() {
    if (hold.depth > 0 && --hold.depth > 0) return 0;
    return hold_release();
}

int vl_direct_hold_drop() { return hold_release(); }

int vl_save_sr(int dev, uint32_t *saved) {
    return selected(dev, [&] { return save_sr_selected(dev, saved); });
}

int vl_direct_read_core_regs(int dev, int first, int count, uint32_t *words) {
    if (first < 0 || count <= 0) return -1;
    return guarded_read(dev, [&](int sr_saved, uint32_t saved) {
        int r = read_core_guarded(dev, first, count, words, sr_saved);
        if (sr_saved && r == 0 && in_range(REG_SR, first, count)) words[REG_SR - first] = saved;
        return r;
    });
}

// The system stack's levels 1 to levels-1.  sp is moved to the top level
// once and its ssl read; from there each block read of the pair ssh, ssl
// takes the level's ssh and, as that read pops, the ssl of the level below
// (the guarded register read reads ssl again after such a block for the
// same reason), so the walk costs one transfer a level where moving sp to
// each level and reading ssl and ssh there cost three.  One selection and
// one status-register guard serve the whole walk; sc, sp, ep and sr go back
// as they were at the end, also after a failed transfer.
int vl_direct_read_stack_levels(int dev, int levels, uint32_t *ssh, uint32_t *ssl) {
    if (levels <= 0) return -1;
    return guarded_read(dev, [&](int sr_saved, uint32_t) {
        uint32_t sp = 0, sc = 0, ep = 0;
        int r = -1;
        if (sr_saved && !core_read(dev, REG_SP, 1, &sp) && !core_read(dev, REG_SC, 1, &sc) &&
            !core_read(dev, REG_EP, 1, &ep)) {
            int top = levels - 1;
            r = top > 0 && (core_write1(dev, REG_SP, (uint32_t)top) || core_read(dev, REG_SSL, 1, &ssl[top])) ? -1 : 0;
            for (int level = top; level > 0 && r == 0; level--) {
                uint32_t pair[2] = {0, 0};
                // At level 1 the ssl below (level 0) is never shown.
                if (core_read(dev, REG_SSH, level > 1 ? 2 : 1, pair)) r = -1;
                ssh[level] = pair[0];
                if (level > 1) ssl[level - 1] = pair[1];
            }
            // Each one tried whatever failed before it.
            if (core_write1(dev, REG_SC, sc)) r = -1;
            if (core_write1(dev, REG_SP, sp)) r = -1;
            if (core_write1(dev, REG_EP, ep)) r = -1;
        }
        return r;
    });
}

int vl_direct_write_core_regs(int dev, int first, int count, const uint32_t *words) {
    if (first < 0 || count <= 0) return -1;
    return selected(dev, [&] {
        if (!in_range(REG_SR, first, count)) return core_write(dev, first, count, words);
        uint32_t old_sr = 0;
        if (core_read(dev, REG_SR, 1, &old_sr)) return -1;
        if (core_write1(dev, REG_SR, 0)) return -1;
        if (core_write(dev, first, count, words)) {
            core_write1(dev, REG_SR, old_sr);
            return -1;
        }
        return 0;
    });
}

int vl_direct_read_memory(int dev, int space, uint32_t address, int count, uint32_t *words) {
    int op = space_opcode(space, VLD_READ_P, 2);
    if (op < 0 || count < 0) return -1;
    return guarded_read(dev, [&](int sr_saved, uint32_t) {
        if (!sr_saved) return -1;
        return header(dev, op, address, (uint32_t)count) || vl_receive_words(dev, count, words) || ack(dev) ? -1 : 0;
    });
}

int vl_direct_write_memory(int dev, int space, uint32_t address, int count, const uint32_t *words) {
    int op = space_opcode(space, VLD_WRITE_P, 1);
    if (op < 0 || count < 0) return -1;
    return selected(dev, [&] {
        uint32_t saved = 0;
        if (save_sr_selected(dev, &saved)) return -1;
        int r = header(dev, op, address, (uint32_t)count) || vl_send_words(dev, count, words) || ack(dev) ? -1 : 0;
        int restored = core_write1(dev, REG_SR, saved);
        return r ? -1 : restored;
    });
}

int vl_direct_fill_memory(int dev, int space, uint32_t address, int count, uint32_t value) {
    int op = space_opcode(space, VLD_FILL_P, 2);
    if (op < 0 || count < 0) return -1;
    return selected(dev, [&] {
        return header(dev, op, address, (uint32_t)count) || vl_send_words(dev, 1, &value) || ack(dev) ? -1 : 0;
    });
}

int vl_direct_read_qrix_regs(int dev, int first, int count, uint32_t *words) {
    if (first < 0 || count <= 0 || first + count > 33) return -1;
    return selected(dev, [&] {
        int low_end = first + count - 1 < 20 ? first + count - 1 : 20;
        if (first <= 20) {
            int n = low_end - first + 1;
            std::vector<uint32_t> got((size_t)n);
            if (send(dev, {VLD_READ_QRIX, (uint8_t)first, (uint8_t)n}) || vl_receive_words(dev, n, got.data()) || ack(dev))
                return -1;
            // They arrive last register first.
            for (int i = 0; i < n; i++) words[i] = got[(size_t)(n - 1 - i)];
        }
        if (first + count - 1 >= 21) {
            uint32_t trace[12];
            if (send(dev, {VLD_READ_TRACE}) || vl_receive_words(dev, 12, trace) || ack(dev)) return -1;
            int from = first > 21 ? first : 21;
            for (int r = from; r < first + count; r++) words[r - first] = trace[r - 21];
        }
        return 0;
    });
}

int vl_direct_write_qrix_regs(int dev, int first, int count, const uint32_t *words) {
    if (first < 0 || count <= 0 || first + count > 33) return -1;
    return selected(dev, [&] {
        int scaled = first * vl_qrix_scale(converter_of(dev));
        if (send(dev, {VLD_WRITE_QRIX, (uint8_t)scaled, (uint8_t)count}) || vl_send_words(dev, count, words)) return -1;
        return ack(dev);
    });
}

int vl_go(int dev, uint32_t word0, uint32_t word1) {
    vl_clock_switch_device(dev, 0);
    link_dev_fields f{};
    int pc_written = link_dev_view(dev, &f) && *f.pc_written;
    return selected(dev, [&] {
        uint32_t w[2] = {word0, word1};
        if (send(dev, {pc_written ? VLD_GO_NEW_PC : VLD_GO}) || vl_send_words(dev, 2, w)) return -1;
        return ack(dev);
    });
}

int vl_force_debug(int dev, int opcode) {
    int pending = vl_poll_request(dev);
    if (pending == 1) return 0;
    int r = selected(dev, [&] {
        if (send(dev, {(uint8_t)opcode, (uint8_t)(kind_of(dev) == 0 ? 1 : 0)})) return -1;
        return ack(dev);
    });
    if (r == 0) vl_clock_switch_device(dev, 1);
    return r;
}

int vl_status(int dev, int *mode) {
    return selected(dev, [&] { return status_selected(dev, mode); });
}

int vl_set_mode(int dev, int kind) {
    return converter_only(dev, [&] {
        uint32_t value = 0;
        if (converter_register_write(dev, VLD_CONV_REG_CORE_KIND, kind)) return -1;
        if (converter_register_read(dev, VLD_CONV_REG_LINES, &value)) return -1;
        if (converter_register_write(dev, VLD_CONV_REG_LINES, (int)((value | 0x18) & 0xff))) return -1;
        if (send(dev, {VLD_CORE_KIND, 2, (uint8_t)kind})) return -1;
        return ack(dev);
    });
}

int vl_poll_request(int dev) {
    if (dev < 0 || dev >= LINK_DEVICE_ROWS) return -1;
    int r = selected(dev, [&] {
        if (port_in(port_base) & VL_ST_QUIET) return 0;
        const vl_device_row &row = vl_device_rows[dev];
        if (kind_of(dev) == 0) {
            if ((port_in(port_base) & 0xf) != VL_ST_ACK) return 0;
            return ack(dev) ? -1 : 1;
        }
        uint32_t who[2] = {0, 0};
        if (send(dev, {VLD_WHO_REQUESTS}) || vl_receive_words(dev, 2, who) || ack(dev)) return -1;
        if ((int)who[0] == row.line && (int)who[1] == row.position + 1) {
            if (send(dev, {VLD_ACK_REQUEST}) || ack(dev)) return -1;
            return 1;
        }
        int mode = 0;
        if (status_selected(dev, &mode)) return -1;
        if (mode != 3) return 0;
        uint32_t pending = 0;
        if (cm_read(dev, VLD_CONV_X, VLD_CONV_X_PENDING, 1, &pending)) return -1;
        pending &= ~(1u << (row.position & 31));
        if (cm_write(dev, VLD_CONV_X, VLD_CONV_X_PENDING, 1, &pending)) return -1;
        return 1;
    });
    return r;
}

int vl_reset_target(int dev, int into_debug) {
    return selected(dev, [&] {
        if (send(dev, {VLD_RESET_TARGET, (uint8_t)(into_debug ? 1 : 0)})) return -1;
        port_out(port_base + 2, 0);
        port_pause_ms((uint32_t)vl_timeout * 1000);
        if (send(dev, {VLD_RESET_TRAILER})) return -1;
        port_pause_ms(1000);
        return ack(dev);
    });
}

int vl_reset_adapter(int dev) {
    return converter_only(dev, [&] {
        int c = (converter_of(dev) & 7) << 4;
        port_out(port_base, (uint8_t)c);
        port_out(port_base, (uint8_t)(c + VL_CT_RESET_STATE));
        port_out(port_base, (uint8_t)c);
        if (vl_wait_status(1, VL_ST_ACK)) return -1;
        port_out(port_base + 2, VL_AUX_ACK);
        int r = vl_wait_status(0, VL_ST_ACK);
        port_out(port_base + 2, 0);
        vl_forget_selection();
        return r;
    });
}

int vl_start_sequence(int dev) {
    return selected(dev, [&] { return send(dev, {VLD_SEQUENCE}); });
}

int vl_wait_sequence(int dev) {
    return converter_only(dev, [&] {
        int c = (converter_of(dev) & 7) << 4;
        if (vl_wait_status(1, VL_ST_ACK)) return -1;
        port_out(port_base, (uint8_t)c);
        port_out(port_base + 2, VL_AUX_ACK);
        int r = vl_wait_status(0, VL_ST_ACK);
        port_out(port_base + 2, 0);
        return r;
    });
}

int vl_read_converter_memory(int dev, int space, int address, int count, uint32_t *words) {
    return converter_only(dev, [&] { return cm_read(dev, space, address, count, words); });
}

int vl_write_converter_memory(int dev, int space, int address, int count, const uint32_t *words) {
    return converter_only(dev, [&] { return cm_write(dev, space, address, count, words); });
}

int vl_direct_set_speed(int dev, uint32_t khz) {
    if (dev < 0 || dev >= LINK_DEVICE_ROWS) return -1;
    if (kind_of(dev) == 0) return 0;
    uint32_t speed = khz < 20 ? 20 : khz > 65535 ? 65535 : khz;
    return converter_only(dev, [&] {
        if (send(dev, {VLD_SPEED, (uint8_t)(speed >> 8), (uint8_t)speed})) return -1;
        return ack(dev);
    });
}

int vl_direct_reset_jtag(int dev, int byte) {
    return selected(dev, [&] {
        if (send(dev, {VLD_RESET_JTAG, (uint8_t)byte})) return -1;
        return ack(dev);
    });
}

int vl_direct_ir_length(int converter, int line, int position, int length) {
    if (converter < 0 || converter >= LINK_CONVERTERS) return -1;
    vl_select_converter(converter);
    int r = send(0, {VLD_IR_LENGTH, (uint8_t)line, (uint8_t)(position + 1), (uint8_t)length, 1});
    if (r == 0) r = vl_wait_ack(converter, vl_timeout);
    vl_release();
    return r;
}

int vl_monitor_revision(int dev, double *revision) {
    uint32_t w = 0;
    if (vl_read_converter_memory(dev, VLD_CONV_X, VLD_CONV_X_REVISION, 1, &w)) return -1;
    *revision = (double)(w & 0xfff) / 100.0;
    return 0;
}
