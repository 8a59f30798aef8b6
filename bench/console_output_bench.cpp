// kmrcon's line-mode output against the engine's own figure: "display
// p:0..$ffff" (16,388 session lines) over the interface library.
//
//   engine   the display run in this process through the engine, the session
//            lines going into the ring and the screen image only;
//   kmrcon   whole kmrcon processes (-d usb) in line mode, their standard
//            output a pipe that this process drains: a script with K
//            displays against the same script with none, the difference
//            per display.  Its output must be, byte for byte, what it
//            prints without the displays with the engine's own session
//            lines of each display (its echo first) put in before the quit.
// One round runs engine, kmrcon base, kmrcon full, kmrcon full, kmrcon base,
// engine (A B B A); the figure is the median over the rounds of kmrcon's
// time per display divided by the engine's.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/cmdline/engine_line.h"
#include "base/reset.h"
#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/session/scr_screen.h"
#include "platform/dynlib.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_start.h"
#include "link/vlp_proto.h"

namespace {

constexpr int DISPLAYS = 5;
const char *const DISPLAY = "display p:0..$ffff";

std::string build_dir()
{
    const char *dir = std::getenv("KMR_BUILD_DIR");
    for (std::string d : {dir ? std::string(dir) : std::string(), dynlib_exe_dir() + "/..", dynlib_exe_dir()})
        if (!d.empty() && access((d + "/kmrcon").c_str(), X_OK) == 0 &&
            access((d + "/libvornlib.so").c_str(), R_OK) == 0)
            return d;
    return "";
}

// The engine's session lines as kmrcon's line mode prints them (markup
// bytes left out), while `collecting`.
bool collecting = false;
std::string collected;
void collect_line()
{
    if (!collecting || !session_line_ring)
        return;
    for (const char *c = session_line_ring->lines[session_line_ring->newest]; *c; c++)
        if (*c != ATTR_HIGHLIGHT && *c != ATTR_NORMAL)
            collected += *c;
    collected += '\n';
}

fe_services quiet = [] {
    fe_services s{};
    s.session_line_added = collect_line;
    return s;
}();

bool engine_ready()
{
    static int state = 0;
    if (state)
        return state > 0;
    state = -1;
    std::string dir = build_dir();
    void *h = dir.empty() ? nullptr : dlopen((dir + "/libvornlib.so").c_str(), RTLD_NOW);
    auto entry = h ? (vlp_do_command_fn)dlsym(h, "do_command") : nullptr;
    if (!entry)
        return false;
    engine_reset();
    fe_install(&quiet);
    vlp_attach_entry(entry);
    dev_init_types();
    if (!link_start("usb"))
        return false;
    scr_ring_open();
    if (!dev_create(0, "78401") || !dev_select(0))
        return false;
    state = 1;
    return true;
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// This process's processor time (every thread's: the library's as well).
double process_cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Wall time; the processor time is added to *cpu.
double engine_display_seconds(double *cpu)
{
    const double c0 = process_cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    engine_execute_line(DISPLAY);
    const double wall = seconds_since(t0);
    *cpu += process_cpu_seconds() - c0;
    return wall;
}

// The display's text as the engine makes it in this process, untimed.
std::string engine_display_text()
{
    collected.clear();
    collecting = true;
    engine_execute_line(DISPLAY);
    collecting = false;
    return collected;
}

// One kmrcon process on the script; its output is read through a pipe into
// `text`.  Returns the wall time, or -1; *cpu gets the process's processor
// time (user and system, every thread).
double kmrcon_seconds(const std::string &dir, const std::string &script, std::string *text, double *cpu)
{
    int p[2];
    if (pipe(p) != 0)
        return -1;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        FILE *in = freopen(script.c_str(), "r", stdin);
        (void)in;
        dup2(p[1], 1);
        close(p[0]);
        close(p[1]);
        setenv("LD_LIBRARY_PATH", dir.c_str(), 1);
        std::string exe = dir + "/kmrcon";
        execl(exe.c_str(), "kmrcon", "-d", "usb", (char *)nullptr);
        _exit(127);
    }
    close(p[1]);
    char buf[1 << 16];
    ssize_t n;
    text->clear();
    while ((n = read(p[0], buf, sizeof buf)) > 0)
        text->append(buf, size_t(n));
    close(p[0]);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    *cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    return seconds_since(t0);
}

void BM_LineModeDisplay(benchmark::State &state)
{
    std::string dir = build_dir();
    if (dir.empty() || !engine_ready())
        return state.SkipWithError("kmrcon or libvornlib.so not built");
    char tmp[] = "/tmp/kmrout.XXXXXX";
    if (!mkdtemp(tmp))
        return state.SkipWithError("no temporary directory");
    std::string base = std::string(tmp) + "/base.in", full = std::string(tmp) + "/full.in";
    {
        std::ofstream b(base), f(full);
        b << "quit\n";
        for (int i = 0; i < DISPLAYS; i++)
            f << DISPLAY << "\n";
        f << "quit\n";
    }
    // kmrcon must print, after what it prints without the displays, each
    // display's echo and then the very text the engine makes of it.
    // The engine's session takes the command's echo first.
    const std::string shown = engine_display_text();
    if (shown.size() < 16388 * 40 || shown.rfind(std::string(DISPLAY) + "\n", 0) != 0)
        return state.SkipWithError("the engine's display is short or not echoed");
    std::vector<double> ratios, engine_ms, kmrcon_ms, cpu_ratios, engine_cpu_ms, kmrcon_cpu_ms;
    std::string out, base_out;
    for (auto _ : state) {
        double e1 = 0, e2 = 0, ec = 0, ca1 = 0, cb1 = 0, cb2 = 0, ca2 = 0;
        for (int i = 0; i < DISPLAYS; i++)
            e1 += engine_display_seconds(&ec);
        double a1 = kmrcon_seconds(dir, base, &base_out, &ca1);
        double b1 = kmrcon_seconds(dir, full, &out, &cb1);
        const std::string first_full = out;
        double b2 = kmrcon_seconds(dir, full, &out, &cb2);
        double a2 = kmrcon_seconds(dir, base, &base_out, &ca2);
        for (int i = 0; i < DISPLAYS; i++)
            e2 += engine_display_seconds(&ec);
        if (a1 < 0 || a2 < 0 || b1 < 0 || b2 < 0)
            return state.SkipWithError("kmrcon failed");
        const std::string quit = "quit\n";
        if (base_out.size() < quit.size() || base_out.compare(base_out.size() - quit.size(), quit.size(), quit) != 0)
            return state.SkipWithError("kmrcon's output without the displays does not end with its quit");
        std::string expected = base_out.substr(0, base_out.size() - quit.size());
        for (int i = 0; i < DISPLAYS; i++)
            expected += shown;
        expected += quit;
        if (first_full != expected || out != expected) {
            const std::string &bad = first_full != expected ? first_full : out;
            size_t at = 0;
            while (at < bad.size() && at < expected.size() && bad[at] == expected[at])
                at++;
            std::printf("kmrcon's output differs from the engine's at byte %zu of %zu (kmrcon %zu bytes)\n", at,
                        expected.size(), bad.size());
            return state.SkipWithError("kmrcon did not print what the engine shows");
        }
        double engine = (e1 + e2) / (2 * DISPLAYS);
        double kmrcon = ((b1 + b2) - (a1 + a2)) / (2 * DISPLAYS);
        engine_ms.push_back(engine * 1e3);
        kmrcon_ms.push_back(kmrcon * 1e3);
        ratios.push_back(kmrcon / engine);
        double engine_cpu = ec / (2 * DISPLAYS);
        double kmrcon_cpu = ((cb1 + cb2) - (ca1 + ca2)) / (2 * DISPLAYS);
        engine_cpu_ms.push_back(engine_cpu * 1e3);
        kmrcon_cpu_ms.push_back(kmrcon_cpu * 1e3);
        cpu_ratios.push_back(kmrcon_cpu / engine_cpu);
        state.SetIterationTime(kmrcon);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["engine_ms"] = median(engine_ms);
    state.counters["kmrcon_ms"] = median(kmrcon_ms);
    state.counters["ratio_median"] = median(ratios);
    state.counters["engine_cpu_ms"] = median(engine_cpu_ms);
    state.counters["kmrcon_cpu_ms"] = median(kmrcon_cpu_ms);
    state.counters["cpu_ratio_median"] = median(cpu_ratios);
    std::sort(ratios.begin(), ratios.end());
    std::sort(cpu_ratios.begin(), cpu_ratios.end());
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_max"] = ratios.back();
    state.counters["cpu_ratio_min"] = cpu_ratios.front();
    state.counters["cpu_ratio_max"] = cpu_ratios.back();
    state.counters["bytes_per_display"] = double(shown.size());
    remove(base.c_str());
    remove(full.c_str());
    rmdir(tmp);
}
BENCHMARK(BM_LineModeDisplay)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
