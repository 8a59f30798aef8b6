// Transports of the packet link: TCP framing and the interface library.
#include <cstdio>
#include <cstring>

#include "engine/engine_reset.h"
#include "platform/dynlib.h"
#include "platform/sock.h"
#include "target/vlp_proto.h"

// Chooses the path in vlp_transact: Ethernet and server kinds go over TCP, the none kind answers
// VLP_NO_VEXLINK at once, and every other kind goes through the library entry; only
// vlp_tcp_connect and set_none change it here.
int vlp_interface_kind = VLP_KIND_NONE;
char vlp_interface_name[64] = "No vexlink";
// Holds the connected host text, cut to VLP_HOST_MAX characters by vlp_tcp_connect, with one more
// byte for the terminator.
char vlp_port_text[VLP_HOST_MAX + 1] = "";
const char *vlp_library_name = "libvornlib.so";

namespace {
int tcp_socket = -1;
int tcp_out_of_step = 0;  // the last exchange failed: a late reply may follow
void *library_handle = nullptr;
// The function vlp_transact calls for library kinds; library_ready fills it from attached_entry or
// from the library's do_command symbol.
vlp_do_command_fn library_entry = nullptr;
int library_loaded = 0;  // 1 once the entry is known
vlp_do_command_fn attached_entry = nullptr;  // stands in for the library

// Used both to build the request frame and to receive the reply, so in vlp_tcp_exchange the reply
// overwrites the request it answers.
uint8_t frame_buffer[VLP_BUFFER];
// A copy of each transaction's reply, up to its valid length, returned by vlp_last_reply and
// vlp_last_reply_length.
uint8_t last_reply[VLP_BUFFER];
int last_reply_length = 0;

void set_none() {
    vlp_interface_kind = VLP_KIND_NONE;
    std::snprintf(vlp_interface_name, sizeof vlp_interface_name, "%s", "No vexlink");
    vlp_port_text[0] = 0;
}

// Runs through the early reset hook below: it closes any socket or library, forgets an attached
// entry and restores the default library name.
void transport_reset() {
    vlp_close_transport();
    attached_entry = nullptr;
    vlp_library_name = "libvornlib.so";
}
const reset_hook transport_reset_hook(transport_reset, RESET_ORDER_EARLY);

// Loads the library on first use; 0 when the entry is available.
int library_ready() {
    // An attached entry wins over the library, and no library is opened for it. If the open fails
    // the kind stays as it was, so each later transaction tries to open again. If the symbol is
    // missing, vlp_close_transport sets the kind to none, so later transactions answer
    // VLP_NO_VEXLINK without trying again.
    if (library_loaded) return 0;
    if (attached_entry) {
        library_entry = attached_entry;
        library_loaded = 1;
        return 0;
    }
    library_handle = dynlib_open(vlp_library_name);
    if (!library_handle) return VLP_NO_VEXLINK;
    library_entry = (vlp_do_command_fn)dynlib_symbol(library_handle, "do_command");
    if (!library_entry) {
        vlp_close_transport();
        return VLP_NO_VEXLINK;
    }
    library_loaded = 1;
    return 0;
}
}  // namespace

// Sums bytes 1 to length-2 modulo 256, leaving out byte 0 and the last byte, which is where
// vlp_transact stores the result; for example, with length 5 and bytes 1 to 3 of 0x80, 0x90 and
// 0x10, the sum is 0x120 and the checksum is 0x20.
uint8_t vlp_checksum(const uint8_t *packet, int length) {
    unsigned sum = 0;
    for (int i = 1; i <= length - 2; i++) sum += packet[i];
    return (uint8_t)sum;
}

const uint8_t *vlp_last_reply() { return last_reply; }
int vlp_last_reply_length() { return last_reply_length; }

// Each pass waits up to VLP_TCP_LIMIT_MS for the socket to become writable and sends what remains.
// A partial send advances the offset, a -2 result is tried again without counting, and any other
// result of zero or less ends with VLP_SOCKET.
int vlp_tcp_send(const uint8_t *data, int size) {
    int sent = 0;
    while (sent < size) {
        int w = sock_wait(tcp_socket, 1, VLP_TCP_LIMIT_MS);
        if (w <= 0) return VLP_TIMEOUT;
        long n = sock_send(tcp_socket, data + sent, (size_t)(size - sent));
        if (n == -2) continue;
        if (n <= 0) return VLP_SOCKET;
        sent += (int)n;
    }
    return VLP_OK;
}

