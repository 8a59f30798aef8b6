// The windowed program's start-up: arguments, link and device 0, then the
// timed chain About box -> main window -> first windows -> start-up file.
#pragma once
#include <string>

struct gui_arguments {
    std::string iface;  // interface string for the link
    std::string file;   // command file to run at start-up ("" none)
};

// "-d IFACE [FILE]" counts only as argv[1] with argc >= 3; the file is argv[3]
// only when argc == 4, or argv[1] when argc == 2.  Otherwise the interface
// comes from VLDEV, then DIZODAV, else "100".
gui_arguments gui_pick_arguments(int argc, const char *const *argv, const char *(*get_env)(const char *name));

// Task title: the base name of argument 0 without its extension; "kmrgui"
// when there is no argument 0.
std::string gui_task_title(int argc, const char *const *argv);

// Shows the About box as the splash.  Keys typed at it wait and go to the
// command line once the first windows are open; Escape or its Close button
// closes it before its time, and the chain goes on from there.
void gui_start_splash();
// Posts the timed chain (splash already shown by the caller when given).
void gui_start_chain(const std::string &file);
// Stage the chain has reached (0 none, 1 splash closed, 2 windows, 3 file).
extern int gui_start_stage;

// Device 0 as the link (already started) finds it: made and selected, its
// registers read when it is in debug mode, else taken for running and said
// to run; the banner in the session.
void gui_start_device();

// The whole start-up; returns the exit status.
int gui_startup(int argc, char **argv);
