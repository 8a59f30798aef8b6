// The program's wiring, in one place.
//
// kmr_install runs every layer's install function, bottom to top: each puts
// into the tables and lists of the layers below it what its modules offer
// (reset functions, device-state hooks, load listeners, the operations a
// lower layer calls back through).  kmr_start is the start-up of a program:
// kmr_install, then the front end's table (fe_install).  kmrcon and kmrgui
// call kmr_start; the tests' main calls kmr_install.
#pragma once

// Success and failure in engine/: the engine is where failures are shown,
// and its conventions follow its rooms; they are mixed.
//   - Checking a line (cmdline/): the tokenizer, the argument classifiers
//     and the matchers answer 1 / 0 (matchers: a variant or null) and leave
//     the reason in the current error message and command_line's
//     error_offset; nothing is shown (engine_execute_line answers 1
//     accepted, 0 refused, and its caller shows the refusal).
//   - Running a command (commands/): the executors return void and show
//     every failure themselves with fe_report_error.
//   - Running devices (run/): run preparation and breakpoint planting
//     answer 0 / -1 (engine/run/run_prep.h), run_service_device 0 / -1
//     with the error shown, the per-kind stop services and the step
//     machine (src_step.h) 1 / 0 with the error shown, the setup functions
//     a run_kind or RUN_KIND_NONE; break_act 0 / -1.
//   - Device-state files (state/): state_file_save and state_file_load
//     answer 0 done, 1 failed (shown), the opposite of the rest;
//     state_file_check 1 / 0 with the reason in its buffer.
//   - The session (session/) returns void for printing; macro_open answers
//     1 started / 0, macro_read_line 1 a line, MACRO_LINE_CUT, 0 at the end.

struct device_state;
struct fe_services;

// Every layer's install function, once per process (a second call does
// nothing).
void kmr_install();
// kmr_install, then table as the front end (fe_install).
void kmr_start(const fe_services *table);

// What the engine's rooms put into the layers below and into the lists.
void engine_install();

// What the modules of the engine offer to it.
void cmd_dispatch_reset();
void cmd_table_reset();
void cmd_tokenize_reset();
void fmt_display_dev_reset(device_state *st);
void fmt_display_dev_delete(device_state *st);
void fmt_display_install_tags();
void fmt_display_reset();
void fe_engine_reset();
void fe_engine_part_offer();
void input_line_reset();
void numlist_reset();
void state_write_reset();
void macro_file_reset();
void scr_screen_reset();
void scr_screen_init();
void sess_devices_dev_reset(device_state *st);
void sess_devices_reset();
void sess_print_reset();
void view_loc_dev_reset(device_state *st);
void view_loc_dev_delete(device_state *st);
void run_prep_dev_reset(device_state *st);
void run_prep_dev_delete(device_state *st);
void stream_io_reset();
void stream_io_dev_delete(device_state *st);
void watch_list_dev_delete(device_state *st);
void sesscmd_session_reset();
void run_prep_offer_link_hooks();
void src_step_offer_call_run();
