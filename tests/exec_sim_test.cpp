// Breakpoints, runs and stop servicing against the simulated board, through
// the headless front end: what a user sees and what stays in target memory.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/run/brk_list.h"
#include "engine/run/run_prep.h"
#include "engine/run/run_service.h"
#include "engine/session/scr_screen.h"
#include "engine/session/view_loc.h"
#include "fixtures/cld_gen.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "sim/sim_packet.h"
#include "sim/sim_tcp.h"
#include "support/test_fe.h"
#include "support/test_net.h"
#include "target/device.h"
#include "link/link.h"
#include "objfile/coff_load.h"
#include "link/link_start.h"
#include "target/mem_access.h"
#include "target/reg_access.h"
#include "link/vlp_proto.h"
#include "support/source_path.h"

namespace {

// THREAD: the server loop of vexlinkd on a board of this process, in
// lockstep, so that its requests can be watched and faults armed.
enum door { DIRECT, LIBRARY, SERVER, THREAD };

// The requests a board answered (command and length, status and result),
// in order, while `requests_log` is its sink.
std::mutex requests_lock;
std::vector<std::string> requests_seen;
void requests_log(const char *line) {
    std::lock_guard<std::mutex> g(requests_lock);
    requests_seen.push_back(line);
}
std::vector<std::string> requests_taken() {
    std::lock_guard<std::mutex> g(requests_lock);
    std::vector<std::string> v;
    v.swap(requests_seen);
    return v;
}

constexpr uint32_t ADD = 0x200040;        // add x0,a: a harmless non-zero word
constexpr uint32_t DEBUG = 0x000200;
constexpr uint32_t MOVE_X_WRITE = 0x445800;   // move x0,x:(r0)+
constexpr uint32_t MOVE_Y_WRITE = 0x4c5800;   // move x0,y:(r0)+
constexpr uint32_t jmp(uint32_t a) { return 0x0C0000 | a; }

// A test front end on a simulated board of `dsps` cores, device 0 selected.
class Board {
public:
    std::unique_ptr<test_fe> fe;
    sim_board *board = nullptr;
    bool skipped = false;

    explicit Board(door d = DIRECT, int dsps = 1, int gui = 0) : door_(d) {
        fe = std::make_unique<test_fe>(gui);
        clock_use_virtual(20, 1000);
        switch (d) {
        case DIRECT: {
            sim_card_configure(sim_board_default_config(dsps, SIM_TYPE_78401));
            board = sim_card_board();
            board->per_transaction = 50;
            EXPECT_EQ(link_start("100"), 1);
            for (int i = 1; i < dsps; i++) EXPECT_EQ(link_set_device_position(i, 0, 0, i), 1);
            break;
        }
        case LIBRARY: {
            library_path_ = build_file("libvornlib.so");
            if (library_path_.empty()) {
                skipped = true;
                return;
            }
            library_ = dlopen(library_path_.c_str(), RTLD_NOW);
            auto configure = (void (*)(const char *, unsigned long long))dlsym(library_, "vornlib_sim_configure");
            configure("78401", 50);
            auto get_board = (sim_board * (*)()) dlsym(library_, "vornlib_sim_board");
            board = get_board ? get_board() : nullptr;
            vlp_library_name = library_path_.c_str();
            EXPECT_EQ(link_start("usb"), 1);
            break;
        }
        case SERVER: {
            if (build_file("vexlinkd").empty()) {
                skipped = true;
                return;
            }
            std::string spec;
            server_ = vexlinkd_start(1, &spec);
            EXPECT_GT(server_, 0);
            EXPECT_EQ(link_start(spec.c_str()), 1);
            break;
        }
        case THREAD: {
            sim_board_config cfg = sim_board_default_config(dsps, SIM_TYPE_78401);
            cfg.per_transaction = 50;
            board = own_board_ = sim_board_new(cfg);
            simtcp_options o;
            o.port = 0;
            o.lockstep = 1;
            std::string err;
            server_loop_ = simtcp_open(board, o, &err);
            EXPECT_NE(server_loop_, nullptr) << err;
            serving_ = std::thread([this] { simtcp_serve(server_loop_, &stop_); });
            std::string spec = "server:127.0.0.1:" + std::to_string(simtcp_port(server_loop_));
            EXPECT_EQ(link_start(spec.c_str()), 1);
            break;
        }
        }
        dev_probe_default();
        for (int i = 0; i < dsps; i++) {
            EXPECT_EQ(dev_create(i, "78401"), 1);
            EXPECT_EQ(link_connect_device(i), 1);
            EXPECT_NE(dev_select(i), 0);
            EXPECT_EQ(dev_read_registers(i), 1);
        }
        dev_select(0);
    }
    ~Board() {
        fe.reset();
        vlp_disconnect();
        port_detach_card();
        if (door_ == DIRECT) sim_card_reset();
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        if (serving_.joinable()) {
            stop_ = 1;
            serving_.join();
        }
        simtcp_close(server_loop_);
        if (own_board_) sim_board_free(own_board_);
        if (library_) dlclose(library_);
        clock_use_real();
    }

    bool run(const std::string &line) { return fe->run(line); }

    void put(uint32_t at, const std::vector<uint32_t> &words, int code = 0) {
        for (size_t i = 0; i < words.size(); ++i) {
            uint32_t w[2] = {words[i], 0};
            ASSERT_EQ(mem_write(current_device, code, at + (uint32_t)i, w), 1);
        }
    }
    // Program words 0..n-1 = fill, then a jump back to 0.
    void loop_program(uint32_t n, uint32_t fill = ADD) {
        std::vector<uint32_t> p(n, fill);
        p.push_back(jmp(0));
        put(0, p);
    }
    uint32_t word(uint32_t at, int code = 0) {
        uint32_t w[2] = {0, 0};
        EXPECT_EQ(mem_read(current_device, code, at, w), 1);
        return w[0];
    }
    std::vector<uint32_t> words(uint32_t at, int n) {
        std::vector<uint32_t> v;
        for (int i = 0; i < n; ++i) v.push_back(word(at + (uint32_t)i));
        return v;
    }
    uint32_t reg(const char *name) {
        uint32_t v = 0;
        EXPECT_EQ(run_reg_read(current_device, name, &v), 1) << name;
        return v;
    }
    void set(const char *name, uint32_t v) { ASSERT_EQ(run_reg_write(current_device, name, v), 1); }

    // The console's poll pass until nothing runs (or `limit` passes).
    void poll(int limit = 2000) {
        for (int i = 0; i < limit; ++i) {
            bool any = false;
            int keep = current_device;
            for (int d = 0; d < DEVICE_SLOTS; ++d) {
                if (!device_states[d] || !device_states[d]->running) continue;
                any = true;
                dev_select(d);
                if (run_service_device(d) < 0) device_states[d]->running = 0;
            }
            dev_select(keep);
            if (!any) break;
        }
    }
    // THREAD: the server goes away as its process would end, closing its
    // connections, while this side is stopped between commands.
    void server_gone() {
        stop_ = 1;
        if (serving_.joinable()) serving_.join();
        simtcp_close(server_loop_);
        server_loop_ = nullptr;
    }
    std::string first_error() const { return fe->errors.empty() ? "" : fe->errors.front(); }
    std::vector<std::string> lines_with(const std::string &part) {
        std::vector<std::string> out;
        for (const std::string &l : fe->plain_lines())
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }

private:
    door door_;
    std::string library_path_;
    void *library_ = nullptr;
    pid_t server_ = -1;
    sim_board *own_board_ = nullptr;
    simtcp_server *server_loop_ = nullptr;
    std::thread serving_;
    volatile std::sig_atomic_t stop_ = 0;
};

uint64_t executed(sim_board *b, int position = 0) { return sim_core_executed(sim_board_core(b, 0, 0, position)); }

// ------------------------------------------------------------- go and break

TEST(ExecSim, GoStopsAtABreakpointAndRestoresTheProgram) {
    Board b;
    b.loop_program(0x20);
    const std::vector<uint32_t> before = b.words(0, 0x21);
    ASSERT_TRUE(b.run("b al p:$10"));
    int redraws = b.fe->redraws;
    ASSERT_TRUE(b.run("go"));
    EXPECT_EQ(cur_device_state->running, 1);
    EXPECT_EQ(b.word(0x10), DEBUG);   // planted while running
    b.poll();
    EXPECT_EQ(cur_device_state->running, 0);
    EXPECT_EQ(b.reg("pc"), 0x10u);
    EXPECT_EQ(b.lines_with("Break #1").back(), "Break #1  h ;dev:0");
    EXPECT_GT(b.fe->redraws, redraws);
    // The display set follows the stop line: it ends with the instruction
    // at the pc.
    const std::vector<std::string> all = b.fe->plain_lines();
    ASSERT_FALSE(all.empty());
    EXPECT_NE(all.back().find("000010"), std::string::npos) << all.back();
    EXPECT_NE(all.back().find("add"), std::string::npos) << all.back();
    EXPECT_EQ(b.words(0, 0x21), before);
    EXPECT_EQ(run_planted_count(), 0);
    EXPECT_TRUE(b.fe->errors.empty()) << b.first_error();
}

// A breakpoint's x action runs on the program as it is, not on the debug
// words planted for the run: what it saves, copies or reads holds the
// program's own words, here and at the other breakpoint.
TEST(ExecSim, AnActionSeesTheProgramNotThePlantedBreakpoints) {
    struct row {
        const char *action;
        const char *load;   // the command that loads what the action wrote, or null
        const char *file;
    } rows[] = {
        {"save p:0..$21 act -o", "load ", "act.lod"},
        {"save s act -o", "load s ", "act.ekm"},
        {"copy p:0..$21 p:$100", nullptr, nullptr},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.action);
        Board b;
        b.loop_program(0x20);
        const std::vector<uint32_t> program = b.words(0, 0x21);
        ASSERT_TRUE(b.run("path " + b.fe->work_dir()));
        ASSERT_TRUE(b.run("b al p:$18"));
        ASSERT_TRUE(b.run(std::string("b al p:$10 x ") + r.action));
        ASSERT_TRUE(b.run("go"));
        b.poll();
        ASSERT_EQ(cur_device_state->running, 0);
        EXPECT_EQ(b.words(0, 0x21), program);
        if (r.load) {
            // Loaded into a program memory cleared meanwhile, the file
            // gives the program back without a debug word.
            ASSERT_TRUE(b.run("b off"));
            ASSERT_TRUE(b.run("change p:0..$21 0"));
            const std::string path = b.fe->work_dir() + "/" + r.file;
            ASSERT_TRUE(b.run(r.load + path));
            EXPECT_EQ(b.words(0, 0x21), program);
        } else {
            EXPECT_EQ(b.words(0x100, 0x21), program);
        }
    }
}

