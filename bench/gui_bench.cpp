// kmrgui beside kmrcon, whole processes on the simulated board.
//
// BM_StepsGuiOverConsole: 10,000 single steps.  kmrcon takes them in line mode
// ("step" lines on its standard input, each run when the previous stop has
// been serviced); kmrgui takes them from a command file with its session,
// command and register windows open (offscreen), each line run by the
// continuation event after the poll has serviced the previous stop.  Both
// show the same default display set after every step.  A program's time per
// step is (time with 10,000 steps - time with none) / 10,000, so start-up
// and quit cancel out (at 1,000 steps the start-up's spread swamped the
// difference: single figures from 1.07 to 2.7).  Each round runs console, GUI, GUI, console (A B B A),
// each side with and without the steps; the figure is the median over the
// rounds of the GUI's time per step over the console's.
//
// BM_IdleWhileTheTargetRuns: the target runs freely from power-on (vexlinkd
// --running), nobody types; the processor time each program takes over 3 seconds,
// read from /proc as the console's own idle test does, in % of one core.
// Console and GUI take turns (A B B A); after each measurement a kmrcon of
// its own finds the target running, elsewhere than after the one before.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_proc.h"
#include "bench/bench_vexlinkd.h"
#include "tests/fixtures/cdb_frames_fixture.h"
#include "tests/fixtures/cld_gen.h"

namespace {

constexpr int STEPS = 1000;
// The three-window figure: enough steps that the start-up's spread does not
// swamp the difference.
constexpr int THREE_WINDOW_STEPS = 10000;
// The all-windows figure: at 1,000 steps a busy machine's spread in the
// start-up alone made rounds from below zero to hundreds.
constexpr int ALL_WINDOWS_STEPS = 5000;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1.0 : v[v.size() / 2];
}

// A scratch folder for the scripts, the GUI's store and its start file.
struct scratch {
    std::string dir;
    scratch()
    {
        char t[] = "/tmp/kmr_gui_benchXXXXXX";
        dir = mkdtemp(t) ? t : "";
    }
    ~scratch()
    {
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string write(const std::string &name, const std::string &text) const
    {
        std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
};

std::string repeat(const std::string &line, int n)
{
    std::string s;
    for (int i = 0; i < n; i++) s += line;
    return s;
}

// The child side of a run: folder, environment, standard input, program.
[[noreturn]] void exec_child(const scratch &s, const std::string &exe, const std::vector<std::string> &args,
                             int in_fd, bool gui)
{
    if (chdir(s.dir.c_str()) != 0) _exit(126);
    int null_out = open("/dev/null", O_WRONLY);
    dup2(in_fd, 0);
    dup2(null_out, 1);
    dup2(null_out, 2);
    if (gui) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Every run starts as a first start: quit saves the layout (the
        // switch is on unless stored off), and a kept store would bring the
        // last run's windows back beside the ones the command file opens.
        std::string store = s.dir + "/store.json";
        unlink(store.c_str());
        setenv("KMR_STORE", store.c_str(), 1);
        // The start-up chain's 8 seconds of About box and pauses, shortened.
        setenv("KMR_TIME_SCALE", "0.01", 1);
    }
    std::vector<char *> argv{const_cast<char *>(exe.c_str())};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
}

// One whole run to its exit: wall and processor milliseconds (user +
// system, every thread), both -1 on failure; and of the main thread, the
// one that takes the steps, the scheduler's own account: its time on a
// processor, its time runnable but waiting for one, and how often it went
// to sleep of its own accord.  Its wall time is the sum of those two times
// and of the time it slept, so the three tell where a step's wall time went
// beyond its work.
struct run_time {
    double wall = -1, cpu = -1;
    double main_run = 0, main_wait = 0, main_sleeps = 0;
};

// The main thread's figures, read while the finished child is still there
// to read (a zombie keeps them until it is reaped).  False when /proc does
// not give them.
bool main_thread_account(pid_t pid, run_time &t)
{
    std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
    long long run_ns = 0, wait_ns = 0;
    if (!(sched >> run_ns >> wait_ns)) return false;
    t.main_run = double(run_ns) / 1e6;
    t.main_wait = double(wait_ns) / 1e6;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) {
            t.main_sleeps = std::atof(line.c_str() + key.size());
            return true;
        }
    return false;
}

run_time run_to_exit(const scratch &s, const std::string &exe, const std::vector<std::string> &args,
                     const std::string &input, bool gui)
{
    int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) exec_child(s, exe, args, in, gui);
    close(in);
    int status = 0;
    struct rusage use {};
    run_time t;
    siginfo_t ended{};
    if (pid < 0 || waitid(P_PID, pid, &ended, WEXITED | WNOWAIT) != 0) return {};
    const auto t1 = std::chrono::steady_clock::now();
    const bool accounted = main_thread_account(pid, t);
    if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !accounted) return {};
    t.wall = std::chrono::duration<double, std::milli>(t1 - t0).count();
    auto ms = [](const timeval &v) { return double(v.tv_sec) * 1000.0 + double(v.tv_usec) / 1000.0; };
    t.cpu = ms(use.ru_utime) + ms(use.ru_stime);
    return t;
}

