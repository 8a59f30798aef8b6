// The stack and calls windows on the simulated board: the hardware stack's
// sixteen levels with the levels in use in red and the stack pointer put back
// after every read (also when a transfer fails); the C call stack of a
// program stopped three calls deep, a double click selecting a frame through
// the command it runs, and both windows after a step, a finish and while the
// program runs.
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <dlfcn.h>
#include <filesystem>
#include <set>

#include "cdb/cdb_frame.h"
#include "base/fe.h"
#include "engine/session/input_line.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_print.h"
#include "fixtures/cdb_frames_fixture.h"
#include "fixtures/cld_gen.h"
#include "gui/gui_run.h"
#include "gui/gui_fe.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_items.h"
#include "gui/win_hooks.h"
#include "gui/win_listview.h"
#include "gui/win_record.h"
#include "gui_fixture.h"
#include "link/link.h"
#include "link/vlp_proto.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "sim/sim_core.h"
#include "support/test_net.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/dsp_alloc.h"
#include "target/mem_link.h"
#include "target/reg_access.h"

namespace {

using GuiStack = GuiBoard;

sim_core *core() { return sim_board_core(sim_card_board(), 0, 0, 0); }

// A core register as the simulated core holds it (not the engine's copy).
uint32_t target_reg(int number)
{
    uint32_t v = 0;
    sim_core_reg_read(core(), number, 0, &v);
    return v;
}
uint32_t target_sp() { return target_reg(SIM_R_SP); }

QTableWidget *table(window_record *rec) { return rec ? qobject_cast<QTableWidget *>(rec->main_item) : nullptr; }

std::string text(QTableWidget *t, int r, int c)
{
    QTableWidgetItem *it = t->item(r, c);
    return it ? it->text().toStdString() : "<none>";
}

bool red(QTableWidget *t, int r)
{
    for (int c = 0; c < 3; c++) {
        QTableWidgetItem *it = t->item(r, c);
        if (!it || it->foreground().style() == Qt::NoBrush || it->foreground().color() != kit::colour("red"))
            return false;
    }
    return true;
}
bool plain(QTableWidget *t, int r)
{
    for (int c = 0; c < 3; c++) {
        QTableWidgetItem *it = t->item(r, c);
        if (!it || it->foreground().style() != Qt::NoBrush) return false;
    }
    return true;
}

std::vector<std::vector<std::string>> all_rows(QTableWidget *t)
{
    std::vector<std::vector<std::string>> out;
    for (int r = 0; r < t->rowCount(); r++) {
        std::vector<std::string> row;
        for (int c = 0; c < t->columnCount(); c++) row.push_back(text(t, r, c));
        out.push_back(row);
    }
    return out;
}

std::string word(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "$%08x", v);
    return b;
}

bool marked_changed(const char *name)
{
    int g = 0, p = 0;
    if (!reg_find(0, name, &g, &p)) return false;
    return cur_device_state->group_attrs[g].registers[p] & ATTR_CHANGED;
}

void shot(window_record *rec, const char *name)
{
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(kit::test::grab(rec->dialog->widget(), gui_shot_path(name)));
}

// What a double click sends: press, release, double click, release.
void double_click(QTableWidget *t, int row)
{
    QPoint at = t->visualItemRect(t->item(row, 0)).center();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(t->viewport(), Qt::LeftButton, {}, at);
    gui_pump();
}

// ---------------------------------------------------------------- stack