TEST(ExecSim, GoFromABreakpointRunsItsInstructionOnce) {
    Board b;
    b.loop_program(0x20);
    ASSERT_TRUE(b.run("b al p:$10"));
    ASSERT_TRUE(b.run("go"));
    b.poll();
    ASSERT_EQ(b.reg("pc"), 0x10u);
    uint64_t start = executed(b.board);
    ASSERT_TRUE(b.run("go"));
    b.poll();
    EXPECT_EQ(b.reg("pc"), 0x10u);
    // $10..$1f, the jump, $0..$f: one whole turn of the loop, then the debug
    // instruction at $10 again.
    EXPECT_EQ(executed(b.board) - start, 0x21u + 1u);
    EXPECT_EQ(b.lines_with("Break #1").size(), 2u);
    EXPECT_EQ(b.word(0x10), ADD);
}

TEST(ExecSim, CountsConditionsAndCounters) {
    Board b;
    // r0 counts the turns of the loop.
    std::vector<uint32_t> p(0x20, ADD);
    p[0] = MOVE_X_WRITE;
    p.push_back(jmp(0));
    b.put(0, p);
    b.set("r0", 0);
    ASSERT_TRUE(b.run("b al p:$8 i1"));
    ASSERT_TRUE(b.run("b al p:$18 3"));
    ASSERT_TRUE(b.run("go"));
    b.poll();
    EXPECT_EQ(b.reg("pc"), 0x18u);
    EXPECT_EQ(b.reg("r0"), 3u);
    EXPECT_EQ(cur_device_state->counters[0], 3u);
    ASSERT_TRUE(b.run("b off"));
    ASSERT_TRUE(b.run("b al p:$10 t(r0==7)"));
    ASSERT_TRUE(b.run("go"));
    b.poll();
    EXPECT_EQ(b.reg("pc"), 0x10u);
    EXPECT_EQ(b.reg("r0"), 7u);
    EXPECT_EQ(b.word(0x10), ADD);
}

TEST(ExecSim, GoToTheThirdHitOfOneBreakpoint) {
    Board b;
    std::vector<uint32_t> p(0x20, ADD);
    p[0] = MOVE_X_WRITE;
    p.push_back(jmp(0));
    b.put(0, p);
    b.set("r0", 0);
    ASSERT_TRUE(b.run("b al p:$8"));
    ASSERT_TRUE(b.run("b #5 al p:$18"));
    ASSERT_TRUE(b.run("go #5 :3"));
    b.poll();
    EXPECT_EQ(b.reg("pc"), 0x18u);
    EXPECT_EQ(b.reg("r0"), 3u);
    EXPECT_TRUE(b.lines_with("Break #").empty());
    EXPECT_EQ(b.word(0x8), ADD);
    EXPECT_EQ(b.word(0x18), ADD);
}

// "go #12" waits for the breakpoint listed as "Break #12", in any radix.
TEST(ExecSim, GoNamesItsBreakpointInDecimal) {
    Board b;
    b.loop_program(0x20);
    ASSERT_TRUE(b.run("radix h"));
    ASSERT_TRUE(b.run("b #12 al p:$8"));
    ASSERT_TRUE(b.run("b #18 al p:$18"));
    ASSERT_TRUE(b.run("go $0 #12 :2"));
    EXPECT_EQ(cur_device_state->until_break, 12);
    b.poll();
    EXPECT_EQ(cur_device_state->running, 0);
    EXPECT_EQ(b.reg("pc"), 0x8u);
    EXPECT_EQ(b.word(0x8), ADD);
    EXPECT_EQ(b.word(0x18), ADD);
    EXPECT_FALSE(b.run("go #100"));
    EXPECT_EQ(b.fe->refusals.back().message, "Range of Break Number is 1-99");
}

// A trace or step that stops on "__send" or "__receive" has not run the
// routine yet: the host request is served there, and each one time.
TEST(ExecSim, HostRequestsDuringATraceAreServed) {
    const uint32_t RTS = 0x00000c, M1 = 0xffffff;
    for (const char *how : {"trace", "step"}) {
        SCOPED_TRACE(how);
        Board b;
        b.put(0x20, {RTS, RTS});
        const char *program[] = {"asm p:$40 move #>$100,a1", "asm p:$42 move #>$2,b1", "asm p:$44 jsr $20",
                                 "asm p:$45 move #>$200,a1", "asm p:$47 jsr $21", "asm p:$48 debug"};
        for (const char *line : program) ASSERT_TRUE(b.run(line));
        b.put(0x100, {1, 5}, 2);                      // close stream 5: not open
        b.put(0x200, {0x777777, 0x777777}, 2);        // the reply lands here
        cur_device_state->send_address = 0x20;
        cur_device_state->receive_address = 0x21;
        cur_device_state->hostio_enabled = 1;
        b.set("pc", 0x40);
        if (std::string(how) == "trace") {
            ASSERT_TRUE(b.run("trace 8"));
            b.poll();
        } else {
            // Steps that end on the entry points, then the rest.
            for (const char *line : {"step 3", "step 3", "step 2"}) {
                ASSERT_TRUE(b.run(line));
                b.poll();
            }
        }
        EXPECT_EQ(cur_device_state->running, 0);
        EXPECT_EQ(b.reg("pc"), 0x49u);
        EXPECT_EQ(b.word(0x200, 2), M1) << "the close was not answered";
        EXPECT_NE(b.word(0x201, 2), 0x777777u);
        EXPECT_EQ(b.words(0x20, 2), (std::vector<uint32_t>{RTS, RTS}));
        // The last instruction stepped is the program's closing debug.
        EXPECT_EQ(b.fe->errors, (std::vector<std::string>{"Stopped at debug instruction in user program"}));
    }
}

// A hardware breakpoint on the fetch of "__send" stops the go before the
// planted debug instruction runs: the request is served there, one time.
TEST(ExecSim, HardwareBreakpointOnTheSendRoutineServesTheRequestOnce) {
    const uint32_t RTS = 0x00000c, M1 = 0xffffff;
    Board b;
    b.put(0x20, {RTS, RTS});
    const char *program[] = {"asm p:$40 move #>$100,a1", "asm p:$42 move #>$2,b1", "asm p:$44 jsr $20",
                             "asm p:$45 move #>$200,a1", "asm p:$47 jsr $21", "asm p:$48 debug"};
    for (const char *line : program) ASSERT_TRUE(b.run(line));
    b.put(0x100, {1, 5}, 2);
    b.put(0x200, {0x777777, 0x777777}, 2);
    cur_device_state->send_address = 0x20;
    cur_device_state->receive_address = 0x21;
    cur_device_state->hostio_enabled = 1;
    ASSERT_TRUE(b.run("b pa p:$20"));
    ASSERT_TRUE(b.run("go $40"));
    b.poll();
    EXPECT_EQ(b.lines_with("Break #1").size(), 1u);
    EXPECT_EQ(b.words(0x20, 2), (std::vector<uint32_t>{RTS, RTS}));
    ASSERT_TRUE(b.run("go"));
    b.poll();
    EXPECT_EQ(b.reg("pc"), 0x49u);
    EXPECT_EQ(b.word(0x200, 2), M1) << "the close was not answered";
    EXPECT_EQ(b.words(0x20, 2), (std::vector<uint32_t>{RTS, RTS}));
    ASSERT_EQ(b.fe->errors.size(), 1u);
    EXPECT_EQ(b.fe->errors.back(), "Stopped at debug instruction in user program");
}

TEST(ExecSim, SharedAddressesNeverLeaveADebugWordOrAZero) {
    // With a and x0 cleared the adds leave the zero flag set: "ne" does
    // not stop, "eq" and "ge" do.
    const struct {
        std::vector<const char *> lines;
        uint32_t pc;
    } cases[] = {
        {{"b al p:$10", "b al p:$10"}, 0x10},
        {{"b al p:$10", "b eq p:$10 t(r0==1)"}, 0x10},
        {{"b al p:$10", "b al p:$10", "b #1 d"}, 0x10},
        {{"b #1 al p:$10", "b #2 ne p:$10", "b #1 d", "b al p:$14", "b ge p:$14"}, 0x14},
        {{"b #1 ne p:$10", "b #2 eq p:$10"}, 0x10},
    };
    for (const auto &c : cases) {
        const auto &lines = c.lines;
        SCOPED_TRACE(lines.back());
        Board b;
        b.loop_program(0x20);
        b.set("a", 0);
        b.set("x0", 0);
        const std::vector<uint32_t> before = b.words(0, 0x21);
        for (const char *l : lines) ASSERT_TRUE(b.run(l)) << l;
        ASSERT_TRUE(b.run("go"));
        b.poll();
        EXPECT_EQ(cur_device_state->running, 0);
        EXPECT_EQ(b.reg("pc"), c.pc);
        EXPECT_EQ(b.words(0, 0x21), before);
        // Once more from the breakpoint.
        ASSERT_TRUE(b.run("go"));
        b.poll();
        EXPECT_EQ(b.words(0, 0x21), before);
    }
}

// A conditional breakpoint whose condition fails must not skip the
// program's instruction at its address.
TEST(ExecSim, ConditionCodeBreakpointKeepsTheProgramRunning) {
    Board b;
    const char *program[] = {"asm p:$100 clr a", "asm p:$101 add #1,a", "asm p:$102 jmp $101"};
    for (const char *line : program) ASSERT_TRUE(b.run(line));
    ASSERT_TRUE(b.run("b ne p:$101"));   // false at the first pass (a is 0), true after
    ASSERT_TRUE(b.run("go $100"));
    b.poll();
    EXPECT_EQ(cur_device_state->running, 0);
    EXPECT_EQ(b.reg("pc"), 0x101u);
    EXPECT_EQ(b.reg("a1"), 1u) << "the add under the breakpoint did not run";
    ASSERT_TRUE(b.run("b off"));
    ASSERT_TRUE(b.run("b eq p:$102"));   // never true: the loop counts on
    ASSERT_TRUE(b.run("b al p:$101 5"));
    ASSERT_TRUE(b.run("go"));
    b.poll();
    EXPECT_EQ(b.reg("pc"), 0x101u);
    EXPECT_EQ(b.reg("a1"), 6u);
    EXPECT_EQ(b.word(0x101), 0x014180u);
    EXPECT_EQ(b.word(0x102), 0x0c0101u);
}

