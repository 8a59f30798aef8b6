// Transports of the packet link: TCP framing and the interface library.
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/reset.h"
#include "platform/dynlib.h"
#include "platform/sock.h"
#include "link/link.h"
#include "link/vlp_proto.h"

int vlp_interface_kind = VLP_KIND_NONE;
char vlp_interface_name[64] = "No vexlink";
char vlp_port_text[VLP_HOST_MAX + 1] = "";
const char *vlp_library_name = "libvornlib.so";

namespace {
int tcp_socket = -1;
int tcp_out_of_step = 0;  // the last exchange failed: a late reply may follow
uint8_t carry[VLP_BUFFER];  // bytes received past the end of the last frame
int carry_length = 0;
void *library_handle = nullptr;
vlp_do_command_fn library_entry = nullptr;
int library_loaded = 0;  // 1 once the entry is known
vlp_do_command_fn attached_entry = nullptr;  // stands in for the library

// Posted requests: frames queued ahead of the exchanges that will make
// them (see vlp_post_begin).  `posted` holds the frames back to back,
// `posted_ends` where each one ends; `next_posted` is the first whose reply
// has not been taken; `posted_out` is set once the queue went out.
std::vector<uint8_t> posted;
std::vector<size_t> posted_ends;
size_t next_posted = 0;
int posted_out = 0;
int posting = 0;
enum { POST_FRAMES = 16, POST_BYTES = 4 * VLP_BUFFER };

void forget_posted() {
    posted.clear();
    posted_ends.clear();
    next_posted = 0;
    posted_out = 0;
}

uint8_t no_reply[4];
const uint8_t *last_reply = no_reply;  // the caller's buffer of the last transaction
int last_reply_length = 0;

void set_none() {
    vlp_interface_kind = VLP_KIND_NONE;
    std::snprintf(vlp_interface_name, sizeof vlp_interface_name, "%s", "No vexlink");
    vlp_port_text[0] = 0;
}

void transport_reset() {
    vlp_close_transport();
    attached_entry = nullptr;
    vlp_library_name = "libvornlib.so";
}
const reset_hook transport_reset_hook(transport_reset, RESET_ORDER_EARLY);

// Loads the library on first use; 0 when the entry is available.
int library_ready() {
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

uint8_t vlp_checksum(const uint8_t *packet, int length) {
    unsigned sum = 0;
    for (int i = 1; i <= length - 2; i++) sum += packet[i];
    return (uint8_t)sum;
}

const uint8_t *vlp_last_reply() { return last_reply; }
int vlp_last_reply_length() { return last_reply_length; }

namespace {
// Sends the two pieces as one stream at once; only a full socket buffer
// waits for room.
int send_parts(const uint8_t *a, int a_size, const uint8_t *b, int b_size) {
    int sent = 0, size = a_size + b_size;
    while (sent < size) {
        long n = sent < a_size ? sock_send2(tcp_socket, a + sent, (size_t)(a_size - sent), b, (size_t)b_size)
                               : sock_send(tcp_socket, b + (sent - a_size), (size_t)(size - sent));
        if (n == -2) {
            if (sock_wait(tcp_socket, 1, VLP_TCP_LIMIT_MS) <= 0) return VLP_TIMEOUT;
            continue;
        }
        if (n <= 0) return VLP_SOCKET;
        sent += (int)n;
    }
    return VLP_OK;
}

// Reads one frame whose first 3 bytes go to head and the rest to body
// (room for VLP_BUFFER - 3 bytes), so that a reply lands where the caller
// wants it without a copy.  Whatever has arrived is taken in one receive
// that also does the waiting: a reply usually costs one call.  Bytes past
// the frame's end (the peer sent more than one frame) are kept for the next
// frame.  The marker and the length are checked as soon as the 4-byte
// header is in, before anything else is trusted.
int receive_parts(uint8_t *head, uint8_t *body, int *frame_length) {
    const int HEAD = 3;
    int have = carry_length;
    if (have > 0) {
        int h = have < HEAD ? have : HEAD;
        std::memcpy(head, carry, (size_t)h);
        std::memcpy(body, carry + h, (size_t)(have - h));
    }
    carry_length = 0;
    int want = 4;
    *frame_length = 0;
    for (;;) {
        if (want == 4 && have >= 4) {
            int length = (head[2] << 8) | body[0];
            if (head[1] != 0xFE || length < 4 || length > VLP_BUFFER) {
                // The stream is out of step: drop what already arrived so
                // the next exchange does not start inside this one.
                uint8_t junk[256];
                while (sock_recv(tcp_socket, junk, sizeof junk) > 0) {
                }
                return VLP_BAD;
            }
            want = length;
        }
        if (have >= want) break;
        long n = have < HEAD ? sock_recv2_wait(tcp_socket, head + have, (size_t)(HEAD - have), body,
                                               (size_t)(VLP_BUFFER - HEAD), VLP_TCP_LIMIT_MS)
                             : sock_recv2_wait(tcp_socket, nullptr, 0, body + (have - HEAD),
                                               (size_t)(VLP_BUFFER - have), VLP_TCP_LIMIT_MS);
        if (n == -2) return VLP_TIMEOUT;
        if (n <= 0) return VLP_SOCKET;
        have += (int)n;
    }
    carry_length = have - want;
    std::memcpy(carry, body + (want - HEAD), (size_t)carry_length);
    *frame_length = want;
    return VLP_OK;
}
}  // namespace

int vlp_tcp_send(const uint8_t *data, int size) { return send_parts(data, 0, data, size); }

// frame holds VLP_BUFFER bytes.
int vlp_tcp_receive(uint8_t *frame, int *frame_length) { return receive_parts(frame, frame + 3, frame_length); }

uint64_t vlp_tcp_sends = 0;

namespace {
// Whether the frame [head, rest] is the next posted one.
bool is_next_posted(const uint8_t *head, const uint8_t *rest, int rest_length) {
    if (next_posted >= posted_ends.size()) return false;
    size_t start = next_posted == 0 ? 0 : posted_ends[next_posted - 1];
    if (posted_ends[next_posted] - start != (size_t)rest_length + 4) return false;
    const uint8_t *f = posted.data() + start;
    return std::memcmp(f, head, 4) == 0 && std::memcmp(f + 4, rest, (size_t)rest_length) == 0;
}

// Forgets the posted requests; the replies of those that went out and were
// not taken are read and dropped first, so that none of them can pass for
// the answer to a later request.  A reply that cannot be read leaves the
// stream out of step, as a failed exchange does.
void drain_posted() {
    if (posted_out && !tcp_out_of_step) {
        static uint8_t head[4], junk[VLP_BUFFER];
        for (; next_posted < posted_ends.size(); next_posted++) {
            int got = 0;
            if (receive_parts(head, junk, &got)) {
                tcp_out_of_step = 1;
                break;
            }
        }
    }
    forget_posted();
}

// Whatever arrived since a failed exchange answers an old request.
void drop_late_replies() {
    uint8_t junk[256];
    while (sock_recv(tcp_socket, junk, sizeof junk) > 0) {
    }
    carry_length = 0;
    tcp_out_of_step = 0;
}
}  // namespace

int vlp_tcp_exchange(const uint8_t *packet, int length, uint8_t *reply, int *reply_length) {
    *reply_length = 0;
    if (tcp_socket < 0) return VLP_SOCKET;
    if (length < 2 || length + 3 > VLP_BUFFER) return VLP_BAD;
    if (tcp_out_of_step) drop_late_replies();
    // The frame: the packet's first byte, the marker and the frame length,
    // then the rest of the packet.
    int frame_length = length + 3;
    uint8_t head[4] = {packet[0], 0xFE, (uint8_t)(frame_length >> 8), (uint8_t)frame_length};
    const bool taken = is_next_posted(head, packet + 1, length - 1);
    if (!taken && !posted_ends.empty()) {
        drain_posted();
        if (tcp_out_of_step) drop_late_replies();
    }
    int r = 0;
    if (!taken) {
        ++vlp_tcp_sends;
        r = send_parts(head, 4, packet + 1, length - 1);
    } else if (!posted_out) {
        // The first of the posted requests takes all of them out at once.
        ++vlp_tcp_sends;
        posted_out = 1;
        r = send_parts(posted.data(), 0, posted.data(), (int)posted.size());
    }
    if (taken) ++next_posted;
    // The reply starts at frame byte 3, so that status, result and data sit
    // at the same offsets as in the library's replies.
    int got = 0;
    if (r == 0) r = receive_parts(head, reply, &got);
    if (r) {
        std::memset(reply, 0, 4);  // nothing of a broken frame passes for a reply
        tcp_out_of_step = 1;
        forget_posted();  // their replies are late replies now
        return r;
    }
    if (taken && next_posted == posted_ends.size()) forget_posted();
    *reply_length = got - 3;
    return VLP_OK;
}

int vlp_post_begin() {
    if (!posted_ends.empty()) drain_posted();
    if (tcp_socket < 0 || (vlp_interface_kind != VLP_KIND_ETHERNET && vlp_interface_kind != VLP_KIND_SERVER))
        return 0;
    posting = 1;
    return 1;
}

void vlp_post_end() { posting = 0; }

void vlp_post_drop() {
    posting = 0;
    if (!posted_ends.empty()) drain_posted();
}

int vlp_is_posting() { return posting; }

int vlp_posted_owed() { return (int)(posted_ends.size() - next_posted); }

namespace {
// Notes the framed request instead of making it.  Once one does not fit,
// none after it is noted either: the posted requests must stay the prefix
// of what the exchanges ask next.
void post(uint8_t *packet, int length) {
    if (posting != 1) return;
    int frame_length = length + 3;
    if (posted_ends.size() >= POST_FRAMES || posted.size() + (size_t)frame_length > POST_BYTES || length < 2 ||
        frame_length > VLP_BUFFER) {
        posting = 2;  // full: nothing more is noted
        return;
    }
    const uint8_t head[4] = {packet[0], 0xFE, (uint8_t)(frame_length >> 8), (uint8_t)frame_length};
    posted.insert(posted.end(), head, head + 4);
    posted.insert(posted.end(), packet + 1, packet + length);
    posted_ends.push_back(posted.size());
}
}  // namespace

uint64_t vlp_transaction_count = 0;

int vlp_transact(uint8_t *packet, uint8_t *reply, int length, int *reply_length) {
    if (!posting) {
        ++link_transfer_serial;
        ++vlp_transaction_count;
    }
    packet[length - 1] = vlp_checksum(packet, length);
    if (posting) {
        // Not made now: a blank successful reply lets the sender go on to
        // its next packet, whose outputs the poster ignores.
        post(packet, length);
        std::memset(reply, 0, VLP_BUFFER);
        if (reply_length) *reply_length = VLP_BUFFER;
        return 0;
    }
    int valid = 4;
    int kind = vlp_interface_kind;
    // Nothing of an earlier reply may be mistaken for this one.
    std::memset(reply, 0, 4);
    if (kind == VLP_KIND_ETHERNET || kind == VLP_KIND_SERVER) {
        int r = vlp_tcp_exchange(packet, length, reply, &valid);
        if (r) {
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
            std::memset(reply, 0, VLP_BUFFER);
            library_entry(packet, reply);
            valid = VLP_BUFFER;
        }
    }
    last_reply = reply;
    last_reply_length = valid;
    if (reply_length) *reply_length = valid;
    return reply[3];
}

int vlp_tcp_connect(const char *host, int port) {
    if (tcp_socket >= 0) {
        sock_close(tcp_socket);
        tcp_socket = -1;
    }
    tcp_out_of_step = 0;
    carry_length = 0;
    forget_posted();
    posting = 0;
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
    tcp_socket = fd;
    vlp_interface_kind = VLP_KIND_ETHERNET;
    std::snprintf(vlp_interface_name, sizeof vlp_interface_name, "%s", "Ethernet");
    std::snprintf(vlp_port_text, sizeof vlp_port_text, "%.*s", (int)VLP_HOST_MAX, host);
    return VLP_OK;
}

void vlp_attach_entry(vlp_do_command_fn entry) {
    attached_entry = entry;
    library_entry = nullptr;
    library_loaded = 0;
}

int vlp_close_transport() {
    int result = 0;
    vlp_chain_reset();
    if (tcp_socket >= 0) {
        sock_close(tcp_socket);
        tcp_socket = -1;
    }
    carry_length = 0;
    forget_posted();
    posting = 0;
    if (library_handle && dynlib_close(library_handle) != 0) result = 1;
    library_handle = nullptr;
    library_entry = nullptr;
    library_loaded = 0;
    set_none();
    return result;
}

int vlp_link_info(int *kind, const char **name, const char **port_text) {
    if (!kind || !name || !port_text) return VLP_BAD;
    *kind = vlp_interface_kind;
    *name = vlp_interface_name;
    *port_text = vlp_port_text;
    return vlp_interface_kind == VLP_KIND_NONE ? VLP_NO_VEXLINK : VLP_OK;
}

int vlp_disconnect() { return vlp_close_transport(); }