TEST_F(GuiStack, StackShowsEveryLevelRedFromTheStackPointerAndPutsItBack)
{
    // Two levels in use: level 1 holds ($111, $222), level 2 ($333, $444).
    for (const char *line : {"more off", "change sp 1", "change ssh $111", "change ssl $222", "change sp 2",
                             "change ssh $333", "change ssl $444"})
        ASSERT_TRUE(run(line)) << line;
    ASSERT_TRUE(run("wstack"));
    window_record *rec = window_find(WIN_STACK, 0, 0);
    QTableWidget *t = table(rec);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(rec->dialog->title(), "Dv00 Stack");
    ASSERT_EQ(t->rowCount(), 16);
    ASSERT_EQ(t->columnCount(), 3);
    EXPECT_EQ(all_rows(t)[0], (std::vector<std::string>{" 15", "$00000000", "$00000000"}));
    EXPECT_EQ(all_rows(t)[13], (std::vector<std::string>{"  2", "$00000333", "$00000444"}));
    EXPECT_EQ(all_rows(t)[14], (std::vector<std::string>{"  1", "$00000111", "$00000222"}));
    EXPECT_EQ(all_rows(t)[15], (std::vector<std::string>{"  0", "$00000000", "$00000000"}));
    EXPECT_EQ(target_sp(), 2u);

    // The stack pointer decides the red rows (levels p .. 0, p its low four
    // bits) and the banner; every update leaves it as it was.
    const char *under = "  STACK POINTER INDICATES STACK UNDERFLOW ERROR  ";
    const char *over = "  STACK POINTER INDICATES STACK OVERFLOW ERROR  ";
    struct {
        uint32_t sp;
        int levels_in_use;
        const char *banner;
    } cases[] = {{3, 4, nullptr}, {0, 1, nullptr}, {2, 3, nullptr}, {15, 16, nullptr},
                 {0x23, 4, under}, {0x12, 3, over}, {0x31, 2, under}};
    for (auto &c : cases) {
        char line[32];
        std::snprintf(line, sizeof line, "change sp $%x", c.sp);
        ASSERT_TRUE(run(line)) << line;
        EXPECT_EQ(target_sp(), c.sp) << line;
        uint32_t sp[3] = {};
        int g, p;
        ASSERT_TRUE(reg_find(0, "sp", &g, &p));
        ASSERT_TRUE(reg_read(0, g, p, sp));
        EXPECT_EQ(sp[0], c.sp) << line;
        for (int r = 0; r < 16; r++) {
            if (r >= 16 - c.levels_in_use) EXPECT_TRUE(red(t, r)) << line << " row " << r;
            else EXPECT_TRUE(plain(t, r)) << line << " row " << r;
        }
        std::vector<std::string> last = session_lines(1);
        bool banner_shown = !last.empty() && (last[0] == under || last[0] == over);
        if (c.banner) EXPECT_EQ(last.at(0), c.banner) << line;
        else EXPECT_FALSE(banner_shown) << line << ": " << last.at(0);
    }
    // The levels themselves were never disturbed by the reads.
    EXPECT_EQ(sim_core_stack_ssh(core(), 1), 0x111u);
    EXPECT_EQ(sim_core_stack_ssl(core(), 2), 0x444u);
    EXPECT_TRUE(notices.empty()) << notices.front();
    ASSERT_TRUE(run("change sp 2"));
    shot(rec, "window_stack");
}

// The levels in use are the last rows; a window too short for all sixteen
// keeps their order and scrolls so that they show, the newest level first
// when not even they fit.
TEST_F(GuiStack, AShortWindowScrollsToTheLevelsInUse)
{
    ASSERT_TRUE(run("more off"));
    ASSERT_TRUE(run("wstack"));
    window_record *rec = window_find(WIN_STACK, 0, 0);
    QTableWidget *t = table(rec);
    ASSERT_NE(t, nullptr);
    int row_height = t->rowHeight(0);
    auto shown = [t](int row) {
        QRect r = t->visualItemRect(t->item(row, 0));
        return t->viewport()->rect().contains(r);
    };
    struct {
        uint32_t sp;
        int first_row, last_row;  // the rows that must show
    } cases[] = {{2, 13, 15}, {4, 11, 15}, {0, 15, 15}, {15, 0, 4}, {9, 6, 10}};
    for (auto &c : cases) {
        char line[32];
        std::snprintf(line, sizeof line, "change sp $%x", c.sp);
        SCOPED_TRACE(line);
        // Room for five or six rows (a horizontal scroll bar may take one).
        t->setFixedHeight(6 * row_height + 2 * t->frameWidth());
        ASSERT_TRUE(run(line));
        gui_pump();
        EXPECT_EQ(text(t, 0, 0), " 15");  // the order stays
        for (int r = c.first_row; r <= c.last_row; r++) EXPECT_TRUE(shown(r)) << "row " << r;
    }
    // Scrolled away by the user, the list shows the levels in use again at
    // the next stop, also when sp stayed where it was.
    t->verticalScrollBar()->setValue(0);
    ASSERT_FALSE(shown(10));
    ASSERT_TRUE(run("change sp $9"));
    gui_pump();
    for (int r = 6; r <= 10; r++) EXPECT_TRUE(shown(r)) << "row " << r;
}

