// Packet link to the Vexlink: request/reply packets carried over TCP or
// handed to the interface library's do_command.
//
// Every call returns a result code: 0 success, 1 socket failure or closed
// connection, 6 no Vexlink, 10 refused interface, 20 bad arguments / not a
// packet interface / bad frame, 30 time-out; other values come from the
// adapter.  Devices are addressed by chain position p (0..170).
#pragma once
#include <cstddef>
#include <cstdint>

#include "proto/vexlink_proto.h"

enum {
    VLP_OK = 0,
    VLP_SOCKET = 1,
    VLP_NO_VEXLINK = 6,
    VLP_REFUSED = 10,
    VLP_BAD = 20,
    VLP_TIMEOUT = 30,
};

enum {
    VLP_BUFFER = 8192,         // request and reply buffers
    VLP_MAX_POSITION = 170,    // 0x55 + p must fit in a byte
    VLP_MAX_CHAIN = 32,        // devices an adapter may report
    VLP_READ_CHUNK = 64,       // registers per read-words packet
    VLP_WRITE_CHUNK = 63,      // registers per write-words packet (4n in a byte)
    VLP_BLOCK_CHUNK = 7680,    // bytes per block packet
    VLP_STEP_CHUNK = 65535,    // instructions per step packet
    VLP_TCP_LIMIT_MS = 30000,  // all the waits of one TCP exchange, together
    VLP_HOST_MAX = 50,         // characters kept of a host name
};

// Interface kinds.
enum {
    VLP_KIND_PARALLEL = 0,
    VLP_KIND_VESKA = 2,
    VLP_KIND_ETHERNET = 4,
    VLP_KIND_ISA = 5,
    VLP_KIND_PCI = 6,
    VLP_KIND_USB = 7,
    VLP_KIND_SERVER = 8,
    VLP_KIND_NONE = 255,
};

// Chain-table entry kinds.
enum { VLP_CHAIN_OTHER = 0, VLP_CHAIN_DSP = 14, VLP_CHAIN_EMPTY = 255 };

struct vlp_chain_entry {
    uint8_t kind;
    uint8_t pad0;
    uint16_t ir_length;
    uint32_t ir_mask;
    uint16_t word;
    uint8_t running;
    uint8_t pad1;
};

extern int vlp_interface_kind;
extern char vlp_interface_name[64];
extern char vlp_port_text[VLP_HOST_MAX + 1];
extern vlp_chain_entry vlp_chain_table[256];
extern uint8_t vlp_server_clock_table[256];
// Name of the interface library (looked up beside the executable first).
extern const char *vlp_library_name;

// The interface library's entry: fills reply (8192 bytes) for packet.
typedef int (*vlp_do_command_fn)(const unsigned char *packet, unsigned char *reply);

uint8_t vlp_checksum(const uint8_t *packet, int length);

// One transaction: writes the checksum into packet[length-1], sends it over
// the current transport and leaves the reply in reply; returns reply[3]
// (transport failures are put there).  reply_length gets the number of
// valid reply bytes.  reply_need is how far the caller reads the reply:
// no byte before it is left over from an earlier reply.
int vlp_transact(uint8_t *packet, uint8_t *reply, int length, int *reply_length = nullptr,
                 int reply_need = VLP_BUFFER);
// Transactions made so far (benchmarks count the link traffic of an operation).
extern uint64_t vlp_transaction_count;
// The reply of the last transaction and its valid length: the reply buffer
// that transaction filled, as long as its owner keeps it.
const uint8_t *vlp_last_reply();
int vlp_last_reply_length();

// Posted requests (TCP only).  Between vlp_post_begin, which answers 1 when
// the transport takes them, and vlp_post_end, transactions are not made but
// noted with a blank successful reply (the sender's outputs are to be
// ignored).  The exchanges that follow and ask for the same frames in the
// same order take the replies of the noted requests: the first of them sends
// every noted frame in one send, each then reads its own reply as usual.  An
// exchange that asks for anything else first reads and drops the replies
// still owed (vlp_post_drop does the same), so a noted request that was not
// asked for after all costs its reply and is never taken for another's.
// Note only requests that the exchanges will make whatever the replies
// before them say, and that may go out even when one of those fails.
// A group begun while noted requests that went out are still to be taken
// notes nothing new: the frames it notes that are the next of those are
// taken as before, and the first other one ends its noting.
int vlp_post_begin();
void vlp_post_end();
void vlp_post_drop();
int vlp_is_posting();
// Noted requests whose replies have not been taken.
int vlp_posted_owed();
// Sends the TCP transport made: one per exchange, one per posted group
// (deferred writes go out in the same send as the frame after them), one
// per deferred writes that went out on their own to be settled.
extern uint64_t vlp_tcp_sends;

