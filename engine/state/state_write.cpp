// Writing a device-state file: every slot's device into a fresh temporary
// beside the path, the marker committed, the file synced and renamed over
// the path.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/cmdline/arg_classify.h"
#include "engine/run/brk_list.h"
#include "base/fe.h"
#include "engine/format/fmt_display.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_print.h"
#include "engine/state/state_file.h"
#include "engine/state/state_keep.h"
#include "engine/state/state_stage.h"
#include "engine/state/state_tree.h"
#include "engine/state/state_watch.h"
#include "engine/run/stream_io.h"
#include "engine/session/version.h"
#include "objfile/coff_tables.h"
#include "target/device.h"
#include "link/link.h"
#include "target/mem_access.h"
#include "target/mem_written.h"
#include "target/path_search.h"
#include "target/reg_access.h"
#include "platform/file_open.h"
#include "platform/file_stage.h"

// When set, each section header flushes the buffered text and the stdio buffer before the hook is
// called with the section name, so the hook sees the file up to and including that header.
void (*state_file_section_hook)(const char *section) = nullptr;

// For engine_install (engine/session/engine_install.h).
void state_write_reset() { state_file_section_hook = nullptr; }

namespace {

// The file's text, handed to the file in pieces.
struct state_out {
    // Text waits in s until a flush; failed stays set after the first short write, so later
    // flushes write nothing more.
    std::string s;
    FILE *fp = nullptr;
    bool failed = false;