// Reads one frame: the 4-byte header first, so that the marker and the
// length are checked before anything is trusted, then exactly the rest.
int vlp_tcp_receive(uint8_t *frame, int *frame_length) {
    int have = 0;
    int want = 4;
    *frame_length = 0;
    while (have < want) {
        int w = sock_wait(tcp_socket, 0, VLP_TCP_LIMIT_MS);
        if (w <= 0) return VLP_TIMEOUT;
        long n = sock_recv(tcp_socket, frame + have, (size_t)(want - have));
        if (n == -2) continue;
        if (n <= 0) return VLP_SOCKET;
        have += (int)n;
        if (have >= 4 && want == 4) {
            // The length in bytes 2 and 3 is big-endian and counts the whole frame with its
            // header; for example, 0x00 0x0A means a 10-byte frame, so 6 more bytes are read. A
            // value below 4 could not hold the header, and a value above VLP_BUFFER would overrun
            // the caller's frame.
            int length = (frame[2] << 8) | frame[3];
            if (frame[1] != 0xFE || length < 4 || length > VLP_BUFFER) {
                // The stream is out of step: drop what already arrived so
                // the next exchange does not start inside this one.
                uint8_t junk[256];
                while (sock_recv(tcp_socket, junk, sizeof junk) > 0) {
                }
                return VLP_BAD;
            }
            want = length;
        }
    }
    *frame_length = want;
    return VLP_OK;
}

// The frame is byte 0 of the packet, the marker 0xFE, the total length in two big-endian bytes,
// then packet bytes 1 to length-1. The frame is length+3 bytes long because the 4 header bytes
// replace packet byte 0; for example, a 6-byte packet becomes a 9-byte frame.
int vlp_tcp_exchange(const uint8_t *packet, int length, uint8_t *reply, int *reply_length) {
    *reply_length = 0;
    if (tcp_socket < 0) return VLP_SOCKET;
    // A packet of fewer than 2 bytes has no payload, and a frame longer than VLP_BUFFER would not
    // fit frame_buffer.
    if (length < 2 || length + 3 > VLP_BUFFER) return VLP_BAD;
    if (tcp_out_of_step) {
        // Whatever arrived since the failed exchange answers an old request.
        uint8_t junk[256];
        while (sock_recv(tcp_socket, junk, sizeof junk) > 0) {
        }
        tcp_out_of_step = 0;
    }
    int frame_length = length + 3;
    frame_buffer[0] = packet[0];
    frame_buffer[1] = 0xFE;
    frame_buffer[2] = (uint8_t)(frame_length >> 8);
    frame_buffer[3] = (uint8_t)frame_length;
    std::memcpy(frame_buffer + 4, packet + 1, (size_t)(length - 1));
    int r = vlp_tcp_send(frame_buffer, frame_length);
    int got = 0;
    if (r == 0) r = vlp_tcp_receive(frame_buffer, &got);
    if (r) {
        // Any failure to send or receive marks the stream, so the next exchange first drains the
        // socket before it sends.
        tcp_out_of_step = 1;
        return r;
    }
    // The reply starts at frame byte 3, so that status, result and data sit
    // at the same offsets as in the library's replies.
    *reply_length = got - 3;
    std::memcpy(reply, frame_buffer + 3, (size_t)(got - 3));
    return VLP_OK;
}

