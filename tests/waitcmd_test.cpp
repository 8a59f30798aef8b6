// The wait command: key, seconds on the virtual clock, devices, break.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "engine/cmdline/cmd_tokenize.h"
#include "engine/cmdline/engine_line.h"
#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/session/input_line.h"
#include "engine/session/macro_file.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_print.h"
#include "platform/clock.h"
#include "support/test_fe.h"
#include "target/device.h"

namespace {
struct virtual_clock {
    virtual_clock() { clock_use_virtual(); }
    ~virtual_clock() { clock_use_real(); }
};
}  // namespace

TEST(WaitCommand, KeyAndSecondsInTheConsole) {
    test_fe fe(0);
    virtual_clock vc;
    fe.keys.push_back('x');
    ASSERT_TRUE(fe.run("wait"));
    EXPECT_TRUE(fe.keys.empty());
    EXPECT_STREQ(help_line_copy(), "{Wait command: Type any Key to continue. }\t");

    struct {
        int seconds;
    } cases[] = {{1}, {2}, {5}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        // Start on a whole second so the bound is exact.
        uint64_t start = clock_now_ms();
        clock_sleep_ms(uint32_t(1000 - start % 1000));
        start = clock_now_ms() / 1000;
        ASSERT_TRUE(fe.run("wait " + std::to_string(c.seconds)));
        uint64_t now = clock_now_ms() / 1000;
        EXPECT_EQ(now, start + uint64_t(c.seconds) + 2);  // past start + n + 1
        EXPECT_STREQ(help_line_copy(), "{Wait command: Type <CTRL-C> to continue. }\t");
    }
}

TEST(WaitCommand, BreakEndsTheTimedWait) {
    test_fe fe(0);
    virtual_clock vc;
    user_break_request = 1;
    uint64_t start = clock_now_ms();
    ASSERT_TRUE(fe.run("wait 100"));
    EXPECT_LT(clock_now_ms() - start, 1000u);
    // The break moved to the device: a command file around the wait sees
    // it and ends; at the prompt the next typed line clears it.
    EXPECT_EQ(device_table[0]->abort, 1);
    EXPECT_EQ(user_break_request.load(), 0);
}

// Ctrl-C typed while the wait redraws the screen for the first time.
const fe_services *plain_services = nullptr;
bool ctrl_c_typed = false;
void redraw_with_ctrl_c() {
    if (!ctrl_c_typed && std::strncmp(command_line.text, "wait", 4) == 0) {
        ctrl_c_typed = true;
        user_break_request = 1;
    }
    if (plain_services->draw) plain_services->draw();
}

TEST(WaitCommand, CtrlCEndsACommandFile) {
    // Ctrl-C during a timed wait in a command file cuts the wait short and
    // ends the file, as a break during any other line does.
    test_fe fe(0);
    virtual_clock vc;
    {
        std::ofstream(fe.work_dir() + "/pause.cmd") << "wait 100\n; after the wait\n";
    }
    plain_services = fe_installed();
    fe_services services = *plain_services;
    services.draw = redraw_with_ctrl_c;
    fe_install(&services);
    uint64_t start = clock_now_ms();
    fe.run("pause");
    // The console's main loop: the file's lines, one after another.
    for (int guard = 0; macro_active && guard < 10; ++guard) {
        char buf[LINE_BUFFER] = {};
        macro_next_line(current_device, buf);
        if (macro_active) engine_execute_checked_line(buf);
    }
    bool after = false;
    for (const std::string &l : fe.plain_lines()) after |= l.find("; after the wait") != std::string::npos;
    EXPECT_FALSE(after);
    EXPECT_EQ(macro_active, 0);
    ASSERT_FALSE(fe.errors.empty());
    EXPECT_EQ(fe.errors.back(), "MACRO ABORTED");
    EXPECT_LT(clock_now_ms() - start, 1000u) << "the wait was not cut short";
    fe_install(plain_services);
}

TEST(WaitCommand, Grammar) {
    test_fe fe(0);
    struct {
        const char *line;
        bool ok;
    } cases[] = {
        {"wait 0", false}, {"wait -3", false}, {"wait x", false}, {"wait 2 3", false},
        {"wait b", true}, {"wait dv0 b", true}, {"wait dv0", false}, {"wait b b", false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(fe.run(c.line), c.ok);
    }
}

TEST(WaitCommand, WindowedProgramWaitsInItsEventLoop) {
    test_fe fe(1);
    int serviced = 0;
    fe.service_wait = [&] { ++serviced; };
    ASSERT_TRUE(fe.run("wait 3"));
    ASSERT_EQ(fe.waits.size(), 1u);
    EXPECT_EQ(fe.waits[0], 3);
    ASSERT_TRUE(fe.run("wait b"));
    EXPECT_EQ(serviced, 1);
}

TEST(WaitCommand, StoppedDevicesEndTheDeviceWaitAtOnce) {
    test_fe fe(0);
    fe.add_device(1);
    device_states[0]->running = 0;
    device_states[1]->running = 0;
    ASSERT_TRUE(fe.run("wait dv0,1 b"));
    EXPECT_TRUE(fe.errors.empty());
}
