// Every hook and table of the layers up to the engine that a test may put a
// fake into, once: engine_reset puts each back to what it held when the
// program was wired, and tests/engine_reset_test.cpp walks this list.  A
// new seam goes here (tools/check_docs.sh holds the architecture page's
// table of installed interfaces against it).
#include "engine/session/engine_seams.h"

#include <type_traits>

#include "base/seam.h"
#include "cdb/cdb_call.h"
#include "cdb/cdb_ops.h"
#include "engine/commands/sesscmd_session.h"
#include "engine/format/list_num.h"
#include "engine/run/stream_io.h"
#include "engine/run/watch_list.h"
#include "engine/session/fe_engine.h"
#include "engine/session/input_line.h"
#include "engine/state/state_file.h"
#include "hostio/hostio_service.h"
#include "link/link.h"
#include "objfile/coff_lookup.h"
#include "objfile/image_target.h"
#include "target/dev_eval.h"
#include "target/device.h"
#include "target/dsp_alloc.h"
#include "target/mem_format.h"
#include "target/mem_link.h"
#include "target/reg_access.h"

namespace {
// Put back byte for byte: only plain pointers and tables of them.
template <class T>
constexpr seam_row seam(const char *name, T &where) {
    static_assert(std::is_trivially_copyable_v<T>, "a seam is put back byte for byte");
    return {name, static_cast<void *>(&where), sizeof where};
}
#define SEAM(s) seam(#s, s)

constexpr seam_row rows[] = {
    // target/
    SEAM(mem_link), SEAM(dev_probe), SEAM(dsp_heap), SEAM(dev_report_error), SEAM(dsp_session_print),
    SEAM(dsp_gui_alloc), SEAM(mem_tags), SEAM(dev_symbols), SEAM(reg_instruction_length),
    // link/
    SEAM(link_stop_reads), SEAM(link_defer_settled),
    // objfile/, hostio/, cdb/
    SEAM(image_target), SEAM(image_scope_pc), SEAM(coff_c_function), SEAM(hostio_stop_pc),
    SEAM(hostio_write_refused), SEAM(cdb_call_run), SEAM(cdb_target_call_hook),
    // engine/
    SEAM(sess_location_display), SEAM(input_location_scroll), SEAM(engine_exit_hook),
    SEAM(state_file_section_hook), SEAM(io_ask_value), SEAM(sesscmd_system_runner),
    SEAM(sesscmd_quit_remove_plants), SEAM(numlist_tree_free), SEAM(watch_lists_elsewhere),
};
}  // namespace

void engine_seams_add() { seam_list_add(rows, int(sizeof rows / sizeof rows[0])); }
