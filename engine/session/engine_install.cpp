/*
 * Wires the program: kmr_install runs each layer's install once, guarded by a static flag, and
 * adds the seam list last so that it records what the installs set. engine_install registers the
 * engine modules' reset functions by order, and their per-device reset and delete pairs, then
 * hands hooks to the layers below through engine_offer. kmr_start adds the front end's table after
 * the wiring.
 */
#include "engine/session/engine_install.h"
#include "engine/session/engine_seams.h"

#include "base/base_install.h"
#include "base/reset.h"
#include "cdb/cdb_install.h"
#include "engine/run/run_service.h"
#include "engine/session/fe_engine.h"
#include "engine/session/file_users.h"
#include "engine/session/link_loss.h"
#include "hostio/hostio_install.h"
#include "hostio/hostio_service.h"
#include "instr/instr_install.h"
#include "link/link_install.h"
#include "objfile/objfile_install.h"
#include "target/device.h"
#include "target/target_install.h"

namespace {
// What the engine hands the layers below.
void engine_offer() {
    // The host file services find the stop through the stop servicing.
    hostio_stop_pc = run_host_stop_pc;
    hostio_write_refused = file_host_write_refused;
    run_prep_offer_link_hooks();
    src_step_offer_call_run();
}
}  // namespace

void engine_install() {
    reset_add(cmd_dispatch_reset, RESET_ORDER_NORMAL);
    reset_add(cmd_table_reset, RESET_ORDER_NORMAL);
    reset_add(cmd_tokenize_reset, RESET_ORDER_NORMAL);
    dev_state_add(fmt_display_dev_reset, fmt_display_dev_delete);
    fmt_display_install_tags();
    // Run once now and again after each reset, at one order past fmt_display_reset's
    // RESET_ORDER_LATE.
    reset_add(fmt_display_install_tags, RESET_ORDER_LATE + 1);
    reset_add(fmt_display_reset, RESET_ORDER_LATE);
    reset_add(fe_engine_reset, RESET_ORDER_LATE);
    fe_engine_part_offer();
    reset_add(input_line_reset, RESET_ORDER_LATE);
    reset_add(macro_file_reset, RESET_ORDER_EARLY);
    reset_add(scr_screen_reset, RESET_ORDER_LATE);
    scr_screen_init();
    dev_state_add(sess_devices_dev_reset, nullptr);
    reset_add(sess_devices_reset, RESET_ORDER_NORMAL);
    reset_add(sess_print_reset, RESET_ORDER_NORMAL);
    dev_state_add(view_loc_dev_reset, view_loc_dev_delete);
    dev_state_add(run_prep_dev_reset, run_prep_dev_delete);
    reset_add(stream_io_reset, RESET_ORDER_LATE);
    // These two have only a delete hook: deleting a device frees its streams and its watch list,
    // and nothing is reset per device.
    dev_state_add(nullptr, stream_io_dev_delete);
    dev_state_add(nullptr, watch_list_dev_delete);
    reset_add(link_loss_reset, RESET_ORDER_LATE);
    reset_add(sesscmd_session_reset, RESET_ORDER_LATE);
    reset_add(numlist_reset, RESET_ORDER_LATE);
    reset_add(state_write_reset, RESET_ORDER_LATE);
    engine_offer();
    // The offers again after a reset, in case a test put a fake there.
    reset_add(engine_offer, RESET_ORDER_LATE + 1);
}

void kmr_install() {
    // Later calls return at once, so fe_install can call kmr_install again after kmr_start has
    // already run it.
    static bool installed = false;
    if (installed) return;
    installed = true;
    base_install();
    instr_install();
    link_install();
    target_install();
    objfile_install();
    hostio_install();
    cdb_install();
    engine_install();
    // Last: what the installs put into the seams is their default.
    engine_seams_add();
}

void kmr_start(const fe_services *table) {
    // fe_install calls kmr_install too; that second call does nothing because of the installed
    // flag.
    kmr_install();
    fe_install(table);
}
