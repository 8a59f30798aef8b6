// A board whose cores run on their own, beside the host, as hardware runs.
//
//   sim_runner *r = sim_runner_start(board);  // a thread runs the running cores
//   {
//       sim_runner_hold hold(r);              // the door's request: the board is its own
//       ...
//   }
//   sim_runner_stop(r);                       // the thread ends (before the board is freed)
//
// The thread runs every running core in turns of SIM_RUNNER_TURN
// instructions, so a running board takes one processor.  A door holds the
// board for each request; the thread hands it over at the end of its turn,
// so a request waits at most one turn (some tens of microseconds), and then
// leaves it to the door until the door has asked nothing for a fifth of a
// millisecond, so that the requests of a burst wait for no turn.  The
// thread also waits out that burst before its first turn: a burst often
// starts a core and stops it again (a go to a breakpoint), and the door's
// own slice per request, which stays as it was, takes it there.  Once the
// cores stopped, the thread looks for a started one every 0.1 ms without
// taking the board for a few milliseconds after the door's last request,
// then sleeps until a request starts a core, taking no processor.  A null
// runner (cores advance only per request: the deterministic boards of the
// tests) makes a hold do nothing.
#pragma once
#include "sim/sim_board.h"

enum { SIM_RUNNER_TURN = 8192 };

struct sim_runner;

sim_runner *sim_runner_start(sim_board *b);
// Null is fine.  The board stays as the last turn left it.
void sim_runner_stop(sim_runner *r);

struct sim_runner_hold {
    explicit sim_runner_hold(sim_runner *r);
    ~sim_runner_hold();
    sim_runner_hold(const sim_runner_hold &) = delete;
    sim_runner_hold &operator=(const sim_runner_hold &) = delete;
    sim_runner *r;
};
