// The tests' main: the program wired as kmrcon's start-up wires it, then
// every test.  (The windowed program's tests have their own main in
// tests/gui/gui_fixture.cpp, which does the same.)
#include <gtest/gtest.h>

#include "console/input_console.h"
#include "engine/session/engine_install.h"

int main(int argc, char **argv) {
    kmr_install();
    console_install();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