// Time per step of one program: (with the steps - without) / STEPS.
struct step_time {
    double wall = 0, cpu = 0;
    double main_run = 0, main_wait = 0, main_sleeps = 0;
};

struct programs {
    std::string kmrcon, kmrgui;
    bool ok() const { return !kmrcon.empty() && !kmrgui.empty(); }
    programs()
    {
        std::string dir = bench_build_dir("kmrgui");
        if (dir.empty() || access((dir + "/kmrcon").c_str(), X_OK) != 0) return;
        kmrcon = dir + "/kmrcon";
        kmrgui = dir + "/kmrgui";
    }
};

// The steps of one side: both runs start with `setup` (kmrcon on its input,
// kmrgui in its command file) and end with quit; one of them steps between.
struct step_sides {
    std::string con_steps, con_none, gui_steps, gui_none;  // inputs; command-file names
    std::vector<std::string> door{"-d", BENCH_CARD_IFACE}; // "-d" and the interface string
    int steps = STEPS;
};

step_sides write_sides(const scratch &s, const std::string &tag, const std::string &con_setup,
                       const std::string &gui_setup, const std::string &step_line, int steps = STEPS)
{
    step_sides w;
    w.steps = steps;
    w.con_steps = s.write(tag + "_con_steps.txt", con_setup + repeat(step_line, steps) + "quit\n");
    w.con_none = s.write(tag + "_con_none.txt", con_setup + "quit\n");
    s.write(tag + "_gsteps.cmd", gui_setup + repeat(step_line, steps) + "quit\n");
    s.write(tag + "_gnone.cmd", gui_setup + "quit\n");
    w.gui_steps = tag + "_gsteps";
    w.gui_none = tag + "_gnone";
    return w;
}

// (with - without) / steps for one program; not a number when a run failed
// (a difference can be below zero on a busy machine).
step_time per_step_of(run_time with, run_time without, int steps)
{
    if (with.wall < 0 || without.wall < 0) return {NAN, NAN};
    return {(with.wall - without.wall) / steps, (with.cpu - without.cpu) / steps,
            (with.main_run - without.main_run) / steps, (with.main_wait - without.main_wait) / steps,
            (with.main_sleeps - without.main_sleeps) / steps};
}

step_time sum(step_time a, step_time b)
{
    // a failed run's not-a-number carries through
    return {a.wall + b.wall, a.cpu + b.cpu, a.main_run + b.main_run, a.main_wait + b.main_wait,
            a.main_sleeps + b.main_sleeps};
}

// A program's arguments: the door's, then a command file's name.
std::vector<std::string> with_file(const std::vector<std::string> &door, const std::string &file)
{
    std::vector<std::string> a = door;
    a.push_back(file);
    return a;
}

