// Device-state files on the simulated board: a whole session of two devices
// saved, scrambled, loaded back and compared field by field; damaged and
// hostile files refused with nothing changed; a save killed part-way leaving
// the previous file loadable; debug-port registers never written by a load.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cdb/cdb_parse.h"
#include "cdb/cdb_value.h"
#include "engine/run/brk_list.h"
#include "engine/format/fmt_display.h"
#include "engine/session/input_line.h"
#include "engine/session/scr_screen.h"
#include "engine/state/state_file.h"
#include "engine/state/state_scan.h"
#include "engine/state/state_stage.h"
#include "engine/state/state_tree.h"
#include "engine/run/stream_io.h"
#include "engine/run/watch_list.h"
#include "fixtures/cdb_fixture.h"
#include "fixtures/cld_gen.h"
#include "support/special_files.h"
#include "support/test_board.h"
#include "support/test_fe.h"
#include "objfile/coff_tables.h"
#include "target/device.h"
#include "hostio/hostio_service.h"
#include "link/link.h"
#include "target/mem_access.h"
#include "target/mem_link.h"
#include "target/mem_written.h"
#include "target/path_search.h"
#include "target/reg_access.h"

namespace {

// Reads the whole file as bytes. When the file cannot be opened, nothing is inserted and the
// result is an empty string.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates or truncates the file. The temporary stream is flushed and closed at the end of the
// statement, so the text is on disk before the next line runs.
void write_file(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Hidden save temporaries (".NAME.kmrXXXXXX") in a folder.
int temporaries_left(const std::string &dir) {
    // Counts names that begin with '.' and contain ".kmr". The save tests call this after each
    // save to show that no hidden save temporary was left behind.
    int n = 0;
    for (const std::string &name : folder_entries(dir))
        if (name[0] == '.' && name.find(".kmr") != std::string::npos) ++n;
    return n;
}

// A C tree node by node (operator and every value word), in walk order.
void dump_tree(const cdb_node *n, std::string &out) {
    // A missing child is printed as " -", so trees whose children sit in different slots give
    // different text. A pre-order walk with parentheses makes the dump a full encoding of the
    // tree's shape and values.
    if (!n) {
        out += " -";
        return;
    }
    // Every non-null node is expected to carry a value; the dump reads it without a check.
    const cdb_value &v = *n->value;
    char text[300];
    std::snprintf(text, sizeof text, " (%d %x %x %x %x %x %x %x %x %d %d %x %x %x %x %x", n->op, v.dval[0], v.dval[1],
                  v.fval, v.lo, v.hi, v.space, v.address, v.type, v.sclass, v.tag, v.dims[0], v.dims[1], v.dims[2],
                  v.dims[3], (unsigned)v.in_target);
    out += text;
    dump_tree(n->left, out);
    dump_tree(n->middle, out);
    dump_tree(n->right, out);
    out += ")";
}

// Every field the state file carries, one line each, read from the devices
// (target values through the link) and the engine's records.
std::vector<std::string> snapshot(bool with_ring = true) {
    // One formatted line per field, in a fixed order, so two snapshots can be compared line by
    // line with first_difference.
    std::vector<std::string> out;
    char line[1200];
    // Every line is formatted into the shared 1200-byte buffer; snprintf cuts off anything longer.
    auto add = [&](const char *format, auto... args) {
        std::snprintf(line, sizeof line, format, args...);
        out.push_back(line);
    };
    add("path %s cur %d", source_path_list.c_str(), current_device);
    // The guard is held while the loop below makes each device current in turn with
    // dev_make_current.
    dev_current_guard guard;
    for (int dev = 0; dev < DEVICE_SLOTS; ++dev) {
        // Empty device slots add no lines, so a lost or extra device shows as a change in line
        // count.
        if (!device_table[dev]) continue;
        dev_make_current(dev);
        const device_type *t = cur_device_type;
        device_record *rec = cur_device_record;
        device_state *st = cur_device_state;
        int vl = 0, tms = 0, pos = 0;
        link_get_device_position(dev, &vl, &tms, &pos);
        add("dev %d type %d at %d %d %d", dev, rec->type_index, vl, tms, pos);
        for (int g = 0; g < t->group_count; ++g) {
            const register_group_desc *d = t->groups[g].desc;
            // The qrix group is never read. Its registers are recorded as zeros with only their
            // attributes, so taking a snapshot touches no qrix register.
            bool qrix = !std::strcmp(t->groups[g].name, "qrix");
            add(" group %s attr %x", t->groups[g].name, st->group_attrs[g].attribute);
            for (int p = 0; p < d->register_count; ++p) {
                uint32_t v[3] = {0, 0, 0};
                // Only registers marked FMT_READ are read; the others print as zeros.
                if (!qrix && (d->registers[p].format & FMT_READ)) reg_read(dev, g, p, v);
                // Reading refreshes the changed marks: attributes after.
                add("  reg %d.%d %x %x %x attr %x", g, p, v[0], v[1], v[2], st->group_attrs[g].registers[p]);
            }
        }
        // The hardware stack, level by level through sp.
        {
            // reg_find fills g with the group of each register it finds, and the same g is then
            // used for sp, ssh and ssl.
            int g = 0, sp = 0, ssh = 0, ssl = 0;
            reg_find(dev, "sp", &g, &sp);
            reg_find(dev, "ssh", &g, &ssh);
            reg_find(dev, "ssl", &g, &ssl);
            uint32_t keep[3] = {0, 0, 0};
            reg_read(dev, g, sp, keep);
            const int count = t->groups[g].desc->register_count;
            // Writing sp and reading the stack below change the group's register marks, so the
            // marks are copied here and put back after the walk.
            std::vector<uint32_t> marks(st->group_attrs[g].registers, st->group_attrs[g].registers + count);
            // The walk sets sp to each level from 1 to 15 and reads ssh and ssl there. In the
            // round-trip test, levels 1 and 2 show the values build_session wrote, and the other
            // levels show whatever the board holds.
            for (uint32_t level = 1; level < 16; ++level) {
                uint32_t v[3] = {level, 0, 0}, h[3] = {0, 0, 0}, l[3] = {0, 0, 0};
                reg_write(dev, g, sp, v);
                reg_read(dev, g, ssh, h);
                reg_read(dev, g, ssl, l);
                add(" stack %u %x %x", level, h[0], l[0]);
            }
            // The saved sp is written back, so after the walk sp is what it was before the
            // snapshot.
            reg_write(dev, g, sp, keep);
            // The walk's own marks are not part of the state.
            std::copy(marks.begin(), marks.end(), st->group_attrs[g].registers);
        }
        // For each memory row: the disabled flag, every range tag of the display-mode and radix
        // maps, and the non-zero words of internal memory. Zero words are left out so the output
        // stays short.
        for (int row = 0; row < t->region_count; ++row) {
            const memory_region &r = t->regions[row];
            add(" region %d disabled %d", row, rec->regions[row].disabled);
            // Either map may be absent; a null map adds no tag lines.
            for (range_map *m : {display_mode_map(row), display_radix_map(row)})
                for (const range_node *n = m ? m->first : nullptr; n; n = n->next)
                    add("  tag %u %x %x", n->tag, n->low, n->high);
            if (r.size > 0) {
                std::vector<uint32_t> w(r.size);
                mem_read_block(dev, r.code, r.low, (int)r.size, w.data());
                for (uint32_t k = 0; k < r.size; ++k)
                    if (w[k]) add("  %s:%x = %x", r.name, r.low + k, w[k]);
            }
        }
        // mem_written_blocks lists 256-word block starts for each space; spaces 0, 1 and 2 are
        // read as RC_P, RC_X and RC_Y.
        for (int space = 0; space < 3; ++space)
            for (uint32_t b : mem_written_blocks(space)) {
                uint32_t w[256];
                static const int codes[] = {RC_P, RC_X, RC_Y};
                mem_read_block(dev, codes[space], b, 256, w);
                // Internal words are in their rows above.
                for (uint32_t k = 0; k < 256; ++k) {
                    // A word is listed here only if its row is external. Words in internal rows
                    // were already listed by the region loop, and a word in no row gives -1 and is
                    // skipped.
                    int row = mem_find_region(dev_map_region(space, b + k), b + k);
                    if (row >= 0 && (t->regions[row].flags & RF_EXTERNAL))
                        add("  block %d:%x = %x", space, b + k, w[k]);
                }
            }
        add(" pc %x %x %x status %x abort %d", rec->pc, rec->cycle_count, rec->instruction_count, rec->status, rec->abort);
        add(" sv %d %d %x %x %d %d %d %x %d %d %d %d", st->symbolic_display, st->log_status_line, st->current_address,
            st->dasm_address, st->input_eof, st->dasm_space, st->dasm_continue, (uint32_t)st->repeat_count,
            st->until_break, st->radix, st->run_kind, st->running);
        add(" rsv %x %x %x %x view %d", st->reserved_words[0], st->reserved_words[1], st->reserved_words[2],
            st->reserved_words[3], st->view_mode);
        add(" log %s open %d dir %s", st->log.name, st->log.file ? 1 : 0, rec->work_dir);
        add(" counters %x %x %x %x", st->counters[0], st->counters[1], st->counters[2], st->counters[3]);
        // Each breakpoint gives two lines: its command-level fields with the evaluated condition,
        // then its hardware fields. c_condition is reduced to 0 or 1 because its pointer value
        // differs after a reload.
        for (breakpoint *bp = st->breakpoints; bp; bp = bp->next) {
            const expr_value &v = bp->condition_value;
            add(" break %d %x %d [%s] [%s] %d %x %x %x %d %x %d %x c%d", bp->number, bp->kind, bp->action,
                bp->condition, bp->command, bp->enabled, v.lo, v.hi, v.ext, v.space_index, v.flags, v.address,
                v.space, bp->c_condition ? 1 : 0);
            add("  hw %d %d %d %d %d %x %x %d %d %x %x %x %d", bp->access, bp->access2, bp->compare, bp->compare2,
                bp->combine, bp->address, bp->end_address, bp->count, bp->remaining, bp->opcode, bp->saved_word,
                bp->reserved, bp->eof_stream);
        }
        // Each watch's tree is dumped node by node, so a reload that rebuilds a different tree
        // from the same text still shows as a difference.
        for (const watch_entry *w = st->watches; w; w = watch_next(w)) {
            std::string tree;
            dump_tree(watch_tree(w), tree);
            add(" watch %u [%s] %d %d %u %u scope %d %d tree%s", w->number, w->text, w->kind, w->radix, w->display[0],
                w->display[1], w->scope[0], w->scope[1], tree.c_str());
        }
        add(" hio %d send %x recv %x state %d saved %x %x", st->hostio_enabled, st->send_address,
            st->receive_address, st->hostio_request_state, st->hostio_saved[0], st->hostio_saved[1]);
        for (const word_buffer *b : {&st->hostio_reply, &st->hostio_request}) {
            std::string words;
            for (int i = 0; i < b->count; ++i) words += " " + std::to_string(b->words[i]);
            add("  buffer %d %d%s", b->ready, b->count, words.c_str());
        }
        add(" streams %d next %d", st->hostio_stream_count, st->hostio_next_free);
        for (int i = 0; i < st->hostio_stream_count; ++i) {
            const hostio_stream &h = st->hostio_streams[i];
            // The position of a host stream is taken from its live descriptor with lseek, or -1
            // when it is closed. A reopened file must be back at its old offset to match.
            add("  hs %d %s %x %o pos %ld", i, h.name ? h.name : "-", h.flags, h.mode,
                h.fd >= 0 ? (long)lseek(h.fd, 0, SEEK_CUR) : -1L);
        }
        for (int i = 0; i < HOSTIO_STREAM_FLAGS; ++i) add("  unpacked %d %d", i, st->hostio_unpacked[i]);
        for (const redirection &r : st->redirections)
            add("  redirect %d %s %ld", r.active, r.name, r.file ? std::ftell(r.file) : -1L);
        // Each list starts with a " list" line, so a stream that moved from the input list to the
        // output list changes the snapshot.
        for (io_stream *list : {st->input_streams, st->output_streams}) {
            add(" list");
            for (io_stream *s = list; s; s = s->next) {
                // An open stream reports its ftell position. A closed one reports its stored
                // file_position, so a stream that failed to reopen can still match on position.
                add("  stream %d %s %s %d %x pos %ld read %ld val %x %x radix %d rep %d open %d", s->number, s->path,
                    s->name, s->region, s->address, s->file ? std::ftell(s->file) : s->file_position, s->values_read,
                    s->value.lo, s->value.hi, s->radix, s->repeat, s->file ? 1 : 0);
                for (io_group *g = s->groups; g; g = g->next)
                    add("   group %ld %d %ld", g->position, g->counted, g->remaining);
            }
        }
        coff_debug *coff = coff_tables_of(dev);
        add(" symbols %s", coff ? coff->file_name.c_str() : "-");
    }
    // Callers pass false when a refused load is expected: the refusal adds its reason to the
    // session lines, and the ring would differ though nothing else did.
    if (session_line_ring && with_ring) {
        add("ring %d %d", session_line_ring->newest, session_line_ring->behind);
        for (int i = 0; i < line_ring_size; ++i) add(" line %d %s", i, session_line_ring->lines[i]);
    }
    return out;
}

// The first line where two snapshots part, for a readable failure.
std::string first_difference(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    // Gives "" when the snapshots are equal. Otherwise it gives the index and both texts of the
    // first line that differs, or the two lengths when one snapshot is a prefix of the other.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return "line " + std::to_string(i) + ":\n  " + a[i] + "\n  " + b[i];
    if (a.size() != b.size()) return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    return "";
}

// Every test starts with a fresh front end and a board started with test_board_start(2, 2). Paging
// is turned off, so a long report never waits for a key.
class StateFile : public ::testing::Test {
protected:
    std::unique_ptr<test_fe> fe;
    std::string dir;

    void SetUp() override {
        fe = std::make_unique<test_fe>(0);
        test_board_start(2, 2);
        dir = fe->work_dir();
        // Many reports in a row: no paging stops.
        ASSERT_TRUE(run("more off"));
    }
    void TearDown() override {
        // This runs before the board stops; the debug-port test replaces write_qrix_regs in
        // mem_link.
        mem_link_default();
        fe.reset();
        test_board_stop();
    }
    bool run(const std::string &line) { return fe->run(line); }
    // The newest error if there is one, else the newest refusal message, else an empty string.
    std::string last_error() const {
        if (!fe->errors.empty()) return fe->errors.back();
        return fe->refusals.empty() ? "" : fe->refusals.back().message;
    }
    std::string path(const char *name) const { return dir + "/" + name; }

    // Every kind of state on devices 0 and 1.
    void build_session() {
        // The symbol file is generated from the C fixture into the test folder, and the folder is
        // added to the source path. The C watches and the C breakpoint condition below need both.
        std::string cld = fixture::make_cld(dir, "prog", cdb_fixture::description());
        ASSERT_FALSE(cld.empty());
        ASSERT_TRUE(run("load " + cld)) << last_error();
        ASSERT_TRUE(run("path + " + dir)) << last_error();
        // Registers, internal and external memory, display modes and radixes.
        for (const char *line : {"change r0 $1234", "change x0 $abcdef", "change a $12345678abc",
                                 "change x:$10 $55aa55", "change y:$7ff 1", "change p:$2000 $0c0000",
                                 "change x:$12345 $654321", "change y:$fffe00..$fffe04 7", "change sp 2",
                                 "change ssh $111", "change ssl $222", "change sp 1", "change ssh $333",
                                 "change ssl $444", "change sp 2", "display x:$0..$7",
                                 "radix h", "break al p:$100", "break cc p:$102 3 i2",
                                 "break #7 p:$200..$203 t(r0==$1234) x display r0",
                                 "break r xa x:$40 then w x:$41", "break eof #1",
                                 "break al p:$18b t({lvl == 9 && t == 5})", "redirect stdout out -o"}) {
            // The change lines write two levels of the hardware stack through sp (ssh and ssl at
            // 2, then at 1) and leave sp at 2. The break lines cover each form the command takes:
            // count, condition, command, read-then-write and end of file.
            ASSERT_TRUE(run(line)) << line << ": " << last_error();
        }
        // A radix tag is set straight in row 5's map, which no command line above sets, so the map
        // must survive as data rather than as a replay of commands.
        range_map_set(display_radix_map(5), 0x10, 0x1f, 0xffffff, 2);
        // Watches of every kind, C expressions with their trees.
        for (const char *line : {"watch {gi}", "watch h {rp->pos.y + garr[2] * 2}", "watch r0", "watch #9 d x:$10",
                                 "watch 1.5", "watch f {gq ? gacc : -gacc}"})
            ASSERT_TRUE(run(line)) << line << ": " << last_error();
        // The first watch's display[0] is set directly, so a value other than the default has to
        // come back from the file.
        cur_device_state->watches->display[0] = 3;
        // Streams part-way through their files, one inside a repeat group.
        write_file(path("in.io"), "1 2 (3 4)#3 5\n");
        ASSERT_TRUE(run("input #1 p:$300 " + path("in.io"))) << last_error();
        ASSERT_TRUE(run("output #2 p:$301 outs -rd -o")) << last_error();
        // The stream opened as #1 is the second entry of the input list.
        io_stream *in = cur_device_state->input_streams->next;
        ASSERT_NE(in, nullptr);
        uint32_t words[16];
        int eof = 0;
        // The file reads 1 2 (3 4)#3 5. Taking three words consumes 1, 2 and the 3 inside the
        // repeated group, so the stream stops inside that group and its group record must be saved
        // and restored.
        ASSERT_EQ(io_stream_take(in, 0x4000000u | FMT_ONE_WORD, 3, words, &eof), 3);
        ASSERT_NE(in->groups, nullptr);
        // Host I/O in the middle of a write request, with a file open.
        device_state *st = cur_device_state;
        int fd = ::open(path("host.dat").c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "abcdef", 6), 6);
        ::close(fd);
        // The first host stream handed out is 3. Seeking to 2 gives the file an offset the load
        // must restore.
        int stream = hostio_open(path("host.dat").c_str(), O_RDWR, 0644);
        ASSERT_EQ(stream, 3);
        ASSERT_EQ(hostio_lseek(stream, 2, 0), 2);
        // The host I/O fields are set directly to stand mid-way through a write request, with two
        // words already buffered.
        st->hostio_request_state = 3;
        st->hostio_saved[0] = 3;
        st->hostio_saved[1] = 4;
        st->hostio_request.count = 2;
        st->hostio_request.words[0] = 0x41;
        st->hostio_request.words[1] = 0x42;
        st->hostio_unpacked[3] = 1;
        st->counters[2] = 9;
        st->reserved_words[1] = 77;
        // The second device: its own registers, memory and breakpoints.
        ASSERT_NE(dev_select(1), 0);
        for (const char *line : {"change r3 $333", "change p:$40 $0c0040", "break al p:$41 5 n", "radix d"})
            ASSERT_TRUE(run(line)) << line << ": " << last_error();
        ASSERT_NE(dev_select(0), 0);
        // Five printed lines give the session ring content for the round trip to carry.
        for (int i = 0; i < 5; ++i) fe_sess_print(("session line " + std::to_string(i)).c_str(), 1);
    }
};

TEST_F(StateFile, RoundTripOfTwoDevicesKeepsEveryField) {
    build_session();
    ASSERT_FALSE(HasFatalFailure());
    std::string file = path("whole.ekm");
    // The save comes before the snapshot, so the file holds the state as it was before the
    // snapshot's own register reads.
    ASSERT_EQ(state_file_save_all(file.c_str()), 0) << last_error();
    std::vector<std::string> before = snapshot();
    // A finished file starts with 711. The damage table below names 708 as the marker of an
    // uncommitted file.
    EXPECT_EQ(read_file(file).substr(0, 4), "711\n");
    EXPECT_EQ(temporaries_left(dir), 0);

    // Scramble target and engine: other values, devices deleted, a new one.
    ASSERT_TRUE(run("change r0 0"));
    ASSERT_TRUE(run("change x:$12345 0"));
    ASSERT_NE(dev_select(1), 0);
    ASSERT_TRUE(run("change p:$40 0"));
    dev_delete(1);
    dev_delete(0);
    ASSERT_EQ(dev_create(0, "78401"), 1);
    dev_select(0);
    source_path_list.clear();

    size_t errors = fe->errors.size();
    ASSERT_EQ(state_file_load(file.c_str()), 0) << last_error();
    // A load that works adds no error.
    EXPECT_EQ(fe->errors.size(), errors) << last_error();
    // After the restored lines the ring holds the lines that name the files
    // the load opened again for writing (under the device's header); past
    // them, nothing differs.
    const device_state *st = device_states[0];
    // Reopening the host file, the stdout redirection and output stream #2 for writing each adds a
    // session line naming the file. They come after a header line and on top of the restored ring
    // lines.
    const std::vector<std::string> expected_named = {
        "Host file 3 open for writing:" + path("host.dat"), std::string("stdout to ") + st->redirections[1].name,
        std::string("#2. Output file: ") + st->output_streams->next->path + " at address p:$301"};
    std::vector<std::string> named;
    // The three newest lines are read oldest first (k = 2, 1, 0) and blanked. The added fold keeps
    // the index in range: with newest 1, k = 2 gives (1 - 2 + size) % size = size - 1.
    for (int k = 2; k >= 0; --k) {
        char *line = session_line_ring->lines[(session_line_ring->newest - k + line_ring_size) % line_ring_size];
        named.push_back(line);
        std::memset(line, 0, RING_LINE_WIDTH);
    }
    EXPECT_EQ(named, expected_named);
    std::memset(session_line_ring->lines[(session_line_ring->newest - 3 + line_ring_size) % line_ring_size], 0,
                RING_LINE_WIDTH);  // the header
    // newest is moved back by four (three named lines and the header), so the ring reads as it did
    // when it was saved.
    session_line_ring->newest = (session_line_ring->newest - 4 + line_ring_size) % line_ring_size;
    std::vector<std::string> after = snapshot();
    EXPECT_EQ(first_difference(before, after), "");
    // The C condition was compiled again, so it does not halt at every pass.
    dev_make_current(0);
    bool compiled = false;
    for (breakpoint *bp = cur_device_state->breakpoints; bp; bp = bp->next)
        if (bp->condition[0] == '{') compiled = bp->c_condition != nullptr;
    EXPECT_TRUE(compiled);
}

// Files the saved session had open that cannot be opened again (gone, or a
// folder now stands in the log's place) are each reported; the load goes on
// and leaves them closed.
TEST_F(StateFile, FilesThatCannotBeOpenedAgainAreReportedAndLeftClosed) {
    write_file(path("in.io"), "1 2 3\n");
    write_file(path("keys.txt"), "typed\n");
    ASSERT_TRUE(run("log s sess -o")) << last_error();
    ASSERT_TRUE(run("redirect stdin " + path("keys.txt"))) << last_error();
    ASSERT_TRUE(run("input #1 p:$300 " + path("in.io"))) << last_error();
    const std::string log = cur_device_state->log.name;
    ASSERT_NE(cur_device_state->log.file, nullptr);
    std::string file = path("gone.ekm");
    ASSERT_EQ(state_file_save_all(file.c_str()), 0) << last_error();

    // A folder now stands at the log's name and the input file is removed, so none of the three
    // files can be opened again.
    std::filesystem::remove(log);
    std::filesystem::create_directory(log);
    // A FIFO without a writer in place of a file read again: no wait.
    std::filesystem::remove(path("keys.txt"));
    // A FIFO with no writer stands where keys.txt was. no_hang fails the test if opening it blocks
    // instead of being refused.
    ASSERT_TRUE(make_special(path("keys.txt"), SPECIAL_FIFO));
    std::filesystem::remove(path("in.io"));
    fe->errors.clear();
    no_hang guard(60);
    ASSERT_EQ(state_file_load(file.c_str()), 0) << last_error();

    // The three reports can come in any order, so both lists are sorted before they are compared.
    std::vector<std::string> expected = {"Error opening:" + path("keys.txt"), "Error opening:" + log,
                                         "Error opening:" + path("in.io")};
    std::vector<std::string> got = fe->errors;
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    dev_make_current(0);
    const device_state *st = cur_device_state;
    EXPECT_EQ(st->log.file, nullptr);
    // redirections[0] is stdin; it is left inactive as well as closed.
    EXPECT_EQ(st->redirections[0].file, nullptr);
    EXPECT_EQ(st->redirections[0].active, 0);
    ASSERT_NE(st->input_streams, nullptr);
    ASSERT_NE(st->input_streams->next, nullptr);
    EXPECT_EQ(st->input_streams->next->file, nullptr);
}

// A load opens again, for writing, only what the user could open himself:
// each file it reopens is named in the session; a FIFO or a link to a
// device is refused and left closed; a file another writer has is refused;
// files outside the state file's folder are listed and opened only when
// the user answers "y".  One table over the five writers a state file
// reopens, each row naming other files for them.
TEST_F(StateFile, WritersAreReopenedOnlyAsTheUserWouldOpenThem) {
    // The session whose writers the rows aim elsewhere.
    ASSERT_TRUE(run("log s w_log -o")) << last_error();
    ASSERT_TRUE(run("output #2 p:$301 w_out -o")) << last_error();
    ASSERT_TRUE(run("redirect stdout w_so -o")) << last_error();
    ASSERT_TRUE(run("redirect stderr w_se -o")) << last_error();
    ASSERT_EQ(hostio_open(path("w_host.dat").c_str(), O_RDWR | O_CREAT, 0644), 3);
    device_state *st = cur_device_state;
    // The five writers in kind order: session log, output stream #2, stdout, stderr and host
    // stream 3.
    const std::string saved[5] = {st->log.name, st->output_streams->next->path, st->redirections[1].name,
                                  st->redirections[2].name, path("w_host.dat")};
    ASSERT_EQ(state_file_save_all(path("w.ekm").c_str()), 0) << last_error();
    // All five are closed once saved, so each row's load starts with none of them open.
    for (const char *off : {"log off", "output off", "redirect off"}) ASSERT_TRUE(run(off));
    ASSERT_EQ(hostio_close(3), 0);
    const std::string text = read_file(path("w.ekm"));

    // The kinds: whether the load left each open, and the line naming it.
    auto is_open = [](int kind) {
        const device_state *s = device_states[0];
        const io_stream *out = s->output_streams ? s->output_streams->next : nullptr;
        switch (kind) {
        case 0: return s->log.file != nullptr;
        case 1: return out && out->file != nullptr;
        case 2: return s->redirections[1].file != nullptr;
        case 3: return s->redirections[2].file != nullptr;
        default: return s->hostio_stream_count > 3 && s->hostio_streams[3].fd >= 0;
        }
    };
    auto named = [](int kind, const std::string &name) {
        switch (kind) {
        case 0: return "Logging session to:" + name;
        case 1: return "#2. Output file: " + name + " at address p:$301";
        case 2: return "stdout to " + name;
        case 3: return "stderr to " + name;
        default: return "Host file 3 open for writing:" + name;
        }
    };
    // The outside folder sits beside the test folder. up names it through "..", so one row covers
    // a relative escape and another an absolute name.
    const std::string outside = dir + "_outside";
    std::filesystem::create_directory(outside);
    const std::string up = dir + "/../" + std::filesystem::path(outside).filename().string();
    enum place { PLAIN, FIFO, DEVICE, BUSY, SAME };
    const struct {
        const char *what;
        std::string folder;   // where the five files are
        place kind;
        std::deque<int> keys; // the answer (empty: nothing is asked)
        bool line_mode;
        bool opened;          // the writers end open
        // A row that gives keys expects every key to be consumed and the outside-folder question
        // to appear in the session.
        const char *error;    // each writer's report ("" none)
    } rows[] = {
        {"in the folder", dir, PLAIN, {}, false, true, ""},
        {"outside through .., answered no", up, PLAIN, {'n'}, false, false, ""},
        {"outside through .., answered with Esc", up, PLAIN, {27}, false, false, ""},
        {"outside by absolute name, answered yes", outside, PLAIN, {'y'}, false, true, ""},
        {"outside, a script answers yes", outside, PLAIN, {'y', 13}, true, true, ""},
        {"outside, a script answers yes please", outside, PLAIN, {'y', 'e', 's', 13}, true, false, ""},
        {"FIFOs in the folder", dir, FIFO, {}, false, false, "Error opening:"},
        {"links to a device in the folder", dir, DEVICE, {'y'}, false, false, "Error opening:"},
        {"a file the command log writes", dir, BUSY, {}, false, false, "File already in use by the command log: "},
        {"one file for all five", dir, SAME, {}, false, false, "File already in use by the session log of Dv0: "},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        std::string changed = text;
        std::string names[5];
        for (int k = 0; k < 5; ++k) {
            names[k] = r.folder + "/row_" + std::to_string(k) + ".txt";
            // BUSY and SAME rows point all five writers at row_0.txt.
            if ((r.kind == BUSY || r.kind == SAME) && k > 0) names[k] = names[0];
            // Saved names appear in the file as '^' text lines. Only the first match of each is
            // replaced, so "^<saved>\n" becomes "^<folder>/row_k.txt\n".
            const std::string from = "^" + saved[k] + "\n", to = "^" + names[k] + "\n";
            const size_t at = changed.find(from);
            ASSERT_NE(at, std::string::npos) << saved[k];
            changed.replace(at, from.size(), to);
        }
        for (int k = 0; k < 5; ++k) {
            std::filesystem::remove(names[k]);
            if (r.kind == FIFO) {
                ASSERT_TRUE(make_special(names[k], SPECIAL_FIFO));
            }
            if (r.kind == DEVICE) {
                ASSERT_TRUE(make_special(names[k], SPECIAL_DEVICE));
            }
            // Plain files get known text, so a writer left closed can be shown not to have
            // truncated or touched them.
            if (r.kind == PLAIN || r.kind == BUSY || r.kind == SAME) write_file(names[k], "the user's own text\n");
        }
        if (r.kind == BUSY) {
            // For BUSY, the command log holds row_0.txt before the load, so every writer aimed at
            // it is refused.
            ASSERT_TRUE(run("log c " + names[0] + " -a"));
        }
        write_file(path("row.ekm"), changed);
        fe->keys = r.keys;
        fe->errors.clear();
        // Script rows read the answer as a line ended by carriage return (13), not as one key. The
        // mode is reset after the load so later rows and tests see single keys.
        input_line_mode = r.line_mode ? 1 : 0;
        {
            no_hang guard(60);
            ASSERT_TRUE(run("load s " + path("row"))) << last_error();
        }
        input_line_mode = 0;
        EXPECT_TRUE(fe->keys.empty()) << "the question was not asked";
        // The ring holds the file's lines, then those since the last load.
        std::vector<std::string> lines;
        for (int i = 0; i < line_ring_size; ++i) {
            std::string line = session_line_ring->lines[i];
            // Characters 15 and 7 are removed from each ring line before it is compared with plain
            // text.
            line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == 15 || c == 7; }), line.end());
            lines.push_back(line);
        }
        auto has = [&lines](const std::string &line) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        const bool asked = !r.keys.empty();
        EXPECT_EQ(has("The state file reopens for writing files outside its folder:"), asked);
        std::vector<std::string> expected_errors;
        for (int k = 0; k < 5; ++k) {
            SCOPED_TRACE(k);
            // Of five writers on one file, the first (the session log) has it.
            const bool opened = r.opened || (r.kind == SAME && k == 0);
            EXPECT_EQ(is_open(k), opened);
            EXPECT_EQ(has(named(k, names[k])), opened);
            if (asked) {
                EXPECT_TRUE(has("  " + names[k]));
            }
            if (asked && !opened && r.kind == PLAIN) {
                EXPECT_TRUE(has("Left closed:" + names[k]));
            }
            // Each writer left closed in a row with an error prefix expects one report: the prefix
            // followed by its file's name.
            if (*r.error && !opened) expected_errors.push_back(r.error + names[k]);
            if (r.kind == FIFO) {
                EXPECT_TRUE(still_special(names[k], SPECIAL_FIFO));
            }
            if (r.kind == DEVICE) {
                EXPECT_TRUE(still_special(names[k], SPECIAL_DEVICE));
            }
            if (r.kind == PLAIN && !opened) {
                EXPECT_EQ(read_file(names[k]), "the user's own text\n");
            }
        }
        std::vector<std::string> got = fe->errors;
        std::sort(got.begin(), got.end());
        std::sort(expected_errors.begin(), expected_errors.end());
        EXPECT_EQ(got, expected_errors);
        // Everything the row opened is closed and its files removed, so the next row starts from
        // the same state.
        for (const char *off : {"log off", "output off", "redirect off"}) ASSERT_TRUE(run(off));
        if (is_open(4)) hostio_close(3);
        for (int k = 0; k < 5; ++k) std::filesystem::remove(names[k]);
    }
    std::filesystem::remove_all(outside);
}

