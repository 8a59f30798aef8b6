// Reading a device-state file into staging records: every value is read and
// checked against the device types and the fixed limits before anything is
// changed (see state_stage.h).
#include <cstdio>
#include <cstring>

#include "engine/state/state_scan.h"
#include "engine/state/state_stage.h"
#include "engine/state/state_tree.h"
#include "engine/run/stream_io.h"
#include "target/device.h"
#include "target/devtype.h"
#include "platform/file_open.h"

namespace {

// Reads a decimal in 0..0xffffffff through the 64-bit reader, so the narrowing cast never loses
// bits: "4294967295" gives 0xffffffff, while "4294967296" fails with the range reason.
bool u32(state_scan &in, uint32_t &out, const char *what) {
    int64_t v = 0;
    if (!in.dec(0, 0xffffffffLL, v, what)) return false;
    out = (uint32_t)v;
    return true;
}

bool i32(state_scan &in, int32_t &out, const char *what) { return in.dec32(INT32_MIN, INT32_MAX, out, what); }

bool small(state_scan &in, int low, int high, int &out, const char *what) { return in.dec32(low, high, out, what); }

// Reads the [stack] section as 16 levels of two hex words each, 32 words in all, in file order, so
// stack[0] holds the first pair read.
bool read_stack(state_scan &in, stage_device &d) {
    d.has_stack = true;
    if (!in.section("stack")) return false;
    for (int level = 0; level < 16; ++level)
        if (!in.hex(d.stack[level][0], "stack") || !in.hex(d.stack[level][1], "stack")) return false;
    return true;
}

// Reads each register group of the device type: the [perattr] attribute, one attribute per
// register under [regattr], then the values under [regval]. The counts come from the type's
// descriptor, not the file, so a file with a word too many or too few fails at the next header or
// value.
bool read_groups(state_scan &in, const device_type *t, stage_device &d) {
    d.groups.resize((size_t)t->group_count);
    for (int g = 0; g < t->group_count; ++g) {
        const register_group_desc *desc = t->groups[g].desc;
        stage_group &sg = d.groups[(size_t)g];
        if (!in.section("perattr") || !in.hex(sg.attribute, "register group attribute") || !in.section("regattr"))
            return false;
        sg.register_attrs.resize((size_t)desc->register_count);
        for (uint32_t &a : sg.register_attrs)
            if (!in.hex(a, "register attribute")) return false;
        if (!in.section("regval")) return false;
        // A zero or negative value_count reads no values, rather than a negative count cast to a
        // huge size.
        sg.values.resize((size_t)(desc->value_count > 0 ? desc->value_count : 0));
        for (uint32_t &v : sg.values)
            if (!in.hex(v, "register value")) return false;
    }
    return true;
}

// Reads one range map: a count of at most STATE_TAG_NODES_MAX, then for each entry a decimal tag
// and hex low and high bounds.
bool read_ranges(state_scan &in, std::vector<stage_range> &out) {
    int n = 0;
    if (!small(in, 0, STATE_TAG_NODES_MAX, n, "display tag count")) return false;
    out.resize((size_t)n);
    uint64_t next = 0;
    for (stage_range &r : out) {
        if (!u32(in, r.tag, "display tag") || !in.hex(r.low, "display tag range") || !in.hex(r.high, "display tag range"))
            return false;
        // Sorted, without gaps or overlaps, from 0.
        if (r.low != next || r.high < r.low) return in.fail("display tags out of order");
        // next is 64-bit, so a range ending at 0xffffffff gives 0x100000000 without wrapping. For
        // example [0,9] then [10,20] passes, while [0,9] then [11,20] fails because 11 is not 10.
        next = (uint64_t)r.high + 1;
    }
    return true;
}

// Reads each memory region of the device type: a disabled flag of 0 or 1, the stored blocks under
// [memval], then two range maps, modes before tags.
bool read_regions(state_scan &in, const device_type *t, stage_device &d) {
    d.regions.resize((size_t)t->region_count);
    for (int row = 0; row < t->region_count; ++row) {
        const memory_region &r = t->regions[row];
        stage_region &sr = d.regions[(size_t)row];
        if (!in.section("mem disabled") || !in.hex(sr.disabled, "region disabled flag")) return false;
        if (sr.disabled > 1) return in.fail("region disabled flag out of range");
        if (!in.section("memval")) return false;
        // The span is taken in 64 bits, so a region from 0 to 0xffffffff gives 0x100000000 without
        // wrapping. Since a block holds 1 to 256 words, the count is held to the span divided by
        // 256 and rounded up: a span of 1000 allows at most 4 blocks.
        uint64_t span = (uint64_t)r.high - r.low + 1;
        int64_t blocks = 0;
        if (!in.dec(0, (int64_t)((span + 255) / 256), blocks, "memory block count")) return false;
        uint64_t next = r.low;
        sr.blocks.resize((size_t)blocks);
        for (stage_block &b : sr.blocks) {
            int64_t count = 0;
            if (!in.hex(b.address, "memory block address") || !in.dec(1, 256, count, "memory block size"))
                return false;
            // Blocks must ascend without overlap and end inside the region: in a region
            // 0x100..0x1ff, a block at 0x180 of 128 words ends at 0x1ff and passes, while 129
            // words fail. The end is added in 64 bits so it cannot wrap.
            if (b.address < next || (uint64_t)b.address + (uint64_t)count - 1 > r.high)
                return in.fail("memory block outside its region or out of order");
            next = (uint64_t)b.address + (uint64_t)count;
            b.words.resize((size_t)count);
            for (uint32_t &w : b.words)
                if (!in.hex(w, "memory word")) return false;
        }
        if (!in.section("memory display tags") || !read_ranges(in, sr.modes) || !read_ranges(in, sr.tags))
            return false;
    }
    return true;
}

// Reads each breakpoint in a fixed order: number, kind, a word read and discarded, action,
// condition and command texts. Then come the enabled flag, the condition value fields and 13 hex
// words. Numbers must ascend strictly from 1.
bool read_breakpoints(state_scan &in, stage_device &d) {
    int count = 0;
    if (!in.section("breakpoint count") || !small(in, 0, STATE_BREAKS_MAX, count, "breakpoint count") ||
        !in.section("breakpoint info"))
        return false;
    int last = 0;
    for (int k = 0; k < count; ++k) {
        breakpoint bp{};
        int32_t unused = 0;
        std::string condition, command;
        if (!small(in, 1, BREAK_NUMBER_MAX, bp.number, "breakpoint number") ||
            !u32(in, bp.kind, "breakpoint kind") || !i32(in, unused, "breakpoint word") ||
            !small(in, BREAK_ACT_H, BREAK_ACT_X, bp.action, "breakpoint action") ||
            !in.text(BREAK_TEXT - 1, condition, "breakpoint condition") ||
            !in.text(BREAK_TEXT - 1, command, "breakpoint command"))
            return false;
        if (bp.number <= last) return in.fail("breakpoint numbers out of order");
        last = bp.number;
        // The texts were held to BREAK_TEXT - 1 characters with no zero byte, so each copy,
        // terminator included, is at most BREAK_TEXT bytes.
        std::memcpy(bp.condition, condition.c_str(), condition.size() + 1);
        std::memcpy(bp.command, command.c_str(), command.size() + 1);
        expr_value &v = bp.condition_value;
        int32_t space_index = 0, address = 0;
        uint32_t hi_bits = 0, lo_bits = 0;
        // The condition value comes in this order: lo, hi, ext, a space index held to the 16-bit
        // range, flags, address, space, the 64-bit value as its high word then its low word, and a
        // reserved word.
        if (!small(in, 0, 1, bp.enabled, "breakpoint enabled flag") || !in.hex(v.lo, "condition value") ||
            !in.hex(v.hi, "condition value") || !in.hex(v.ext, "condition value") ||
            !in.dec32(INT16_MIN, INT16_MAX, space_index, "condition value") || !u32(in, v.flags, "condition value") ||
            !i32(in, address, "condition value") || !u32(in, v.space, "condition value") ||
            !in.hex(hi_bits, "condition value") || !in.hex(lo_bits, "condition value") ||
            !in.hex(v.reserved, "condition value"))
            return false;
        v.space_index = (int16_t)space_index;
        v.address = address;
        // The two words are joined and their bit pattern is copied into v.value without
        // conversion: hi 0x3ff00000 and lo 0 give 0x3ff0000000000000.
        uint64_t bits = (uint64_t)hi_bits << 32 | lo_bits;
        std::memcpy(&v.value, &bits, sizeof bits);
        uint32_t w[13];
        for (uint32_t &x : w)
            if (!in.hex(x, "breakpoint field")) return false;
        // Only access, access2, compare, compare2 and combine are range-checked here. The other
        // eight words are taken as they stand, with count, remaining and eof_stream cast to int.
        if (w[0] > 3 || w[1] > 3 || w[2] > 3 || w[3] > 3 || w[4] > 2)
            return in.fail("breakpoint access, compare or combine out of range");
        bp.access = (int)w[0];
        bp.access2 = (int)w[1];
        bp.compare = (int)w[2];
        bp.compare2 = (int)w[3];
        bp.combine = (int)w[4];
        bp.address = w[5];
        bp.end_address = w[6];
        bp.count = (int)w[7];
        bp.remaining = (int)w[8];
        bp.opcode = w[9];
        bp.saved_word = w[10];
        bp.reserved = w[11];
        bp.eof_stream = (int)w[12];
        // Neither scope is read from the file; both start at -1.
        bp.c_scope[0] = bp.c_scope[1] = -1;
        d.breaks.push_back(bp);
    }
    return true;
}

// Reads the watch list: each watch has a number from 1 to 255, strictly ascending, text, a kind of
// 0..3, a radix of -1..4 and two display words. A kind-0 watch then gives its index space and,
// when that is not zero, an expression tree and two scopes.
bool read_watches(state_scan &in, stage_device &d) {
    int count = 0;
    if (!in.section("watch list") || !small(in, 0, STATE_WATCHES_MAX, count, "watch count")) return false;
    uint32_t last = 0;
    for (int k = 0; k < count; ++k) {
        stage_watch w;
        if (!u32(in, w.number, "watch number") || !in.text(STATE_TEXT_MAX, w.text, "watch text") ||
            !small(in, 0, 3, w.kind, "watch kind") || !small(in, -1, 4, w.radix, "watch radix") ||
            !u32(in, w.display[0], "watch display word") || !u32(in, w.display[1], "watch display word"))
            return false;
        if (w.number < 1 || w.number > 255 || w.number <= last) return in.fail("watch numbers out of range or order");
        last = w.number;
        if (w.kind == 0) {
            int64_t slots = 0;
            // An index space of 0 means the watch has no tree; any other value is the heap index
            // space handed to state_tree_parse.
            if (!in.dec(0, INT64_MAX, slots, "tree: index space")) return false;
            if (slots > 0) {
                if (!state_tree_parse(in, (unsigned long long)slots, w.tree)) return false;
                w.has_tree = true;
                // The file gives scope[1] before scope[0].
                if (!i32(in, w.scope[1], "watch scope") || !i32(in, w.scope[0], "watch scope")) return false;
            }
        }
        d.watches.push_back(std::move(w));
    }
    return true;
}

// Reads a host I/O buffer: a ready flag, a count and a capacity, then capacity words. The words
// are signed decimals stored as their 32-bit pattern, so -1 becomes 0xffffffff. The count may not
// exceed the capacity.
bool read_buffer(state_scan &in, stage_buffer &b, const char *what) {
    if (!small(in, 0, 1, b.ready, what) || !small(in, 0, STATE_HOSTIO_BUFFER_MAX, b.count, what) ||
        !small(in, 0, STATE_HOSTIO_BUFFER_MAX, b.capacity, what))
        return false;
    if (b.count > b.capacity) return in.fail("host I/O buffer count above its capacity");
    b.words.resize((size_t)b.capacity);
    for (uint32_t &w : b.words) {
        int32_t v = 0;
        if (!i32(in, v, what)) return false;
        w = (uint32_t)v;
    }
    return true;
}

bool read_hostio(state_scan &in, stage_device &d) {
    if (!in.section("hio enabled") || !small(in, 0, 1, d.hostio_enabled, "host I/O flag") ||
        !in.section("send buffer") || !read_buffer(in, d.reply, "send buffer") || !in.section("recv buffer") ||
        !read_buffer(in, d.request, "recv buffer") || !in.section("send address recv address") ||
        !u32(in, d.reserved_send, "send address") || !u32(in, d.send_address, "send address") ||
        !u32(in, d.reserved_recv, "recv address") || !u32(in, d.receive_address, "recv address"))
        return false;
    int entries = 0;
    // At least three host streams are required, since entries 0 to 2 are the consoles checked
    // below. The next-free index may run from 0 up to the stream count itself.
    if (!in.section("afi ufi") || !small(in, 3, STATE_HOSTIO_STREAMS_MAX, entries, "host stream count") ||
        !small(in, 0, entries, d.host_next_free, "host stream next free"))
        return false;
    d.host_streams.resize((size_t)entries);
    for (stage_hostio_stream &h : d.host_streams) {
        if (!i32(in, h.flags, "host stream flags") || !i32(in, h.mode, "host stream mode") ||
            !in.text(STATE_TEXT_MAX, h.name, "host stream name") ||
            !in.dec(-1, INT64_MAX, h.position, "host stream position"))
            return false;
    }
    for (int i = 0; i < 3; ++i)
        if (!d.host_streams[(size_t)i].name.empty()) return in.fail("a console stream with a file name");
    if (!in.section("redirect flag, filename, fileposition")) return false;
    // Exactly three redirections are read, as many as the array holds, each an active flag, a name
    // and a position.
    for (stage_redirection &r : d.redirections)
        if (!small(in, 0, 1, r.active, "redirection flag") || !in.text(STATE_TEXT_MAX, r.name, "redirection name") ||
            !in.dec(0, INT64_MAX, r.position, "redirection position"))
            return false;
    int flags = 0;
    if (!in.section("FOPEN_MAX") || !small(in, 0, STATE_FOPEN_MAX_READ, flags, "stream flag count")) return false;
    // Up to STATE_FOPEN_MAX_READ flags are read and each must be 0 or 1, but only the first 20 are
    // stored; the rest are checked and dropped.
    for (int i = 0; i < flags; ++i) {
        int v = 0;
        if (!small(in, 0, 1, v, "stream flag")) return false;
        if (i < 20) d.in_use[i] = v;
    }
    // The [state] section ends host I/O with a state of 0..7 and the two words a request in
    // progress keeps.
    return in.section("state") && small(in, 0, 7, d.hostio_state, "host I/O state") && u32(in, d.hostio_saved[0], "host I/O saved word") &&
           u32(in, d.hostio_saved[1], "host I/O saved word");
}

bool read_ring(state_scan &in, stage_device &d) {
    int size = 0;
    // The newest index is below STATE_RING_LINES, while lines behind and the ring size may reach
    // it; the size decides how many text lines follow.
    if (!in.section("win next, head") || !small(in, 0, STATE_RING_LINES - 1, d.ring_newest, "ring index") ||
        !small(in, 0, STATE_RING_LINES, d.ring_behind, "ring lines behind") || !in.section("winsz") ||
        !small(in, 0, STATE_RING_LINES, size, "ring size"))
        return false;
    d.ring.resize((size_t)size);
    for (std::string &line : d.ring)
        if (!in.text(STATE_TEXT_MAX, line, "session line")) return false;
    return true;
}

// Reads a stream list in which each record is led by a flag of 1 and the list ends at a 0 flag, at
// most STATE_STREAMS_MAX records. Each record's repeat groups follow it, led and ended the same
// way, at most STATE_GROUPS_MAX of them.
bool read_streams(state_scan &in, std::vector<stage_stream> &out) {
    for (int k = 0;; ++k) {
        int more = 0;
        if (!small(in, 0, 1, more, "stream list")) return false;
        if (!more) return true;
        if (k >= STATE_STREAMS_MAX) return in.fail("too many streams");
        stage_stream s;
        uint32_t position = 0, values = 0, unused = 0;
        if (!in.text(STREAM_PATH_SIZE - 1, s.path, "stream path") ||
            !in.text(STREAM_NAME_SIZE - 1, s.name, "stream name") || !small(in, 0, 1024, s.region, "stream region"))
            return false;
        for (uint32_t &w : s.reserved)
            if (!in.hex(w, "stream word")) return false;
        if (!in.hex(position, "stream file position") || !small(in, 0, INT32_MAX, s.number, "stream number") ||
            !in.hex(s.address, "stream address") || !in.hex(values, "stream value count") ||
            !in.hex(s.value_lo, "stream value") || !in.hex(s.value_hi, "stream value") ||
            !u32(in, unused, "stream word") || !small(in, 0, 4, s.radix, "stream radix") ||
            !small(in, -1, INT32_MAX, s.repeat, "stream repeat") || !small(in, 0, 1, s.open, "stream open flag"))
            return false;
        // The head record comes first and alone holds number 0.
        if ((k == 0) != (s.number == 0)) return in.fail("stream list without its head record");
        // After the head record's 0, numbers must ascend strictly: 0, 2, 5 passes, while 0, 3, 3
        // fails.
        if (k > 0 && s.number <= out.back().number) return in.fail("stream numbers out of order");
        // The position and value count are read as 32-bit hex words and widened to long.
        s.file_position = (long)position;
        s.values_read = (long)values;
        for (int g = 0;; ++g) {
            int group = 0;
            if (!small(in, 0, 1, group, "stream group")) return false;
            if (!group) break;
            if (g >= STATE_GROUPS_MAX) return in.fail("too many repeat groups");
            stage_group_entry e;
            uint32_t gp = 0, counted = 0;
            int64_t remaining = 0;
            if (!in.hex(gp, "group position") || !in.hex(counted, "group flag") ||
                !in.dec(-1, INT32_MAX, remaining, "group count"))
                return false;
            if (counted > 1) return in.fail("group flag out of range");
            e.position = (long)gp;
            e.counted = (int)counted;
            e.remaining = (long)remaining;
            s.groups.push_back(e);
        }
        out.push_back(std::move(s));
    }
}

// The caller has already checked that d.type names a known device type, so t is taken without a
// null check. The file gives the chain place first, then stack, registers and memory, run
// counters, settings, breakpoints, watches, host I/O, the ring, the streams and the symbol file.
bool read_device(state_scan &in, stage_device &d) {
    const device_type *t = device_types[d.type];
    if (!small(in, 0, 7, d.vexlink, "Vexlink number") || !small(in, 0, 1, d.tms, "TMS line") ||
        !small(in, 0, 254, d.position, "chain position"))
        return false;
    // The line on which the chain place was read is kept so that a later reason can point at it.
    d.position_line = in.line;
    // Every 78400-family type keeps its hardware stack in the file.
    if (!read_stack(in, d) || !read_groups(in, t, d) || !read_regions(in, t, d)) return false;
    if (!in.section("reg_exec,reg_cycl,reg_icnt,flg_stat") || !in.hex(d.pc, "pc") ||
        !in.hex(d.cycles, "cycle count") || !in.hex(d.icount, "instruction count") ||
        !u32(in, d.status, "status") || !i32(in, d.abort, "abort flag"))
        return false;
    // repeat is read as a hex word and stored as the same 32-bit pattern in an int32, so ffffffff
    // becomes -1.
    uint32_t repeat = 0;
    // The settings line is read in its fixed order, and each step runs only if the one before it
    // succeeded.
    bool ok = in.section("sv_var.stat") && small(in, 0, 1, d.symbolic_display, "settings") && small(in, 0, 1, d.log_status_line, "settings") &&
              in.hex(d.current_address, "settings") && in.hex(d.dasm_address, "settings") &&
              u32(in, d.reserved0, "settings") && small(in, 0, 1, d.input_eof, "settings") &&
              small(in, 0, 1023, d.dasm_space, "settings") && small(in, 0, 1, d.dasm_continue, "settings") &&
              in.hex(repeat, "settings") && small(in, 0, 255, d.until_break, "settings") &&
              small(in, 0, 4, d.radix, "settings") && small(in, 0, 255, d.run_kind, "settings") &&
              small(in, 0, 1, d.running, "settings") && u32(in, d.reserved1, "settings") &&
              small(in, 0, 1, d.log_open, "settings") && in.text(STATE_TEXT_MAX, d.log_name, "session log name") &&
              in.section("pathwork") && in.text(STATE_TEXT_MAX, d.work_dir, "working directory") &&
              in.section("counters and history");
    if (!ok) return false;
    d.repeat_count = (int32_t)repeat;
    for (uint32_t &c : d.counters)
        if (!in.hex(c, "counter")) return false;
    if (!in.hex(d.reserved2, "reserved word") || !u32(in, d.reserved3, "reserved word") ||
        !small(in, 0, 2, d.view_mode, "view mode") || !in.section("histsz and hist log"))
        return false;
    if (!read_breakpoints(in, d) || !read_watches(in, d) || !read_hostio(in, d) || !read_ring(in, d)) return false;
    if (!in.section("io files") || !read_streams(in, d.inputs) || !read_streams(in, d.outputs)) return false;
    // Stream regions were read up to 1024. They can only be held to the device type's own region
    // count here, after both lists are read.
    for (const auto *list : {&d.inputs, &d.outputs})
        for (const stage_stream &s : *list)
            if (s.region >= t->region_count) return in.fail("stream region not of the device type");
    // dasm_space was read up to 1023 and is now held below the type's region count, just as the
    // stream regions are.
    if (d.dasm_space >= t->region_count) return in.fail("disassembly region not of the device type");
    int symbols = 0;
    if (!small(in, 0, 1, symbols, "symbol file flag") || !in.text(STATE_TEXT_MAX, d.symbol_file, "symbol file"))
        return false;
    d.has_symbols = symbols == 1;
    // A flag of 1 needs a name and a flag of 0 needs an empty one: a flag of 0 with "a.sym" fails,
    // and so does a flag of 1 with no name.
    if (d.has_symbols == d.symbol_file.empty()) return in.fail("symbol file flag and name disagree");
    return true;
}

}  // namespace