// Rounds of console, GUI, GUI, console; the medians over the rounds of each
// side's time per step and of the GUI's time over the console's, for wall
// time (the figure) and processor time (less moved by a busy machine).
void steps_rounds(benchmark::State &state, const char *label, const programs &p, const scratch &s, const step_sides &w)
{
    std::vector<double> con_ms, gui_ms, ratios, con_cpu, gui_cpu, cpu_ratios;
    // Where each side's wall time went, main thread, per step: [0] kmrcon,
    // [1] kmrgui.
    std::vector<double> run[2], wait[2], asleep[2], sleeps[2], stretch[2];
    bool failed = false;
    auto console = [&] {
        return per_step_of(run_to_exit(s, p.kmrcon, w.door, w.con_steps, false),
                           run_to_exit(s, p.kmrcon, w.door, w.con_none, false), w.steps);
    };
    auto gui = [&] {
        return per_step_of(run_to_exit(s, p.kmrgui, with_file(w.door, w.gui_steps), "", true),
                           run_to_exit(s, p.kmrgui, with_file(w.door, w.gui_none), "", true), w.steps);
    };
    for (auto _ : state) {
        step_time c1 = console(), g1 = gui(), g2 = gui(), c2 = console();
        failed = std::isnan(sum(sum(c1, c2), sum(g1, g2)).wall);
        if (failed) break;
        con_ms.push_back((c1.wall + c2.wall) / 2);
        gui_ms.push_back((g1.wall + g2.wall) / 2);
        ratios.push_back((g1.wall + g2.wall) / (c1.wall + c2.wall));
        con_cpu.push_back((c1.cpu + c2.cpu) / 2);
        gui_cpu.push_back((g1.cpu + g2.cpu) / 2);
        cpu_ratios.push_back((g1.cpu + g2.cpu) / (c1.cpu + c2.cpu));
        const step_time side[2] = {sum(c1, c2), sum(g1, g2)};
        for (int i = 0; i < 2; i++) {
            run[i].push_back(side[i].main_run / 2);
            wait[i].push_back(side[i].main_wait / 2);
            asleep[i].push_back((side[i].wall - side[i].main_run - side[i].main_wait) / 2);
            sleeps[i].push_back(side[i].main_sleeps / 2);
            stretch[i].push_back(side[i].main_wait / side[i].main_run);
        }
    }
    if (failed) return state.SkipWithError("a run failed");
    state.counters["console ms/step"] = median(con_ms);
    state.counters["gui ms/step"] = median(gui_ms);
    state.counters["gui/console"] = median(ratios);
    state.counters["gui/console cpu"] = median(cpu_ratios);
    // Both spreads: on a loaded machine the wall-time rounds swing with the
    // waits for a processor (each side's figure is the difference of two
    // whole processes), the processor-time rounds with the work.
    std::printf("%s, per step: kmrcon %.3f ms, kmrgui %.3f ms; median ratio %.2f over %zu rounds (min %.2f, max %.2f); "
                "processor time kmrcon %.3f ms, kmrgui %.3f ms, median ratio %.2f (min %.2f, max %.2f)\n",
                label, median(con_ms), median(gui_ms), median(ratios), ratios.size(),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                median(con_cpu), median(gui_cpu), median(cpu_ratios),
                *std::min_element(cpu_ratios.begin(), cpu_ratios.end()),
                *std::max_element(cpu_ratios.begin(), cpu_ratios.end()));
    // What makes the wall ratio swing: the main thread's wall time per step
    // is its run, its wait for a processor and its sleeps; neither program
    // sleeps per step, so the wait for a processor is all of the stretch,
    // and its share of the run (lowest and highest round) moves each side
    // on its own.
    for (int i = 0; i < 2; i++)
        std::printf("  %s main thread a step: run %.4f ms + waiting for a processor %.4f ms + asleep %.4f ms "
                    "(%.4f sleeps a step); wait / run %.2f (min %.2f, max %.2f)\n",
                    i == 0 ? "kmrcon" : "kmrgui", median(run[i]), median(wait[i]), median(asleep[i]), median(sleeps[i]),
                    median(stretch[i]), *std::min_element(stretch[i].begin(), stretch[i].end()),
                    *std::max_element(stretch[i].begin(), stretch[i].end()));
    state.counters["console wait/run"] = median(stretch[0]);
    state.counters["gui wait/run"] = median(stretch[1]);
}