TEST(ExecSim, FailingPlantLeavesNothingBehind) {
    Board b;
    b.loop_program(0x20);
    const std::vector<uint32_t> before = b.words(0, 0x21);
    ASSERT_TRUE(b.run("b al p:$10"));
    ASSERT_TRUE(b.run("b al p:$18"));
    ASSERT_TRUE(b.run("b al p:$14"));
    b.board->faults.mem_fail = -1;
    b.board->faults.mem_space = 0;   // program space as the door counts it
    b.board->faults.mem_addr = 0x19;
    ASSERT_TRUE(b.run("go"));
    b.board->faults.mem_fail = 0;
    ASSERT_FALSE(b.fe->errors.empty());
    EXPECT_EQ(b.fe->errors.back(), "Unable to install breakpoint #2");
    EXPECT_EQ(cur_device_state->running, 0);
    EXPECT_EQ(b.words(0, 0x21), before);
    EXPECT_EQ(run_planted_count(), 0);
}

TEST(ExecSim, DebugInstructionInTheProgramEndsTheGo) {
    Board b;
    b.loop_program(0x20);
    b.put(0x14, {DEBUG});
    ASSERT_TRUE(b.run("b al p:$18"));
    ASSERT_TRUE(b.run("go"));
    b.poll();
    ASSERT_FALSE(b.fe->errors.empty());
    EXPECT_EQ(b.fe->errors.back(), "Stopped at debug instruction in user program");
    EXPECT_EQ(cur_device_state->running, 0);
    EXPECT_EQ(b.word(0x18), ADD);
    EXPECT_EQ(b.word(0x14), DEBUG);
}

// ------------------------------------------------------------ step and trace

// A step or trace that executes the program's own debug instruction ends
// there and says so, as a go, next or until does: one instruction, a
// count that runs into it, and a line step where the pc has no line (it
// steps an instruction).
TEST(ExecSim, StepsThatExecuteTheProgramsDebugInstructionSaySo) {
    for (const char *line : {"step", "step in", "step 5", "trace", "trace 5", "step li", "trace li"}) {
        SCOPED_TRACE(line);
        Board b;
        b.loop_program(0x20);
        b.put(0x3, {DEBUG});
        b.set("pc", std::string(line).find('5') != std::string::npos ? 1 : 3);
        ASSERT_TRUE(b.run(line));
        b.poll();
        ASSERT_FALSE(b.fe->errors.empty());
        EXPECT_EQ(b.fe->errors.back(), "Stopped at debug instruction in user program");
        EXPECT_EQ(cur_device_state->running, 0);
        EXPECT_EQ(b.reg("pc"), 4u) << "the count ends at the debug instruction";
    }
}

TEST(ExecSim, TracePrintsEachCountDown) {
    Board b;
    b.loop_program(0x20);
    b.set("pc", 0);
    ASSERT_TRUE(b.run("trace 5"));
    b.poll();
    std::vector<std::string> expected = {"Trace Count = 4; dev:0", "Trace Count = 3; dev:0", "Trace Count = 2; dev:0",
                                         "Trace Count = 1; dev:0", "Trace Count = 0; dev:0"};
    EXPECT_EQ(b.lines_with("Trace Count"), expected);
    EXPECT_EQ(b.reg("pc"), 5u);
    EXPECT_EQ(cur_device_state->running, 0);
}

TEST(ExecSim, StepRunsManyInstructionsAsOneStep) {
    Board b;
    b.loop_program(0x30);
    b.set("pc", 2);
    uint64_t start = executed(b.board);
    int redraws = b.fe->redraws;
    // Counts are read in the default radix, hexadecimal: $20 instructions.
    ASSERT_TRUE(b.run("step 20 in"));
    b.poll();
    EXPECT_EQ(b.reg("pc"), 0x22u);
    EXPECT_EQ(executed(b.board) - start, 0x20u);
    EXPECT_EQ(cur_device_state->running, 0);
    EXPECT_EQ(b.fe->redraws - redraws, 1);   // one stop, shown once
    EXPECT_TRUE(b.lines_with("Trace Count").empty());
}

TEST(ExecSim, UserBreakEndsATraceButNotAGo) {
    Board b;
    b.loop_program(0x20);
    b.set("pc", 0);
    ASSERT_TRUE(b.run("trace 50"));
    user_break_request = 1;
    b.poll();
    EXPECT_EQ(cur_device_state->running, 0);
    EXPECT_EQ(b.lines_with("Trace Count").size(), 1u);
    ASSERT_TRUE(b.run("b al p:$10"));
    ASSERT_TRUE(b.run("go"));
    user_break_request = 1;
    b.poll();
    EXPECT_EQ(b.reg("pc"), 0x10u);
    EXPECT_EQ(b.lines_with("Break #1").size(), 1u);
    user_break_request = 0;
}

// ------------------------------------------------------------------- force

TEST(ExecSim, ForceStopAndReset) {
    Board b(DIRECT, 2, 1);
    b.loop_program(0x20);
    ASSERT_TRUE(b.run("b al p:$30"));   // never reached
    // On a stopped device force b does nothing.
    ASSERT_TRUE(b.run("force b"));
    EXPECT_TRUE(b.fe->errors.empty());
    ASSERT_TRUE(b.run("go"));
    b.poll(3);
    ASSERT_EQ(cur_device_state->running, 1);
    ASSERT_EQ(b.word(0x30), DEBUG);
    ASSERT_TRUE(b.run("force b"));
    EXPECT_EQ(cur_device_state->running, 0);
    EXPECT_EQ(b.word(0x30), 0u);
    EXPECT_LT(b.reg("pc"), 0x21u);
    // force r: every device on the Vexlink shows the reset address.
    b.set("pc", 0x123);
    dev_select(1);
    b.set("pc", 0x456);
    dev_select(0);
    ASSERT_TRUE(b.run("force r"));
    EXPECT_TRUE(b.fe->errors.empty()) << b.first_error();
    EXPECT_EQ(current_device, 0);
    EXPECT_EQ(b.reg("pc"), b.board->cfg.reset_vector);
    dev_select(1);
    EXPECT_EQ(b.reg("pc"), b.board->cfg.reset_vector);
    dev_select(0);
    ASSERT_FALSE(b.fe->help_lines.empty());
    EXPECT_EQ(b.fe->help_lines.back(), "{Reseting Target#0... }\t");
}

// A device switched off stays where it is: go, step and trace pass it by,
// alone or in a list, and start the others.
TEST(ExecSim, SwitchedOffDeviceIsPassedByRunCommands) {
    const struct {
        const char *line;
        bool runs_dv0;
    } rows[] = {
        {"step dv1", false}, {"step dv0,1", true}, {"trace dv1", false}, {"go dv0,1", true}, {"go dv1 $4", false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        Board b(DIRECT, 2);
        b.loop_program(0x20);
        dev_select(1);
        b.loop_program(0x20);
        b.set("pc", 2);
        dev_select(0);
        ASSERT_TRUE(b.run("b al p:$10"));
        ASSERT_TRUE(b.run("device dv1 off"));
        const uint64_t dv0_before = executed(b.board, 0), dv1_before = executed(b.board, 1);
        ASSERT_TRUE(b.run(r.line));
        EXPECT_TRUE(b.fe->errors.empty()) << b.first_error();
        EXPECT_EQ(device_states[1]->running, 0);
        b.poll();
        EXPECT_EQ(executed(b.board, 1), dv1_before);
        dev_select(1);
        EXPECT_EQ(b.reg("pc"), 2u);
        dev_select(0);
        EXPECT_EQ(executed(b.board, 0) > dv0_before, r.runs_dv0);
        EXPECT_EQ(b.lines_with("Dv1 is switched off: not started").size(), 1u);
        // Switched on again, it runs.
        ASSERT_TRUE(b.run("device dv1 on"));
        ASSERT_TRUE(b.run("step dv1"));
        b.poll();
        EXPECT_GT(executed(b.board, 1), dv1_before);
    }
}

TEST(ExecSim, ForceReconnectsOnceForTwoDevicesOfOneVexlink) {
    Board b(DIRECT, 2, 1);
    ASSERT_TRUE(b.run("force dv0,1 s"));
    int vexlink = 0, target = 0;
    for (const std::string &h : b.fe->help_lines) {
        if (h.find("Reseting Vexlink#") != std::string::npos) ++vexlink;
        if (h.find("Reseting Target#") != std::string::npos) ++target;
    }
    EXPECT_EQ(vexlink, 1);
    EXPECT_EQ(target, 1);
    EXPECT_TRUE(b.fe->errors.empty()) << b.first_error();
    ASSERT_FALSE(b.fe->window_updates.empty());
    EXPECT_EQ(b.fe->window_updates.back(), std::make_pair(-2, 1));
}

// --------------------------------------------------------------- hardware

TEST(ExecSim, HardwareBreakpoints) {
    struct row {
        const char *line;
        uint32_t expected_pc;      // where the device stops
        uint32_t expected_r0;      // r0 after the stop (data breakpoints)
    };
    // Program: move x0,x:(r0)+ and move x0,y:(r0)+ alternate with fillers;
    // r0 starts at $1c and grows by 2 per turn of the 8-word loop.
    const row rows[] = {
        {"b p:$5", 0x5, 0x1e},
        {"b pa p:$5 3", 0x5, 0x22},
        {"b w x:$20", 0x1, 0x21},
        {"b w y:$21", 0x3, 0x22},
        {"b w x:$22..$27", 0x1, 0x23},
        {"b w y:$23..$23", 0x3, 0x24},
        {"b p:$5 t(r0==$24)", 0x5, 0x24},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.line);
        Board b;
        b.put(0, {MOVE_X_WRITE, ADD, MOVE_Y_WRITE, ADD, ADD, ADD, ADD, ADD, jmp(0)});
        b.set("r0", 0x1c);
        b.set("pc", 0);
        ASSERT_TRUE(b.run(r.line));
        ASSERT_TRUE(b.run("go"));
        b.poll();
        EXPECT_EQ(cur_device_state->running, 0);
        EXPECT_EQ(b.reg("pc"), r.expected_pc);
        EXPECT_EQ(b.reg("r0"), r.expected_r0);
        EXPECT_EQ(b.lines_with("Break #1").size(), 1u);
        EXPECT_EQ(b.reg("qbcr"), 0u);
    }
}

// ---------------------------------------------------------- location view

