// Putting a checked device-state file into the devices.  Only target
// transfers can fail here; when one does, the devices are replaced by a
// fresh device 0 of the first type, as nothing else would be consistent.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdb/cdb_lookup.h"
#include "cdb/cdb_value.h"
#include "engine/cmdline/arg_cexpr.h"
#include "engine/run/brk_list.h"
#include "engine/run/brk_place.h"
#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/session/file_users.h"
#include "engine/format/fmt_display.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_print.h"
#include "engine/state/state_stage.h"
#include "engine/state/state_watch.h"
#include "engine/state/state_writers.h"
#include "engine/run/stream_io.h"
#include "hostio/hostio_service.h"
#include "instr/errmsg.h"
#include "objfile/coff_load.h"
#include "target/device.h"
#include "target/dsp_alloc.h"
#include "link/link.h"
#include "target/mem_access.h"
#include "target/path_search.h"
#include "target/reg_access.h"
#include "platform/file_open.h"

namespace {

// What went wrong on the way is reported once the session lines of the file
// are in place (creating a device empties them), and so are the lines that
// name the files opened again for writing.
struct pending_line {
    std::string text;
    bool error;
};
std::vector<pending_line> &pending_reports() {
    static std::vector<pending_line> reports;
    return reports;
}
void report(const std::string &text) { pending_reports().push_back({text, true}); }
void announce(const std::string &text) { pending_reports().push_back({text, false}); }
// After a failed apply the devices start afresh: the files named so far
// are closed again, so their lines would name writers that are gone.
void drop_announcements() {
    std::vector<pending_line> &reports = pending_reports();
    reports.erase(std::remove_if(reports.begin(), reports.end(), [](const pending_line &l) { return !l.error; }),
                  reports.end());
}
void report_pending() {
    std::vector<pending_line> reports;
    reports.swap(pending_reports());
    for (const pending_line &line : reports) {
        if (line.error) fe_report_error(line.text.c_str());
        else fe_sess_print_raw(line.text.c_str(), 1);
    }
}

// Opens a file again as the saved session had it, at the position it had
// reached when seek is set; one that cannot be had is reported, and null
// returned.
FILE *reopen(const char *path, const char *mode, bool seek, long position) {
    FILE *fp = file_open(path, mode);
    if (fp && seek && std::fseek(fp, position, SEEK_SET) != 0) {
        std::fclose(fp);
        fp = nullptr;
    }
    if (!fp) report(std::string("Error opening:") + path);
    return fp;
}

// A writer is opened again as the user would open it: not onto a file
// another writer has open, and named in the session (by the line that
// shows it) once it is open.
bool writer_in_use(const char *path, const file_writer &self) {
    std::string user = file_user_of(path, self);
    if (user.empty()) return false;
    report("File already in use by " + user + ": " + path);
    return true;
}

FILE *reopen_writer(const char *path, const char *mode, bool seek, long position, const std::string &line) {
    if (writer_in_use(path, file_writer{WRITER_NONE, 0, 0})) return nullptr;
    FILE *fp = reopen(path, mode, seek, position);
    if (fp) announce(line);
    return fp;
}

bool is_qrix(const register_group &g) { return name_compare_nocase(g.name, "qrix") == 0; }

bool is_composite(const register_group_desc *desc, int p) {
    return desc == &core_group_desc && (p == CORE_A || p == CORE_B || p == CORE_X || p == CORE_Y);
}

int core_group() {
    for (int g = 0; g < cur_device_type->group_count; ++g)
        if (cur_device_type->groups[g].desc == &core_group_desc) return g;
    return -1;
}

// Writes one register when the device holds another value.
bool put_register(int dev, int g, int p, uint32_t value) {
    const register_entry &e = cur_device_type->groups[g].desc->registers[p];
    if (!(e.format & FMT_WRITE)) return true;
    uint32_t now[3] = {0, 0, 0};
    if ((e.format & FMT_READ) && reg_read(dev, g, p, now) && now[0] == value) return true;
    uint32_t v[3] = {value, 0, 0};
    return reg_write(dev, g, p, v) != 0;
}

bool apply_stack(int dev, const stage_device &d) {
    int core = core_group();
    if (core < 0 || !d.has_stack) return true;
    for (int level = 15; level >= 0; --level) {
        const uint32_t *pair = d.stack[15 - level];
        uint32_t sp[3] = {(uint32_t)level, 0, 0}, ssh[3] = {pair[0], 0, 0}, ssl[3] = {pair[1], 0, 0};
        if (level == 0) break;   // level 0 holds nothing
        if (!reg_write(dev, core, CORE_SP, sp) || !reg_write(dev, core, CORE_SSH, ssh) ||
            !reg_write(dev, core, CORE_SSL, ssl))
            return false;
    }
    return true;
}

bool apply_registers(int dev, const stage_device &d) {
    const device_type *t = cur_device_type;
    int core = core_group();
    // The status register first: its arithmetic mode decides how the data
    // registers are read and written.
    if (core >= 0 && !put_register(dev, core, CORE_SR, d.groups[(size_t)core].values[CORE_SR])) return false;
    for (int g = 0; g < t->group_count; ++g) {
        const register_group_desc *desc = t->groups[g].desc;
        const stage_group &sg = d.groups[(size_t)g];
        // Debug-port values are never written back: they would re-arm the
        // port with whatever the file says.
        if (is_qrix(t->groups[g])) continue;
        for (int p = 0; p < desc->register_count && p < (int)sg.values.size(); ++p) {
            if (is_composite(desc, p)) continue;
            if (!put_register(dev, g, p, sg.values[(size_t)p])) return false;
        }
    }
    // Attributes and the shadows past the registers come from the file.
    for (int g = 0; g < t->group_count; ++g) {
        const register_group_desc *desc = t->groups[g].desc;
        const stage_group &sg = d.groups[(size_t)g];
        group_attributes &a = cur_device_state->group_attrs[g];
        a.attribute = sg.attribute;
        if (a.registers)
            for (int p = 0; p < desc->register_count; ++p) a.registers[p] = sg.register_attrs[(size_t)p];
        for (int p = desc->register_count; p < desc->value_count; ++p)
            cur_device_record->shadows[g][p] = sg.values[(size_t)p];
    }
    return true;
}

void apply_ranges(range_map *m, const std::vector<stage_range> &ranges) {
    if (!m) return;
    range_map_clear(m);
    if (ranges.empty()) return;
    uint32_t top = ranges.back().high;
    for (const stage_range &r : ranges) range_map_set(m, r.low, r.high, top, r.tag);
}

bool apply_memory(int dev, const stage_device &d) {
    const device_type *t = cur_device_type;
    for (int row = 0; row < t->region_count; ++row) {
        const stage_region &sr = d.regions[(size_t)row];
        cur_device_record->regions[row].disabled = (int)sr.disabled;
        // A block's lines are words; a long row takes two of them an address.
        const size_t per = (size_t)std::max(1, mem_words_per_address(dev, t->regions[row].code));
        for (const stage_block &b : sr.blocks)
            if (b.words.size() >= per &&
                !mem_write_block(dev, t->regions[row].code, b.address, (int)(b.words.size() / per), b.words.data()))
                return false;
        apply_ranges(display_mode_map(row), sr.modes);
        apply_ranges(display_radix_map(row), sr.tags);
    }
    display_build_memory_maps();
    return true;
}

void apply_breakpoints(const stage_device &d) {
    breakpoint **tail = &cur_device_state->breakpoints;
    for (const breakpoint &staged : d.breaks) {
        // The break command refuses a debug word inside an instruction; a
        // file written before it did, or by hand, is held to the same rule.
        break_cut cut;
        if (break_is_software(&staged) && break_inside_instruction(current_device, staged.address, &cut)) {
            char why[BREAK_TEXT + 160], text[BREAK_TEXT + 200];
            break_cut_refusal(staged.address, cut, why, sizeof why);
            std::snprintf(text, sizeof text, "Break #%d not restored: %s", staged.number, why);
            report(text);
            continue;
        }
        breakpoint *bp = static_cast<breakpoint *>(dsp_alloc(sizeof(breakpoint), 1));
        if (!bp) return;
        *bp = staged;
        bp->next = nullptr;
        bp->c_condition = nullptr;
        bp->planted = 0;
        // The file keeps a C condition as its text only: compiled again
        // where the breakpoint is, else it would halt at every pass.
        if (bp->condition[0] == '{') {
            bool program = break_is_software(bp) || (break_is_hardware(bp) && (bp->kind & 0x100000u));
            bp->c_condition = break_compile_c(bp->condition, program ? 1 : 0, bp->address);
            if (bp->c_condition) {
                bp->c_scope[0] = cdb_scope_function;
                bp->c_scope[1] = cdb_scope_block;
            } else {
                char text[600];
                std::snprintf(text, sizeof text, "Break #%d: condition %s no longer compiles (%s); it halts at every pass",
                              bp->number, bp->condition, error_message());
                report(text);
            }
        }
        *tail = bp;
        tail = &bp->next;
    }
}

bool fill_buffer(word_buffer &b, const stage_buffer &s) {
    int capacity = s.capacity > 0 ? s.capacity : 1;
    uint32_t *words = static_cast<uint32_t *>(dsp_alloc(sizeof(uint32_t) * (size_t)capacity, 1));
    if (!words) return false;
    for (int i = 0; i < s.capacity; ++i) words[i] = s.words[(size_t)i];
    dsp_free(b.words);
    b.words = words;
    b.capacity = s.capacity > 0 ? s.capacity : 1;
    b.count = s.count;
    b.ready = s.ready;
    return true;
}

void apply_hostio(const stage_device &d) {
    device_state *st = cur_device_state;
    st->hostio_enabled = d.hostio_enabled;
    fill_buffer(st->hostio_reply, d.reply);
    fill_buffer(st->hostio_request, d.request);
    st->send_address = d.send_address;
    st->receive_address = d.receive_address;
    // The table after a reset holds the three console streams.
    hostio_stream *table = static_cast<hostio_stream *>(dsp_alloc(sizeof(hostio_stream) * d.host_streams.size(), 1));
    if (table) {
        for (int i = 3; i < st->hostio_stream_count; ++i) {
            if (st->hostio_streams[i].fd >= 0) ::close(st->hostio_streams[i].fd);
            dsp_free(st->hostio_streams[i].name);
        }
        for (int i = 0; i < st->hostio_stream_count && i < 3; ++i) dsp_free(st->hostio_streams[i].name);
        dsp_free(st->hostio_streams);
        st->hostio_streams = table;
        st->hostio_stream_count = (int)d.host_streams.size();
        st->hostio_next_free = d.host_next_free;
        for (size_t i = 0; i < d.host_streams.size(); ++i) {
            const stage_hostio_stream &h = d.host_streams[i];
            hostio_stream &e = table[i];
            e = hostio_stream{i < 3 ? (int)i : -1, nullptr, 0, 0};
            if (h.name.empty() || h.position < 0) continue;
            // Opened again as it stands: never created or emptied.
            const bool writes = (h.flags & O_ACCMODE) != O_RDONLY;
            if (writes && writer_in_use(h.name.c_str(), file_writer{WRITER_HOST_STREAM, d.slot, 0})) continue;
            int flags = h.flags & ~(O_CREAT | O_TRUNC | O_EXCL);
            int fd = file_open_fd(h.name.c_str(), flags, h.mode);
            char *name = static_cast<char *>(dsp_alloc(h.name.size() + 1, 0));
            if (fd < 0 || !name || ::lseek(fd, (off_t)h.position, SEEK_SET) < 0) {
                if (fd >= 0) ::close(fd);
                dsp_free(name);
                report("Error opening:" + h.name);
                continue;
            }
            std::memcpy(name, h.name.c_str(), h.name.size() + 1);
            e = hostio_stream{fd, name, h.flags, h.mode};
            if (writes) announce("Host file " + std::to_string(i) + " open for writing:" + h.name);
        }
    }
    for (int i = 0; i < 3; ++i) {
        const stage_redirection &r = d.redirections[i];
        redirection &out = st->redirections[i];
        if (out.file) std::fclose(out.file);
        out.file = nullptr;
        out.active = 0;
        std::snprintf(out.name, sizeof out.name, "%s", r.name.c_str());
        if (!r.active || r.name.empty()) continue;
        static const char *const lines[] = {"", "stdout to ", "stderr to "};
        FILE *fp = i == 0 ? reopen(r.name.c_str(), "r", true, (long)r.position)
                          : reopen_writer(r.name.c_str(), "a", false, 0, lines[i] + r.name);
        if (!fp) continue;
        out.file = fp;
        out.active = 1;
    }
    for (int i = 0; i < HOSTIO_STREAM_FLAGS; ++i) st->hostio_unpacked[i] = d.in_use[i];
    st->hostio_request_state = d.hostio_state;
    st->hostio_saved[0] = d.hostio_saved[0];
    st->hostio_saved[1] = d.hostio_saved[1];
    hostio_request_restored(st);
}

void apply_ring(const stage_device &d) {
    line_ring *ring = session_line_ring;
    if (!ring) return;
    ring->newest = d.ring_newest;
    ring->behind = d.ring_behind;
    for (int i = 0; i < line_ring_size; ++i) {
        const char *text = (size_t)i < d.ring.size() ? d.ring[(size_t)i].c_str() : "";
        std::snprintf(ring->lines[i], RING_LINE_WIDTH, "%s", text);
    }
    ring_lines_written += line_ring_size;
}

// The lines shown since the last save or load (the lines typed, their
// output and the load's own line), oldest first, as the ring holds them.
// Taken before the devices are touched: creating one empties the ring.
std::vector<std::string> lines_since_state() {
    std::vector<std::string> lines;
    line_ring *ring = session_line_ring;
    if (!ring) return lines;
    long n = sess_lines_since_state < line_ring_size ? sess_lines_since_state : line_ring_size;
    for (long i = n - 1; i >= 0; --i) {
        int index = (int)(((ring->newest - i) % line_ring_size + line_ring_size) % line_ring_size);
        lines.emplace_back(ring->lines[index]);
    }
    return lines;
}

// Puts lines back after the ring's newest, as they stand (markup already
// converted); the session goes on from the lines of the file.
void ring_append(const std::vector<std::string> &lines) {
    line_ring *ring = session_line_ring;
    if (!ring) return;
    for (const std::string &text : lines) {
        ring->newest = (ring->newest + 1) % line_ring_size;
        std::snprintf(ring->lines[ring->newest], RING_LINE_WIDTH, "%s", text.c_str());
        ++ring_lines_written;
    }
}

// Builds a stream list into *into, record by record, so that an output
// stream opened again sees the ones before it as writers of their files.
void build_streams(const std::vector<stage_stream> &list, bool output, io_stream **into) {
    io_stream **tail = into;
    for (const stage_stream &s : list) {
        io_stream *r = static_cast<io_stream *>(std::calloc(1, sizeof(io_stream)));
        if (!r) break;
        std::snprintf(r->path, sizeof r->path, "%s", s.path.c_str());
        std::snprintf(r->name, sizeof r->name, "%s", s.name.c_str());
        r->region = s.region;
        std::memcpy(r->reserved, s.reserved, sizeof r->reserved);
        r->file_position = s.file_position;
        r->number = s.number;
        r->address = s.address;
        r->values_read = s.values_read;
        r->value.lo = s.value_lo;
        r->value.hi = s.value_hi;
        r->radix = s.radix;
        r->repeat = s.repeat;
        io_group **gt = &r->groups;
        for (const stage_group_entry &g : s.groups) {
            io_group *e = static_cast<io_group *>(std::calloc(1, sizeof(io_group)));
            if (!e) break;
            e->position = g.position;
            e->counted = g.counted;
            e->remaining = g.remaining;
            e->values_at_pass = s.values_read;
            *gt = e;
            gt = &e->next;
        }
        if (s.open && output) {
            char line[STREAM_PATH_SIZE + 64];
            std::snprintf(line, sizeof line, "#%d. Output file: %s at address p:$%lx", r->number, r->path,
                          (unsigned long)r->address);
            r->file = reopen_writer(r->path, "r+b", true, s.file_position, line);
        } else if (s.open) {
            r->file = reopen(r->path, "rb", true, s.file_position);
        }
        *tail = r;
        tail = &r->next;
    }
}

// Settings the device state takes from the file as they stand.
template <class T> struct setting {
    T stage_device::*from;
    T device_state::*to;
};
const setting<int> int_settings[] = {
    {&stage_device::symbolic_display, &device_state::symbolic_display},
    {&stage_device::log_status_line, &device_state::log_status_line},
    {&stage_device::input_eof, &device_state::input_eof},
    {&stage_device::dasm_space, &device_state::dasm_space},
    {&stage_device::dasm_continue, &device_state::dasm_continue},
    {&stage_device::repeat_count, &device_state::repeat_count},
    {&stage_device::until_break, &device_state::until_break},
    {&stage_device::radix, &device_state::radix},
    {&stage_device::run_kind, &device_state::run_kind},
    {&stage_device::view_mode, &device_state::view_mode},
};
const setting<uint32_t> word_settings[] = {
    {&stage_device::current_address, &device_state::current_address},
    {&stage_device::dasm_address, &device_state::dasm_address},
};
// Reserved words, in the order of device_state::reserved_words.
uint32_t stage_device::*const reserved_settings[] = {
    &stage_device::reserved0, &stage_device::reserved1, &stage_device::reserved2, &stage_device::reserved3,
};

void apply_settings(const stage_device &d) {
    device_record *rec = cur_device_record;
    device_state *st = cur_device_state;
    rec->pc = d.pc;
    rec->cycle_count = d.cycles;
    rec->instruction_count = d.icount;
    rec->status = d.status;
    rec->abort = d.abort;
    for (const setting<int> &s : int_settings) st->*s.to = d.*s.from;
    for (const setting<uint32_t> &s : word_settings) st->*s.to = d.*s.from;
    for (int i = 0; i < 4; ++i) st->reserved_words[i] = d.*reserved_settings[i];
    std::snprintf(st->log.name, sizeof st->log.name, "%s", d.log_name.c_str());
    if (d.log_open && !d.log_name.empty())
        st->log.file = reopen_writer(d.log_name.c_str(), "a", false, 0, "Logging session to:" + d.log_name);
    std::snprintf(rec->work_dir, sizeof rec->work_dir, "%s", d.work_dir.c_str());
    std::memcpy(st->counters, d.counters, sizeof st->counters);
}

// One device: false when a target transfer failed.
bool apply_device(const stage_device &d) {
    const int dev = d.slot;
    if (!dev_create(dev, device_types[d.type]->name)) return false;
    link_set_device_position(dev, d.vexlink, d.tms, d.position);
    dev_make_current(dev);
    int in_debug = 0;
    if (!dev_probe.connect_device(dev) || !dev_probe.get_debug_state(dev, &in_debug) || !in_debug) return false;
    if (!dev_read_registers(dev)) return false;
    dev_make_current(dev);
    if (!apply_stack(dev, d) || !apply_registers(dev, d) || !apply_memory(dev, d)) return false;
    apply_settings(d);
    // Symbols before the breakpoints (their conditions are compiled against
    // them) and before the host I/O state (a symbol load drops a request).
    if (d.has_symbols) {
        dev_make_current(dev);
        if (coff_load(dev, d.symbol_file.c_str()) < 0) report("Error reading symbols:" + d.symbol_file);
    }
    dev_make_current(dev);
    apply_breakpoints(d);
    state_watch_apply(d.watches);
    apply_hostio(d);
    build_streams(d.inputs, false, &cur_device_state->input_streams);
    build_streams(d.outputs, true, &cur_device_state->output_streams);
    return true;
}

// After a failed apply: device 0 of the first type alone, at the default
// chain place (the file's place may be one the board does not have), and
// connected, so that the commands after it work.
void start_afresh() {
    for (int dev = 0; dev < DEVICE_SLOTS; ++dev) dev_delete(dev);
    link_set_device_position(0, 0, 0, 0);
    dev_create(0, device_types[0]->name);
    current_device = break_device = 0;
    dev_make_current(0);
    int in_debug = 0;
    if (dev_probe.connect_device(0) && dev_probe.get_debug_state(0, &in_debug)) {
        cur_device_state->running = in_debug ? 0 : 1;
        if (in_debug) dev_read_registers(0);
        dev_make_current(0);
    }
    fe_sess_select_device(0);
}

}  // namespace