// Before the rounds, kmrgui runs the command file once with its session
// logged, with the steps and without them: the steps must add one stop line
// each (its location, or the stop at the program's debug instruction), none
// of them refused (a step refused, or a command file that
// ended early, would make the figure cheaper than the work).  An error text,
// or nullptr when it took them all.
const char *check_gui_steps(const programs &p, const scratch &s, const std::vector<std::string> &door,
                            const std::string &setup, const std::string &step_line, int steps)
{
    int stops[2] = {0, 0}, refused = 0;
    for (int with = 0; with < 2; with++) {
        s.write("check.cmd", "log s check.log -o\n" + setup + repeat(step_line, with ? steps : 0) + "quit\n");
        if (run_to_exit(s, p.kmrgui, with_file(door, "check"), "", true).wall < 0) return "the check run failed";
        std::ifstream log(s.dir + "/check.log");
        for (std::string line; std::getline(log, line);) {
            // A step ends at a location line, or, when it runs the
            // program's own debug instruction, with that said instead.
            if (line.rfind("p:$", 0) == 0 || line == "Stopped at debug instruction in user program") stops[with]++;
            if (line.find("not in debug mode") != std::string::npos) refused++;
        }
    }
    if (stops[1] - stops[0] != steps || refused != 0) {
        std::printf("check run: %d stop lines for the steps (want %d), %d refused\n", stops[1] - stops[0], steps,
                    refused);
        return "kmrgui did not take the steps";
    }
    return nullptr;
}

void BM_StepsGuiOverConsole(benchmark::State &state)
{
    programs p;
    if (!p.ok()) return state.SkipWithError("kmrcon or kmrgui not found (set KMR_BUILD_DIR)");
    scratch s;
    // kmrcon: the steps as typed lines; kmrgui: a command file (register
    // window first; session and command windows open at start-up).
    if (const char *error = check_gui_steps(p, s, {"-d", BENCH_CARD_IFACE}, "wregister\n", "step\n", THREE_WINDOW_STEPS))
        return state.SkipWithError(error);
    steps_rounds(state, "session, command, register", p, s, write_sides(s, "three", "", "wregister\n", "step\n", THREE_WINDOW_STEPS));
}
BENCHMARK(BM_StepsGuiOverConsole)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

// The C program main -> g -> f in the scratch folder (its object file and
// sources) and the lines that load it and stop in f's loop; an error text
// when it could not be made.
const char *frames_program(const scratch &s, std::string &stop)
{
    std::string dir = bench_build_dir("cldgen");
    if (dir.empty()) return "cldgen not found (set KMR_BUILD_DIR)";
    setenv("KMR_BUILD_DIR", dir.c_str(), 1);
    cdb_frames::layout at;
    if (fixture::make_cld(s.dir, "frames", cdb_frames::description({}, &at)).empty()) return "cldgen failed";
    s.write("main.c", cdb_frames::main_c_source());
    s.write("util.c", cdb_frames::util_c_source());
    char text[160];
    std::snprintf(text, sizeof text, "load frames.cld\nbreak p:$%x\ngo\nwait b\nbreak off\n", at["f.loop"]);
    stop = text;
    return nullptr;
}

// The arguments that take both programs through the interface library,
// which is looked up by name as a user's program finds it; false when this
// build has none.
bool library_door(std::vector<std::string> &door)
{
    std::string dir = bench_build_dir("libvornlib.so");
    if (dir.empty()) return false;
    setenv("LD_LIBRARY_PATH", dir.c_str(), 1);
    door = {"-d", "usb"};
    return true;
}