TEST(ExecSim, AssemblyViewFollowsThePc) {
    Board b;
    b.loop_program(0x30);
    b.set("pc", 4);
    ASSERT_TRUE(b.run("view a"));
    EXPECT_EQ(cur_device_state->view_mode, 1);
    std::string status = view_row(0);
    EXPECT_EQ(status, "asm:pi:$4 pc=no_source pi:$4 <no_label> section:global") << status;
    EXPECT_EQ(view_row(1).substr(0, 9), "=>000004 ");
    EXPECT_NE(view_row(1).find("add"), std::string::npos) << view_row(1);
    EXPECT_EQ(view_row(2).substr(0, 9), "  000005 ");
    ASSERT_TRUE(b.run("step 3"));
    b.poll();
    // The pc stays on the page: the page is kept and the marker moves.
    EXPECT_EQ(view_row(1).substr(0, 9), "  000004 ");
    EXPECT_EQ(view_row(4).substr(0, 9), "=>000007 ");
    ASSERT_TRUE(b.run("list +"));
    EXPECT_EQ(view_row(1).substr(0, 9), "  " + std::string("0000") + "18" + " ");
    // Back to the pc, which is not on that page: the page starts there.
    ASSERT_TRUE(b.run("list ."));
    EXPECT_EQ(view_row(1).substr(0, 9), "=>000007 ");
    ASSERT_TRUE(b.run("list p:$20"));
    EXPECT_EQ(view_row(0).rfind("asm:p:$20 ", 0), 0u) << view_row(0);
    EXPECT_EQ(view_row(1).substr(0, 9), "  000020 ");
    ASSERT_TRUE(b.run("view"));
    EXPECT_EQ(cur_device_state->view_mode, 0);
}

TEST(ExecSim, RunningDeviceIsMarkedAsRunning) {
    Board b;
    b.loop_program(0x30);
    b.set("pc", 4);
    ASSERT_TRUE(b.run("view a"));
    ASSERT_TRUE(b.run("b al p:$10"));
    ASSERT_TRUE(b.run("go"));
    EXPECT_EQ(view_row(1).substr(0, 9), " >000004 ");
    b.poll();
    EXPECT_EQ(view_row(0), "asm:pi:$4 pc=no_source pi:$10 <no_label> section:global");
    EXPECT_EQ(view_row(13).substr(0, 9), "=>000010 ");
}

// A line that a running device refuses is shown before its message, as a
// line that runs is, so a transcript says which command was refused; with
// a device list it shows once, whichever device refuses it.
TEST(ExecSim, LinesRefusedWhileRunningAreShownFirst) {
    Board b(DIRECT, 2);
    for (int dev : {0, 1}) {
        dev_select(dev);
        b.loop_program(0x30);
        b.set("pc", 0);
    }
    dev_select(0);
    ASSERT_TRUE(b.run("more off"));
    ASSERT_TRUE(b.run("go"));
    const std::string refused = "Device is not in debug mode";
    for (const char *line : {"step", "evaluate $31", "change x:$10 5", "save s st", "where", "watch r1", "next",
                             "disassemble p:0", "trace 3"}) {
        SCOPED_TRACE(line);
        size_t errors = b.fe->errors.size();
        EXPECT_TRUE(b.run(line)) << b.fe->refusals.back().message;
        ASSERT_EQ(b.fe->errors.size(), errors + 1);
        EXPECT_EQ(b.fe->errors.back(), refused);
        EXPECT_EQ(b.fe->last_lines(2), (std::vector<std::string>{line, refused}));
    }
    EXPECT_EQ(cur_device_state->running, 1);
    auto shown = [&](const std::string &line) {
        std::vector<std::string> l = b.fe->plain_lines();
        return std::count(l.begin(), l.end(), line);
    };
    ASSERT_TRUE(b.run("step dv0,1"));    // dv0 refuses, dv1 steps
    EXPECT_EQ(shown("step dv0,1"), 1);
    b.poll();
    ASSERT_TRUE(b.run("go dv1"));
    ASSERT_TRUE(b.run("force dv0 b"));
    ASSERT_TRUE(b.run("step dv0,1"));    // dv0 steps, dv1 refuses
    EXPECT_EQ(shown("step dv0,1"), 2);
    EXPECT_EQ(b.fe->errors.back(), refused);
}

// A trace ended by the user break stops without a show of its own: the view
// must not keep marking the pc of a running device.
TEST(ExecSim, TraceEndedByTheUserBreakMarksTheStoppedPc) {
    Board b(DIRECT, 1, 0);
    b.loop_program(0x30);
    b.set("pc", 4);
    ASSERT_TRUE(b.run("view a"));
    ASSERT_TRUE(b.run("trace 50"));
    b.poll(2);
    ASSERT_EQ(cur_device_state->running, 1);
    user_break_request = 1;
    b.poll();
    user_break_request = 0;
    ASSERT_EQ(cur_device_state->running, 0);
    const uint32_t pc = b.reg("pc");
    int marked = 0;
    for (int r = 1; r < 20; ++r) {
        std::string row = view_row(r);
        EXPECT_NE(row.substr(0, 2), " >") << row;
        if (row.substr(0, 2) == "=>") {
            ++marked;
            EXPECT_EQ(std::stoul(row.substr(2, 6), nullptr, 16), pc) << row;
        }
    }
    EXPECT_EQ(marked, 1);
}

// The assembly page annotates each instruction with the labels of the
// addresses it uses, as disassemble does.
TEST(ExecSim, AssemblyViewRowsCarryEffectiveAddressLabels) {
    Board b;
    const char *const program = R"(
optional 0 0 4 0 0 0x40 0 0x40 0 0 0 0x44 0 0 0
section .txt 0 0
section .dat 1 0
section .txt 0 0x40
data 0x0c0042 0x200040 0x200040 0x0c0040
sym .file 103 0 0 -2 0
fileaux prog.asm 1
sym .scn 202 0 0 3 0
sym start 210 0x40 0 3 0
sym loop 210 0x42 0 3 0
)";
    ASSERT_FALSE(fixture::make_cld(b.fe->work_dir(), "prog", program).empty());
    ASSERT_TRUE(b.run("load prog.cld"));
    ASSERT_TRUE(b.fe->errors.empty()) << b.first_error();
    b.set("pc", 0x40);
    ASSERT_TRUE(b.run("view a"));
    std::vector<std::string> rows = {view_row(1), view_row(2), view_row(4)};
    EXPECT_EQ(rows[0].rfind("=>000040    start      jmp ", 0), 0u) << rows[0];
    EXPECT_EQ(rows[0].substr(rows[0].size() - 9), " ; p:loop") << rows[0];
    EXPECT_EQ(rows[1].find(';'), std::string::npos) << rows[1];
    EXPECT_EQ(rows[2].substr(rows[2].size() - 10), " ; p:start") << rows[2];
    // The same text as the disassembly lines.
    ASSERT_TRUE(b.run("view r"));
    for (int i : {0, 2}) {
        const uint32_t at = i ? 0x43 : 0x40;
        char line[32];
        std::snprintf(line, sizeof line, "disassemble p:$%x#1", at);
        ASSERT_TRUE(b.run(line));
        std::string listed = b.fe->last_lines(1)[0];
        std::string instruction = listed.substr(listed.find("= ") + 2);
        EXPECT_EQ(rows[(size_t)i].substr(rows[(size_t)i].size() - instruction.size()), instruction) << listed;
    }
}

// force b ends the run under the view's eyes: the page marks the pc where
// the device stopped, not a running device.
TEST(ExecSim, ForceStopRedrawsTheAssemblyView) {
    Board b;
    b.loop_program(0x30);
    ASSERT_TRUE(b.run("view a"));
    ASSERT_TRUE(b.run("go"));
    b.poll(3);
    ASSERT_EQ(cur_device_state->running, 1);
    ASSERT_TRUE(b.run("force b"));
    ASSERT_EQ(cur_device_state->running, 0);
    const uint32_t pc = b.reg("pc");
    int marked = 0;
    for (int r = 1; r < prompt_row; ++r) {
        std::string row = view_row(r);
        EXPECT_NE(row.substr(0, 2), " >") << row;
        if (row.substr(0, 2) == "=>") {
            ++marked;
            EXPECT_EQ(std::stoul(row.substr(2, 6), nullptr, 16), pc) << row;
        }
    }
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(b.fe->screen_row(0), view_row(0));
}

// A forced stop shows what every stop shows: the display set with its
// watch list and the instruction at the pc.  On a device already stopped
// force b does nothing and shows nothing.
TEST(ExecSim, ForcedStopShowsTheDisplaySet) {
    Board b;
    b.loop_program(0x30);
    ASSERT_TRUE(b.run("display on a"));
    ASSERT_TRUE(b.run("watch x:0"));
    auto shown = [&] {
        return std::vector<size_t>{b.lines_with("a=").size(), b.lines_with("#1   x:0").size(),
                                   b.lines_with("p:$").size()};
    };
    const std::vector<size_t> before = shown();
    ASSERT_TRUE(b.run("force b"));
    EXPECT_EQ(shown(), before);
    ASSERT_TRUE(b.run("go"));
    b.poll(3);
    ASSERT_EQ(cur_device_state->running, 1);
    ASSERT_TRUE(b.run("force b"));
    ASSERT_EQ(cur_device_state->running, 0);
    EXPECT_EQ(shown(), (std::vector<size_t>{before[0] + 1, before[1] + 1, before[2] + 1}));
    char at[32];
    std::snprintf(at, sizeof at, "p:$%06x", (unsigned)b.reg("pc"));
    ASSERT_FALSE(b.lines_with("p:$").empty());
    EXPECT_EQ(b.lines_with("p:$").back().rfind(at, 0), 0u) << b.lines_with("p:$").back();
    EXPECT_TRUE(b.fe->errors.empty()) << b.first_error();
}

// A note or show action prints into the session: a device shown in its
// assembly view gets its session back whole, with no page rows left above
// the new lines.
TEST(ExecSim, NoteAndShowActionsLeaveNoPageRowsBehind) {
    for (const char *action : {"n", "s"}) {
        SCOPED_TRACE(action);
        Board b;
        b.loop_program(0x30);
        ASSERT_TRUE(b.run(std::string("b al p:$8 ") + action));
        ASSERT_TRUE(b.run("b al p:$10"));
        ASSERT_TRUE(b.run("view a"));
        ASSERT_TRUE(b.run("go"));
        b.poll();
        ASSERT_EQ(cur_device_state->running, 0);
        EXPECT_EQ(cur_device_state->view_mode, 0);
        bool note_shown = false;
        for (int r = 0; r < session_rows; ++r) {
            std::string row = b.fe->screen_row(r);
            // A page row: a marker, six hexadecimal digits and a blank.
            bool page_row = row.size() > 9 && (row.compare(0, 2, "  ") == 0 || row.compare(0, 2, "=>") == 0 ||
                                               row.compare(0, 2, " >") == 0) &&
                            row.find_first_not_of("0123456789abcdef", 2) == 8 && row[8] == ' ';
            EXPECT_FALSE(page_row) << r << ": " << row;
            EXPECT_NE(row.rfind("asm:", 0), 0u) << r << ": " << row;
            if (row.rfind("Break #1 ", 0) == 0) note_shown = true;
        }
        EXPECT_TRUE(note_shown);
    }
}

