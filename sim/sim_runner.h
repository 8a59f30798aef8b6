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
// instructions and sleeps while none runs, so a running board takes one
// processor and a stopped one none.  A door holds the board for each
// request; the thread hands it over at the end of its turn, so a request
// waits at most one turn (some tens of microseconds), and then leaves it to
// the door until the door has asked nothing for a fifth of a millisecond, so
// that the requests of a burst wait for no turn.  The door's own slice
// per request stays as it was.  A null runner (cores advance only per
// request: the deterministic boards of the tests) makes a hold do nothing.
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
