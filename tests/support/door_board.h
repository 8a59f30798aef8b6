// A simulated board reached through any door the link offers: in process
// (the port layer's card), the interface library libvornlib.so, or a
// vexlinkd server.  Device 0 is a 78401, connected, in debug mode and
// selected; a headless console front end runs the command lines.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/test_fe.h"

enum board_door { DOOR_DIRECT, DOOR_LIBRARY, DOOR_SERVER };

// "direct", "library", "tcp": for parameterised test names.
const char *board_door_name(board_door door);

class door_board {
public:
    // free_running: the cores also run on their own between requests, as a
    // user's board runs them (vexlinkd always does); else they advance per
    // request only.
    explicit door_board(board_door door = DOOR_DIRECT, bool free_running = false);
    ~door_board();
    door_board(const door_board &) = delete;
    door_board &operator=(const door_board &) = delete;

    std::unique_ptr<test_fe> fe;
    // The door is not in this build (no libvornlib.so or vexlinkd).
    bool skipped = false;

    bool run(const std::string &line) { return fe->run(line); }
    // The last error report, else the last refusal's message.
    std::string last_error() const;
    // Writes the description with cldgen and loads it -> true when loaded.
    bool load(const std::string &description);
    // The console's poll pass until the device stops (or limit passes).
    void poll(int limit = 200000);
    uint32_t reg(const char *name);
    void set(const char *name, uint32_t value);
    uint32_t word(uint32_t address, int code = 0);
    std::vector<uint32_t> words(uint32_t address, int count, int code = 0);
    void put(uint32_t address, const std::vector<uint32_t> &words, int code = 0);
    // The server goes away under the connected debugger (DOOR_SERVER only).
    void server_gone();

private:
    board_door door_;
    pid_t server_ = -1;
    void *library_ = nullptr;
    std::string library_path_;
    std::string dir_;
};