// Moving sp through the levels must not leave sp, ssh and ssl marked as
// changed by the program: the register window would show them red.
TEST_F(GuiStack, StackReadsLeaveTheChangedMarksOfAStop)
{
    ASSERT_TRUE(run("asm p:$40 nop"));
    ASSERT_TRUE(run("change pc $40"));
    ASSERT_TRUE(run("change sp 3"));
    ASSERT_TRUE(run("wstack"));
    ASSERT_TRUE(run("step"));
    ASSERT_TRUE(gui_pump_until([] { return !device_states[0]->running; }));
    gui_pump();
    ASSERT_TRUE(dev_make_current(0));
    for (const char *r : {"sp", "ssh", "ssl"}) EXPECT_FALSE(marked_changed(r)) << r;
    EXPECT_TRUE(marked_changed("pc"));
    EXPECT_EQ(target_sp(), 3u);
}

// Lets a register fault start part-way through a transfer: the ports of the
// simulated card are reached through a front that makes transfers of
// register `reg` fail once the card has run `after` more commands of opcode
// `op` (counted from arm()).
struct late_fault {
    static inline port_slot inner[PORT_CARD_SPAN]{};
    static inline int op = -1, reg = -1;
    static inline uint64_t at = 0;

    static void check()
    {
        sim_board *b = sim_card_board();
        if (op >= 0 && b->direct_ops[op] >= at) {
            b->faults.reg_fail = reg;
            op = -1;
        }
    }
    static uint8_t in(void *ctx)
    {
        check();
        const port_slot *s = static_cast<const port_slot *>(ctx);
        return s->in(s->in_ctx);
    }
    static void out(void *ctx, uint8_t value)
    {
        check();
        const port_slot *s = static_cast<const port_slot *>(ctx);
        s->out(s->out_ctx, value);
    }
    static void install()
    {
        for (int i = 0; i < PORT_CARD_SPAN; i++) {
            inner[i] = port_slots[i];
            port_slots[i] = {in, &inner[i], out, &inner[i]};
        }
    }
    static void remove()
    {
        for (int i = 0; i < PORT_CARD_SPAN; i++) port_slots[i] = inner[i];
    }
    static void arm(int opcode, int after, int failing)
    {
        op = opcode;
        at = sim_card_board()->direct_ops[opcode] + uint64_t(after);
        reg = failing;
    }
};

// A transfer that fails half-way: the error is reported once and the stack
// pointer is still written back (a failed sp write leaves it untouched).
// Each level is one sp write and one guarded read of sp, sr, ssh and ssl,
// which reads sp, sc and ep first, then the block (popping the stack), puts
// sc, sp and ep back, reads ssl again and puts sr back: a fault at each of
// those steps of the first level read, sp = 5.
// The windows' reads at a stop share one status-register guard; when the
// status register cannot be put back at their end, the user hears of it
// once, and the next stop's reads say nothing more.
TEST_F(GuiStack, AStatusRegisterTheWindowsReadsCouldNotPutBackIsReported)
{
    ASSERT_TRUE(run("wstack"));
    ASSERT_TRUE(run("wmemory y $100"));
    gui_pump();
    notices.clear();
    sim_card_board()->faults.reg_fail = SIM_R_SR;
    gui_update_windows(0, 0);
    sim_card_board()->faults.reg_fail = -1;
    gui_pump();
    EXPECT_EQ(notices, std::vector<std::string>{"Error writing register"});
    notices.clear();
    gui_update_windows(0, 0);
    gui_pump();
    EXPECT_TRUE(notices.empty()) << notices.front();
}