// The C program main -> g -> f stopped in f's loop, then single steps on
// through f, g, main and the recursion: kmrgui with the register, memory,
// assembly, source, watch and stack windows open (and the session and
// command windows), kmrcon with its default display; on the built-in board
// (argument 0: the direct link through the port layer's card) and through
// the interface library (argument 1: the packet link).  Both sides say
// "step in": with a source window open a bare "step" steps a source line,
// and a command file's next "step" would then meet a running device and be
// refused, so the two programs would not take the same steps.
void BM_StepsAllWindowsOverConsole(benchmark::State &state)
{
    programs p;
    if (!p.ok()) return state.SkipWithError("kmrcon or kmrgui not found (set KMR_BUILD_DIR)");
    scratch s;
    std::string stop;
    if (const char *error = frames_program(s, stop)) return state.SkipWithError(error);
    std::string windows = "wregister\nwmemory y $100\nwasm\nwsource\nwwatch {t}\nwwatch r0\nwstack\n";
    std::vector<std::string> door{"-d", BENCH_CARD_IFACE};
    if (state.range(0) == 1 && !library_door(door)) return state.SkipWithError("libvornlib.so not found");
    if (const char *error = check_gui_steps(p, s, door, stop + windows, "step in\n", ALL_WINDOWS_STEPS))
        return state.SkipWithError(error);
    step_sides w = write_sides(s, "all", stop, stop + windows, "step in\n", ALL_WINDOWS_STEPS);
    w.door = door;
    steps_rounds(state,
                 state.range(0) == 0 ? "built-in board: register, memory, assembly, source, watch, stack (and session, command)"
                              : "interface library: register, memory, assembly, source, watch, stack (and session, command)",
                 p, s, w);
}
BENCHMARK(BM_StepsAllWindowsOverConsole)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// What each window adds to a step, in kmrcon's steps: the same C program and
// steps as above, kmrgui with the session and command windows only, and with
// one more window each; a window's share is (kmrgui with it - kmrgui without)
// / kmrcon, per step, on the built-in board (0) and through the interface
// library (1).  kmrgui with every window cannot take less than its
// base plus the shares of the windows whose link traffic is fixed by what
// they must show, so this tells how far the all-windows figure can fall.
void BM_WindowSharesOfAStep(benchmark::State &state)
{
    programs p;
    if (!p.ok()) return state.SkipWithError("kmrcon or kmrgui not found (set KMR_BUILD_DIR)");
    scratch s;
    std::string stop;
    if (const char *error = frames_program(s, stop)) return state.SkipWithError(error);
    // More steps than the figures above: a window's share is a difference of
    // differences, and the start-up's spread must not swamp it.
    constexpr int SHARE_STEPS = 5000;
    struct window_set {
        const char *name, *lines;
    };
    static const window_set sets[] = {
        {"session and command only", ""},
        {"register", "wregister\n"},
        {"memory", "wmemory y $100\n"},
        {"assembly", "wasm\n"},
        {"source", "wsource\n"},
        {"watch", "wwatch {t}\nwwatch r0\n"},
        {"stack", "wstack\n"},
        {"all six", "wregister\nwmemory y $100\nwasm\nwsource\nwwatch {t}\nwwatch r0\nwstack\n"},
    };
    constexpr int SETS = sizeof sets / sizeof sets[0];
    std::vector<std::string> door{"-d", BENCH_CARD_IFACE};
    if (state.range(0) == 1 && !library_door(door)) return state.SkipWithError("libvornlib.so not found");
    // Every set's command file must take its steps (see check_gui_steps).
    for (int i = 0; i < SETS; i++)
        if (const char *error = check_gui_steps(p, s, door, stop + sets[i].lines, "step in\n", SHARE_STEPS))
            return state.SkipWithError(error);
    std::vector<step_sides> sides;
    for (int i = 0; i < SETS; i++)
        sides.push_back(
            write_sides(s, "set" + std::to_string(i), stop, stop + sets[i].lines, "step in\n", SHARE_STEPS));
    auto gui = [&](int i) {
        return per_step_of(run_to_exit(s, p.kmrgui, with_file(door, sides[i].gui_steps), "", true),
                           run_to_exit(s, p.kmrgui, with_file(door, sides[i].gui_none), "", true), SHARE_STEPS);
    };
    auto console = [&] {
        return per_step_of(run_to_exit(s, p.kmrcon, door, sides[0].con_steps, false),
                           run_to_exit(s, p.kmrcon, door, sides[0].con_none, false), SHARE_STEPS);
    };
    // [0] wall time, [1] processor time
    std::vector<std::vector<double>> shares[2] = {std::vector<std::vector<double>>(SETS),
                                                  std::vector<std::vector<double>>(SETS)};
    std::vector<double> con_ms;
    for (auto _ : state) {
        // console, every set forwards, every set backwards, console
        step_time c = console();
        std::vector<step_time> g(SETS);
        for (int i = 0; i < SETS; i++) g[i] = gui(i);
        for (int i = SETS - 1; i >= 0; i--) g[i] = sum(g[i], gui(i));
        c = sum(c, console());
        if (std::isnan(c.wall)) return state.SkipWithError("a run failed");
        con_ms.push_back(c.wall / 2);
        for (int i = 0; i < SETS; i++) {
            if (std::isnan(g[i].wall)) return state.SkipWithError("a run failed");
            // the base in kmrcon's steps; every other set as its extra over the base
            shares[0][i].push_back((g[i].wall - (i ? g[0].wall : 0)) / c.wall);
            shares[1][i].push_back((g[i].cpu - (i ? g[0].cpu : 0)) / c.cpu);
        }
    }
    std::printf("%s: kmrcon %.3f ms/step (median of %zu rounds); kmrgui in kmrcon's steps, wall (processor):\n",
                state.range(0) == 0 ? "built-in board" : "interface library", median(con_ms), con_ms.size());
    for (int i = 0; i < SETS; i++) {
        std::printf("  %-26s %s%.2f (%s%.2f)\n", sets[i].name, i == 0 ? "" : "+", median(shares[0][i]),
                    i == 0 ? "" : "+", median(shares[1][i]));
        state.counters[sets[i].name] = median(shares[0][i]);
    }
}
BENCHMARK(BM_WindowSharesOfAStep)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One idle measurement: start, let it set the target running, then 3 s.
double idle_percent(const scratch &s, const programs &p, bool gui, const std::string &iface)
{
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[1]);
        if (gui) exec_child(s, p.kmrgui, {"-d", iface, "gogo"}, fds[0], true);
        exec_child(s, p.kmrcon, {"-d", iface}, fds[0], false);
    }
    close(fds[0]);
    // The device runs from power-on; both programs find it running.  The
    // console polls it while it waits for a key; the GUI once its command
    // file's first command has run (its start-up chain is shortened).
    // Start-up (fonts, forms, the first windows) is over well before this.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    long before = bench_cpu_ticks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    long after = bench_cpu_ticks(pid);
    kill(pid, SIGTERM);
    close(fds[1]);
    waitpid(pid, nullptr, 0);
    if (before < 0 || after < 0) return -1;
    return 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / 3.0;
}

