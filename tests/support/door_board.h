// A simulated 78401 reached through one of the link's doors, for end-to-end
// tests that must hold on every door:
//   DOOR_DIRECT   the in-process adapter card (direct back-end),
//   DOOR_LIBRARY  the packet protocol through libvornlib.so,
//   DOOR_SERVER   the packet protocol over TCP to the build's vexlinkd.
//
//   door_board b(DOOR_SERVER);
//   if (b.skipped) GTEST_SKIP() << "door not built";
//   b.fe->run("load prog.cld");
//   b.run_until_stopped();
//
// Device 0 is created, connected and selected; the waits run on the virtual
// clock.  `board` is the simulated board when the door is in this process
// (null for the server).
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>

#include "support/test_fe.h"

struct sim_board;

enum door_kind { DOOR_DIRECT, DOOR_LIBRARY, DOOR_SERVER };
const char *door_name(door_kind d);

class door_board {
public:
    explicit door_board(door_kind d, int gui = 0);
    ~door_board();
    door_board(const door_board &) = delete;
    door_board &operator=(const door_board &) = delete;

    bool run(const std::string &line) { return fe->run(line); }
    // The console's poll pass over device 0 until it stops (or limit passes).
    void run_until_stopped(int limit = 100000);
    // Register by name (0 and a test failure when it cannot be read).
    uint32_t reg(const char *name);
    // Memory word at address of region code (2: y).
    uint32_t word(uint32_t address, int code = 2);
    // The last error or refusal text.
    std::string last_error() const;

    std::unique_ptr<test_fe> fe;
    sim_board *board = nullptr;
    bool skipped = false;
    door_kind door;

private:
    void *library_ = nullptr;
    std::string library_path_;
    pid_t server_ = -1;
};