// "save s sess" writes sess.ekm in the working directory, because .ekm is added to the name. A
// load of a missing name reports the name with .ekm added.
TEST_F(StateFile, CommandsSaveAndLoadThroughTheWorkingDirectory) {
    ASSERT_TRUE(run("change r0 $42"));
    ASSERT_TRUE(run("save s sess -o")) << last_error();
    ASSERT_TRUE(std::filesystem::exists(path("sess.ekm")));
    ASSERT_TRUE(run("change r0 0"));
    ASSERT_TRUE(run("load s " + path("sess"))) << last_error();
    uint32_t v[3] = {0, 0, 0};
    int g = 0, p = 0;
    ASSERT_TRUE(reg_find(0, "r0", &g, &p));
    ASSERT_TRUE(reg_read(0, g, p, v));
    EXPECT_EQ(v[0], 0x42u);
    run("load s " + path("missing"));
    EXPECT_EQ(last_error().rfind("Error reading file:", 0), 0u) << last_error();
    EXPECT_NE(last_error().find("missing.ekm"), std::string::npos) << last_error();
}

// The device a state file was saved on is current after the load command,
// whichever device the command ran on.
TEST_F(StateFile, LoadCommandMakesTheSavedDeviceCurrent) {
    // Each row saves while Dv1 is current and loads from Dv0 or Dv1, with or without naming dv0 in
    // the load.
    const struct {
        const char *load;
        int before;
    } rows[] = {{"load s ", 0}, {"load dv0 s ", 1}, {"load dv0 s ", 0}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.load);
        ASSERT_TRUE(run("device dv1")) << last_error();
        ASSERT_TRUE(run("save s on1 -o")) << last_error();
        ASSERT_TRUE(run("device dv" + std::to_string(r.before))) << last_error();
        ASSERT_TRUE(run(r.load + path("on1"))) << last_error();
        EXPECT_EQ(current_device, 1);
        // break_device follows the current device after the load.
        EXPECT_EQ(break_device, 1);
    }
}