bool state_fits_link(const stage_file &file, std::string &why) {
    for (const stage_device &d : file.devices) {
        const int length = link_get_chain_count(d.vexlink, d.tms);
        if (d.position < length) continue;
        char text[200];
        if (length < 0)
            std::snprintf(text, sizeof text, "line %d: Dv%d does not fit: the chain length of vl%02d tms%d cannot be read",
                          d.position_line, d.slot, d.vexlink, d.tms);
        else
            std::snprintf(text, sizeof text,
                          "line %d: Dv%d does not fit: the file puts it at position %d of vl%02d tms%d, whose chain "
                          "holds %d device%s",
                          d.position_line, d.slot, d.position, d.vexlink, d.tms, length, length == 1 ? "" : "s");
        why = text;
        return false;
    }
    return true;
}

int state_apply(const stage_file &file) {
    source_path_list = file.source_path;
    pending_reports().clear();
    const std::vector<std::string> shown = lines_since_state();
    bool ok = true;
    for (int slot : file.slots) dev_delete(slot);
    int failed = -1;
    for (const stage_device &d : file.devices) {
        ok = apply_device(d);
        if (!ok) {
            failed = d.slot;
            break;
        }
    }
    // Every slot keeps the one shared ring: the last one's lines stand.
    if (ok && !file.devices.empty()) apply_ring(file.devices.back());
    if (ok) ring_append(shown);
    if (!ok) {
        char text[120];
        std::snprintf(text, sizeof text, "Device Dv%d could not be restored: the devices start afresh", failed);
        report(text);
        drop_announcements();
        start_afresh();
        ring_append(shown);
        fe_sess_select_device(0);
        report_pending();
        sess_lines_since_state = 0;
        return 1;
    }
    // Whether each device runs is asked of the link, not taken from the file.
    for (const stage_device &d : file.devices) {
        int in_debug = 0;
        if (device_states[d.slot] && dev_probe.get_debug_state(d.slot, &in_debug))
            device_states[d.slot]->running = in_debug ? 0 : 1;
    }
    current_device = break_device = file.view_device;
    dev_make_current(file.view_device);
    if (cur_device_state) cur_device_state->running = 0;
    fe_sess_select_device(file.view_device);
    report_pending();
    sess_lines_since_state = 0;
    return 0;
}

int state_file_load(const char *path) {
    std::string text, why;
    if (!state_read_text(path, text, why)) {
        if (why.empty()) return 1;
        fe_report_error((std::string("State file not loaded, nothing changed: ") + why).c_str());
        return 1;
    }
    stage_file file;
    if (!state_parse(text.data(), text.size(), file, why) || !state_fits_link(file, why)) {
        fe_report_error((std::string("State file not loaded, nothing changed: ") + why).c_str());
        return 1;
    }
    text.clear();
    text.shrink_to_fit();
    state_confirm_writers(file, path);
    return state_apply(file);
}