TEST_F(GuiStack, AFailedStackReadIsReportedAndTheStackPointerPutBack)
{
    ASSERT_TRUE(run("change sp 5"));
    ASSERT_TRUE(run("wstack"));
    window_record *rec = window_find(WIN_STACK, 0, 0);
    ASSERT_NE(rec, nullptr);
    enum { READ = 24 };
    struct {
        int op, after, failing;   // op -1: the fault holds from the start
        const char *what;
        bool stack_left_popped;   // the one step after which sc cannot be put back
    } cases[] = {
        {-1, 0, SIM_R_SP, "sp write", false},
        {-1, 0, SIM_R_SC, "sc read before the block", false},
        {-1, 0, SIM_R_SSH, "block read (ssh)", false},
        {-1, 0, SIM_R_SSL, "block read (ssl)", false},
        {READ, 4, SIM_R_SC, "sc put back after the block popped the stack", true},
        {READ, 4, SIM_R_SSL, "ssl read again", false},
        {READ, 5, SIM_R_SR, "sr put back", false},
        // Level 15 is read; level 14 and the write-back read nothing back:
        // the engine's sp must still be the one the program had.
        {READ, 5, SIM_R_SSH, "a later level and the write-back", false},
    };
    late_fault::install();
    for (auto &c : cases) {
        notices.clear();
        uint32_t sc = target_reg(SIM_R_SC);
        if (c.op < 0) sim_card_board()->faults.reg_fail = c.failing;
        else late_fault::arm(c.op, c.after, c.failing);
        rec->update(rec->dialog, 0);
        sim_card_board()->faults.reg_fail = -1;
        late_fault::op = -1;
        gui_pump();
        EXPECT_EQ(notices, std::vector<std::string>{"Error reading stack"}) << c.what;
        // Also when the link could not put sp back itself.
        EXPECT_EQ(target_sp(), 5u) << c.what;
        if (!c.stack_left_popped) {
            EXPECT_EQ(target_reg(SIM_R_SC), sc) << c.what;
        }
        // The next update reads the whole stack again, quietly.
        notices.clear();
        rec->update(rec->dialog, 0);
        EXPECT_TRUE(notices.empty()) << c.what;
        EXPECT_EQ(target_sp(), 5u) << c.what;
        EXPECT_TRUE(red(table(rec), 10)) << c.what;
        EXPECT_TRUE(plain(table(rec), 9)) << c.what;
    }
    late_fault::remove();
}

// The stack window on each door: the built-in board's card, the interface
// library and a vexlinkd server.  The board behind the library is in this
// process and read as the card's is; the server's core is read through the
// link.
enum stack_door { CARD_DOOR, LIBRARY_DOOR, SERVER_DOOR };
const char *stack_door_name(stack_door d) { return d == CARD_DOOR ? "card" : d == LIBRARY_DOOR ? "library" : "server"; }

class GuiStackDoor : public GuiBoard, public ::testing::WithParamInterface<stack_door> {
  protected:
    pid_t server = -1;
    void *library = nullptr;
    std::string library_path;
    sim_board *library_board = nullptr;
    void SetUp() override
    {
        if (GetParam() == LIBRARY_DOOR) {
            library_path = build_file("libvornlib.so");
            if (library_path.empty()) GTEST_SKIP() << "libvornlib.so not built";
            library = dlopen(library_path.c_str(), RTLD_NOW);
            ASSERT_NE(library, nullptr);
            auto configure = (void (*)(const char *, unsigned long long))dlsym(library, "vornlib_sim_configure");
            auto get_board = (sim_board * (*)()) dlsym(library, "vornlib_sim_board");
            ASSERT_TRUE(configure && get_board);
            configure("78401", 1000);
            library_board = get_board();
            vlp_library_name = library_path.c_str();
            board_link = "usb";
        } else if (GetParam() == SERVER_DOOR) {
            server = vexlinkd_start(1, &board_link);
            if (server < 0) GTEST_SKIP() << "no vexlinkd in this build";
        }
        GuiBoard::SetUp();
    }
    void TearDown() override
    {
        if (GetParam() != CARD_DOOR && board_link.empty()) return;  // skipped
        GuiBoard::TearDown();
        vexlinkd_stop(server);
        if (library) dlclose(library);
    }
    // The core behind the door when this process reaches it.
    sim_core *door_core()
    {
        if (GetParam() == CARD_DOOR) return core();
        return library_board ? sim_board_chain_core(library_board, 0) : nullptr;
    }
    // sp, sc, ep and sr as the device holds them (not the engine's copies).
    std::vector<uint32_t> device()
    {
        std::vector<uint32_t> v;
        for (int r : {SIM_R_SP, SIM_R_SC, SIM_R_EP, SIM_R_SR}) {
            uint32_t w = 0xdead;
            if (sim_core *c = door_core()) sim_core_reg_read(c, r, 0, &w);
            else EXPECT_EQ(vl_read_core_regs(0, r, 1, &w), 0) << r;
            v.push_back(w);
        }
        return v;
    }
};