// A state file holds one state: appending is refused, whether asked for or
// answered, and the old file stays as it was; overwrite and cancel work.
TEST_F(StateFile, AStateFileIsNeverAppendedTo) {
    // One file is written first, and the later saves try to replace it.
    ASSERT_TRUE(run("save s keep -o")) << last_error();
    const std::string old = read_file(path("keep.ekm"));
    ASSERT_EQ(old.substr(0, 4), "711\n");
    ASSERT_TRUE(run("change r0 $77"));
    // Asking to append with -a and answering 'a' are refused alike: one error, the file unchanged
    // and no temporary left.
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "answered a" : "-a");
        fe->errors.clear();
        if (asked) fe->keys.push_back('a');
        ASSERT_TRUE(run(asked ? "save s keep" : "save s keep -a"));
        ASSERT_EQ(fe->errors.size(), 1u);
        EXPECT_EQ(fe->errors[0].rfind("A state file cannot be appended to: ", 0), 0u) << fe->errors[0];
        EXPECT_NE(fe->errors[0].find("keep.ekm"), std::string::npos) << fe->errors[0];
        EXPECT_EQ(read_file(path("keep.ekm")), old);
        EXPECT_EQ(temporaries_left(dir), 0);
    }
    // 'c' cancels and leaves the file as it was; 'o' overwrites it with the state that now has r0
    // = $77.
    fe->keys.push_back('c');
    ASSERT_TRUE(run("save s keep"));
    EXPECT_EQ(read_file(path("keep.ekm")), old);
    fe->keys.push_back('o');
    ASSERT_TRUE(run("save s keep")) << last_error();
    EXPECT_NE(read_file(path("keep.ekm")), old);
    // A new file is simply created, whatever the option.
    ASSERT_TRUE(run("save s fresh -a")) << last_error();
    EXPECT_EQ(read_file(path("fresh.ekm")).substr(0, 4), "711\n");
}