// Where the running target is: a kmrcon of its own stops it with force b,
// reads the location it shows and starts it again with go.  The location
// line ("p:$..."), or "" when force b showed none (the target was not
// running, or kmrcon failed).
std::string running_target_at(const scratch &s, const programs &p, const std::string &iface)
{
    const std::string in = s.write("where.txt", "force b\ngo\nquit\n"), out = s.dir + "/where.out";
    pid_t pid = fork();
    if (pid == 0) {
        int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(i, 0);
        dup2(o, 1);
        dup2(o, 2);
        execl(p.kmrcon.c_str(), p.kmrcon.c_str(), "-d", iface.c_str(), (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
    std::ifstream f(out);
    bool forced = false;
    for (std::string line; std::getline(f, line);) {
        if (line == "force b") forced = true;
        else if (forced && line.rfind("p:$", 0) == 0) return line;
        else if (forced) return "";
    }
    return "";
}

// Each measurement must leave the target running somewhere else than the
// one before it: a target that did not run (or a debugger that stopped it)
// would time as idle as one that did.
void BM_IdleWhileTheTargetRuns(benchmark::State &state)
{
    programs p;
    if (!p.ok()) return state.SkipWithError("kmrcon or kmrgui not found (set KMR_BUILD_DIR)");
    bench_vexlinkd server("--running");
    if (!server.ok) return state.SkipWithError("vexlinkd did not start");
    scratch s;
    s.write("gogo.cmd", "wregister\n");
    std::string iface = "server:127.0.0.1:" + std::to_string(server.port);
    std::string at = running_target_at(s, p, iface);
    if (at.empty()) return state.SkipWithError("the target does not run");
    const char *fault = nullptr;
    auto measured = [&](bool gui) {
        const double percent = idle_percent(s, p, gui, iface);
        const std::string now = running_target_at(s, p, iface);
        if (percent < 0) fault = "a measurement failed";
        else if (now.empty() || now == at) fault = gui ? "the target did not run under kmrgui" : "the target did not run under kmrcon";
        at = now;
        return percent;
    };
    std::vector<double> con, gui;
    for (auto _ : state) {
        con.push_back(measured(false));
        gui.push_back(measured(true));
        gui.push_back(measured(true));
        con.push_back(measured(false));
        if (fault) return state.SkipWithError(fault);
    }
    state.counters["console % core"] = median(con);
    state.counters["gui % core"] = median(gui);
    std::printf("idle while the target runs: kmrcon %.2f %%, kmrgui %.2f %% of one core (medians of %zu)\n",
                median(con), median(gui), gui.size());
}
BENCHMARK(BM_IdleWhileTheTargetRuns)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
