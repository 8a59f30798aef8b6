// kmrcon, the console debugger.
#include <cstdlib>

#include "console/input_console.h"
#include "console/input_startup.h"

namespace {
const char *env(const char *name) { return getenv(name); }
}  // namespace

int main(int argc, char **argv)
{
    if (con_usage_asked(argc, argv)) {
        con_print_usage();
        return con_output_status(0);
    }
    con_arguments args = con_pick_arguments(argc, argv, env);
    con_install(nullptr);
    // No board: scripts that run the debugger must see the failure.
    if (!con_start(args))
        return con_output_status(1);
    con_main_loop();
}