// After each step of a program that calls and returns, the window shows
// every level as the core holds it (also the levels above sp that earlier
// calls left behind) and leaves sp, sc, ep and sr on the device and the
// engine's copies of sp, ssh and ssl as the stop left them.  The link reads
// the sixteen levels in one walk; moving sp level by level through register
// access must show the same rows, and over TCP the walk takes two round
// trips.  Where the core
// is out of this process's reach, the rows read level by level are the
// reference.
TEST_P(GuiStackDoor, AfterEachStepEveryLevelShowsAsTheCoreHoldsItReadInOneWalk)
{
    ASSERT_TRUE(run("more off"));
    // Distinct values at every level: a level shown in the wrong row shows.
    for (int n = 1; n < 16; n++) {
        char lines[3][32];
        std::snprintf(lines[0], sizeof lines[0], "change sp %d", n);
        std::snprintf(lines[1], sizeof lines[1], "change ssh $%x", 0x10100 * n);
        std::snprintf(lines[2], sizeof lines[2], "change ssl $%x", 0x20200 * n + 7);
        for (const char *line : lines) ASSERT_TRUE(run(line)) << line;
    }
    for (const char *line : {"change sp 0", "asm p:$40 jsr $50", "asm p:$42 nop", "asm p:$43 nop", "asm p:$50 jsr $60",
                             "asm p:$52 rts", "asm p:$53 rts", "asm p:$60 nop", "asm p:$61 rts", "change pc $40", "wstack"})
        ASSERT_TRUE(run(line)) << line;
    window_record *rec = window_find(WIN_STACK, 0, 0);
    QTableWidget *t = table(rec);
    ASSERT_NE(t, nullptr);
    int g[3], p[3];
    const char *names[3] = {"sp", "ssh", "ssl"};
    for (int i = 0; i < 3; i++) ASSERT_TRUE(reg_find(0, names[i], &g[i], &p[i])) << names[i];
    auto shadows = [&] {
        std::vector<uint32_t> v;
        for (int i = 0; i < 3; i++) v.push_back(device_table[0]->shadows[g[i]][p[i]]);
        return v;
    };
    std::set<uint32_t> depths;
    for (int step = 0; step < 7; step++) {
        SCOPED_TRACE("step " + std::to_string(step + 1));
        ASSERT_TRUE(run("step"));
        ASSERT_TRUE(gui_pump_until([] { return !device_states[0]->running; }));
        gui_pump();
        const std::vector<uint32_t> held = shadows(), on_device = device();
        depths.insert(on_device[0]);
        std::vector<std::vector<std::string>> want;
        if (sim_core *c = door_core()) {
            for (int n = 15; n >= 0; n--) {
                char level[8];
                std::snprintf(level, sizeof level, "%3d", n);
                want.push_back({level, word(n ? sim_core_stack_ssh(c, n) : 0), word(n ? sim_core_stack_ssl(c, n) : 0)});
            }
            EXPECT_EQ(all_rows(t), want);
        }
        struct way {
            const char *name;
            bool walk;
            unsigned long transfers;
            uint64_t sends;
            std::vector<std::vector<std::string>> rows;
        } ways[] = {{"sp moved level by level", false, 0, 0, {}}, {"one walk", true, 0, 0, {}}};
        for (way &w : ways) {
            const mem_link_ops kept = mem_link;
            if (!w.walk) mem_link.read_stack_levels = nullptr;
            unsigned long before = link_transfer_serial;
            const uint64_t sends = vlp_tcp_sends;
            rec->update(rec->dialog, 0);
            w.transfers = link_transfer_serial - before;
            w.sends = vlp_tcp_sends - sends;
            mem_link = kept;
            w.rows = all_rows(t);
            if (want.empty()) want = w.rows;
            EXPECT_EQ(w.rows, want) << w.name;
            EXPECT_EQ(device(), on_device) << w.name;
            EXPECT_EQ(shadows(), held) << w.name;
            EXPECT_EQ(red(t, 15 - int(on_device[0] & 15)), true) << w.name;
        }
        // On the card each level read level by level costs three transfers
        // and one in the walk; the packet link's reads do not pop, so its
        // walk saves the engine's work and, over TCP, the round trips.
        if (GetParam() == CARD_DOOR) {
            EXPECT_GE(ways[0].transfers, 3 * ways[1].transfers)
                << ways[1].transfers << " transfers in one walk, " << ways[0].transfers << " level by level";
        } else {
            EXPECT_LE(ways[1].transfers, ways[0].transfers);
        }
        if (GetParam() == SERVER_DOOR) {
            EXPECT_EQ(ways[1].sends, 2u) << ways[0].sends << " level by level";
        }
    }
    // The steps went two calls deep and back.
    EXPECT_EQ(depths, (std::set<uint32_t>{0, 1, 2}));
    for (const char *r : {"sp", "ssh", "ssl"}) EXPECT_FALSE(marked_changed(r)) << r;
    EXPECT_TRUE(notices.empty()) << notices.front();
}