    // vsnprintf returns the full length it wanted, so output longer than 511 characters is cut to
    // 511 by the clamp; an empty result or an encoding error appends nothing.
    void put(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        char buffer[512];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        if (n > 0) s.append(buffer, (size_t)n < sizeof buffer ? (size_t)n : sizeof buffer - 1);
    }
    void hex(uint32_t v) {
        char buffer[16];
        int n = std::snprintf(buffer, sizeof buffer, "%x\n", v);
        s.append(buffer, (size_t)n);
    }
    // A "^" text alone on its line; a line break inside would end it early.
    void text(const char *t) {
        s += '^';
        for (const char *c = t; *c && *c != '\n' && *c != '\r'; ++c) s += *c;
        s += '\n';
    }
    void flush() {
        // After a failed write the text stays in s and nothing more reaches fp.
        if (s.empty() || failed) return;
        if (std::fwrite(s.data(), 1, s.size(), fp) != s.size()) failed = true;
        s.clear();
    }
    // Without a hook, text is flushed only once it passes 1 MiB (1 << 20 bytes), which bounds the
    // memory one save holds.
    void section(const char *name) {
        s += "\n[";
        s += name;
        s += "]\n";
        if (state_file_section_hook) {
            flush();
            std::fflush(fp);
            state_file_section_hook(name);
        } else if (s.size() > (1u << 20)) {
            flush();
        }
    }
};

bool is_qrix(const register_group &g) { return name_compare_nocase(g.name, "qrix") == 0; }

// The words of one register as the group's read handler gives them.
bool read_register(int dev, int g, int p, uint32_t *word) {
    // The read handler fills up to three words; only the first one is written to the file.
    uint32_t v[3] = {0, 0, 0};
    if (!reg_read(dev, g, p, v)) return false;
    *word = v[0];
    return true;
}

// The group whose descriptor is core_group_desc, or -1 when the device type has none.
int core_group() {
    for (int g = 0; g < cur_device_type->group_count; ++g)
        if (cur_device_type->groups[g].desc == &core_group_desc) return g;
    return -1;
}

// Stack levels 15 down to 1 through sp; sp put back afterwards.
bool write_stack(state_out &o, int dev) {
    // Each level is reached by writing the level number into SP and reading SSH and SSL there.
    // Without a core group, 16 lines of "0 0" stand in, the same count as the 15 read levels plus
    // the closing level-0 line.
    int core = core_group();
    o.section("stack");
    if (core < 0) {
        for (int level = 15; level >= 0; --level) o.put("0 0\n");
        return true;
    }
    uint32_t sp[3] = {0, 0, 0};
    if (!reg_read(dev, core, CORE_SP, sp)) return false;
    bool ok = true;
    for (int level = 15; level >= 1 && ok; --level) {
        uint32_t v[3] = {(uint32_t)level, 0, 0};
        uint32_t ssh = 0, ssl = 0;
        ok = reg_write(dev, core, CORE_SP, v) && read_register(dev, core, CORE_SSH, &ssh) &&
             read_register(dev, core, CORE_SSL, &ssl);
        o.put("%x %x\n", ssh, ssl);
    }
    o.put("0 0\n");
    // The saved SP is put back even when a level failed, and the result reports both.
    return reg_write(dev, core, CORE_SP, sp) && ok;
}

// Per register group three sections follow: the group attribute, register_count attribute words (0
// where the group has no array), then value_count values.
bool write_registers(state_out &o, int dev) {
    const device_type *t = cur_device_type;
    for (int g = 0; g < t->group_count; ++g) {
        const register_group_desc *d = t->groups[g].desc;
        const group_attributes &a = cur_device_state->group_attrs[g];
        o.section("perattr");
        o.hex(a.attribute);
        o.section("regattr");
        for (int p = 0; p < d->register_count; ++p) o.hex(a.registers ? a.registers[p] : 0);
        o.section("regval");
        const uint32_t *shadow = cur_device_record->shadows[g];
        for (int p = 0; p < d->value_count; ++p) {
            uint32_t w = shadow[p];
            // Debug-port values are the shadows the last stop read.
            if (p < d->register_count && !is_qrix(t->groups[g]) && !read_register(dev, g, p, &w)) return false;
            o.hex(w);
        }
    }
    return true;
}

// Blocks of a region: internal and ROM rows whole, external rows the
// blocks the debugger wrote and those of the loaded program (its sections
// and its software stack), other rows (aliases, peripherals) none.
std::vector<std::pair<uint32_t, uint32_t>> region_blocks(int row, const state_kept_blocks &program) {
    // Rows with a size go out whole in blocks of 256 words, the last one shorter: low 0 and high
    // 599 give (0, 256), (256, 256), (512, 88). The 64-bit counter keeps a row ending at
    // 0xffffffff from wrapping back to 0.
    const memory_region &r = cur_device_type->regions[row];
    std::vector<std::pair<uint32_t, uint32_t>> out;
    if (r.size > 0) {
        for (uint64_t a = r.low; a <= r.high; a += 256) {
            uint64_t n = r.high - a + 1;
            out.push_back({(uint32_t)a, (uint32_t)(n < 256 ? n : 256)});
        }
        return out;
    }
    if (!(r.flags & RF_EXTERNAL) || (r.attributes & RA_L) || r.code == RC_LE) return out;
    // Memory space follows the row's attributes: P when any P flag is set, otherwise X, otherwise
    // Y.
    int space = (r.attributes & (RA_P | RA_EXT_P)) ? SPACE_P : (r.attributes & (RA_X | RA_EXT_X)) ? SPACE_X : SPACE_Y;
    // The set merges the program's blocks with the written ones, with no block twice, in ascending
    // order.
    std::set<uint32_t> blocks(program.blocks[space]);
    for (uint32_t block : mem_written_blocks(space)) blocks.insert(block);
    for (uint32_t block : blocks) {
        // Only the addresses the external row holds: internal memory and
        // peripherals have rows of their own (or are not kept).
        uint32_t run_start = 0, run = 0;
        // Each block is scanned address by address; a run of addresses this row owns becomes one
        // (start, length) pair, closed by an address it does not own or by the block's end. Owned
        // addresses 0 to 3 and 5 to the end give two pairs.
        for (uint32_t k = 0; k < MEM_WRITTEN_BLOCK; ++k) {
            uint32_t a = block + k;
            bool mine = a >= r.low && a <= r.high && mem_find_region(dev_map_region(space, a), a) == row;
            if (mine && run == 0) run_start = a;
            if (mine) ++run;
            if ((!mine || k + 1 == MEM_WRITTEN_BLOCK) && run) {
                out.push_back({run_start, run});
                run = 0;
            }
        }
    }
    return out;
}

// A count, then tag, low and high per range; a null map is written as a count of 0.
void write_ranges(state_out &o, const range_map *m) {
    o.put("%d\n", m ? range_map_count(m) : 0);
    if (m)
        for (const range_node *n = m->first; n; n = n->next)
            o.put("%u %x %x\n", n->tag, n->low, n->high);
}

// Per row: its disabled flag, its block count, each block's address and length followed by its
// words, then the display-mode and radix maps. One failed read ends the whole save.
bool write_memory(state_out &o, int dev) {
    const device_type *t = cur_device_type;
    std::vector<uint32_t> words(512);
    // The program's blocks are taken once and shared by every row.
    const state_kept_blocks program = state_program_blocks();
    for (int row = 0; row < t->region_count; ++row) {
        const memory_region &r = t->regions[row];
        o.section("mem disabled");
        o.hex((uint32_t)cur_device_record->regions[row].disabled);
        o.section("memval");
        auto blocks = region_blocks(row, program);
        o.put("%zu\n", blocks.size());
        for (const auto &b : blocks) {
            if (!mem_read_block(dev, r.code, b.first, (int)b.second, words.data())) return false;
            o.put("%x %u\n", b.first, b.second);
            for (uint32_t k = 0; k < b.second; ++k) o.hex(words[k]);
        }
        o.section("memory display tags");
        write_ranges(o, display_mode_map(row));
        write_ranges(o, display_radix_map(row));
    }
    return true;
}

// Breakpoints are counted first because the count section comes before the details; the third
// number of each line is always 0.
void write_breakpoints(state_out &o) {
    int count = 0;
    for (breakpoint *bp = cur_device_state->breakpoints; bp; bp = bp->next) ++count;
    o.section("breakpoint count");
    o.put("%d\n", count);
    o.section("breakpoint info");
    for (breakpoint *bp = cur_device_state->breakpoints; bp; bp = bp->next) {
        o.put("%d %u %d %d\n", bp->number, bp->kind, 0, bp->action);
        o.text(bp->condition);
        o.text(bp->command);
        const expr_value &v = bp->condition_value;
        // The value's 8 bytes are copied into an integer and written high 32 bits first, then low.
        uint64_t bits = 0;
        std::memcpy(&bits, &v.value, sizeof bits);
        o.put("%d %x %x %x %d %u %d %u\n", bp->enabled, v.lo, v.hi, v.ext, (int)v.space_index, v.flags,
              (int)v.address, v.space);
        o.put("%x %x %x\n", (uint32_t)(bits >> 32), (uint32_t)bits, v.reserved);
        o.put("%x %x %x %x\n", (uint32_t)bp->access, (uint32_t)bp->access2, (uint32_t)bp->compare,
              (uint32_t)bp->compare2);
        o.put("%x %x %x %x %x\n", (uint32_t)bp->combine, bp->address, bp->end_address, (uint32_t)bp->count,
              (uint32_t)bp->remaining);
        o.put("%x %x %x %x\n", bp->opcode, bp->saved_word, bp->reserved, (uint32_t)bp->eof_stream);
    }
}

// All capacity words are written, unused slots too, not only the count in use.
void write_buffer(state_out &o, const word_buffer &b) {
    o.put("%d %u %u\n", b.ready, (uint32_t)b.count, (uint32_t)b.capacity);
    for (int i = 0; i < b.capacity; ++i) o.put("%d\n", (int32_t)b.words[i]);
}

void write_hostio(state_out &o) {
    device_state *st = cur_device_state;
    o.section("hio enabled");
    o.put("%d\n", st->hostio_enabled);
    o.section("send buffer");
    write_buffer(o, st->hostio_reply);
    o.section("recv buffer");
    write_buffer(o, st->hostio_request);
    o.section("send address recv address");
    o.put("0 %u\n0 %u\n", st->send_address, st->receive_address);
    o.section("afi ufi");
    o.put("%d %d\n", st->hostio_stream_count, st->hostio_next_free);
    for (int i = 0; i < st->hostio_stream_count; ++i) {
        const hostio_stream &h = st->hostio_streams[i];
        // Unnamed streams write 0 flags and mode. A named stream with an open descriptor is kept
        // with its current offset, one without it with -1; an unnamed slot gets an empty name and
        // 0 for the first three slots, -1 for the rest.
        o.put("%d %d\n", h.name ? h.flags : 0, h.name ? h.mode : 0);
        if (h.name && h.fd >= 0) {
            o.text(h.name);
            o.put("%ld\n", (long)::lseek(h.fd, 0, SEEK_CUR));
        } else if (h.name) {
            // A named stream whose file is gone: kept closed.
            o.text(h.name);
            o.put("-1\n");
        } else {
            o.text("");
            o.put("%d\n", i < 3 ? 0 : -1);
        }
    }
    o.section("redirect flag, filename, fileposition");
    for (const redirection &r : st->redirections) {
        o.put("%d\n", r.active);
        o.text(r.name);
        o.put("%ld\n", r.file ? std::ftell(r.file) : 0L);
    }
    o.section("FOPEN_MAX");
    // FOPEN_MAX is always written as 20, then HOSTIO_STREAM_FLAGS flag values follow.
    o.put("20\n");
    for (int i = 0; i < HOSTIO_STREAM_FLAGS; ++i) o.put("%d\n", st->hostio_unpacked[i]);
    o.section("state");
    o.put("%d %u %u\n", st->hostio_request_state, st->hostio_saved[0], st->hostio_saved[1]);
}

// Without a ring, zeros and empty lines are written, so the line count still matches
// line_ring_size; each line is cut to RING_LINE_WIDTH characters.
void write_ring(state_out &o) {
    line_ring *ring = session_line_ring;
    o.section("win next, head");
    o.put("%d %d\n", ring ? ring->newest : 0, ring ? ring->behind : 0);
    o.section("winsz");
    o.put("%d\n", line_ring_size);
    for (int i = 0; i < line_ring_size; ++i) {
        char line[RING_LINE_WIDTH + 1] = "";
        if (ring) std::snprintf(line, sizeof line, "%s", ring->lines[i]);
        o.text(line);
    }
}

// Each stream starts with "1" and each of its groups with "1"; a "0" ends the groups and another
// ends the list. The position is the open file's ftell or else the stored file_position.
void write_streams(state_out &o, io_stream *list) {
    for (io_stream *s = list; s; s = s->next) {
        long position = s->file ? std::ftell(s->file) : s->file_position;
        o.put("1\n");
        o.text(s->path);
        o.text(s->name);
        o.put("%d", s->region);
        for (uint32_t w : s->reserved) o.put(" %x", w);
        o.put(" %lx %d %x %lx %x %x %u %d %d %d\n", (unsigned long)position, s->number, s->address,
              (unsigned long)s->values_read, s->value.lo, s->value.hi, 0u, s->radix, s->repeat, s->file ? 1 : 0);
        for (io_group *g = s->groups; g; g = g->next)
            o.put("1\n%lx %x %ld\n", (unsigned long)g->position, (uint32_t)g->counted, g->remaining);
        o.put("0\n");
    }
    o.put("0\n");
}

// The stack goes before the registers, whose values it reads live, and then memory; any of the
// three failing ends the device's record.
bool write_device(state_out &o, int dev) {
    device_record *rec = cur_device_record;
    device_state *st = cur_device_state;
    int vl = 0, line = 0, position = 0;
    link_get_device_position(dev, &vl, &line, &position);
    o.put("%d %d %d\n", vl, line, position);
    if (!write_stack(o, dev)) return false;
    if (!write_registers(o, dev)) return false;
    if (!write_memory(o, dev)) return false;
    o.section("reg_exec,reg_cycl,reg_icnt,flg_stat");
    o.put("%x %x %x %u %d\n", rec->pc, rec->cycle_count, rec->instruction_count, rec->status, rec->abort);
    o.section("sv_var.stat");
    o.put("%d %d %x %x %u %d %d %d %x %d %d %d %d %u %d\n", st->symbolic_display, st->log_status_line,
          st->current_address, st->dasm_address, st->reserved_words[0], st->input_eof, st->dasm_space,
          st->dasm_continue, (uint32_t)st->repeat_count, st->until_break, st->radix, st->run_kind, st->running,
          st->reserved_words[1], st->log.file ? 1 : 0);
    o.text(st->log.name);
    o.section("pathwork");
    o.text(rec->work_dir);
    o.section("counters and history");
    o.put("%x %x %x %x %x %u %d\n", st->counters[0], st->counters[1], st->counters[2], st->counters[3],
          st->reserved_words[2], st->reserved_words[3], st->view_mode);
    o.section("histsz and hist log");
    write_breakpoints(o);
    o.section("watch list");
    // The watch text is appended to the buffer directly, so the 512-byte limit of put does not
    // apply to it.
    state_watch_write(o.s, st);
    write_hostio(o);
    write_ring(o);
    o.section("io files");
    write_streams(o, st->input_streams);
    write_streams(o, st->output_streams);
    coff_debug *coff = coff_tables_of(dev);
    // The loaded file's name as "1" and its text, or "0" and an empty text when none is loaded.
    if (coff && !coff->file_name.empty()) {
        o.put("1\n");
        o.text(coff->file_name.c_str());
    } else {
        o.put("0\n^\n");
    }
    return !o.failed;
}

// Everything the devices' programs wrote so far reaches the disk before the
// positions are taken; nothing is closed and opened again.
void flush_host_files(int first, int last) {
    // From slot 3 onward, host streams with an open descriptor are synced, and every redirection,
    // I/O stream and log is flushed, so the offsets written later take in all the data so far.
    for (int dev = first; dev <= last; ++dev) {
        device_state *st = device_states[dev];
        if (!st) continue;
        for (int i = 3; i < st->hostio_stream_count; ++i)
            if (st->hostio_streams[i].name && st->hostio_streams[i].fd >= 0) ::fsync(st->hostio_streams[i].fd);
        for (redirection &r : st->redirections)
            if (r.file) std::fflush(r.file);
        for (io_stream *list : {st->input_streams, st->output_streams})
            for (io_stream *s = list; s; s = s->next)
                if (s->file) std::fflush(s->file);
        if (st->log.file) std::fflush(st->log.file);
    }
}

// The writing mark starts the file and is overwritten by the done mark only after everything is
// written, so a save cut short keeps the writing mark. The viewed device is taken before the loop
// makes each device current in turn.
bool write_all(state_out &o, int first, int last) {
    const int view = current_device;
    o.put("%d\n", STATE_MARK_WRITING);
    o.section(version_banner);
    o.section("source_path");
    if (source_path_list.empty()) {
        o.put("0\n^\n");
    } else {
        o.put("%zu\n", source_path_list.size());
        o.text(source_path_list.c_str());
    }
    o.section("profiler");
    o.put("(null)\n");
    o.section("numdevices");
    o.put("%d\n", last - first + 1);
    flush_host_files(first, last);
    dev_current_guard guard;
    for (int dev = first; dev <= last; ++dev) {
        o.section("devindex devtype");
        // An empty slot is written as its index with type -1 and nothing more.
        if (!device_table[dev] || !device_states[dev]) {
            o.put("%d -1\n", dev);
            continue;
        }
        dev_make_current(dev);
        o.put("%d %d\n", dev, cur_device_record->type_index);
        // A running device ends the whole save before its record is written, so the temporary is
        // never committed.
        if (cur_device_state->running) {
            char text[80];
            std::snprintf(text, sizeof text, "Dv%d is running: stop it before saving its state", dev);
            fe_report_error(text);
            return false;
        }
        if (!write_device(o, dev)) return false;
    }
    o.section("viewdev");
    o.put(" %d\n", view);
    return true;
}

// A file its own load would refuse is not saved: the text on the disk is
// read back and checked as a load checks it, before it replaces anything.
bool loads_again(const file_stage &stage) {
    // The staged text is read back, parsed and matched against the link, stopping at the first
    // check that fails, whose reason why holds; when none was given, a general reason stands in.
    std::string text, why;
    stage_file file;
    if (state_read_stream(file_stage_read_back(stage), text, why) && state_parse(text.data(), text.size(), file, why) &&
        state_fits_link(file, why))
        return true;
    if (why.empty()) why = "it cannot be read back";
    fe_report_error(("State not saved: the file would not load again (" + why + ")").c_str());
    return false;
}

}  // namespace