TEST(ExecSim, ViewCommandCycles) {
    Board b;
    const struct {
        const char *line;
        int mode;
    } rows[] = {{"view", 1}, {"view", 0}, {"view s", 2}, {"view", 1}, {"view r", 0}, {"view a", 1}};
    for (const auto &r : rows) {
        ASSERT_TRUE(b.run(r.line));
        EXPECT_EQ(cur_device_state->view_mode, r.mode) << r.line;
    }
    EXPECT_FALSE(b.run("view x"));
    EXPECT_FALSE(b.run("view a a"));
    // list in the session view switches to a view first
    ASSERT_TRUE(b.run("view r"));
    ASSERT_TRUE(b.run("list"));
    EXPECT_EQ(cur_device_state->view_mode, 1);
}

// ------------------------------------------------------------ every door

class ExecDoor : public ::testing::TestWithParam<door> {};

TEST_P(ExecDoor, GoBreakStep) {
    Board b(GetParam());
    if (b.skipped) GTEST_SKIP() << "door not built";
    b.loop_program(0x20);
    const std::vector<uint32_t> before = b.words(0, 0x21);
    b.set("pc", 0);
    ASSERT_TRUE(b.run("b al p:$10"));
    ASSERT_TRUE(b.run("go"));
    b.poll();
    EXPECT_EQ(b.reg("pc"), 0x10u);
    EXPECT_EQ(b.lines_with("Break #1").size(), 1u);
    ASSERT_TRUE(b.run("step 4"));
    b.poll();
    EXPECT_EQ(b.reg("pc"), 0x14u);
    ASSERT_TRUE(b.run("go"));
    b.poll();
    EXPECT_EQ(b.reg("pc"), 0x10u);
    EXPECT_EQ(b.lines_with("Break #1").size(), 2u);
    EXPECT_EQ(b.words(0, 0x21), before);
    EXPECT_TRUE(b.fe->errors.empty()) << b.first_error();
}

// A breakpoint on a REP whose condition never holds, passed `turns` times
// by a DO loop on the packet link: every pass steps the REP with all its
// repetitions, and costs its packets and no more.
uint64_t packets_for_passes(Board &b, uint32_t turns) {
    const std::string count = "asm p:0 move #$" + std::to_string(turns) + ",x0";
    for (const char *l : {"asm p:2 do x0,$6", "asm p:4 rep #4", "asm p:5 inc a", "asm p:6 nop", "asm p:7 debug", "break off",
                          "break al p:4 t(x0==$abcdef)"})
        EXPECT_TRUE(b.run(l)) << l;
    EXPECT_TRUE(b.run(count));
    b.set("pc", 0);
    EXPECT_TRUE(b.run("change a 0"));
    uint64_t before = 0, after = 0;
    for (uint64_t n : b.board->packet_cmds) before += n;
    EXPECT_TRUE(b.run("go"));
    b.poll();
    for (uint64_t n : b.board->packet_cmds) after += n;
    EXPECT_EQ(b.reg("pc"), 8u);
    EXPECT_EQ(b.reg("a0"), 4 * turns);
    EXPECT_EQ(b.word(4), 0x0604A0u) << "the REP is back in place";
    return after - before;
}

TEST(ExecSim, BreakpointPassOnARepCostsFifteenPackets) {
    Board b(LIBRARY);
    if (b.skipped) GTEST_SKIP() << "libvornlib.so not built";
    const uint64_t two = packets_for_passes(b, 2), five = packets_for_passes(b, 5);
    // Per pass: status, the Qrix and core registers and the pc, the pc
    // written, the program word put back, the step; then status, the
    // registers again, the control register restored, the debug word
    // written and read back, and the go.  The REP's word just put back is
    // not read again for its count.
    EXPECT_EQ(five - two, 3u * 15u);
    EXPECT_TRUE(b.fe->errors.size() == 2) << b.first_error();  // the two "Stopped at debug instruction" reports
}

// What a go over the breakpoint's passes asked of the link: transactions,
// TCP sends, and the requests the board answered.
struct pass_traffic {
    uint64_t transactions = 0, sends = 0;
    std::vector<std::string> requests;
};

// What `work` asked of b's link.
template <class Work>
pass_traffic traffic_of(Board &b, Work work) {
    requests_taken();
    b.board->log_sink = requests_log;
    b.board->log_requests = 1;
    const uint64_t t0 = vlp_transaction_count, s0 = vlp_tcp_sends;
    work();
    pass_traffic t{vlp_transaction_count - t0, vlp_tcp_sends - s0, requests_taken()};
    b.board->log_requests = 0;
    b.board->log_sink = nullptr;
    return t;
}

pass_traffic traffic_for_passes(Board &b, uint32_t turns) {
    return traffic_of(b, [&] { packets_for_passes(b, turns); });
}

// Over TCP the requests of a pass that do not wait for each other's replies
// go out together: 15 transactions in 4 sends (the pc written and the word
// put back, whose replies the step waits for; the step with the status and
// the three reads after it; the control register, the debug word and its
// read-back; the go with the next pass's status and reads after it).  The
// board sees the very requests the library door sees, in the same order.
TEST(ExecSim, BreakpointPassOverTcpGoesOutInFourSends) {
    Board lib(LIBRARY);
    if (lib.skipped) GTEST_SKIP() << "libvornlib.so not built";
    const pass_traffic lib_two = traffic_for_passes(lib, 2);
    const pass_traffic lib_five = traffic_for_passes(lib, 5);
    EXPECT_EQ(lib_five.transactions - lib_two.transactions, 3u * 15u);
    EXPECT_EQ(lib_five.sends, 0u);

    Board tcp(THREAD);
    const pass_traffic tcp_two = traffic_for_passes(tcp, 2);
    const pass_traffic tcp_five = traffic_for_passes(tcp, 5);
    EXPECT_EQ(tcp_five.transactions - tcp_two.transactions, 3u * 15u);
    EXPECT_EQ(tcp_five.sends - tcp_two.sends, 3u * 4u);
    EXPECT_EQ(tcp_two.requests, lib_two.requests);
    EXPECT_EQ(tcp_five.requests, lib_five.requests);
    EXPECT_EQ(tcp.fe->errors, lib.fe->errors);
}

// The user's cycle: "go" from a breakpoint to the same breakpoint in a loop,
// the stop halting there, `cycles` times; what it asked of the link.
pass_traffic traffic_for_go_cycles(Board &b, int cycles) {
    for (const char *l : {"asm p:0 nop", "asm p:1 nop", "asm p:2 jmp 0", "break off", "break al p:1"})
        EXPECT_TRUE(b.run(l)) << l;
    b.set("pc", 0);
    EXPECT_TRUE(b.run("go"));
    b.poll();
    return traffic_of(b, [&] {
        for (int i = 0; i < cycles; ++i) {
            EXPECT_TRUE(b.run("go"));
            b.poll();
            EXPECT_EQ(b.reg("pc"), 1u);
        }
    });
}

// Over TCP the go's first status request goes out with the go, and the
// cycle's other requests that need not wait for one another's replies go
// out together; the board sees the very requests of the library door, in
// the same order.
TEST(ExecSim, GoToABreakpointOverTcpSendsTheFirstStatusWithTheGo) {
    Board lib(LIBRARY);
    if (lib.skipped) GTEST_SKIP() << "libvornlib.so not built";
    const pass_traffic lib_cycles = traffic_for_go_cycles(lib, 3);
    Board tcp(THREAD);
    const pass_traffic tcp_cycles = traffic_for_go_cycles(tcp, 3);
    EXPECT_EQ(tcp_cycles.requests, lib_cycles.requests);
    EXPECT_EQ(tcp_cycles.transactions, lib_cycles.transactions);
    ASSERT_EQ(tcp_cycles.transactions % 3, 0u);
    // Per cycle: 20 requests in 5 sends: the go with its status, the
    // stop's reads and the removal's read of the program word; the word put
    // back, the hardware registers cleared and the pc written with the
    // location's read; the read of the word at the pc; the step with its
    // status and reads; the control register and the debug word with the
    // read-back.
    EXPECT_EQ(tcp_cycles.transactions / 3, 20u);
    EXPECT_EQ(tcp_cycles.sends / 3, 5u);
    EXPECT_EQ(tcp.fe->errors, lib.fe->errors);
}

// A fault in the middle of a stop's service: the board answers one request
// with an error (or closes the connection) once `after` has been seen, in
// order.  Over TCP the requests that went out with the failing one are not
// taken for the answers of later ones: the same report as on the library
// door, where every request goes alone, and afterwards the same registers
// and memory.
struct fault_case {
    const char *name;
    std::vector<const char *> after;  // texts of answered requests, in order
    int command;                      // request that fails next; -1: the connection closes
    const char *error;
};

struct fault_arm {
    sim_board *board = nullptr;
    const fault_case *c = nullptr;
    size_t seen = 0;
};
fault_arm arming;

void arm_on(const char *line) {
    requests_log(line);
    fault_arm &a = arming;
    if (!a.c || a.seen >= a.c->after.size() || !std::strstr(line, a.c->after[a.seen])) return;
    if (++a.seen < a.c->after.size()) return;
    if (a.c->command < 0) {
        a.board->faults.tcp_fault = SIM_TCP_CLOSE;
        a.board->faults.tcp_count = 1;
    } else {
        a.board->faults.result_code = SIMPK_ERR_REGISTER;
        a.board->faults.result_command = a.c->command;
        a.board->faults.result_count = 1;
    }
}

struct fault_outcome {
    std::vector<std::string> errors;
    std::vector<uint32_t> program;
    uint32_t pc = 0;
    int registers_read = 0;
};

// Runs `line` (a go or a next) on b with c's fault armed (at once when c
// waits for no request) and polls; then the reports and, unless the link is
// gone, what the registers read, the pc and the first `words` words of P
// memory.  `went`: whether the line was taken.
fault_outcome run_line_with_fault(Board &b, const fault_case &c, const char *line, int words, bool *went) {
    fault_outcome o;
    arming = fault_arm{b.board, &c, 0};
    if (c.after.empty() && c.command < 0) {
        b.board->faults.tcp_fault = SIM_TCP_CLOSE;
        b.board->faults.tcp_count = 1;
    } else if (c.after.empty()) {
        b.board->faults.result_code = SIMPK_ERR_REGISTER;
        b.board->faults.result_command = c.command;
        b.board->faults.result_count = 1;
    }
    b.board->log_sink = arm_on;
    b.board->log_requests = 1;
    *went = b.run(line);
    b.poll(50);
    b.board->log_requests = 0;
    b.board->log_sink = nullptr;
    arming = fault_arm{};
    b.board->faults = sim_faults{};
    o.errors = b.fe->errors;
    if (c.command < 0) return o;  // the link is gone
    o.registers_read = dev_read_registers(0);
    o.pc = b.reg("pc");
    o.program = b.words(0, words);
    return o;
}

