// The packet door over TCP: the server loop behind vexlinkd.
//
//   simtcp_options o;                       // 127.0.0.1:41475, free running
//   simtcp_server *s = simtcp_open(board, o, &error);
//   simtcp_serve(s, &stop_flag);            // until stop_flag becomes non-zero
//   simtcp_close(s);
//
// At the limit of open file descriptors a new connection is taken in with a
// descriptor kept in reserve and closed at once (once per streak the server
// says so), so the listening socket does not stay ready and the clients it
// has are served at the usual pace; without even that descriptor the
// listening socket rests a tenth of a second between tries.
//
// Framing, both ways: [packet byte 0, 0xFE, frame length (16 bits, big-endian)
// = packet length + 3, packet bytes 1..len-1].  A reply frame carries reply
// bytes 1.. after its 4-byte head, so a client that keeps the frame from byte
// 3 on has the reply as the interface library gives it.  One reply per
// request, in order; the replies to requests that arrived together leave in
// one send.  A frame without the 0xFE mark or with an impossible length
// closes the connection.
//
// Free running (the default): running cores run on between requests, as
// hardware does: while any runs, the loop looks for requests without
// waiting and gives the cores the time between them in turns of at most
// half a millisecond, so a request waits at most that long.  Every request
// also lets them execute per_transaction instructions.  Lockstep: cores
// advance only per request, per_transaction instructions each.
#pragma once
#include "sim/sim_board.h"
#include <csignal>
#include <string>

enum { SIMTCP_SERVER_PORT = 41475, SIMTCP_ADAPTER_PORT = 1000 };

struct simtcp_options {
    std::string bind = "127.0.0.1";
    int port = SIMTCP_SERVER_PORT; // 0: any free port (see simtcp_port)
    int lockstep = 0;
    // Where the server says it cannot take a connection in (out of file
    // descriptors); null: the board's notes.
    void (*warn)(const char *line) = nullptr;
};

struct simtcp_server;

// Null and a message on failure (address in use, bad bind address...).
simtcp_server *simtcp_open(sim_board *board, const simtcp_options &opt, std::string *error);
int simtcp_port(const simtcp_server *s);
// Serves until *stop is non-zero (checked at least every 50 ms).
void simtcp_serve(simtcp_server *s, volatile std::sig_atomic_t *stop);
void simtcp_close(simtcp_server *s);