INSTANTIATE_TEST_SUITE_P(Doors, GuiStackDoor, ::testing::Values(CARD_DOOR, LIBRARY_DOOR, SERVER_DOOR),
                         [](const ::testing::TestParamInfo<stack_door> &i) { return std::string(stack_door_name(i.param)); });

// ---------------------------------------------------------------- calls

// The two-file C program stopped in f's loop: main -> g -> f.
class GuiCalls : public GuiBoard {
  protected:
    cdb_frames::layout at;
    void SetUp() override
    {
        GuiBoard::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(run("more off"));
        ASSERT_NO_FATAL_FAILURE(frames_program_load(at, "", false));
        stop_at("f.loop");
    }
    void stop_at(const std::string &label)
    {
        ASSERT_NO_FATAL_FAILURE(frames_program_stop(at, label));
        ASSERT_EQ(dev_record(0)->pc, at[label]) << label;
    }
    std::string f0() { return "#0  p:0x" + gui_hex(at["f.loop"]) + " in f (a=6, b=2, c=3)"; }
    std::string g1() { return "#1  p:0x" + gui_hex(at["g.after"]) + " in g (lvl=3)"; }
    std::string m2() { return "#2  p:0x" + gui_hex(at["main.after_g"]) + " in main ()"; }
    int selected_index()
    {
        dev_make_current(0);
        int i = 0;
        for (backtrace_frame *f = cdb_first_frame(); f; f = f->next, i++)
            if (f == cdb_selected_frame()) return i;
        return -1;
    }
};