fault_outcome run_with_fault(door d, const fault_case &c) {
    Board b(d);
    if (b.skipped) return fault_outcome{};
    b.loop_program(0x20);
    b.set("pc", 0);
    EXPECT_TRUE(b.run("b al p:$10 t(x0==$abcdef)"));
    bool went = false;
    const fault_outcome o = run_line_with_fault(b, c, "go", 0x21, &went);
    EXPECT_TRUE(went);
    return o;
}

TEST(ExecSim, FaultInAPipelinedServiceActsAsOnTheLibraryDoor) {
    const fault_case cases[] = {
        {"qrix read", {"(cmd $20", "-> status 4"}, 0x30, "Error reading qrix registers"},
        {"core read", {"(cmd $20", "-> status 4", "(cmd $30"}, 0x30, "Error reading core registers"},
        {"pc read", {"(cmd $20", "-> status 4", "(cmd $30", "(cmd $30"}, 0x30, "Error reading core registers"},
        {"pc write", {"(cmd $20", "-> status 4"}, 0x31, "Error servicing breakpoints"},
        {"word put back", {"(cmd $20", "-> status 4"}, 0x40, "Error servicing breakpoints"},
        {"step", {"(cmd $20", "-> status 4"}, 0x48, "Error servicing breakpoints"},
        {"reads after the step", {"(cmd $48", "(cmd $30"}, 0x30, "Error servicing breakpoints"},
        {"control restore", {"(cmd $48"}, 0x31, "Error servicing breakpoints"},
        {"debug word", {"(cmd $48"}, 0x40, "Error servicing breakpoints"},
        {"read back", {"(cmd $48"}, 0x41, "Error servicing breakpoints"},
    };
    for (const fault_case &c : cases) {
        SCOPED_TRACE(c.name);
        const fault_outcome lib = run_with_fault(LIBRARY, c);
        if (lib.errors.empty() && lib.program.empty()) GTEST_SKIP() << "libvornlib.so not built";
        const fault_outcome tcp = run_with_fault(THREAD, c);
        ASSERT_FALSE(lib.errors.empty());
        EXPECT_EQ(lib.errors.front(), c.error);
        EXPECT_EQ(tcp.errors, lib.errors);
        EXPECT_EQ(tcp.registers_read, 1);
        EXPECT_EQ(tcp.pc, lib.pc);
        EXPECT_EQ(tcp.program, lib.program);
    }
    // A connection that closes in the middle of the three reads fails them
    // as a failed read does, and the report names the cause: the target's
    // read errors that follow from it are not told.
    const fault_case closed = {"closed", {"(cmd $20", "-> status 4", "(cmd $30"}, -1,
                               "Connection to the Vexlink closed"};
    const fault_outcome tcp = run_with_fault(THREAD, closed);
    EXPECT_EQ(tcp.errors, std::vector<std::string>{closed.error});
}

// The server goes away while the device is stopped, or closes the
// connection at one of a command's requests (a write whose reply is
// awaited later, the plant, the step, the go's grouped requests, the stop's
// service): the command that meets the loss names it once as the closing,
// and each later command says the link is down.  A command that does not
// reach the target meets nothing: the next one that does names the loss.
TEST(ExecSim, TheCommandThatMeetsALostServerNamesTheLoss) {
    struct row {
        const char *name;
        std::vector<const char *> setup;
        uint32_t pc;
        const char *line;
        bool gone;                        // the server is gone before the line
        std::vector<const char *> after;  // else: it closes at the request after these
        bool meets;                       // the line reaches the target
    };
    const char *brk = "break al p:1";
    const row rows[] = {
        {"go to a breakpoint, server gone", {brk}, 0, "go", true, {}, true},
        {"go from a breakpoint, server gone", {brk}, 1, "go", true, {}, true},
        {"go after a stop at a breakpoint, server gone", {brk, "go", "wait b"}, 0, "go", true, {}, true},
        {"go without breakpoints, server gone", {}, 0, "go", true, {}, true},
        {"go with a data breakpoint, server gone", {"break x:$20"}, 0, "go", true, {}, true},
        {"go with a data and a program breakpoint, server gone", {"break x:$20", brk}, 1, "go", true, {}, true},
        {"step with a data breakpoint, server gone", {"break x:$20"}, 0, "step", true, {}, true},
        {"step, server gone", {}, 0, "step", true, {}, true},
        {"step from a breakpoint, server gone", {brk}, 1, "step", true, {}, true},
        {"next, server gone", {}, 0, "next in", true, {}, true},
        {"change memory, server gone", {}, 0, "change p:5 $123", true, {}, true},
        {"change a register, server gone", {}, 0, "change x0 $123", true, {}, true},
        {"break set, server gone", {}, 0, "break al p:2", true, {}, false},
        {"change memory, closed at its write", {}, 0, "change p:5 $123", false, {}, true},
        {"change a register, closed at its write", {}, 0, "change x0 $123", false, {}, true},
        {"plant, closed at the data breakpoint's registers", {"break x:$20"}, 0, "go", false, {}, true},
        {"plant, closed at the debug word", {brk}, 0, "go", false, {"(cmd $41"}, true},
        {"plant, closed at the read-back", {brk}, 0, "go", false, {"(cmd $40"}, true},
        {"go, closed at the go", {brk}, 0, "go", false, {"(cmd $40", "(cmd $41"}, true},
        {"go, closed at the status after it", {brk}, 0, "go", false, {"(cmd $20"}, true},
        {"stop, closed at the word put back", {brk}, 0, "go", false, {"(cmd $20", "(cmd $41"}, true},
        {"stop, closed at the registers cleared", {brk}, 0, "go", false, {"(cmd $20", "(cmd $40"}, true},
        {"step past, closed at the step", {brk}, 1, "go", false, {"(cmd $41"}, true},
        {"step past, closed at the control restore", {brk}, 1, "go", false, {"(cmd $48", "(cmd $30", "(cmd $30", "(cmd $30"}, true},
        {"step past, closed at the debug word", {brk}, 1, "go", false, {"(cmd $48", "(cmd $31"}, true},
    };
    const std::vector<std::string> closed = {"Connection to the Vexlink closed"};
    const std::vector<std::string> down = {"Link to the Vexlink is down"};
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        Board b(THREAD);
        for (const char *l : {"asm p:0 nop", "asm p:1 nop", "asm p:2 jmp 0"}) EXPECT_TRUE(b.run(l)) << l;
        b.set("pc", r.pc);
        for (const char *l : r.setup) {
            EXPECT_TRUE(b.run(l)) << l;
            b.poll();
        }
        ASSERT_TRUE(b.fe->errors.empty()) << b.fe->errors.front();
        if (r.gone) {
            b.server_gone();
            b.run(r.line);
            b.poll(50);
        } else {
            const fault_case c = {r.name, r.after, -1, nullptr};
            bool went = false;
            run_line_with_fault(b, c, r.line, 0, &went);
        }
        EXPECT_EQ(b.fe->errors, r.meets ? closed : std::vector<std::string>{}) << r.line;
        b.fe->errors.clear();
        b.run("display pc");
        EXPECT_EQ(b.fe->errors, r.meets ? down : closed) << "display pc";
        b.fe->errors.clear();
        b.run(r.line);
        b.poll(50);
        if (r.meets) {
            EXPECT_EQ(b.fe->errors, down) << r.line << " again";
        }
    }
}

// The user's cycle with a fault: "go" from a halting breakpoint at the pc
// to the same breakpoint.  Over TCP the writes of the plant, of the step
// past the breakpoint and of the removal go out without waiting for their
// replies; a failed one must still give the library door's report and
// leave the same program and pc.
fault_outcome run_cycle_with_fault(door d, const fault_case &c) {
    Board b(d);
    if (b.skipped) return fault_outcome{};
    for (const char *l : {"asm p:0 nop", "asm p:1 nop", "asm p:2 jmp 0", "break al p:1"})
        EXPECT_TRUE(b.run(l)) << l;
    b.set("pc", 1);
    bool went = false;  // a go refused for the fault is what is tested
    return run_line_with_fault(b, c, "go", 3, &went);
}

TEST(ExecSim, FaultInAGoCycleActsAsOnTheLibraryDoor) {
    const fault_case cases[] = {
        {"read at the pc", {}, 0x41, "Unable to install breakpoint #1"},
        {"step", {}, 0x48, "Error executing go"},
        {"reads after the step", {"(cmd $48"}, 0x30, "Error executing go"},
        {"control restore", {"(cmd $48"}, 0x31, "Error executing go"},
        {"debug word", {}, 0x40, "Unable to install breakpoint #1"},
        {"read back", {"(cmd $40"}, 0x41, "Unable to install breakpoint #1"},
        {"removal's read", {"(cmd $20"}, 0x41, "Error servicing breakpoints"},
        {"word put back at the stop", {"(cmd $20"}, 0x40, "Error servicing breakpoints"},
        {"hardware registers cleared", {"(cmd $20"}, 0x31, "Error servicing breakpoints"},
        {"control register cleared", {"(cmd $20", "(cmd $31"}, 0x31, "Error servicing breakpoints"},
        {"pc written at the stop", {"(cmd $20", "(cmd $31", "(cmd $31"}, 0x31, "Error servicing breakpoints"},
    };
    for (const fault_case &c : cases) {
        SCOPED_TRACE(c.name);
        const fault_outcome lib = run_cycle_with_fault(LIBRARY, c);
        if (lib.errors.empty() && lib.program.empty()) GTEST_SKIP() << "libvornlib.so not built";
        const fault_outcome tcp = run_cycle_with_fault(THREAD, c);
        ASSERT_FALSE(lib.errors.empty());
        if (c.error) {
            EXPECT_EQ(lib.errors.front(), c.error);
        }
        EXPECT_EQ(tcp.errors, lib.errors);
        EXPECT_EQ(tcp.registers_read, 1);
        EXPECT_EQ(tcp.pc, lib.pc);
        EXPECT_EQ(tcp.program, lib.program);
    }
}

// `next in` over a call with a fault: the temporary breakpoint's plant and
// removal and the stop's pc write go out without waiting over TCP; the
// reports, the program and the pc must be the library door's.
fault_outcome run_next_with_fault(door d, const fault_case &c) {
    Board b(d);
    if (b.skipped) return fault_outcome{};
    for (const char *l : {"asm p:0 jsr $10", "asm p:1 nop", "asm p:2 jmp 0", "asm p:$10 nop", "asm p:$11 rts"})
        EXPECT_TRUE(b.run(l)) << l;
    b.set("pc", 0);
    bool went = false;  // a next refused for the fault is what is tested
    return run_line_with_fault(b, c, "next in", 0x12, &went);
}

