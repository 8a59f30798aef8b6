// Session commands: system (the shell), quit and more.
#include "engine/commands/sesscmd_session.h"
#include "engine/session/engine_install.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/reset.h"
#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/session/macro_file.h"
#include "engine/run/run_prep.h"
#include "engine/run/run_service.h"
#include "engine/session/sess_print.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "objfile/imagelist.h"
#include "link/link.h"
#include "hostio/hostio_service.h"

namespace {


// ---------------------------------------------------------------- system
enum { SYSTEM_SHELL, SYSTEM_WAIT, SYSTEM_CONTINUE };

// The shell named by ComSpec, else the user's SHELL, else the POSIX one.
std::string shell_path() {
    for (const char *name : {"ComSpec", "SHELL"}) {
        const char *shell = std::getenv(name);
        if (shell && *shell) return shell;
    }
    return "/bin/sh";
}

// Prints the C library's text for err, with markup, as a session line.
void print_errno_text(int err) {
    std::string text = std::string("{") + std::strerror(err) + "}";
    fe_sess_print(text.c_str(), 1);
}

// After the shell: the screen comes back with the current device's session.
void screen_back() {
    fe_screen_init();
    fe_sess_select_device(current_device);
}

void run_system(const char *command, int wait_for_key) {
    fe_restore();
    if (!command) std::fputs("To return to the KMR program, type EXIT\n", stdout);
    std::fflush(stdout);
    int status = sesscmd_system_runner(shell_path().c_str(), command);
    int err = errno;
    if (command && wait_for_key && status != -1) {
        std::fputs("Type return to continue:\n", stdout);
        std::fflush(stdout);
        fe_wait_key();
    }
    screen_back();
    if (status == -1) print_errno_text(err);
}

void cmd_system_shell(char *) { run_system(nullptr, 0); }

void cmd_system_wait(char *) {
    std::string command = cmd_rest_of_line(2, REST_TRIMMED);
    run_system(command.c_str(), 1);
}

void cmd_system_continue(char *) {
    std::string command = cmd_rest_of_line(3, REST_TRIMMED);
    run_system(command.c_str(), 0);
}

// ---------------------------------------------------------------- quit
enum { QUIT_END, QUIT_ENABLE, QUIT_DISABLE };

// Leaves every running device running on its own: the debug instructions of
// the run are taken out first, so nothing is left that no one services.
void release_running_devices() {
    for (int dev = 0; dev < DEVICE_SLOTS; ++dev)
        if (device_states[dev] && device_states[dev]->running) sesscmd_release_device(dev);
}

void cmd_quit_end(char *) {
    // A front end with a quit of its own (the windowed program's) ends the
    // program its way; otherwise the engine releases and exits here.
    if (fe_installed()->quit) {
        fe_quit();
        return;
    }
    macro_close_all();
    release_running_devices();
    fe_restore();
    link_close();
    image_list_free();
    engine_exit(quit_on_error ? exit_status : 0);
}

void cmd_quit_enable(char *) { quit_on_error = 1; }
void cmd_quit_disable(char *) { quit_on_error = 0; }

// ---------------------------------------------------------------- more
void cmd_more_on(char *) { more_paging = 1; }
void cmd_more_off(char *) { more_paging = 0; }

int default_system_runner(const char *shell, const char *command) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (command)
            execl(shell, shell, "-c", command, static_cast<char *>(nullptr));
        else
            execl(shell, shell, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // 127 from the child: the shell itself could not be started.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && access(shell, X_OK) != 0) {
        errno = ENOENT;
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void sesscmd_reset() {
    sesscmd_system_runner = default_system_runner;
    sesscmd_quit_remove_plants = break_remove_all;
}

}  // namespace

int (*sesscmd_system_runner)(const char *shell, const char *command) = default_system_runner;
int (*sesscmd_quit_remove_plants)(int dev) = break_remove_all;


// Matches token 2 against a short and a long keyword form.
static bool keyword_is(int n, const char *abbrev, const char *full) {
    const char *t = cmd_token_lower(n);
    return !std::strcmp(t, abbrev) || !std::strcmp(t, full);
}

command_variant *sesscmd_match_keyword(command_variant *variants, const char *const (*words)[2], int count) {
    if (cmd_at_end(2)) return &variants[0];
    for (int i = 0; i < count; ++i) {
        if (keyword_is(2, words[i][0], words[i][1])) {
            if (!cmd_at_end(3)) {
                cmd_refuse("Too many parameters", 3);
                return nullptr;
            }
            command_line.kinds[2] = TK_KEYWORD;
            return &variants[i + 1];
        }
    }
    cmd_refuse("Invalid parameter", 2);
    return nullptr;
}

int sesscmd_release_device(int dev) {
    dev_current_guard guard;
    if (!dev_make_current(dev)) return 0;
    if (!link_stop(dev)) return 0;
    if (sesscmd_quit_remove_plants) sesscmd_quit_remove_plants(dev);
    link_go(dev);
    return 1;
}

command_variant cmd_system_variants[3] = {
    {cmd_system_shell, 0}, {cmd_system_wait, 0}, {cmd_system_continue, 0}};
command_variant cmd_quit_variants[3] = {{cmd_quit_end, 0}, {cmd_quit_enable, 0}, {cmd_quit_disable, 0}};
command_variant cmd_more_variants[2] = {{cmd_more_on, 0}, {cmd_more_off, 0}};

command_variant *cmd_match_quit() {
    static const char *const words[][2] = {{"e", "enable"}, {"d", "disable"}};
    return sesscmd_match_keyword(cmd_quit_variants, words, 2);
}

command_variant *cmd_match_more() {
    static const char *const words[][2] = {{"off", "off"}};
    return sesscmd_match_keyword(cmd_more_variants, words, 1);
}

command_variant *cmd_match_system() {
    if (cmd_at_end(2)) return &cmd_system_variants[SYSTEM_SHELL];
    if (!std::strcmp(cmd_token_lower(2), "-c")) {
        if (cmd_at_end(3)) {
            cmd_refuse("Need more parameters", 3);
            return nullptr;
        }
        return &cmd_system_variants[SYSTEM_CONTINUE];
    }
    return &cmd_system_variants[SYSTEM_WAIT];
}

// For engine_install (engine/session/engine_install.h).
void sesscmd_session_reset() { sesscmd_reset(); }