// The marker comes first: STATE_MARK_DONE goes on, STATE_MARK_WRITING reports a file left half
// written, and anything else is not a state file. Then come the banner, the search path with its
// stated length, the "(null)" profiler word, 1 to 32 slot entries, the current device, and nothing
// but blanks at the end.
bool state_parse(const char *text, size_t size, stage_file &out, std::string &why) {
    state_scan in(text, size);
    int64_t mark = 0;
    if (!in.dec(0, 1000000, mark, "marker")) {
        why = "not a device-state file";
        return false;
    }
    if (mark != STATE_MARK_DONE) {
        why = mark == STATE_MARK_WRITING ? "the file was not completely written" : "not a device-state file";
        return false;
    }
    int64_t length = 0;
    // The banner names its section: any text is taken.
    bool ok = in.banner("source_path") && in.section("source_path") &&
              in.dec(0, STATE_PATH_LIST_MAX, length, "search path length") &&
              in.text(STATE_PATH_LIST_MAX, out.source_path, "search path") && in.section("profiler") &&
              in.word("(null)") && in.section("numdevices") && in.dec32(1, 32, out.slot_count, "device slot count");
    // The stated length must match the text read: a length of 12 with an 11-character path fails.
    if (ok && out.source_path.size() != (size_t)length) ok = in.fail("search path length differs from the path");
    bool seen[32] = {};
    // ok is part of the loop condition, so the first failure ends the loop.
    for (int k = 0; ok && k < out.slot_count; ++k) {
        int slot = 0, type = 0;
        ok = in.section("devindex devtype") && in.dec32(0, 31, slot, "device slot") &&
             in.dec32(-1, DEVICE_TYPE_SLOTS - 1, type, "device type");
        if (!ok) break;
        if (seen[slot]) {
            ok = in.fail("device slot given twice");
            break;
        }
        seen[slot] = true;
        out.slots.push_back(slot);
        // A type of -1 marks an empty slot: the slot is recorded in slots, but no device record is
        // read for it.
        if (type < 0) continue;
        if (!device_types[type]) {
            ok = in.fail("device type not known");
            break;
        }
        stage_device d;
        d.slot = slot;
        d.type = type;
        ok = read_device(in, d);
        out.devices.push_back(std::move(d));
    }
    if (ok) ok = in.section("viewdev") && in.dec32(0, 31, out.view_device, "current device");
    if (ok) {
        // A device of the file, or one the file leaves alone.
        bool named = !seen[out.view_device] && device_table[out.view_device];
        for (const stage_device &d : out.devices) named = named || d.slot == out.view_device;
        if (!named) ok = in.fail("the current device is not in the file");
    }
    if (ok) {
        // Only white space may follow the current device.
        in.skip();
        if (in.p != in.end) ok = in.fail("text after the end of the state");
    }
    if (!ok) why = in.why;
    return ok;
}

