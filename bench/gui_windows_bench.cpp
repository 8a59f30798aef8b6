// The memory and assembly windows read only the rows they show.  Paging
// through the whole 16M-word external region "xe" (memory window) and
// through program memory (assembly window), offscreen, against the simulated
// card in process:
//   BM_MemoryWindowPage   one window page: scroll, one block read, cells
//                         rewritten (the figure: time per page, and block
//                         reads per page as a counter);
//   BM_BlockReadPage      the same page's words read with one plain block
//                         read and nothing shown: the floor under the first;
//   BM_AsmWindowPage      one assembly page: registers, one block read,
//                         disassembly of every row;
// The memory figures repeat five times each (the whole run is repeated
// in the order A B B A by the script in the README); compare medians.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <cstdlib>
#include <vector>

#include "base/reset.h"
#include "gui/gui_fe.h"
#include "gui/gui_run.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_form.h"
#include "gui/win_asm.h"
#include "gui/win_hooks.h"
#include "gui/win_memory.h"
#include "gui/win_record.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "target/device.h"
#include "target/devtype.h"
#include "link/link.h"
#include "link/link_start.h"
#include "target/mem_access.h"

namespace {

// One offscreen application and one simulated board for the whole run.
struct board {
    board()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "gui_windows_bench";
        static char *argv[] = {name, nullptr};
        kit::App::start(argc, argv);
        engine_reset();
        gui_run_reset();
        gui_install_front_end();
        sim_card_configure(sim_board_default_config(1, SIM_TYPE_78401));
        ok = link_start("100") == 1;
        dev_probe_default();
        ok = ok && dev_create(0, "78401") == 1 && link_connect_device(0) == 1 && dev_select(0) != 0 &&
             dev_read_registers(0) == 1;
        gui_window_commands_install();
    }
    bool ok = false;
};

board &the_board()
{
    static board b;
    return b;
}

window_record *open(const char *line, int kind)
{
    if (!gui_check_and_run(line, false)) return nullptr;
    window_record *rec = window_find(kind, 0, -1);
    if (rec) rec->dialog->resizeClient(720, 420);
    if (rec) rec->update(rec->dialog, 1);
    return rec;
}

// A page down as the user's click in the scroll bar gives it: the window's
// handler runs from the event loop.  At the end the bar goes back to the top.
void page_down(QScrollBar *bar)
{
    if (bar->value() >= bar->maximum()) bar->setValue(bar->minimum());
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCoreApplication::processEvents();
}

void BM_MemoryWindowPage(benchmark::State &state)
{
    if (!the_board().ok) return state.SkipWithError("no simulated board");
    static window_record *rec = open("wmemory xe", WIN_MEMORY);
    if (!rec) return state.SkipWithError("no memory window");
    auto *bar = rec->dialog->itemAs<QScrollBar>("Mem_Scroll");
    int page = bar->pageStep();
    long reads = win_memory_block_reads;
    long pages = 0;
    for (auto _ : state) {
        page_down(bar);
        pages++;
    }
    state.counters["values_per_page"] = page;
    state.counters["reads_per_page"] = double(win_memory_block_reads - reads) / double(pages ? pages : 1);
}

void BM_BlockReadPage(benchmark::State &state)
{
    if (!the_board().ok) return state.SkipWithError("no simulated board");
    static window_record *rec = open("wmemory xe", WIN_MEMORY);
    if (!rec) return state.SkipWithError("no memory window");
    int page = rec->dialog->itemAs<QScrollBar>("Mem_Scroll")->pageStep();
    std::vector<uint32_t> words(static_cast<size_t>(page), 0u);
    static long address = 0;
    for (auto _ : state) {
        address += page;
        if (address + page > 0x1000000) address = 0;
        benchmark::DoNotOptimize(mem_read_block(0, RC_XE, uint32_t(address), page, words.data()));
    }
    state.counters["values_per_page"] = page;
}

void BM_AsmWindowPage(benchmark::State &state)
{
    if (!the_board().ok) return state.SkipWithError("no simulated board");
    static window_record *rec = open("wasm", WIN_ASM);
    if (!rec) return state.SkipWithError("no assembly window");
    auto *bar = rec->dialog->itemAs<QScrollBar>("Asm_Scroll");
    int page = bar->pageStep();
    long reads = win_asm_block_reads;
    long pages = 0;
    for (auto _ : state) {
        page_down(bar);
        pages++;
    }
    state.counters["rows_per_page"] = page;
    state.counters["reads_per_page"] = double(win_asm_block_reads - reads) / double(pages ? pages : 1);
}

}  // namespace

BENCHMARK(BM_MemoryWindowPage)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BlockReadPage)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_AsmWindowPage)->Unit(benchmark::kMillisecond)->Repetitions(5);