// A save replaces only a regular file: through a symbolic link the file it
// names (the link stays, and the temporary goes beside that file); a FIFO,
// a device, a directory or a socket is refused and left as it was.
TEST_F(StateFile, ASaveReplacesOnlyARegularFile) {
    // Each special file is refused with a single "Error opening file." and left in place. The
    // folder listing shows no temporary beside it.
    no_hang guard(60);
    for (special_kind k : {SPECIAL_FIFO, SPECIAL_DEVICE, SPECIAL_DIR, SPECIAL_SOCKET}) {
        SCOPED_TRACE(special_name(k));
        ASSERT_TRUE(make_special(path("odd.ekm"), k));
        fe->errors.clear();
        ASSERT_TRUE(run("save s odd -o"));
        ASSERT_FALSE(fe->errors.empty());
        EXPECT_EQ(fe->errors, std::vector<std::string>{"Error opening file."});  // said once
        EXPECT_TRUE(still_special(path("odd.ekm"), k));
        EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"odd.ekm"});
        std::filesystem::remove(path("odd.ekm"));
    }
    std::filesystem::create_directory(path("sub"));
    write_file(path("sub/real.ekm"), "old\n");
    // Both links are relative to the test folder: one names an existing file in sub, the other
    // names sub/new.ekm, which does not exist yet.
    std::filesystem::create_symlink("sub/real.ekm", path("link.ekm"));
    std::filesystem::create_symlink("sub/new.ekm", path("dangling.ekm"));
    for (const char *name : {"link", "dangling"}) {
        SCOPED_TRACE(name);
        fe->errors.clear();
        ASSERT_TRUE(run(std::string("save s ") + name + " -o"));
        EXPECT_TRUE(fe->errors.empty()) << last_error();
        EXPECT_TRUE(std::filesystem::is_symlink(path(name) + ".ekm"));
    }
    EXPECT_EQ(read_file(path("sub/real.ekm")).substr(0, 4), "711\n");
    EXPECT_EQ(read_file(path("sub/new.ekm")).substr(0, 4), "711\n");
    // Saving through the links keeps both links as links, and no temporary is left in either
    // folder.
    EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"dangling.ekm", "link.ekm", "sub"}));
    EXPECT_EQ(folder_entries(path("sub")), (std::vector<std::string>{"new.ekm", "real.ekm"}));
    ASSERT_TRUE(run("load s link")) << last_error();
    EXPECT_TRUE(fe->errors.empty()) << last_error();
}