TEST(ExecSim, FaultInANextActsAsOnTheLibraryDoor) {
    const fault_case cases[] = {
        {"instruction read", {}, 0x41, nullptr},
        {"plant read", {"(cmd $41"}, 0x41, nullptr},
        {"debug word", {}, 0x40, nullptr},
        {"read back", {"(cmd $40"}, 0x41, nullptr},
        {"go", {}, 0x20, nullptr},
        {"pc written at the stop", {"(cmd $20"}, 0x31, nullptr},
        {"removal's read", {"(cmd $20"}, 0x41, nullptr},
        {"word put back at the stop", {"(cmd $20"}, 0x40, nullptr},
    };
    for (const fault_case &c : cases) {
        SCOPED_TRACE(c.name);
        const fault_outcome lib = run_next_with_fault(LIBRARY, c);
        if (lib.errors.empty() && lib.program.empty()) GTEST_SKIP() << "libvornlib.so not built";
        const fault_outcome tcp = run_next_with_fault(THREAD, c);
        ASSERT_FALSE(lib.errors.empty());
        EXPECT_EQ(tcp.errors, lib.errors);
        EXPECT_EQ(tcp.registers_read, 1);
        EXPECT_EQ(tcp.pc, lib.pc);
        EXPECT_EQ(tcp.program, lib.program);
    }
}

// A go from 0 to a halting breakpoint at $10, with `others` more halting
// breakpoints at $100 onwards that the run never reaches; what the go and
// its stop asked of the link.
void break_at_many(Board &b, int others) {
    b.loop_program(0x20);
    EXPECT_TRUE(b.run("break off"));
    EXPECT_TRUE(b.run("b al p:$10"));
    for (int i = 0; i < others; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "b al p:$%x", 0x100 + i);
        EXPECT_TRUE(b.run(line)) << line;
    }
    b.set("pc", 0);
}

pass_traffic traffic_for_go_with_breakpoints(Board &b, int others) {
    break_at_many(b, others);
    const pass_traffic t = traffic_of(b, [&] {
        EXPECT_TRUE(b.run("go"));
        b.poll();
    });
    EXPECT_EQ(b.reg("pc"), 0x10u);
    EXPECT_EQ(b.word(0x10), ADD);
    EXPECT_EQ(b.words(0x100, others), std::vector<uint32_t>((size_t)others, 0u)) << "every program word back";
    EXPECT_EQ(run_planted_count(), 0);
    return t;
}

// Over TCP the plant and the removal of every breakpoint go out in groups:
// a go with 99 breakpoints takes the round trips of a go with one (the
// words read as one group, the debug words written in front of their
// read-backs, the removal's reads sent with the go's status and the
// put-backs in front of the location's reads).  The board sees the library
// door's requests, in the same order.
TEST(ExecSim, GoWithManyBreakpointsOverTcpTakesTheRoundTripsOfOne) {
    Board lib(LIBRARY);
    if (lib.skipped) GTEST_SKIP() << "libvornlib.so not built";
    const pass_traffic lib_one = traffic_for_go_with_breakpoints(lib, 0);
    const pass_traffic lib_many = traffic_for_go_with_breakpoints(lib, 98);
    Board tcp(THREAD);
    const pass_traffic one = traffic_for_go_with_breakpoints(tcp, 0);
    const pass_traffic many = traffic_for_go_with_breakpoints(tcp, 98);
    EXPECT_EQ(many.sends, one.sends);
    EXPECT_LE(one.sends, 5u);
    EXPECT_GT(many.transactions, one.transactions + 98u * 4u) << "each breakpoint read, written, read back, read and put back";
    EXPECT_EQ(one.requests, lib_one.requests);
    EXPECT_EQ(many.requests, lib_many.requests);
    EXPECT_EQ(many.transactions, lib_many.transactions);
    EXPECT_TRUE(tcp.fe->errors.empty()) << tcp.first_error();
    EXPECT_EQ(tcp.lines_with("Break #1").size(), 1u) << "the last stop shown";
}

// `watches` entries watched (memory words, then in turn a memory-mapped core
// register, a C expression, a port register, a C expression of two
// variables), then `steps` single steps from p:0 of a loop beside the C
// program's code (loaded on b);
// what the steps asked of the link, and the watch lines they showed.
void load_cprog(Board &b);

pass_traffic traffic_for_steps_with_watches(Board &b, int watches, int steps,
                                            std::vector<std::string> *shown) {
    b.loop_program(16);
    for (int i = 0; i < 32; ++i) b.put((uint32_t)i, {0x100000u + (uint32_t)i * 0x1111u}, 1);
    EXPECT_TRUE(b.run("more off"));
    EXPECT_TRUE(b.run("watch off"));
    static const char *const others[] = {"bcr", "{pt.y}", "pcrc", "{counter_total + pt.x}"};
    for (int i = 0; i < watches; ++i) {
        const std::string item = i % 3 == 2 ? others[(i / 3) % 4] : "x:$" + std::to_string(i % 32);
        EXPECT_TRUE(b.run("watch " + item)) << item;
    }
    b.put(2, {0x456}, 2);   // pt.y
    b.set("pc", 0);
    pass_traffic t = traffic_of(b, [&] {
        for (int i = 0; i < steps; ++i) {
            EXPECT_TRUE(b.run("step"));
            b.poll();
            // The session keeps its last 100 lines: the step's own fit.
            for (const std::string &l : b.fe->last_lines((size_t)watches + 1))
                if (l.rfind("#", 0) == 0) shown->push_back(l);
        }
    });
    EXPECT_EQ(b.reg("pc"), (uint32_t)steps);
    EXPECT_EQ(shown->size(), (size_t)(watches * steps));
    return t;
}

// Over TCP the watch list's reads at a stop go out together: a step with
// 96 watches costs one send more than a step with none, however long the
// list.  The board sees the library door's requests in the same order, and
// the watches show the same values.
TEST(ExecSim, StepWithManyWatchesOverTcpTakesOneRoundTripMore) {
    const int steps = 3;
    Board lib(LIBRARY);
    if (lib.skipped) GTEST_SKIP() << "libvornlib.so not built";
    std::vector<std::string> lib_shown, none_shown, many_shown;
    load_cprog(lib);
    const pass_traffic lib_many = traffic_for_steps_with_watches(lib, 96, steps, &lib_shown);
    Board tcp(THREAD);
    load_cprog(tcp);
    const pass_traffic none = traffic_for_steps_with_watches(tcp, 0, steps, &none_shown);
    const pass_traffic many = traffic_for_steps_with_watches(tcp, 96, steps, &many_shown);
    EXPECT_GE(many.transactions, none.transactions + steps * 96u)
        << "a read for each memory word and port register";
    EXPECT_EQ(many.sends, none.sends + steps) << many.sends << " sends against " << none.sends;
    EXPECT_EQ(many.requests, lib_many.requests);
    EXPECT_EQ(many_shown, lib_shown);
    ASSERT_GE(many_shown.size(), 2u);
    EXPECT_NE(many_shown[1].find("$101111"), std::string::npos) << many_shown[1];
    EXPECT_NE(many_shown[5].find("{pt.y}"), std::string::npos) << many_shown[5];
    EXPECT_NE(many_shown[5].find("1110"), std::string::npos) << many_shown[5];
    EXPECT_TRUE(tcp.fe->errors.empty()) << tcp.first_error();
}

// The board answers request number `fail_at` (counting from 0, once armed)
// with an error.
struct count_arm {
    sim_board *board = nullptr;
    long fail_at = -1, seen = 0;
};
count_arm counting;

void arm_at_count(const char *line) {
    requests_log(line);
    if (!std::strstr(line, "(cmd $") || ++counting.seen != counting.fail_at) return;
    counting.board->faults.result_code = SIMPK_ERR_REGISTER;
    counting.board->faults.result_command = -1;
    counting.board->faults.result_count = 1;
}

// A go with three breakpoints, two of them never reached, with request
// `fail_at` of the go and its stop failing (-1: none); the reports, and
// what stays in the program and the pc.
fault_outcome run_many_with_fault(door d, long fail_at, long *requests) {
    fault_outcome o;
    Board b(d);
    if (b.skipped) return o;
    break_at_many(b, 0);
    for (const char *l : {"b al p:$12", "b al p:$100"}) EXPECT_TRUE(b.run(l)) << l;
    counting = count_arm{b.board, fail_at, 0};
    if (fail_at == 0) arm_at_count("(cmd $ armed at once");
    counting.seen = 0;
    b.board->log_sink = arm_at_count;
    b.board->log_requests = 1;
    b.run("go");
    b.poll(50);
    b.board->log_requests = 0;
    b.board->log_sink = nullptr;
    if (requests) *requests = counting.seen;
    counting = count_arm{};
    b.board->faults = sim_faults{};
    o.errors = b.fe->errors;
    o.registers_read = dev_read_registers(0);
    o.pc = b.reg("pc");
    o.program = b.words(0, 0x21);
    for (uint32_t w : b.words(0x100, 1)) o.program.push_back(w);
    return o;
}

TEST(ExecSim, FaultAtAnyRequestOfAGroupedPlantActsAsOnTheLibraryDoor) {
    long total = 0;
    const fault_outcome clean = run_many_with_fault(LIBRARY, -1, &total);
    if (clean.program.empty()) GTEST_SKIP() << "libvornlib.so not built";
    ASSERT_TRUE(clean.errors.empty()) << clean.errors.front();
    ASSERT_GT(total, 20);
    for (long k = 0; k < total; ++k) {
        SCOPED_TRACE("request " + std::to_string(k));
        const fault_outcome lib = run_many_with_fault(LIBRARY, k, nullptr);
        const fault_outcome tcp = run_many_with_fault(THREAD, k, nullptr);
        EXPECT_EQ(tcp.errors, lib.errors);
        EXPECT_EQ(tcp.registers_read, 1);
        EXPECT_EQ(tcp.pc, lib.pc);
        EXPECT_EQ(tcp.program, lib.program);
    }
}

INSTANTIATE_TEST_SUITE_P(Doors, ExecDoor, ::testing::Values(DIRECT, LIBRARY, SERVER),
                         [](const ::testing::TestParamInfo<door> &i) {
                             return std::string(i.param == DIRECT ? "direct" : i.param == LIBRARY ? "library" : "tcp");
                         });

}  // namespace