TEST_F(GuiCalls, BothWindowsAfterAThreeFrameBacktrace)
{
    ASSERT_TRUE(run("wcalls"));
    ASSERT_TRUE(run("wstack"));
    window_record *calls = window_find(WIN_CALLS, 0, 0);
    QTableWidget *c = table(calls);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(calls->dialog->title(), "Dv00 Calls");
    EXPECT_EQ(win_list_rows(c), (std::vector<std::string>{f0(), g1(), m2()}));
    EXPECT_EQ(c->selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(c->item(0, 0)->isSelected());

    // The hardware stack: main's return, g's return and the loop's two
    // entries; each row holds what the core holds at its level.
    window_record *stack = window_find(WIN_STACK, 0, 0);
    QTableWidget *s = table(stack);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(target_sp(), 4u);
    for (int level = 1; level < 16; level++) {
        EXPECT_EQ(text(s, 15 - level, 1), word(sim_core_stack_ssh(core(), level))) << level;
        EXPECT_EQ(text(s, 15 - level, 2), word(sim_core_stack_ssl(core(), level))) << level;
    }
    EXPECT_EQ(text(s, 14, 1), word(at["halt"]));
    EXPECT_EQ(text(s, 11, 1), word(at["f.loop"]));
    for (int r = 0; r < 16; r++) EXPECT_EQ(red(s, r), r >= 11) << r;
    EXPECT_TRUE(notices.empty()) << notices.front();
    shot(calls, "window_calls");
    shot(stack, "window_stack_three_frames");
}

TEST_F(GuiCalls, ADoubleClickSelectsTheFrameThroughTheFrameCommand)
{
    ASSERT_TRUE(run("wcalls"));
    window_record *calls = window_find(WIN_CALLS, 0, 0);
    QTableWidget *c = table(calls);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->rowCount(), 3);
    for (int row : {2, 1, 0, 2}) {
        double_click(c, row);
        EXPECT_EQ(std::string(command_history[0]), "frame #`" + std::to_string(row));
        EXPECT_EQ(selected_index(), row);
        // The rows stay; the selected frame's row is the selected row.
        EXPECT_EQ(win_list_rows(c), (std::vector<std::string>{f0(), g1(), m2()}));
        ASSERT_EQ(c->selectionModel()->selectedRows().size(), 1) << row;
        EXPECT_EQ(c->selectionModel()->selectedRows()[0].row(), row);
    }
    // The selected frame is what C expressions see now.
    ASSERT_TRUE(run("evaluate {lvl}"));
    EXPECT_EQ(session_lines(1)[0], "int: 100");
    // up and down typed elsewhere move the window's selection too.
    ASSERT_TRUE(run("down"));
    EXPECT_EQ(c->selectionModel()->selectedRows()[0].row(), 1);

    // While the window is busy a double click runs nothing.
    std::string before(command_history[0]);
    calls->set_busy(calls->dialog, 1);
    emit c->cellDoubleClicked(0, 0);
    EXPECT_EQ(std::string(command_history[0]), before);
    EXPECT_EQ(c->selectionModel()->selectedRows().size(), 0);
    calls->set_busy(calls->dialog, 0);
    // Past the last row: nothing.
    emit c->cellDoubleClicked(7, 0);
    EXPECT_EQ(std::string(command_history[0]), before);
    EXPECT_EQ(selected_index(), 1);
}

TEST_F(GuiCalls, TheWindowsFollowAStepAndAFinish)
{
    ASSERT_TRUE(run("wcalls"));
    ASSERT_TRUE(run("wstack"));
    QTableWidget *c = table(window_find(WIN_CALLS, 0, 0));
    QTableWidget *s = table(window_find(WIN_STACK, 0, 0));
    ASSERT_TRUE(c && s);
    ASSERT_TRUE(run("up"));
    ASSERT_TRUE(run("step"));
    ASSERT_TRUE(gui_pump_until([] { return !device_states[0]->running; }));
    gui_pump();
    // A new stop: the frames are built afresh from the innermost.
    std::vector<std::string> rows = win_list_rows(c);
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_NE(dev_record(0)->pc, at["f.loop"]);
    EXPECT_EQ(rows[0], "#0  p:0x" + gui_hex(dev_record(0)->pc) + " in f (a=6, b=2, c=3)");
    EXPECT_EQ(rows[1], g1());
    EXPECT_EQ(rows[2], m2());
    EXPECT_EQ(c->selectionModel()->selectedRows()[0].row(), 0);

    ASSERT_TRUE(run("finish"));
    ASSERT_TRUE(gui_pump_until([] { return !device_states[0]->running; }));
    gui_pump();
    ASSERT_EQ(dev_record(0)->pc, at["g.after"]);
    EXPECT_EQ(win_list_rows(c), (std::vector<std::string>{"#0  p:0x" + gui_hex(at["g.after"]) + " in g (lvl=3)",
                                                          "#1  p:0x" + gui_hex(at["main.after_g"]) + " in main ()"}));
    // f's return and the loop's entries are gone from the hardware stack.
    EXPECT_EQ(target_sp(), 1u);
    for (int r = 0; r < 16; r++) EXPECT_EQ(red(s, r), r >= 14) << r;
    EXPECT_EQ(text(s, 14, 1), word(at["halt"]));
}