int state_file_save(const char *path, int first, int last) {
    // Returns 1 for a bad slot range, 2 when the temporary cannot be opened, 1 for any later
    // failure and 0 on success.
    if (first < 0 || last >= DEVICE_SLOTS || first > last) return 1;
    // Through a symbolic link the file it names is replaced and the link
    // stays; a name that is no regular file, or one the user may not write,
    // is left alone.  The state goes to a fresh temporary beside it.
    file_stage stage;
    if (!file_stage_open(stage, path)) {
        const std::string why = file_stage_open_failure(stage);
        fe_report_error(why.empty() ? "Error opening file." : ("Error opening file. " + why).c_str());
        return 2;
    }
    FILE *fp = stage.fp;
    state_out o;
    o.fp = fp;
    bool ok = write_all(o, first, last);
    o.flush();
    ok = ok && !o.failed && std::fflush(fp) == 0;
    // Committed only once every section is on the file.
    if (ok) ok = std::fseek(fp, 0, SEEK_SET) == 0 && std::fprintf(fp, "%d", STATE_MARK_DONE) == 3;
    // Closed before the read back, so the check sees every byte on the disk.
    ok = ok && file_stage_close(stage);
    if (ok) ok = loads_again(stage);
    // The path is replaced only after the text has passed its own load checks.
    if (!ok || !file_stage_commit(stage)) return 1;
    // The file holds the session lines up to here.
    sess_lines_since_state = 0;
    return 0;
}

// Saves every slot; empty slots appear as records with type -1.
int state_file_save_all(const char *path) { return state_file_save(path, 0, DEVICE_SLOTS - 1); }