// A state save writes the file it names and nothing else: a file at the
// name older versions used for the temporary (hard-linked to the user's
// notes) stays as it was, no temporary is left, and the file replaced keeps
// its mode.  A full disk leaves the old file; a file the user may not write
// is refused with one open error; a name as long as the line takes saves;
// a name with braces is shown as it is.
// A state save keeps the rules every save keeps: a link another planted
// in a shared sticky folder is not followed; a temporary that cannot be
// made is named with the reason; other hard links of the file replaced
// keep the old contents, and the save says so.
TEST_F(StateFile, AStateSaveKeepsTheSavesRulesForLinksTemporariesAndHardLinks) {
    auto clear = [&] {
        for (const auto &e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
    };
    // work_dir ends with a separator, so the messages join it straight to the name; with "./" this
    // gives "./sub/w.ekm".
    const std::string work = cur_device_record->work_dir;
    // Only as root: a link owned by another user id in a world-writable sticky folder (mode 01777)
    // must not be followed. The save is refused, and the file the link names keeps "old\n".
    if (geteuid() == 0) {
        clear();
        std::filesystem::create_directories(path("mine"));
        write_file(path("mine/real.ekm"), "old\n");
        std::filesystem::create_symlink(path("mine/real.ekm"), path("l.ekm"));
        ASSERT_EQ(lchown(path("l.ekm").c_str(), 65534, (gid_t)-1), 0);
        ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
        fe->errors.clear();
        ASSERT_TRUE(run("save s l -o"));
        // The folder's mode is put back before any EXPECT, so a failing check does not leave it
        // world-writable.
        ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
        EXPECT_EQ(fe->errors, std::vector<std::string>{"Error opening file."});
        EXPECT_EQ(read_file(path("mine/real.ekm")), "old\n");
        EXPECT_EQ(folder_entries(path("mine")), std::vector<std::string>{"real.ekm"});
    }
    clear();
    std::filesystem::create_directories(path("sub"));
    write_file(path("sub/w.ekm"), "old\n");
    ASSERT_EQ(chmod(path("sub/w.ekm").c_str(), 0666), 0);
    // The file stays writable (0666) but its folder becomes 0555, so no temporary can be made
    // beside it. The check runs as an ordinary user, because root bypasses these permissions.
    ASSERT_EQ(chmod(path("sub").c_str(), 0555), 0);
    test_fe &f = *fe;
    const std::string folder = dir, sub = path("sub"), w = path("sub/w.ekm");
    const std::string want = "Error opening file. No temporary file can be made beside " + work + "sub/w.ekm: " +
                             std::strerror(EACCES);
    // The lambda passes only when the command runs, the one error matches want exactly, the file
    // still holds "old\n" and sub contains only w.ekm.
    EXPECT_TRUE(as_ordinary_user(folder, [&] {
        f.errors.clear();
        return f.run("save s sub/w -o") && f.errors == std::vector<std::string>{want} && read_file(w) == "old\n" &&
               folder_entries(sub) == std::vector<std::string>{"w.ekm"};
    })) << want;
    // The folder is made writable again so clear can empty it.
    ASSERT_EQ(chmod(path("sub").c_str(), 0755), 0);
    clear();
    write_file(path("h.ekm"), "old\n");
    // The save puts a new file in place of h.ekm, so twin keeps "old\n" and the save's last line
    // says so.
    std::filesystem::create_hard_link(path("h.ekm"), path("twin"));
    fe->errors.clear();
    ASSERT_TRUE(run("save s h -o"));
    EXPECT_TRUE(fe->errors.empty()) << last_error();
    EXPECT_EQ(read_file(path("h.ekm")).substr(0, 4), "711\n");
    EXPECT_EQ(read_file(path("twin")), "old\n");
    EXPECT_EQ(fe->last_lines(1)[0], "Note: " + work + "h.ekm is a new file; its other hard link keeps the old contents");
}

TEST_F(StateFile, AStateSaveWritesOnlyItsFileAndKeepsItsMode) {
    auto clear = [&] {
        for (const auto &e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
    };
    // For both modes, the file replaced keeps its permission bits, and decoy files at w.ekm.tmp
    // and w.ekm.kmrtmp, hard-linked to the notes, are left alone.
    for (unsigned mode : {0600u, 0640u}) {
        SCOPED_TRACE(mode);
        clear();
        write_file(path("w.ekm"), "old\n");
        ASSERT_EQ(chmod(path("w.ekm").c_str(), mode), 0);
        write_file(path("notes.txt"), "my notes\n");
        std::filesystem::create_hard_link(path("notes.txt"), path("w.ekm.tmp"));
        std::filesystem::create_hard_link(path("notes.txt"), path("w.ekm.kmrtmp"));
        fe->errors.clear();
        ASSERT_TRUE(run("save s w -o"));
        EXPECT_TRUE(fe->errors.empty()) << last_error();
        EXPECT_EQ(read_file(path("w.ekm")).substr(0, 4), "711\n");
        EXPECT_EQ(read_file(path("notes.txt")), "my notes\n");
        EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"notes.txt", "w.ekm", "w.ekm.kmrtmp", "w.ekm.tmp"}));
        struct stat sb;
        ASSERT_EQ(stat(path("w.ekm").c_str(), &sb), 0);
        EXPECT_EQ(sb.st_mode & 07777, mode);
    }
    // A full disk.
    clear();
    write_file(path("full.ekm"), "711\nold\n");
    fe->errors.clear();
    {
        // The full disk lasts only for this scope. The save reports one write error with the
        // joined name and leaves the old text and no temporary.
        full_disk full(1024);
        ASSERT_TRUE(run("save s full -o"));
    }
    EXPECT_EQ(fe->errors, std::vector<std::string>{"Error writing file:" + std::string(cur_device_record->work_dir) + "full.ekm"});
    EXPECT_EQ(read_file(path("full.ekm")), "711\nold\n");
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"full.ekm"});
    // A file the user may not write.
    clear();
    write_file(path("ro.ekm"), "old\n");
    ASSERT_EQ(chmod(path("ro.ekm").c_str(), 0444), 0);
    // As root, the file is given to another user id so that mode 0444 applies when the save runs
    // as an ordinary user.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path("ro.ekm").c_str(), 65534, 65534), 0);
    }
    test_fe &f = *fe;
    const std::string folder = dir, ro = path("ro.ekm");
    EXPECT_TRUE(as_ordinary_user(folder, [&] {
        f.errors.clear();
        return f.run("save s ro -o") && f.errors == std::vector<std::string>{"Error opening file."} &&
               read_file(ro) == "old\n" && folder_entries(folder) == std::vector<std::string>{"ro.ekm"};
    }));
    // The longest name the line takes: 248 characters, 252 with ".ekm".
    clear();
    // 248 characters plus ".ekm" makes a 252-character name, which must save without error.
    const std::string name(248, 'n');
    fe->errors.clear();
    ASSERT_TRUE(run("save s " + name));
    EXPECT_TRUE(fe->errors.empty()) << last_error();
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{name + ".ekm"});
    // Braces in a name.
    clear();
    // Braces stay literal in the file name and in the "Output file:" line.
    ASSERT_TRUE(run("save s {br} -o"));
    EXPECT_EQ(fe->last_lines(1)[0], "Output file:" + std::string(cur_device_record->work_dir) + "{br}.ekm");
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"{br}.ekm"});
}

// A break that comes while a state save runs (which does not stop for it)
// is spent with the save: the next command's output is whole.
TEST_F(StateFile, ABreakDuringAStateSaveIsSpent) {
    // A memory display: cut short by a break that is still pending.
    ASSERT_TRUE(run("display x:$0..$3f"));
    // whole holds the last four lines of a display that no break cut short.
    const std::vector<std::string> whole = fe->last_lines(4);
    // The hook runs at each section the save writes and raises a user break each time. The save
    // does not stop for it, and the display that follows must not see a break left over.
    state_file_section_hook = [](const char *) { user_break_request = 1; };
    ASSERT_TRUE(run("save s st -o"));
    state_file_section_hook = nullptr;
    EXPECT_TRUE(fe->errors.empty()) << last_error();
    ASSERT_TRUE(run("display x:$0..$3f"));
    EXPECT_EQ(fe->last_lines(4), whole);
}

// A named way to damage a good file's text.
struct damage {
    const char *what;
    std::string (*change)(const std::string &good);
};

