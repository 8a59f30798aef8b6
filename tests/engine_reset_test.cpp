// engine_reset puts every installed interface back: a test that puts a fake
// into a hook or a table and forgets to take it out must not change what the
// tests after it run against.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fe.h"
#include "base/reset.h"
#include "cdb/cdb_call.h"
#include "cdb/cdb_ops.h"
#include "console/input_console.h"
#include "engine/commands/sesscmd_session.h"
#include "engine/format/list_num.h"
#include "engine/run/stream_io.h"
#include "engine/session/fe_engine.h"
#include "engine/session/input_line.h"
#include "engine/state/state_file.h"
#include "hostio/hostio_service.h"
#include "instr/eval.h"
#include "link/link.h"
#include "objfile/coff_lookup.h"
#include "objfile/image_target.h"
#include "target/dev_eval.h"
#include "target/device.h"
#include "target/dsp_alloc.h"
#include "target/mem_format.h"
#include "target/mem_link.h"

namespace {

// A stand-in for a hook that does what the hook it replaced does, so that
// the reset may call it on its way; only its address differs.  Tag keeps
// hooks of one signature apart.
template <int Tag, class F>
struct stand_in;
template <int Tag, class R, class... A>
struct stand_in<Tag, R (*)(A...)> {
    static inline R (*kept)(A...) = nullptr;
    static R call(A... a) {
        if (!kept) return R();
        return kept(a...);
    }
};

template <int Tag, class R, class... A>
void replace(R (*&hook)(A...)) {
    stand_in<Tag, R (*)(A...)>::kept = hook;
    hook = &stand_in<Tag, R (*)(A...)>::call;
}

// A table pointer replaced by a copy of the table it pointed to.
template <int Tag, class T>
void replace_table(const T *&hook) {
    static T copy{};
    if (hook) copy = *hook;
    hook = &copy;
}

struct hook_row {
    const char *name;
    const void *where;
    size_t size;
};

#define HOOK(h) hook_row{#h, static_cast<const void *>(&(h)), sizeof(h)}

std::vector<hook_row> every_hook() {
    return {
        HOOK(sess_location_display), HOOK(input_location_scroll), HOOK(engine_exit_hook),
        HOOK(state_file_section_hook), HOOK(io_ask_value), HOOK(sesscmd_system_runner),
        HOOK(sesscmd_quit_remove_plants), HOOK(numlist_tree_free), HOOK(con_service_device),
        HOOK(mem_link), HOOK(dev_probe), HOOK(dsp_heap), HOOK(image_target), HOOK(image_scope_pc),
        HOOK(coff_c_function), HOOK(hostio_stop_pc), HOOK(cdb_call_run), HOOK(cdb_target_call_hook),
        HOOK(mem_tags), HOOK(dev_symbols), HOOK(link_stop_reads), HOOK(link_defer_settled),
        HOOK(dev_report_error), HOOK(dsp_session_print), HOOK(dsp_gui_alloc), HOOK(hostio_write_refused),
    };
}

std::string bytes_of(const hook_row &r) { return std::string(static_cast<const char *>(r.where), r.size); }

// Every hook and table a test may fill, each given another value.
void replace_every_hook() {
    replace<1>(sess_location_display);
    replace<2>(input_location_scroll);
    replace<3>(engine_exit_hook);
    replace<4>(state_file_section_hook);
    replace<5>(io_ask_value);
    replace<6>(sesscmd_system_runner);
    replace<7>(sesscmd_quit_remove_plants);
    replace<8>(numlist_tree_free);
    replace<9>(con_service_device);
    replace<10>(mem_link.read_memory);
    replace<11>(mem_link.write_memory);
    replace<12>(dev_probe.connect_device);
    replace<13>(dsp_heap.alloc);
    replace<14>(image_target.select_device);
    replace<15>(image_target.frame_pc);
    replace<16>(image_scope_pc);
    replace<17>(coff_c_function);
    replace<18>(hostio_stop_pc);
    replace_table<19>(cdb_call_run);
    replace<20>(cdb_target_call_hook);
    replace<21>(mem_tags.lookup);
    replace_table<22>(dev_symbols);
    replace<23>(link_stop_reads);
    replace<24>(link_defer_settled);
    replace<25>(dev_report_error);
    replace<26>(dsp_session_print);
    replace<27>(dsp_gui_alloc.alloc);
    replace<28>(hostio_write_refused);
}

TEST(EngineReset, EveryInstalledInterfaceReturnsToItsDefault) {
    engine_reset();
    std::vector<hook_row> rows = every_hook();
    std::vector<std::string> before;
    for (const hook_row &r : rows) before.push_back(bytes_of(r));
    const fe_services *table = fe_installed();
    expr_env *env = expr_current_env();

    replace_every_hook();
    for (size_t i = 0; i < rows.size(); ++i)
        ASSERT_NE(before[i], bytes_of(rows[i])) << rows[i].name << " was not replaced by the test";

    engine_reset();
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(before[i], bytes_of(rows[i])) << rows[i].name << " is not put back by engine_reset";
    EXPECT_EQ(table, fe_installed());
    EXPECT_EQ(env, expr_current_env());
}

}  // namespace
