// Stop servicing: what a stop of a running device means, and what follows.
//
// The front ends poll running devices (console key wait, windowed timed
// event, "wait b"); each poll of a device calls run_service_device, which
// asks the link for a stop and, when there is one, reads the debug-port and
// core registers, lets host file and stream services claim it, applies
// breakpoints, trace counts and steps, and either ends the run (display set,
// views) or restarts the device.
#pragma once
#include <cstdint>

#include "engine/run/run_kind.h"

// Debug-port status bits of "qscr".
enum : uint32_t { QRIX_STATUS_DEBUG = 0x4u, QRIX_STATUS_HARDWARE = 0x8u, QRIX_STATUS_TRACE = 0x10u };

// 0 (nothing pending, or serviced) / -1 (error reported).  dev must be the
// current device.  A poll from inside dev's own service (a front end
// waiting there for the user's answer) does nothing and returns 0.
int run_service_device(int dev);

// Polls of run_service_device that found a stop, so far: a poller compares
// it before and after a pass to tell a serviced stop from an idle poll.
extern long run_stops_found;

// Pacing of the polls of running devices.  After a poll that found a stop
// the devices are polled again at once, so stops are serviced back to
// back; after polls that found nothing the pause grows from none to
// RUN_POLL_MAX_MS, so a target that runs freely costs the host little.
enum { RUN_POLL_MAX_MS = 50, RUN_POLL_EAGER = 2 };
struct run_poll_pace {
    int idle_polls = 0;  // polls in a row that found nothing
    // The pause before the next poll, after a poll that found a stop
    // (found 1) or nothing (found 0).
    int next_ms(int found);
};

int run_service_hostio(int dev, int *claimed);
int run_service_streams(int dev, int *claimed);
int run_service_breaks(int dev, int *claimed);
int run_service_trace(int dev, int *claimed);
int run_service_step(int dev, int *claimed);
int run_service_source(int dev, int *claimed);
void run_show_stop(int dev, int note);
int run_restart(int dev);

// Set while a stop is serviced when the service itself started the device
// again (a target function call of a resumed expression): the restart of
// the run is then not done a second time.
extern int run_service_started;

// The debug-port status word read at the last stop.
uint32_t qrix_status(int dev);
// The address of the executed debug instruction, or -1 (running cleared).
int64_t stop_pc(int dev);
// Where the target program stands for the host file services (the engine
// installs it as hostio_stop_pc): at a debug instruction's stop the
// instruction itself, at any other stop the pc; -1 when it cannot be read.
int64_t run_host_stop_pc(int dev);

// The services a stop is offered to are called directly: the host file
// requests (hostio_service, hostio/hostio_service.h), the peripheral
// streams (io_input_service, io_output_service, engine/run/stream_io.h) and
// source-level stepping (src_step_service, engine/run/src_step.h).