// The text comes back unchanged when from is absent; the test's ASSERT_NE then catches a table
// entry that no longer matches the file.
std::string replace_first(std::string s, const std::string &from, const std::string &to) {
    size_t at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// The value line that follows a section header.
std::string replace_after(std::string s, const std::string &header, const std::string &value) {
    // Replaces the line after "[header]\n". If the header is missing, the text comes back
    // unchanged. If the value line has no newline, npos makes the replace run to the end.
    size_t at = s.find("[" + header + "]\n");
    if (at == std::string::npos) return s;
    at = s.find('\n', at) + 1;
    size_t end = s.find('\n', at);
    s.replace(at, end - at, value);
    return s;
}

// Each entry keeps the file's layout and breaks one rule: a marker, a length, a count far past its
// range, a slot, a type or a tree index. Counts such as a billion must be refused while they are
// read.
const damage damages[] = {
    {"uncommitted marker", [](const std::string &s) { return "708" + s.substr(3); }},
    {"garbage", [](const std::string &) { return std::string("\x7f" "ELF garbage\n"); }},
    {"empty", [](const std::string &) { return std::string(); }},
    {"truncated after slot 0", [](const std::string &s) { return s.substr(0, s.find("[devindex devtype]\n1 ")); }},
    {"truncated in a word", [](const std::string &s) { return s.substr(0, s.size() / 2); }},
    {"a billion breakpoints", [](const std::string &s) { return replace_after(s, "breakpoint count", "1000000000"); }},
    {"a billion ring lines", [](const std::string &s) { return replace_after(s, "winsz", "1000000000"); }},
    {"a huge host buffer", [](const std::string &s) { return replace_after(s, "send buffer", "0 0 2000000000"); }},
    {"too many host streams", [](const std::string &s) { return replace_after(s, "afi ufi", "1000000 3"); }},
    {"a count past 64 bits", [](const std::string &s) { return replace_after(s, "numdevices", "99999999999999999999999"); }},
    {"a slot out of range", [](const std::string &s) { return replace_first(s, "[devindex devtype]\n0 ", "[devindex devtype]\n32 "); }},
    {"an unknown type", [](const std::string &s) { return replace_first(s, "[devindex devtype]\n0 0", "[devindex devtype]\n0 11"); }},
    {"a text without its end", [](const std::string &s) { return s.substr(0, s.rfind("^")) + "^no line break"; }},
    {"an over-long text", [](const std::string &s) { return replace_after(s, "pathwork", "^" + std::string(300, 'd')); }},
    {"a memory block outside its region",
     [](const std::string &s) { return replace_first(s, "[memval]\n1\nff0000 4", "[memval]\n1\nff0002 4"); }},
    {"a view device that is not there", [](const std::string &s) { return replace_after(s, "viewdev", " 5"); }},
    {"junk after the end", [](const std::string &s) { return s + "1 2 3\n"; }},
    {"a billion watches", [](const std::string &s) { return replace_after(s, "watch list", "1000000000"); }},
    {"a tree index out of range",
     [](const std::string &s) { return replace_first(s, "^{gi}\n0 -1 0 0\n1 1\n0\n", "^{gi}\n0 -1 0 0\n1 1\n7\n"); }},
    {"a tree of a billion nodes",
     [](const std::string &s) { return replace_first(s, "^{gi}\n0 -1 0 0\n1 1\n", "^{gi}\n0 -1 0 0\n1 1000000000\n"); }},
};

// Before the damaged loads, the session is given state the good file does not hold (r0 $99, a
// breakpoint at p:$101), so a partial load would show in the snapshot.
TEST_F(StateFile, DamagedAndHostileFilesAreRefusedWithNothingChanged) {
    std::string cld = fixture::make_cld(dir, "prog", cdb_fixture::description());
    ASSERT_TRUE(run("load " + cld)) << last_error();
    ASSERT_TRUE(run("watch {gi}")) << last_error();
    ASSERT_TRUE(run("change r0 $77"));
    ASSERT_TRUE(run("break al p:$100"));
    std::string good_path = path("good.ekm");
    ASSERT_EQ(state_file_save_all(good_path.c_str()), 0);
    const std::string good = read_file(good_path);
    ASSERT_TRUE(run("change r0 $99"));
    ASSERT_TRUE(run("break al p:$101"));
    // The reasons reach the session lines; everything else stays.
    std::vector<std::string> before = snapshot(false);
    for (const damage &d : damages) {
        std::string bad = d.change(good);
        ASSERT_NE(bad, good) << d.what;
        write_file(path("bad.ekm"), bad);
        size_t errors = fe->errors.size();
        EXPECT_EQ(state_file_load(path("bad.ekm").c_str()), 1) << d.what;
        EXPECT_EQ(first_difference(before, snapshot(false)), "") << d.what;
        // A reason is required only for text that starts with the committed 711 marker.
        // Uncommitted, garbage and empty files only have to be refused.
        if (bad.size() > 3 && bad.substr(0, 3) == "711") {
            EXPECT_GT(fe->errors.size(), errors) << d.what << ": no reason given";
        }
    }
    // After every refusal the good file still loads.
    EXPECT_EQ(state_file_load(good_path.c_str()), 0);
}

// The line (from 1) that holds offset at of s.
int line_at(const std::string &s, size_t at) { return 1 + (int)std::count(s.begin(), s.begin() + (long)at, '\n'); }

// A damaged file and the reason its load gives, with the line it names.
struct refusal_case {
    // A damaged file, the reason its load must give, and the line that reason must name.
    const char *what;
    // The damaged text; *line receives the line the reason names.
    std::string (*change)(const std::string &good, int *line);
    const char *reason;
};

// The n-th value line after a section header replaced.
std::string value_after(const std::string &s, const std::string &header, int n, const std::string &value, int *line) {
    // The leading newline makes the header match only at a line start. The first find skips the
    // header line and the loop skips n value lines: n = 2 replaces the third line after the
    // header, and its line number goes to *line.
    size_t at = s.find("\n[" + header + "]\n");
    if (at == std::string::npos) return s;
    at = s.find('\n', at + 1) + 1;
    for (int k = 0; k < n; ++k) at = s.find('\n', at) + 1;
    *line = line_at(s, at);
    std::string out = s;
    out.replace(at, s.find('\n', at) - at, value);
    return out;
}

const refusal_case refusals[] = {
    // Numbers are held to their range as they are read: neither a value
    // past 64 bits nor the most negative one wraps or is negated.
    {"a redirection position below -2^63",
     [](const std::string &s, int *line) {
         // -9999999999999999999 is below -2^63, so it cannot be read as a 64-bit value without
         // wrapping.
         return value_after(s, "redirect flag, filename, fileposition", 2, "-9999999999999999999", line);
     },
     "redirection position out of range"},
    {"a redirection position of -1",
     [](const std::string &s, int *line) {
         return value_after(s, "redirect flag, filename, fileposition", 2, "-1", line);
     },
     "redirection position out of range"},
    {"a host stream position of -2^63",
     [](const std::string &s, int *line) {
         // -2^63 fits in 64 bits but is outside the host stream position's range; negating it
         // would overflow.
         return value_after(s, "afi ufi", 3, "-9223372036854775808", line);
     },
     "host stream position out of range"},
    {"a slot count that wraps to 1 in 64 bits",
     [](const std::string &s, int *line) { return value_after(s, "numdevices", 0, "18446744073709551617", line); },
     "device slot count out of range"},
    // Sections are taken by their headers, not by their places.
    {"register attributes and values swapped (equal lengths)",
     [](const std::string &s, int *line) {
         // The two sections are swapped only if they have the same number of lines, so only their
         // headers tell them apart. Otherwise the text is returned unchanged and ASSERT_NE fails.
         size_t a = s.find("\n[regattr]\n"), b = s.find("\n[regval]\n", a), c = s.find("\n[", b + 1);
         std::string attrs = s.substr(a, b - a), values = s.substr(b, c - b);
         if (std::count(attrs.begin(), attrs.end(), '\n') != std::count(values.begin(), values.end(), '\n'))
             return s;
         *line = line_at(s, a + 1);
         return s.substr(0, a) + values + attrs + s.substr(c);
     },
     "section [regval] where [regattr] belongs"},
    {"a section header missing",
     [](const std::string &s, int *line) {
         // 11 is the length of "[pathwork]\n"; the header line is cut and its value line stays.
         size_t at = s.find("[pathwork]\n");
         *line = line_at(s, at);
         return s.substr(0, at) + s.substr(at + 11);
     },
     "section [pathwork] is missing"},
    {"an extra section among the register values",
     [](const std::string &s, int *line) {
         // 10 is the length of "\n[regval]\n", which gives the start of the first register value.
         // The next newline ends that value, so [extra] goes before the second one.
         size_t at = s.find('\n', s.find("\n[regval]\n") + 10) + 1;
         *line = line_at(s, at);
         return s.substr(0, at) + "[extra]\n" + s.substr(at);
     },
     "section [extra] where register value belongs"},
    {"the watch list's header before the breakpoints'",
     [](const std::string &s, int *line) {
         // The watch list's header is taken out of its place and put in front of the breakpoint
         // count header.
         std::string out = replace_first(s, "\n[watch list]\n", "\n");
         size_t at = out.find("[breakpoint count]\n");
         *line = line_at(out, at);
         return out.substr(0, at) + "[watch list]\n" + out.substr(at);
     },
     "section [watch list] where [breakpoint count] belongs"},
    {"the banner missing",
     [](const std::string &s, int *line) {
         // The banner line is removed, and the expected line is that of [source_path] in the
         // changed text, which now stands where the banner was.
         size_t at = s.find("[Halvern");
         std::string out = s.substr(0, at) + s.substr(s.find('\n', at) + 1);
         *line = line_at(out, out.find("[source_path]"));
         return out;
     },
     "section [source_path] where the banner belongs"},
};

// Each damaged file must be refused with exactly one error that contains "line N: reason", and the
// snapshot must not change.
TEST_F(StateFile, DamagedFilesAreRefusedWithTheLineAndNothingChanges) {
    std::string cld = fixture::make_cld(dir, "prog", cdb_fixture::description());
    ASSERT_TRUE(run("load " + cld)) << last_error();
    ASSERT_TRUE(run("watch {gi}")) << last_error();
    ASSERT_TRUE(run("break al p:$100"));
    std::string good_path = path("good.ekm");
    ASSERT_EQ(state_file_save_all(good_path.c_str()), 0);
    const std::string good = read_file(good_path);
    ASSERT_TRUE(run("change r0 $99"));
    ASSERT_TRUE(run("watch r1"));
    std::vector<std::string> before = snapshot(false);
    for (const refusal_case &c : refusals) {
        int line = 0;
        std::string bad = c.change(good, &line);
        ASSERT_NE(bad, good) << c.what;
        write_file(path("bad.ekm"), bad);
        fe->errors.clear();
        EXPECT_EQ(state_file_load(path("bad.ekm").c_str()), 1) << c.what;
        ASSERT_EQ(fe->errors.size(), 1u) << c.what;
        std::string expected = "line " + std::to_string(line) + ": " + c.reason;
        EXPECT_NE(fe->errors[0].find(expected), std::string::npos) << c.what << "\n  " << fe->errors[0];
        EXPECT_EQ(first_difference(before, snapshot(false)), "") << c.what;
    }
}

// A save checks what it wrote as a load would, before the file replaces the
// previous one: a session its own load would refuse (here a watch list past
// its 255 numbers, which the watch command no longer makes) is not saved.
TEST_F(StateFile, ASaveNeverWritesAFileItsLoadRefuses) {
    // The saved file holds r0 = $1111 and must survive the refused saves below.
    ASSERT_TRUE(run("change r0 $1111"));
    ASSERT_TRUE(run("save s kept -o")) << last_error();
    const std::string file = path("kept.ekm");
    const std::string previous = read_file(file);
    // 256 watches numbered 1 to 256 are inserted directly, past the watch command's own limit, so
    // the session holds one more than a load accepts.
    for (uint32_t n = 1; n <= 256; ++n) {
        watch_entry *e = watch_entry_new();
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(watch_entry_set(e, "r0", WATCH_REGISTER, -1), 1);
        e->number = n;
        watch_list_insert(&cur_device_state->watches, e);
    }
    fe->errors.clear();
    // The save checks its own text as a load would and returns 1, leaving the old file and no
    // temporary.
    EXPECT_EQ(state_file_save_all(file.c_str()), 1);
    ASSERT_FALSE(fe->errors.empty());
    EXPECT_EQ(fe->errors[0].rfind("State not saved: the file would not load again (line ", 0), 0u) << fe->errors[0];
    EXPECT_NE(fe->errors[0].find("watch count out of range (0 to 255)"), std::string::npos) << fe->errors[0];
    EXPECT_EQ(read_file(file), previous);
    EXPECT_EQ(temporaries_left(dir), 0);
    // Through the command: the failure is reported as a write error.
    EXPECT_TRUE(run("save s kept -o"));
    // Through the command, the same refusal reads as a write error on "./kept.ekm", with the
    // working directory "./" joined to the name.
    EXPECT_EQ(last_error(), "Error writing file:./kept.ekm");
    EXPECT_EQ(read_file(file), previous);
    // With number 256 removed, 255 watches remain, which is the top of the allowed range, so both
    // the save and the load succeed.
    watch_list_remove(&cur_device_state->watches, 256);
    ASSERT_EQ(state_file_save_all(file.c_str()), 0) << last_error();
    ASSERT_EQ(state_file_load(file.c_str()), 0) << last_error();
    EXPECT_EQ(watch_list_count(cur_device_state->watches), 255);
}

// A file whose devices the link cannot hold where the file puts them is
// refused before any device is touched, naming the first that does not fit.
TEST_F(StateFile, DevicesTheChainCannotHoldAreRefusedWithNothingChanged) {
    ASSERT_TRUE(run("break al p:$100"));
    ASSERT_TRUE(run("save s two -o")) << last_error();
    const std::string text = read_file(path("two.ekm"));
    // The same session's file with device 1 one place further down the chain.
    const std::string beyond = replace_first(text, "[devindex devtype]\n1 0\n0 0 1\n", "[devindex devtype]\n1 0\n0 0 2\n");
    ASSERT_NE(beyond, text);

    // The first board's files on a board of one device, with a session of its own.
    fe.reset();
    test_board_stop();
    fe = std::make_unique<test_fe>(0);
    test_board_start(1, 1);
    ASSERT_FALSE(HasFatalFailure());
    dir = fe->work_dir();
    const std::string two = path("two.ekm");
    write_file(two, text);
    write_file(path("beyond.ekm"), beyond);
    ASSERT_TRUE(run("more off"));
    // State of its own on the new board makes any partial apply show up in the snapshot.
    ASSERT_TRUE(run("break al p:$200"));
    ASSERT_TRUE(run("watch r1"));
    ASSERT_TRUE(run("change x:$4000 $123456"));
    const std::vector<std::string> before = snapshot(false);
    struct file_case {
        std::string path, reason;
    } cases[] = {
        {two, "Dv1 does not fit: the file puts it at position 1 of vl00 tms0, whose chain holds 1 device"},
        {path("beyond.ekm"), "Dv1 does not fit: the file puts it at position 2 of vl00 tms0, whose chain holds 1 device"},
    };
    for (const file_case &c : cases) {
        fe->errors.clear();
        EXPECT_EQ(state_file_load(c.path.c_str()), 1) << c.path;
        ASSERT_EQ(fe->errors.size(), 1u) << c.path;
        EXPECT_EQ(fe->errors[0].rfind("State file not loaded, nothing changed: line ", 0), 0u) << fe->errors[0];
        EXPECT_NE(fe->errors[0].find(c.reason), std::string::npos) << fe->errors[0];
        EXPECT_EQ(first_difference(before, snapshot(false)), "") << c.path;
    }
}

// A failed apply names no file it opened again: the devices start afresh
// and those files are closed with them.
TEST_F(StateFile, AFailedApplyNamesNoFileItClosedAgain) {
    // Dv0's session log is open when the file is saved, so the file asks for it to be reopened for
    // writing.
    ASSERT_TRUE(run("log s kept -o")) << last_error();
    ASSERT_TRUE(run("device dv1")) << last_error();
    ASSERT_TRUE(run("save s two -o")) << last_error();
    // The log is closed after the save, so any open log after the apply would come from the apply
    // itself.
    ASSERT_TRUE(run("log dv0 off")) << last_error();
    const std::string text = replace_first(read_file(path("two.ekm")), "[devindex devtype]\n1 0\n0 0 1\n",
                                           "[devindex devtype]\n1 0\n0 0 5\n");
    stage_file file;
    std::string why;
    // A chain position of 5 passes parsing and fails only in state_apply.
    ASSERT_TRUE(state_parse(text.data(), text.size(), file, why)) << why;
    ASSERT_EQ(file.devices.size(), 2u);
    ASSERT_EQ(file.devices[0].log_open, 1);
    fe->errors.clear();
    EXPECT_EQ(state_apply(file), 1);
    ASSERT_FALSE(fe->errors.empty());
    // The failed apply closes the reopened log with the devices, and no ring line may name it.
    EXPECT_EQ(fe->errors[0], "Device Dv1 could not be restored: the devices start afresh");
    EXPECT_EQ(device_states[0]->log.file, nullptr);
    for (int i = 0; i < line_ring_size; ++i)
        EXPECT_EQ(std::string(session_line_ring->lines[i]).find("Logging session to:"), std::string::npos)
            << session_line_ring->lines[i];
}

// A checked file that still fails while it is put into the devices (here a
// chain place the board does not have, past the checks) leaves device 0 of
// the first type at the default place, connected: later commands work.
TEST_F(StateFile, AFailedApplyLeavesTheDefaultDeviceWorking) {
    ASSERT_TRUE(run("save s here -o")) << last_error();
    const std::string text = replace_first(read_file(path("here.ekm")), "[devindex devtype]\n0 0\n0 0 0\n",
                                           "[devindex devtype]\n0 0\n0 0 5\n");
    stage_file file;
    std::string why;
    ASSERT_TRUE(state_parse(text.data(), text.size(), file, why)) << why;
    fe->errors.clear();
    EXPECT_EQ(state_apply(file), 1);
    ASSERT_FALSE(fe->errors.empty());
    EXPECT_EQ(fe->errors[0], "Device Dv0 could not be restored: the devices start afresh");
    // After the failure, device 0 is back at the default place. vl*100 + tms*10 + pos folds the
    // three into one number, so any non-zero part makes it non-zero; position 5 alone would give
    // 5.
    int vl = -1, tms = -1, pos = -1;
    ASSERT_EQ(link_get_device_position(0, &vl, &tms, &pos), 1);
    EXPECT_EQ(vl * 100 + tms * 10 + pos, 0);
    EXPECT_EQ(current_device, 0);
    EXPECT_EQ(device_table[1], nullptr);
    fe->errors.clear();
    // Register writes, memory writes and displays all work on the restored device, and the values
    // read back from the board match what was written.
    for (const char *line : {"change r0 $5a", "change x:$10 $77", "display r0"})
        EXPECT_TRUE(run(line)) << line << ": " << last_error();
    EXPECT_TRUE(fe->errors.empty()) << last_error();
    EXPECT_EQ(test_board_reg("r0"), 0x5au);
    uint32_t w[2] = {0, 0};
    ASSERT_EQ(mem_read_block(0, RC_X, 0x10, 1, w), 1);
    EXPECT_EQ(w[0], 0x77u);
}

// Every number is checked against its range while its digits are read.
TEST(StateFileCheck, NumbersAreRangeCheckedAsTheyAreRead) {
    // Each case gives a text, the range it is read against, whether the read succeeds and, if so,
    // the value it gives.
    struct number_case {
        const char *text;
        int64_t low, high;
        bool ok;
        int64_t value;
    } cases[] = {
        {"-9223372036854775808", INT64_MIN, INT64_MAX, true, INT64_MIN},
        {"9223372036854775807", INT64_MIN, INT64_MAX, true, INT64_MAX},
        {"9223372036854775808", INT64_MIN, INT64_MAX, false, 0},
        {"-9223372036854775809", INT64_MIN, INT64_MAX, false, 0},
        {"-9223372036854775808", -1, INT64_MAX, false, 0},
        {"-9999999999999999999", 0, INT64_MAX, false, 0},
        {"-9999999999999999999", INT64_MIN, INT64_MAX, false, 0},
        {"18446744073709551617", 0, INT64_MAX, false, 0},
        {"99999999999999999999999", 0, INT64_MAX, false, 0},
        {"-1", 0, INT64_MAX, false, 0},
        {"-0", 0, 5, true, 0},
        {"+7", 0, 7, true, 7},
        {"8", 0, 7, false, 0},
        {"4294967295", 0, 0xffffffffLL, true, 0xffffffffLL},
        {"4294967296", 0, 0xffffffffLL, false, 0},
        {"0000000000000000000000000000012", 0, 12, true, 12},
    };
    for (const number_case &c : cases) {
        std::string text = std::string("\n\n") + c.text + "\n";
        state_scan in(text.data(), text.size());
        // A failed read must leave v at its preset 12345.
        int64_t v = 12345;
        EXPECT_EQ(in.dec(c.low, c.high, v, "n"), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        } else {
            EXPECT_EQ(in.why.rfind("line 3: n out of range", 0), 0u) << c.text << ": " << in.why;
            EXPECT_EQ(v, 12345) << c.text;
        }
    }
}

// Hostile trees: an index past the index space, a node without its parent,
// a node count of a billion, an index space a 64-bit index cannot reach.
TEST(StateFileCheck, TreesAreBoundedByTheirIndexSpace) {
    test_fe fe;
    char why[256];
    // A file with one empty slot, device 0 left alone, would load.
    std::string frame = "711\n[Halvern 78400 DSP Debugger: Version 1.00]\n[source_path]\n0\n^\n[profiler]\n(null)\n[numdevices]\n1\n"
                        "[devindex devtype]\n1 -1\n[viewdev]\n 0\n";
    EXPECT_EQ(state_file_check(frame.data(), frame.size(), why, sizeof why), 1) << why;

    // Each case starts with the index space and the node count, followed by the node records.
    struct tree_case {
        const char *text;
        const char *reason;
    } cases[] = {
        {"4 2\n0\n43\n0 0\n0 0\n0 0\n0 0 0\n0 0 0 0 0 0 0\n7\n0\n0 0\n0 0\n0 0\n0 0 0\n0 0 0 0 0 0 0\n",
         "node index out of range"},
        {"10 2\n0\n43\n0 0\n0 0\n0 0\n0 0 0\n0 0 0 0 0 0 0\n9\n0\n0 0\n0 0\n0 0\n0 0 0\n0 0 0 0 0 0 0\n",
         "a node without its parent"},
        {"10 1000000000\n", "node count out of range"},
        {"99999999999999999999 1\n", "index space out of range"},
        {"4 1\n0\n12345\n0 0\n0 0\n0 0\n0 0 0\n0 0 0 0 0 0 0\n", "unknown operator"},
    };
    for (const tree_case &c : cases) {
        std::string text = c.text;
        stage_tree tree;
        state_scan in(text.data(), text.size());
        int64_t slots = 0;
        // An index space past INT64_MAX fails here in dec, and the reason carries the name "tree:
        // index space". The tree itself is parsed only when that read succeeds.
        bool ok = in.dec(0, INT64_MAX, slots, "tree: index space");
        if (ok) ok = state_tree_parse(in, (unsigned long long)slots, tree);
        EXPECT_FALSE(ok) << c.text;
        EXPECT_NE(in.why.find(c.reason), std::string::npos) << in.why;
    }
}

// Every shape the C parser builds goes through the file's tree form and
// comes back the same; a tree deeper than a 64-bit heap index reaches is
// not written.
TEST_F(StateFile, CTreesKeepTheirShapesAndTooDeepOnesAreNotWritten) {
    std::string cld = fixture::make_cld(dir, "prog", cdb_fixture::description());
    ASSERT_TRUE(run("load " + cld)) << last_error();
    // A chain of sums nests one level deeper with each "+gi". deep has 45 additions and must not
    // be written; deep_enough has 39 and must round-trip.
    std::string deep = "{gi";
    for (int i = 0; i < 45; ++i) deep += "+gi";
    deep += "}";
    std::string deep_enough = "{gi";
    for (int i = 0; i < 39; ++i) deep_enough += "+gi";
    deep_enough += "}";
    for (const std::string &text :
         {std::string("{gi}"), std::string("{rp->pos.y + garr[2] * 2}"), std::string("{r.vals[2]}"),
          std::string("{(long)gi}"), std::string("{sizeof(r)}"), std::string("{gi ? 1 : 2}"), std::string("{-gi}"),
          std::string("{!gi}"), std::string("{&gi}"), std::string("{*gp}"), std::string("{gi, gl}"),
          std::string("{col == BLUE}"), std::string("{pts[1].x}"), std::string("{grid[1][2]}"),
          std::string("{gacc * 2}"), std::string("{r.flags}"), std::string("{ulist->next->v}"), std::string("{gf / 3.0f}"),
          deep_enough}) {
        cdb_node *tree = cdb_parse_expression(text.c_str());
        ASSERT_NE(tree, nullptr) << text;
        std::string out;
        // Each tree is written, its index space read back, its nodes parsed and the tree rebuilt.
        // The dumps of the original and the rebuilt tree must be equal.
        ASSERT_TRUE(state_tree_write(out, tree)) << text;
        state_scan in(out.data(), out.size());
        int64_t slots = 0;
        ASSERT_TRUE(in.dec(0, INT64_MAX, slots, "slots"));
        stage_tree staged;
        ASSERT_TRUE(state_tree_parse(in, (unsigned long long)slots, staged)) << text << ": " << in.why;
        cdb_node *back = state_tree_build(staged);
        std::string a, b;
        dump_tree(tree, a);
        dump_tree(back, b);
        EXPECT_EQ(a, b) << text;
        cdb_free_tree(tree);
        cdb_free_tree(back);
    }
    cdb_node *tree = cdb_parse_expression(deep.c_str());
    ASSERT_NE(tree, nullptr);
    std::string out;
    // A tree too deep to write makes the write fail and leaves out empty.
    EXPECT_FALSE(state_tree_write(out, tree));
    EXPECT_EQ(out, "");
    cdb_free_tree(tree);
    // As a watch it is saved as its text, and the save says so.
    ASSERT_TRUE(run("watch " + deep)) << last_error();
    std::string file = path("deep.ekm");
    ASSERT_EQ(state_file_save_all(file.c_str()), 0);
    EXPECT_NE(last_error().find("too deep"), std::string::npos) << last_error();
    ASSERT_EQ(state_file_load(file.c_str()), 0) << last_error();
    ASSERT_NE(cur_device_state->watches, nullptr);
    EXPECT_EQ(watch_tree(cur_device_state->watches), nullptr);
    EXPECT_EQ(cur_device_state->watches->text, deep);
}

TEST_F(StateFile, ASaveKilledBetweenWritesLeavesThePreviousFileLoadable) {
    ASSERT_TRUE(run("change r0 $1111"));
    std::string file = path("kept.ekm");
    ASSERT_EQ(state_file_save_all(file.c_str()), 0);
    const std::string previous = read_file(file);
    ASSERT_TRUE(run("change r0 $2222"));
    // A child process runs the save and kills itself with SIGKILL at the 1st, 3rd or 40th section.
    // The parent checks that the file still holds the r0 = $1111 state, not the $2222 one.
    for (int stop_at : {1, 3, 40}) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Static variables let the capture-free lambda be used as a function pointer. The
            // parent never changes count, so each child starts from the copy at 0.
            static int count, limit;
            limit = stop_at;
            state_file_section_hook = [](const char *) {
                if (++count == limit) raise(SIGKILL);
            };
            state_file_save_all(file.c_str());
            // _exit keeps the child out of gtest's teardown. If the save finished before the
            // chosen section, the child exits normally and WIFSIGNALED fails.
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << stop_at;
        EXPECT_EQ(read_file(file), previous) << stop_at;
        // What the killed save left behind (its hidden temporary) is
        // marked unfinished.
        int left = 0;
        // Exactly one hidden ".kept.ekm.kmr" temporary remains, and it starts with the uncommitted
        // 708 marker. It is removed, so the next count starts again from zero.
        for (const std::string &name : folder_entries(dir)) {
            if (name.rfind(".kept.ekm.kmr", 0) != 0) continue;
            ++left;
            EXPECT_EQ(read_file(path(name.c_str())).substr(0, 3), "708") << stop_at;
            std::filesystem::remove(path(name.c_str()));
        }
        EXPECT_EQ(left, 1) << stop_at;
    }
    // After three killed saves, the file still loads and gives back r0 = $1111.
    ASSERT_EQ(state_file_load(file.c_str()), 0) << last_error();
    uint32_t v[3] = {0, 0, 0};
    int g = 0, p = 0;
    ASSERT_TRUE(reg_find(0, "r0", &g, &p));
    ASSERT_TRUE(reg_read(0, g, p, v));
    EXPECT_EQ(v[0], 0x1111u);
}

