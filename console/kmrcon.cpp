// kmrcon, the console debugger.
#include <cstdlib>

#include "console/input_console.h"
#include "console/input_startup.h"

namespace {
const char *env(const char *name) { return getenv(name); }
}  // namespace

int main(int argc, char **argv)
{
    con_arguments args = con_pick_arguments(argc, argv, env);
    con_install(nullptr);
    if (!con_start(args))
        return 0;
    con_main_loop();
}