namespace {

// What the debug port holds while a go with one hardware breakpoint runs.
// A block reaching the top of the space (or covering all of it) has no
// address above it to compare with; it must still fire inside.
// A breakpoint that shows and runs on ("s"): the display set is shown with
// the program's own word at the pc, not the planted debug instruction.
TEST(ExecSim, ShowActionShowsTheProgramNotTheDebugWord) {
    Board b(DIRECT, 1, 0);
    b.loop_program(0x20);
    b.set("pc", 0);
    ASSERT_TRUE(b.run("display on p:$8"));
    ASSERT_TRUE(b.run("b al p:$8 s"));
    ASSERT_TRUE(b.run("go"));
    b.poll(3);
    ASSERT_TRUE(b.run("force b"));
    const std::vector<std::string> shown = b.lines_with("p:$000008");
    ASSERT_GE(b.lines_with("Break #1").size(), 2u);
    ASSERT_GE(shown.size(), 2u);
    for (const std::string &line : shown) {
        EXPECT_EQ(line.find("000200"), std::string::npos) << line;
        EXPECT_NE(line.find("200040"), std::string::npos) << line;
    }
    EXPECT_EQ(b.word(0x8), ADD);
}

TEST(ExecSim, HardwareBlockAtTheTopOfTheSpaceFires) {
    const struct {
        const char *line;
        uint32_t start, r0_after;
    } rows[] = {
        {"b w x:$fffff0..$ffffff", 0xffffe0, 0xfffff1},
        {"b w x:$0..$ffffff", 0xffffe0, 0xffffe1},
        {"b w x:$0..$f", 0xfffffe, 0x000001},
        {"b w x:$fffff0..$fffff3", 0xffffe0, 0xfffff1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        Board b;
        b.loop_program(4, MOVE_X_WRITE);
        b.set("pc", 0);
        b.set("r0", r.start);
        ASSERT_TRUE(b.run(r.line));
        ASSERT_TRUE(b.run("go"));
        b.poll(200);
        EXPECT_EQ(cur_device_state->running, 0);
        EXPECT_EQ(b.reg("r0"), r.r0_after);
        EXPECT_EQ(b.lines_with("Break #1").size(), 1u);
        if (cur_device_state->running) {
            ASSERT_TRUE(b.run("force b"));
        }
    }
}

TEST(ExecSim, HardwareBreakpointRegisters) {
    const struct {
        const char *line;
        uint32_t qbcr, qmlr0, qmlr1, qmbc;
    } rows[] = {
        // select 1 p, read, ==; second slot unused, combined by "or"
        {"b p:$100", 0x1 | 2 << 2 | 1 << 4 | 0 << 6 | 1 << 8 | 1 << 10, 0x100, 0x100, 0},
        {"b p:$100 5", 0x1 | 2 << 2 | 1 << 4 | 0 << 6 | 1 << 8 | 1 << 10, 0x100, 0x100, 4},
        // a condition: every match stops and the engine tests it
        {"b p:$100 5 t(r0==1)", 0x1 | 2 << 2 | 1 << 4 | 0 << 6 | 1 << 8 | 1 << 10, 0x100, 0x100, 0},
        {"b w x:$10", 0x2 | 1 << 2 | 1 << 4 | 0 << 6 | 1 << 8 | 1 << 10, 0x10, 0x10, 0},
        {"b r xa x:$10 and w x:$20", 0x2 | 2 << 2 | 1 << 4 | 1 << 6 | 1 << 8 | 0 << 10, 0x10, 0x20, 0},
        {"b rw > y:$10 then < y:$20", 0x3 | 3 << 2 | 3 << 4 | 3 << 6 | 2 << 8 | 2 << 10, 0x10, 0x20, 0},
        // a block with the default compares: "> first-1 and < last+1"
        {"b y:$20..$2f", 0x3 | 3 << 2 | 3 << 4 | 3 << 6 | 2 << 8 | 0 << 10, 0x1f, 0x30, 0},
        {"b p:$0..$7", 0x1 | 2 << 2 | 2 << 4 | 2 << 6 | 2 << 8 | 0 << 10, 0x8, 0x8, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        Board b;
        b.loop_program(0x20);
        b.set("pc", 0x10);
        ASSERT_TRUE(b.run(r.line));
        ASSERT_TRUE(b.run("go"));
        sim_core *core = sim_board_core(b.board, 0, 0, 0);
        EXPECT_EQ(sim_core_qrix_read(core, SIM_Q_QBCR), r.qbcr);
        EXPECT_EQ(sim_core_qrix_read(core, SIM_Q_QMLR0), r.qmlr0);
        EXPECT_EQ(sim_core_qrix_read(core, SIM_Q_QMLR1), r.qmlr1);
        EXPECT_EQ(sim_core_qrix_read(core, SIM_Q_QMBC), r.qmbc);
        ASSERT_TRUE(b.run("force b"));
        EXPECT_EQ(sim_core_qrix_read(core, SIM_Q_QBCR), 0u);
    }
}

}  // namespace

namespace {

TEST(ExecSim, GoFromAnAddress) {
    Board b;
    b.loop_program(0x20);
    b.set("pc", 0);
    ASSERT_TRUE(b.run("b al p:$18"));
    uint64_t start = executed(b.board);
    ASSERT_TRUE(b.run("go $14"));
    b.poll();
    EXPECT_EQ(b.reg("pc"), 0x18u);
    EXPECT_EQ(executed(b.board) - start, 4u + 1u);   // $14..$17, then the debug instruction
    EXPECT_FALSE(b.run("go $14 $15"));
    EXPECT_FALSE(b.run("go :0"));
}

// "go p:$14" starts at p:$14, not at the address stored in that word.
TEST(ExecSim, GoFromAProgramMemoryAddress) {
    for (const char *line : {"go p:$14", "go pi:$14"}) {
        SCOPED_TRACE(line);
        Board b;
        b.loop_program(0x20);
        // p:$14 holds ADD, $200040 as an address: far from the breakpoint.
        b.set("pc", 0);
        ASSERT_TRUE(b.run("b al p:$18"));
        ASSERT_TRUE(b.run(line));
        b.poll();
        EXPECT_EQ(b.reg("pc"), 0x18u);
        EXPECT_EQ(b.lines_with("Break #1").size(), 1u);
        EXPECT_FALSE(b.run("go x:$14"));
        EXPECT_EQ(b.fe->refusals.back().message, "Invalid parameter");
    }
}

// The C program of the fixtures (ten lines of cmain.c) with its source
// file in the working directory, loaded into device 0.
void load_cprog(Board &b) {
    const std::filesystem::path here = fixture::source_folder(__FILE__) / "fixtures";
    std::ifstream in(here / "cprog.txt");
    std::string desc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::copy_file(here / "cmain.c", std::filesystem::path(b.fe->work_dir()) / "cmain.c");
    std::string cld = fixture::make_cld(b.fe->work_dir(), "cprog", desc);
    ASSERT_FALSE(cld.empty());
    ASSERT_EQ(coff_load(0, cld.c_str()), 0);
}

TEST(ExecSim, SourceViewFollowsThePc) {
    Board b;
    load_cprog(b);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    b.set("pc", 0x43);
    ASSERT_TRUE(b.run("view"));
    EXPECT_EQ(cur_device_state->view_mode, 2);
    const std::vector<std::string> page = {
        "src:cmain.c@4 pc=cmain.c@7 pi:$43 <Fmain+3> section:.txt",
        "       4 int main(void) {",
        "       5     int a = 1;",
        "       6     {",
        "=>     7         int b = a;",
        "       8     }",
        "       9     return a;",
        "      10 }",
        "",
    };
    for (size_t r = 0; r < page.size(); ++r) EXPECT_EQ(view_row((int)r), page[r]) << r;
    // The pc moves on within the page: the page stays, the marker follows.
    ASSERT_TRUE(b.run("step 2 in"));
    b.poll();
    EXPECT_EQ(view_row(0), "src:cmain.c@4 pc=cmain.c@9 pi:$45 <Fmain+5> section:.txt");
    EXPECT_EQ(view_row(4), "       7         int b = a;");
    EXPECT_EQ(view_row(6), "=>     9     return a;");
    // The last page of the file stays when paging on.
    ASSERT_TRUE(b.run("list +"));
    EXPECT_EQ(view_row(1), "       4 int main(void) {");
    ASSERT_TRUE(b.run("list 2"));
    EXPECT_EQ(view_row(0).rfind("src:cmain.c@2 ", 0), 0u) << view_row(0);
    EXPECT_EQ(view_row(1), "       2 int counter_total;");
    // A source file that cannot be found: a blank page and no file shown.
    std::filesystem::remove(std::filesystem::path(b.fe->work_dir()) / "cmain.c");
    ASSERT_TRUE(b.run("list ."));
    EXPECT_EQ(view_row(0), "no_source_file pc=cmain.c@9 pi:$45 <Fmain+5> section:.txt");
    EXPECT_EQ(view_row(1), "");
    // In the source view a step is a line step: from line 7 to line 9.
    b.fe->errors.clear();
    b.set("pc", 0x43);
    ASSERT_TRUE(b.run("step"));
    b.poll();
    EXPECT_TRUE(b.fe->errors.empty()) << b.first_error();
    EXPECT_EQ(cur_device_state->running, 0);
    EXPECT_EQ(b.reg("pc"), 0x45u);
    // view cycles session -> source (the device has source files) -> assembly.
    ASSERT_TRUE(b.run("view r"));
    EXPECT_EQ(cur_device_state->view_mode, 0);
    ASSERT_TRUE(b.run("view"));
    EXPECT_EQ(cur_device_state->view_mode, 2);
    ASSERT_TRUE(b.run("view"));
    EXPECT_EQ(cur_device_state->view_mode, 1);
}

// A source position puts its line at the top of the page, whatever view
// the device was in; a file name alone is its first line.
TEST(ExecSim, ListPutsTheSourcePositionAtThePageTop) {
    const struct {
        const char *line;
        int top;
    } rows[] = {
        {"list cmain.c@5", 5}, {"list @7", 7}, {"list 3", 3}, {"list cmain.c", 1},
        {"list @1", 1},        {"list @0", 1}, {"list cmain.c@40", 10},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        Board b;
        load_cprog(b);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        b.set("pc", 0x43);
        ASSERT_TRUE(b.run(r.line)) << (b.fe->refusals.empty() ? "" : b.fe->refusals.back().message);
        EXPECT_EQ(cur_device_state->view_mode, 2);
        EXPECT_EQ(view_row(0).rfind("src:cmain.c@" + std::to_string(r.top) + " ", 0), 0u) << view_row(0);
        char number[16];
        std::snprintf(number, sizeof number, "%6d ", r.top);
        EXPECT_EQ(view_row(1).substr(2, 7), number) << view_row(1);
        EXPECT_TRUE(b.fe->errors.empty()) << b.first_error();
    }
}

}  // namespace