// Deferred writes (TCP only).  Between vlp_defer_begin, which answers 1 when
// the transport takes them, and the matching vlp_defer_end, a write request
// (write words, write block, fill) answers success without waiting and goes
// out in front of the next frame sent; its reply is read before that
// frame's, and a failure is kept (the exchange itself answers for itself).
// A request that starts or changes the core (anything but a read or a
// write) first waits for every owed reply and is refused, with the first
// failure's result, once a deferred write of the scope has failed.  The
// outermost vlp_defer_end reads what is still owed and returns the first
// failure of any deferred write since the outermost begin (0: none).
int vlp_defer_begin();
int vlp_defer_end();
// Reads what is owed now; the first failure since the outermost begin.
int vlp_defer_check();
// Deferred writes whose replies have not been read.
int vlp_deferred_owed();
// Whether a scope of deferred writes is open.
int vlp_deferring();

// Transports.  A TCP connection that fails answers its result code; when
// the failure has words for the user, vlp_connect_failure gives them
// ("" otherwise, and after a connection that succeeded) for the caller to
// report: the transports print nothing.
int vlp_tcp_connect(const char *host, int port);
const char *vlp_connect_failure();
int vlp_tcp_exchange(const uint8_t *packet, int length, uint8_t *reply, int *reply_length);
int vlp_tcp_send(const uint8_t *data, int size);
int vlp_tcp_receive(uint8_t *frame, int *frame_length);
// Uses entry in place of the interface library from now on, across
// re-opens of the link (test fixtures, benches); null goes back to loading.
void vlp_attach_entry(vlp_do_command_fn entry);
int vlp_close_transport();
// 1 when the TCP connection went away under the link (the peer closed it or
// the socket failed) and has not been made again; requests then fail with
// VLP_SOCKET at once.
int vlp_connection_lost();
// 1 when that connection was given up because its peer did not answer in
// time (or before a user break ended the wait), not because it closed.
int vlp_lost_unanswered();
// How many transactions failed because the connection was gone.
unsigned long vlp_lost_failures();
// How many requests a Vexlink server refused because another of its
// clients holds the device (VLP_RESULT_IN_USE); *position: the chain
// position of the last one.
unsigned long vlp_in_use_refusals(int *position);
// Whether the last answered request for this chain position was refused
// because another client holds the device.
int vlp_position_held_elsewhere(int position);
// Connects again to where the lost connection went, as the same interface,
// and sends the chain; 0, or the failure code (VLP_OK when nothing was lost).
int vlp_reconnect();
int vlp_link_info(int *kind, const char **name, const char **port_text);

// Interface selections (library interfaces): command 0xF0 with selector.
int vlp_send_select(int selector);
int vlp_select_parallel(int number);
int vlp_select_veska();
int vlp_select_isa();
int vlp_select_pci();
int vlp_select_usb();

// Command senders.
int vlp_device_status(int p, uint8_t *status);
int vlp_version(int p, int *major, int *minor);
int vlp_count_devices(int *count);
int vlp_send_clock_divisor(int divisor);
int vlp_server_clock(int p, uint32_t khz);
int vlp_send_chain_kinds(int count, const uint8_t *kinds);
int vlp_send_chain_entry(int index, int chain_count, int ir_length, uint32_t mask, int word);
int vlp_read_words(int p, int first, int count, uint32_t *words);
int vlp_write_words(int p, int first, int count, const uint32_t *words);
int vlp_write_block(int p, int space, uint32_t address, int byte_count, const uint8_t *bytes);
int vlp_read_block(int p, int space, uint32_t address, int byte_count, uint8_t *bytes);
// The same block packets for count 24-bit words.
int vlp_write_memory_words(int p, int space, uint32_t address, int count, const uint32_t *words);
int vlp_read_memory_words(int p, int space, uint32_t address, int count, uint32_t *words);
int vlp_fill(int p, int space, uint32_t address, uint32_t value, uint32_t count);
int vlp_go(int p);
int vlp_stop(int p);
int vlp_reset_run(int p);
int vlp_reset_debug(int p);
int vlp_step(int p, uint32_t count);

// Chain table.
void vlp_chain_reset();
int vlp_send_chain();
int vlp_chain_count_sent();
int vlp_set_clock(int p, uint32_t khz);
int vlp_clock_divisor();

// Asks whether position p stopped.  Without assume_running a position
// whose running flag is clear answers "not stopped" with no traffic.
int vlp_poll_stopped(int p, int *stopped, int assume_running = 0);

// Interface string (link start-up and the host command).
int vlp_open(const char *spec);
int vlp_disconnect();