int vlp_transact(uint8_t *packet, uint8_t *reply, int length, int *reply_length) {
    // The checksum goes into the last packet byte before any transport sees the packet, so even a
    // refused transaction leaves the packet checksummed.
    packet[length - 1] = vlp_checksum(packet, length);
    // The number of meaningful reply bytes: 4 on any error or with no interface, the frame-derived
    // length on TCP success, or all of VLP_BUFFER for the library, whose reply length is not
    // reported.
    int valid = 4;
    int kind = vlp_interface_kind;
    // Nothing of an earlier reply may be mistaken for this one.
    std::memset(reply, 0, 4);
    if (kind == VLP_KIND_ETHERNET || kind == VLP_KIND_SERVER) {
        int r = vlp_tcp_exchange(packet, length, reply, &valid);
        if (r) {
            // The error code becomes the status byte in reply[3], which is also what this function
            // returns, cut to 8 bits.
            reply[3] = (uint8_t)r;
            valid = 4;
        } else if (valid < 4) {
            reply[3] = VLP_BAD;  // a frame too short to hold a result
            valid = 4;
        }
    } else if (kind == VLP_KIND_NONE) {
        reply[3] = VLP_NO_VEXLINK;
    } else {
        int r = library_ready();
        if (r) {
            reply[3] = (uint8_t)r;
        } else {
            // The whole buffer is cleared because the library entry gives no length, so bytes it
            // does not write read as zero.
            std::memset(reply, 0, VLP_BUFFER);
            library_entry(packet, reply);
            valid = VLP_BUFFER;
        }
    }
    // The copy is skipped when the caller passed last_reply itself as the buffer, and at most
    // VLP_BUFFER bytes are kept.
    if (reply != last_reply) {
        int keep = valid < VLP_BUFFER ? valid : VLP_BUFFER;
        std::memcpy(last_reply, reply, (size_t)keep);
    }
    last_reply_length = valid;
    if (reply_length) *reply_length = valid;
    return reply[3];
}

int vlp_tcp_connect(const char *host, int port) {
    // Any earlier socket is closed first, and the out-of-step flag is cleared because a new stream
    // holds no stale replies. If the connect then fails, the kind is left unchanged with no
    // socket, so TCP exchanges answer VLP_SOCKET until a connect succeeds.
    if (tcp_socket >= 0) {
        sock_close(tcp_socket);
        tcp_socket = -1;
    }
    tcp_out_of_step = 0;
    int fd = -1;
    int r = sock_connect(host, port, VLP_TCP_LIMIT_MS, &fd);
    switch (r) {
    case SOCK_OK:
        break;
    case SOCK_NO_HOST:
        std::printf("Hostname not found or DNS not configured \n");
        return VLP_SOCKET;
    case SOCK_NO_SOCKET:
        std::printf("Socket not available\n!");
        return VLP_SOCKET;
    case SOCK_NO_NONBLOCK:
        std::printf("Unable to make the socket non-blocking\n");
        return VLP_SOCKET;
    case SOCK_TIMEOUT:
        return VLP_TIMEOUT;
    case SOCK_NO_NODELAY:
        std::printf("Unable to disable Nagel Algorithm\n");
        return VLP_SOCKET;
    default:
        return VLP_SOCKET;
    }
    // Only a successful connect changes the interface kind, its name and the host text; the port
    // number is not recorded.
    tcp_socket = fd;
    vlp_interface_kind = VLP_KIND_ETHERNET;
    std::snprintf(vlp_interface_name, sizeof vlp_interface_name, "%s", "Ethernet");
    std::snprintf(vlp_port_text, sizeof vlp_port_text, "%.*s", (int)VLP_HOST_MAX, host);
    return VLP_OK;
}

// Clears any entry already resolved so that the next library_ready takes the new one.
void vlp_attach_entry(vlp_do_command_fn entry) {
    attached_entry = entry;
    library_entry = nullptr;
    library_loaded = 0;
}

int vlp_close_transport() {
    // Returns 1 only when dynlib_close reports a failure. The attached entry is kept here;
    // transport_reset clears it on its own.
    int result = 0;
    vlp_chain_reset();
    if (tcp_socket >= 0) {
        sock_close(tcp_socket);
        tcp_socket = -1;
    }
    if (library_handle && dynlib_close(library_handle) != 0) result = 1;
    library_handle = nullptr;
    library_entry = nullptr;
    library_loaded = 0;
    set_none();
    return result;
}

int vlp_link_info(int *kind, const char **name, const char **port_text) {
    // All three outputs are required. They are filled even when there is no interface, in which
    // case the result is VLP_NO_VEXLINK.
    if (!kind || !name || !port_text) return VLP_BAD;
    *kind = vlp_interface_kind;
    *name = vlp_interface_name;
    *port_text = vlp_port_text;
    return vlp_interface_kind == VLP_KIND_NONE ? VLP_NO_VEXLINK : VLP_OK;
}

int vlp_disconnect() { return vlp_close_transport(); }
