// The front-end entry points: each goes to the engine's part or to the
// installed front end's table.
#include "base/fe.h"
#include "base/base_install.h"

#include <cstdlib>

#include "base/reset.h"
#include "platform/clock.h"

namespace {
// Zero-filled tables are in use until something is installed, so each entry point can test a
// member without first checking the table pointer for null.
const fe_services no_services{};
const fe_services *services = &no_services;
const fe_engine_part no_engine_part{};
const fe_engine_part *engine = &no_engine_part;

// Only the front end's table goes back to the empty one; the engine's part stays as it was
// installed.
void fe_reset() { services = &no_services; }
}  // namespace

const fe_services *fe_installed() { return services; }
// Null puts the empty table back, so services is never null.
void fe_set_services(const fe_services *table) { services = table ? table : &no_services; }
void fe_set_engine_part(const fe_engine_part *part) { engine = part ? part : &no_engine_part; }

void *fe_alloc(size_t size, int zero) {
    if (services->alloc) return services->alloc(size, zero);
    // A zero size asks the C heap for 1 byte, so a successful call returns a real block; for
    // example fe_alloc(0, 1) calls calloc(1, 1). A nonzero zero argument selects calloc for a
    // cleared block.
    return zero ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
}

// A block must be freed under the same table it was allocated under: front-end memory goes back to
// the front end's free, C-heap memory to std::free.
void fe_free(void *block) {
    if (services->free) services->free(block);
    else std::free(block);
}

void *fe_realloc(void *block, size_t size) {
    if (services->realloc) return services->realloc(block, size);
    // A zero size is raised to 1, so the C heap returns a block instead of its
    // implementation-defined answer to a zero size.
    return std::realloc(block, size ? size : 1);
}

void fe_quit() {
    if (services->quit) services->quit();
}

// The report goes only to the engine's part; with no engine part installed it is dropped.
void fe_report_error(const char *text) {
    if (engine->report_error) engine->report_error(text);
}

void fe_c_warning(const char *text) {
    if (services->c_warning) services->c_warning(text);
}

// The markup argument is 1 here, so {..} highlighting in text is read; fe_sess_print_raw passes 0
// to print the text as is.
void fe_sess_print(const char *text, int no_log) {
    if (engine->sess_print) engine->sess_print(text, no_log, 1);
}
void fe_sess_print_raw(const char *text, int no_log) {
    if (engine->sess_print) engine->sess_print(text, no_log, 0);
}

void fe_screen_init() {
    if (services->screen_init) services->screen_init();
}

// The engine's redraw takes precedence; the front end's draw is called directly only when no
// engine part redraws.
void fe_scr_redraw() {
    if (engine->redraw) engine->redraw();
    else if (services->draw) services->draw();
}

void fe_show_help_line(const char *text) {
    if (engine->show_help_line) engine->show_help_line(text);
}
// The defaults without an engine part are no break, 0 columns and 27, the cancel answer.
int fe_poll_break() { return engine->poll_break ? engine->poll_break() : 0; }
int fe_break_pending() { return engine->break_pending ? engine->break_pending() : 0; }
int fe_session_columns() { return engine->session_columns ? engine->session_columns() : 0; }
int fe_sub_prompt_line(char *line) { return engine->edit_line ? engine->edit_line(line) : 27; }

int fe_read_key() { return services->read_key ? services->read_key() : 27; }

// A ms of zero or less returns at once; otherwise the front end's wait runs, which may end early,
// or else a full sleep on the platform clock.
void fe_idle_wait(int ms) {
    if (ms <= 0) return;
    if (services->idle_wait)
        services->idle_wait(ms);
    else
        clock_sleep_ms(uint32_t(ms));
}

void fe_wait_key() {
    if (services->wait_key) services->wait_key();
}

int fe_edit_line(char *line, int protected_len) {
    return services->edit_line ? services->edit_line(line, protected_len) : 27;
}

// The defaults are 'c' for the file question and 'n' for yes-or-no.
int fe_ask_file_exists() { return services->ask_file_exists ? services->ask_file_exists() : 'c'; }
int fe_ask_yes_no(const char *text) { return services->ask_yes_no ? services->ask_yes_no(text) : 'n'; }

void fe_wait_key_or_time(int seconds) {
    if (services->wait_key_or_time) services->wait_key_or_time(seconds);
}

void fe_wait_service_request() {
    if (services->wait_service_request) services->wait_service_request();
}

void fe_show_prompt() {
    if (services->show_prompt) services->show_prompt();
}

void fe_set_error_line(const char *text) {
    if (services->set_error_line) services->set_error_line(text);
}

void fe_set_help_line(const char *text) {
    if (services->set_help_line) services->set_help_line(text);
}

void fe_update_windows(int device, int arg) {
    if (services->update_windows) services->update_windows(device, arg);
}

void fe_close_device_windows(int device) {
    if (services->close_device_windows) services->close_device_windows(device);
}

void fe_init_working_directory() {
    if (services->init_working_directory) services->init_working_directory();
}

void fe_restore() {
    if (services->restore) services->restore();
}

// For base_install (base/base_install.h).
void fe_services_reset() { fe_reset(); }