// Wraps state_parse for callers with a char buffer: it returns 1 or 0 and copies the reason, cut
// to why_size - 1 characters, into why. On success the copied reason is empty.
int state_file_check(const char *text, unsigned long size, char *why, int why_size) {
    stage_file file;
    std::string reason;
    bool ok = state_parse(text, size, file, reason);
    if (why && why_size > 0) std::snprintf(why, (size_t)why_size, "%s", reason.c_str());
    return ok ? 1 : 0;
}

bool state_read_text(const char *path, std::string &text, std::string &why) {
    // If file_open yields a null stream, state_read_stream returns false and leaves why empty.
    return state_read_stream(file_open(path, "rb"), text, why);
}

// Reads in 64 KiB chunks and appends to text without clearing it first, stopping once it holds
// more than 2^31 bytes. The stream is closed whenever it is not null. A read error returns false
// with why left empty, and only an oversized file gives a reason.
bool state_read_stream(FILE *fp, std::string &text, std::string &why) {
    why.clear();
    if (!fp) return false;
    char buffer[1 << 16];
    size_t n;
    bool too_big = false;
    while ((n = std::fread(buffer, 1, sizeof buffer, fp)) > 0) {
        text.append(buffer, n);
        // Far beyond what 32 devices' state can take.
        if (text.size() > ((size_t)1 << 31)) {
            too_big = true;
            break;
        }
    }
    bool read_error = std::ferror(fp) != 0;
    std::fclose(fp);
    if (too_big) why = "the file is too large";
    return !read_error && !too_big;
}
