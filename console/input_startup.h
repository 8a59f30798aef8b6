// The console program's start-up and main loop.
#pragma once
#include <string>

// Where the interface string came from.
enum con_iface_source { CON_IFACE_OPTION, CON_IFACE_VLDEV, CON_IFACE_DIZODAV, CON_IFACE_DEFAULT };

struct con_arguments {
    std::string iface;   // interface string for the link
    con_iface_source source;
    std::string file;    // command file to run at start-up ("" none)
};

// The accepted forms, counting arguments without the program name: none;
// one (a command file); "-d" and the interface string; "-d", the interface
// string and a command file.  Without "-d" the interface string comes from
// VLDEV, then DIZODAV (an empty value counts as unset), else "100".
con_arguments con_pick_arguments(int argc, const char *const *argv,
                                 const char *(*get_env)(const char *name));

// "-h" or "--help" as the only argument: the usage is printed instead of a
// command file being looked for.
int con_usage_asked(int argc, const char *const *argv);
// The usage text (options, interface strings, environment) on standard output.
void con_print_usage();

// Start-up: opens the link, initialises the devices and the screen, creates
// and probes the devices, prints the banner and runs the start-up command
// file.  Returns 0 after "Unable to locate host interface board" when the
// link cannot be opened (the program then ends with a failure status).
int con_start(const con_arguments &args);

// Runs one checked line by the front-end contract, then shows the session
// of the device that is current again after a device loop.
void con_execute(char *line);

// Reads and runs lines without end (the quit command or the end of input
// ends the program).
[[noreturn]] void con_main_loop();
