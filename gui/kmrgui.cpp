// kmrgui, the windowed debugger.
#include "gui/gui_start.h"

int main(int argc, char **argv) { return gui_startup(argc, argv); }