// While the program runs neither window reads the target: both keep what
// they showed at the stop; after the stop they show the new place.
TEST_F(GuiCalls, ARunningDeviceLeavesBothWindowsAsTheyWere)
{
    ASSERT_TRUE(run("wcalls"));
    ASSERT_TRUE(run("wstack"));
    window_record *calls = window_find(WIN_CALLS, 0, 0), *stack = window_find(WIN_STACK, 0, 0);
    auto calls_before = all_rows(table(calls));
    auto stack_before = all_rows(table(stack));
    ASSERT_TRUE(run("break p:$" + gui_hex(at["g.after"])));
    ASSERT_TRUE(run("go"));
    ASSERT_TRUE(device_states[0]->running);
    uint64_t transactions = sim_card_board()->transactions;
    calls->update(calls->dialog, 1);
    stack->update(stack->dialog, 1);
    EXPECT_EQ(sim_card_board()->transactions, transactions);
    EXPECT_EQ(all_rows(table(calls)), calls_before);
    EXPECT_EQ(all_rows(table(stack)), stack_before);
    ASSERT_TRUE(gui_pump_until([] { return !device_states[0]->running; }));
    gui_pump();
    // Stopped in g: two frames, and only the levels of main's and g's
    // returns are in use.
    EXPECT_EQ(win_list_rows(table(calls)).size(), 2u);
    for (int r = 0; r < 16; r++) EXPECT_EQ(red(table(stack), r), r >= 14) << r;
}

// When no backtrace can be built (here: the engine's memory runs out while
// the frames are made) the calls window keeps the rows it had.
void *no_memory(size_t, int) { return nullptr; }

TEST_F(GuiCalls, RowsAreKeptWhenNoBacktraceCanBeBuilt)
{
    ASSERT_TRUE(run("wcalls"));
    window_record *calls = window_find(WIN_CALLS, 0, 0);
    ASSERT_EQ(win_list_rows(table(calls)).size(), 3u);
    ASSERT_TRUE(dev_make_current(0));
    cdb_free_backtrace();
    const dsp_alloc_services services = dsp_gui_alloc;
    const dsp_heap_ops heap = dsp_heap;
    dsp_gui_alloc.alloc = no_memory;
    dsp_heap.alloc = no_memory;
    calls->update(calls->dialog, 0);
    dsp_gui_alloc = services;
    dsp_heap = heap;
    ASSERT_TRUE(dev_make_current(0));
    EXPECT_EQ(cdb_first_frame(), nullptr);
    EXPECT_EQ(win_list_rows(table(calls)), (std::vector<std::string>{f0(), g1(), m2()}));
    // With memory back the next update builds them again.
    calls->update(calls->dialog, 0);
    EXPECT_NE(cdb_first_frame(), nullptr);
    EXPECT_EQ(win_list_rows(table(calls)).size(), 3u);
}

}  // namespace

// Cancel at the More notice ends a long backtrace at that page, as Ctrl-C
// at the console's More prompt does; OK shows the next page.
TEST_F(GuiCalls, CancelAtMoreEndsTheBacktrace)
{
    stop_at("rec.zero");
    ASSERT_TRUE(run("wsession"));
    gui_pump_until([] { return !gui_session_relayout_pending(); });
    ASSERT_TRUE(run("more"));
    ASSERT_GT(prompt_row, 0);
    const int pages = (203 + prompt_row - 1) / prompt_row;
    ASSERT_GT(pages, 2);
    for (const char *answer : {"Ok", "Cancel"}) {
        SCOPED_TRACE(answer);
        notice_answer = answer;
        more_count = 0;
        ASSERT_TRUE(run("where"));
        kit::KeptNotice *more = gui_session_more_notice();
        ASSERT_NE(more, nullptr);
        const int before = more->runs();
        more_count = 0;
        ASSERT_TRUE(run("where"));
        const int stops = more->runs() - before;
        if (std::string(answer) == "Ok") EXPECT_GE(stops, pages - 1);
        else EXPECT_EQ(stops, 1);
    }
}