// Counts register words, not calls: each write adds its count.
int qrix_writes = 0;
int counting_qrix_write(int, int, int count, const uint32_t *) {
    qrix_writes += count;
    return 0;
}

TEST_F(StateFile, ALoadWritesNoDebugPortRegister) {
    // A breakpoint set with "pa" is part of the saved state; while the load runs, debug-port
    // writes go to the counter.
    ASSERT_TRUE(run("break pa p:$200"));
    std::string file = path("q.ekm");
    ASSERT_EQ(state_file_save_all(file.c_str()), 0);
    std::string text = read_file(file);
    mem_link.write_qrix_regs = counting_qrix_write;
    ASSERT_EQ(state_file_load(file.c_str()), 0) << last_error();
    EXPECT_EQ(qrix_writes, 0);
}

// The symbol file is removed after the save, so the load succeeds but the saved C condition can no
// longer be compiled. The load reports this, keeps the condition text and leaves c_condition null.
TEST_F(StateFile, ACConditionThatNoLongerCompilesIsReportedAndHalts) {
    std::string cld = fixture::make_cld(dir, "prog", cdb_fixture::description());
    ASSERT_TRUE(run("load " + cld)) << last_error();
    ASSERT_TRUE(run("break al p:$18b t({lvl == 9})")) << last_error();
    std::string file = path("c.ekm");
    ASSERT_EQ(state_file_save_all(file.c_str()), 0);
    // The symbol file is gone: the condition names nothing any more.
    std::filesystem::remove(cld);
    size_t errors = fe->errors.size();
    ASSERT_EQ(state_file_load(file.c_str()), 0);
    ASSERT_GT(fe->errors.size(), errors);
    bool reported = false;
    for (size_t i = errors; i < fe->errors.size(); ++i)
        reported = reported || fe->errors[i].find("Break #1: condition {lvl == 9} no longer compiles") == 0;
    EXPECT_TRUE(reported);
    dev_make_current(0);
    ASSERT_NE(cur_device_state->breakpoints, nullptr);
    EXPECT_EQ(cur_device_state->breakpoints->c_condition, nullptr);
    EXPECT_STREQ(cur_device_state->breakpoints->condition, "{lvl == 9}");
}

}  // namespace
