// Transports of the packet link: TCP framing and the interface library.
#include <cstdio>
#include "link/link_install.h"
#include <cstring>
#include <vector>

#include "base/fe.h"
#include "base/reset.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/sock.h"
#include "link/link.h"
#include "link/vlp_proto.h"

int vlp_interface_kind = VLP_KIND_NONE;
char vlp_interface_name[64] = "No vexlink";
char vlp_port_text[VLP_HOST_MAX + 1] = "";
const char *vlp_library_name = "libvornlib.so";

namespace {
// A group's end among the posted frames when the group owns all of them.
const size_t ALL_POSTED = (size_t)-1;

// Everything the transports keep between transactions, in one object.
struct transport_state {
    // TCP.  The last exchange failed: a late reply may follow.
    int tcp_socket = -1;
    int tcp_out_of_step = 0;
    // The connection went away under the link (the peer closed it or the
    // socket failed); where it went, for a reconnection.
    int tcp_lost = 0;
    char tcp_host[VLP_HOST_MAX + 1] = "";
    int tcp_port = 0;
    unsigned long lost_failures = 0;  // exchanges failed because the connection is gone
    // The one time by which everything the current exchange waits for must
    // have come (0: no exchange is waiting), and whether it passed or a
    // break ended the wait: the reply may still come, so the stream can no
    // longer be trusted and the connection goes when the exchange ends.
    uint64_t deadline = 0;
    int missed = 0;
    int broken = 0;       // a user break brought the deadline forward
    // The lost connection went because its peer did not answer in time (or
    // before a break gave up the wait), not because it closed.
    int lost_unanswered = 0;
    // A send or a receive found the connection closed or the socket broken,
    // wherever that was (a deferred write's reply, a posted one's): the
    // connection goes as the scope ends, as after a missed deadline.
    int gone = 0;
    uint8_t carry[VLP_BUFFER] = {};   // bytes received past the end of the last frame
    int carry_length = 0;
    // Why the last connection attempt failed, when it says ("" otherwise).
    const char *connect_failure = "";

    // The interface library.
    void *library_handle = nullptr;
    vlp_do_command_fn library_entry = nullptr;
    int library_loaded = 0;                      // 1 once the entry is known
    vlp_do_command_fn attached_entry = nullptr;  // stands in for the library

    // Posted requests: frames queued ahead of the exchanges that will make
    // them (see vlp_post_begin).  `posted` holds the frames back to back,
    // `posted_ends` where each one ends; `next_posted` is the first whose
    // reply has not been taken; the first `posted_sent` frames went out.
    std::vector<uint8_t> posted;
    std::vector<size_t> posted_ends;
    size_t next_posted = 0;
    size_t posted_sent = 0;
    size_t posted_replies = 0;   // the bytes the queue's replies may take
    int posted_starts_core = 0;  // a noted request not sent yet starts or changes the core
    int posting = 0;
    // Noting while posted frames that went out are still to be taken: what
    // is noted must be those frames, from `match_at` on (see vlp_post_begin).
    int matching = 0;
    size_t match_at = 0;
    // Where the frames of the last group end among the posted ones: a group
    // that found its frames already out owns only those (group_end); any
    // other owns everything posted.
    size_t group_end = ALL_POSTED;

    // Deferred writes (see vlp_defer_begin): scopes open, write requests
    // sent whose replies are not read yet, and the first failure among those
    // read since the outermost scope began.
    int defer_depth = 0;
    int owed_writes = 0;
    int deferred_failure = 0;
    // Deferred write frames not sent yet: they go out in front of the next
    // frame sent, in the same send.
    std::vector<uint8_t> unsent;

    // The caller's buffer of the last transaction and its valid length.
    uint8_t no_reply[4] = {};
    const uint8_t *last_reply = no_reply;
    int last_reply_length = 0;
};
transport_state tp;

// A group goes out in one send before any of its replies is read, so its
// replies wait in this side's receive buffer (at least 128 KB on the systems
// this runs on) while the peer still reads the group: they must fit there
// with room to spare, or both sides would wait on each other.  A group of
// small reads (a planted word each) takes a couple of thousand frames.
enum { POST_FRAMES = 2048, POST_BYTES = 8 * VLP_BUFFER, POST_REPLY_BYTES = 48 * 1024 };

// The bytes of the reply frame to a request, at most: the frame head, the
// status and result, and the data the request reads.
size_t reply_bytes(const uint8_t *packet, int length) {
    size_t data = 0;
    if (packet[1] == VLP_CMD_READ_BLOCK && length >= 10) data = (size_t)(packet[8] << 8 | packet[9]);
    if (packet[1] == VLP_CMD_READ_WORDS && length >= 6) {
        const int first = packet[2] << 8 | packet[3], last = packet[4] << 8 | packet[5];
        data = last >= first ? 4 * (size_t)(last - first + 1) : 0;
    }
    return 16 + data;
}

void forget_posted() {
    tp.posted.clear();
    tp.posted_ends.clear();
    tp.next_posted = 0;
    tp.posted_sent = 0;
    tp.posted_replies = 0;
    tp.posted_starts_core = 0;
}

// Owed replies are small (a few bytes each): this many stay far from filling
// this side's receive buffer, so a plant or a removal of many breakpoints
// sends its writes in front of its reads without settling them first.
enum { OWED_LIMIT = 1024 };

// What a request does, as far as deferring goes: a read may go out before
// the writes ahead of it are known to have succeeded; a write may be
// deferred; anything else (run control, resets, the chain, the clock)
// waits until every write ahead of it is known to have succeeded.
enum { REQUEST_READ, REQUEST_WRITE, REQUEST_OTHER };
int request_kind(uint8_t command) {
    switch (command) {
    case VLP_CMD_STATUS: case VLP_CMD_READ_WORDS: case VLP_CMD_READ_BLOCK: return REQUEST_READ;
    case VLP_CMD_WRITE_WORDS: case VLP_CMD_WRITE_BLOCK: case VLP_CMD_FILL: return REQUEST_WRITE;
    default: return REQUEST_OTHER;
    }
}


void set_none() {
    vlp_interface_kind = VLP_KIND_NONE;
    std::snprintf(vlp_interface_name, sizeof vlp_interface_name, "%s", "No vexlink");
    vlp_port_text[0] = 0;
}

void transport_reset() {
    vlp_close_transport();
    tp.lost_failures = 0;
    tp.attached_entry = nullptr;
    vlp_library_name = "libvornlib.so";
}

// Loads the library on first use; 0 when the entry is available.
int library_ready() {
    if (tp.library_loaded) return 0;
    if (tp.attached_entry) {
        tp.library_entry = tp.attached_entry;
        tp.library_loaded = 1;
        return 0;
    }
    tp.library_handle = dynlib_open(vlp_library_name);
    if (!tp.library_handle) return VLP_NO_VEXLINK;
    tp.library_entry = (vlp_do_command_fn)dynlib_symbol(tp.library_handle, "do_command");
    if (!tp.library_entry) {
        vlp_close_transport();
        return VLP_NO_VEXLINK;
    }
    tp.library_loaded = 1;
    return 0;
}
}  // namespace

uint8_t vlp_checksum(const uint8_t *packet, int length) {
    unsigned sum = 0;
    for (int i = 1; i <= length - 2; i++) sum += packet[i];
    return (uint8_t)sum;
}

const uint8_t *vlp_last_reply() { return tp.last_reply; }
int vlp_last_reply_length() { return tp.last_reply_length; }

namespace {
// An exchange waits for its peer in looks of at most this long; between
// them it sees a break (a signal also ends a look at once).  After a break
// the peer still has a moment to answer, so that a break that only meant
// to end the command does not cost a peer that answers the connection.
enum { LOOK_MS = 100, BREAK_GRACE_MS = 200 };

// Everything one exchange waits for shares one deadline, set by the
// outermost scope: a peer that answers a byte at a time cannot stretch it.
// When the deadline was missed or the connection was found closed, the
// connection is dropped as the scope ends (after the exchange said what
// failed), and the failure counts as the loss's, whichever request met it.
void lose_connection();
struct wait_scope {
    bool outer;
    wait_scope() : outer(tp.deadline == 0) {
        if (outer) {
            tp.deadline = clock_now_ms() + VLP_TCP_LIMIT_MS;
            tp.broken = 0;
        }
    }
    ~wait_scope() {
        if (!outer) return;
        tp.deadline = 0;
        tp.broken = 0;
        if (tp.missed || tp.gone) {
            const int unanswered = !tp.gone;
            tp.missed = 0;
            lose_connection();
            tp.lost_unanswered = unanswered;
            ++tp.lost_failures;  // the exchange failed because the connection goes
        }
    }
};

// How long the next look may wait; 0 when the wait is over (the deadline
// passed, or a break and its moment of grace did), which marks it missed.
// A break that ends the wait is taken there, as the break of the command
// that waited: left pending, it would cut the next command's output and
// give up that command's wait for the link at once.
int next_look_ms() {
    if (tp.missed) return 0;
    uint64_t now = clock_now_ms();
    if (fe_break_pending() && tp.deadline > now + BREAK_GRACE_MS) {
        tp.deadline = now + BREAK_GRACE_MS;
        tp.broken = 1;
    }
    if (now >= tp.deadline) {
        tp.missed = 1;
        if (tp.broken) fe_poll_break();
        return 0;
    }
    return tp.deadline - now < LOOK_MS ? (int)(tp.deadline - now) : LOOK_MS;
}

// Sends the two pieces as one stream at once; only a full socket buffer
// waits for room.
int send_parts(const uint8_t *a, int a_size, const uint8_t *b, int b_size) {
    wait_scope scope;
    if (tp.missed) return VLP_TIMEOUT;
    int sent = 0, size = a_size + b_size;
    while (sent < size) {
        long n = sent < a_size ? sock_send2(tp.tcp_socket, a + sent, (size_t)(a_size - sent), b, (size_t)b_size)
                               : sock_send(tp.tcp_socket, b + (sent - a_size), (size_t)(size - sent));
        if (n == -2) {
            int look = next_look_ms();
            if (look == 0) return VLP_TIMEOUT;
            if (sock_wait(tp.tcp_socket, 1, (uint32_t)look) < 0) return VLP_TIMEOUT;
            continue;
        }
        if (n <= 0) {
            tp.gone = 1;
            return VLP_SOCKET;
        }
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
    wait_scope scope;
    const int HEAD = 3;
    int have = tp.carry_length;
    if (have > 0) {
        int h = have < HEAD ? have : HEAD;
        std::memcpy(head, tp.carry, (size_t)h);
        std::memcpy(body, tp.carry + h, (size_t)(have - h));
    }
    tp.carry_length = 0;
    int want = 4;
    *frame_length = 0;
    for (;;) {
        if (want == 4 && have >= 4) {
            int length = (head[2] << 8) | body[0];
            if (head[1] != VLP_TCP_MARK || length < 4 || length > VLP_BUFFER) {
                // The stream is out of step: drop what already arrived so
                // the next exchange does not start inside this one.
                uint8_t junk[256];
                while (sock_recv(tp.tcp_socket, junk, sizeof junk) > 0) {
                }
                return VLP_BAD;
            }
            want = length;
        }
        if (have >= want) break;
        // The look is LOOK_MS except near the deadline, so the socket's
        // receive time-out is set once, not before every receive.
        const int look = next_look_ms();
        if (look == 0) {
            // Part of a frame may have come: it is not kept (the stream is
            // given up), nor taken for the start of another.
            return VLP_TIMEOUT;
        }
        long n = have < HEAD ? sock_recv2_wait(tp.tcp_socket, head + have, (size_t)(HEAD - have), body,
                                               (size_t)(VLP_BUFFER - HEAD), (uint32_t)look)
                             : sock_recv2_wait(tp.tcp_socket, nullptr, 0, body + (have - HEAD),
                                               (size_t)(VLP_BUFFER - have), (uint32_t)look);
        if (n == -2) continue;  // nothing in this look: see the deadline and the break
        if (n <= 0) {
            tp.gone = 1;
            return VLP_SOCKET;
        }
        have += (int)n;
    }
    tp.carry_length = have - want;
    std::memcpy(tp.carry, body + (want - HEAD), (size_t)tp.carry_length);
    *frame_length = want;
    return VLP_OK;
}
}  // namespace

int vlp_tcp_send(const uint8_t *data, int size) { return send_parts(data, 0, data, size); }

// frame holds VLP_BUFFER bytes.
int vlp_tcp_receive(uint8_t *frame, int *frame_length) { return receive_parts(frame, frame + 3, frame_length); }

uint64_t vlp_tcp_sends = 0;

namespace {
// Whether the frame [head, rest] is posted frame i.
bool is_posted_frame(size_t i, const uint8_t *head, const uint8_t *rest, int rest_length) {
    if (i >= tp.posted_ends.size()) return false;
    size_t start = i == 0 ? 0 : tp.posted_ends[i - 1];
    if (tp.posted_ends[i] - start != (size_t)rest_length + 4) return false;
    const uint8_t *f = tp.posted.data() + start;
    return std::memcmp(f, head, 4) == 0 && std::memcmp(f + 4, rest, (size_t)rest_length) == 0;
}

// Whether the frame [head, rest] is the next posted one.
bool is_next_posted(const uint8_t *head, const uint8_t *rest, int rest_length) {
    return is_posted_frame(tp.next_posted, head, rest, rest_length);
}

int collect_owed();

// Forgets the posted requests; the replies of those that went out and were
// not taken are read and dropped first, so that none of them can pass for
// the answer to a later request.  A reply that cannot be read leaves the
// stream out of step, as a failed exchange does.
void drain_posted() {
    const bool owed = tp.posted_sent > tp.next_posted;
    if (owed && !tp.tcp_out_of_step) collect_owed();
    if (owed && !tp.tcp_out_of_step) {
        static uint8_t head[4], junk[VLP_BUFFER];
        for (; tp.next_posted < tp.posted_sent; tp.next_posted++) {
            int got = 0;
            if (receive_parts(head, junk, &got)) {
                tp.tcp_out_of_step = 1;
                break;
            }
        }
    }
    forget_posted();
}

// Whatever arrived since a failed exchange answers an old request.
void drop_late_replies() {
    uint8_t junk[256];
    while (sock_recv(tp.tcp_socket, junk, sizeof junk) > 0) {
    }
    tp.carry_length = 0;
    tp.tcp_out_of_step = 0;
    // Deferred writes still owed were never answered: they count as failed.
    if (tp.owed_writes > 0 && !tp.deferred_failure) tp.deferred_failure = VLP_SOCKET;
    tp.owed_writes = 0;
    tp.unsent.clear();
}

// Sends the deferred writes not sent yet.
void send_unsent() {
    if (tp.unsent.empty() || tp.tcp_out_of_step) return;
    ++vlp_tcp_sends;
    int r = send_parts(tp.unsent.data(), 0, tp.unsent.data(), (int)tp.unsent.size());
    tp.unsent.clear();
    if (r) {
        tp.tcp_out_of_step = 1;
        if (!tp.deferred_failure) tp.deferred_failure = r;
    }
}

// Reads the replies owed to deferred writes, in the order the writes went
// out.  Returns the first failure among them (0 when all succeeded); it is
// also kept for the scope.  A reply that cannot be read leaves the stream
// out of step, and the writes not yet answered count as failed.
int collect_owed() {
    int failed = 0;
    static uint8_t head[4], body[VLP_BUFFER];
    send_unsent();
    while (tp.owed_writes > 0 && !tp.tcp_out_of_step) {
        int got = 0;
        int r = receive_parts(head, body, &got);
        if (r) {
            tp.tcp_out_of_step = 1;
            if (!failed) failed = r;
            break;
        }
        --tp.owed_writes;
        int result = got - 3 < 4 ? (int)VLP_BAD : (int)body[3];
        if (result && !failed) failed = result;
    }
    if (tp.tcp_out_of_step && tp.owed_writes > 0) {
        tp.owed_writes = 0;
        tp.unsent.clear();
        if (!failed) failed = VLP_SOCKET;
    }
    if (failed && !tp.deferred_failure) tp.deferred_failure = failed;
    return failed;
}

// Reads every reply owed now; the first failure of the scope so far.
int settle_owed() {
    if (tp.owed_writes > 0) {
        collect_owed();
        if (tp.tcp_out_of_step) drop_late_replies();
    }
    return tp.deferred_failure;
}
}  // namespace

namespace {
// The peer is gone: nothing more can come on this socket.  The interface,
// its chain and the place it was at are kept, so that the link can say what
// happened and be connected again.
void lose_connection() {
    sock_close(tp.tcp_socket);
    tp.tcp_socket = -1;
    tp.tcp_lost = 1;
    tp.gone = 0;
    tp.tcp_out_of_step = 0;
    tp.carry_length = 0;
    forget_posted();
    if (tp.owed_writes > 0 && !tp.deferred_failure) tp.deferred_failure = VLP_SOCKET;  // never answered
    tp.owed_writes = 0;
    tp.unsent.clear();
}
}  // namespace

int vlp_tcp_exchange(const uint8_t *packet, int length, uint8_t *reply, int *reply_length) {
    wait_scope scope;
    *reply_length = 0;
    if (tp.tcp_socket < 0) return VLP_SOCKET;
    if (length < 2 || length + 3 > VLP_BUFFER) return VLP_BAD;
    if (tp.tcp_out_of_step) drop_late_replies();
    // The frame: the packet's first byte, the marker and the frame length,
    // then the rest of the packet.
    int frame_length = length + 3;
    uint8_t head[4] = {packet[0], VLP_TCP_MARK, (uint8_t)(frame_length >> 8), (uint8_t)frame_length};
    const bool taken = is_next_posted(head, packet + 1, length - 1);
    if (!taken && !tp.posted_ends.empty()) {
        drain_posted();
        if (tp.tcp_out_of_step) drop_late_replies();
    }
    const int kind = request_kind(packet[1]);
    // Nothing that starts or changes the core goes out behind a write that
    // may have failed, nor after one that did; nothing goes out once too
    // many replies are owed.
    const bool goes_out = taken && tp.next_posted >= tp.posted_sent;  // takes the frames not sent yet out
    const bool starts_core = taken ? goes_out && tp.posted_starts_core : kind == REQUEST_OTHER;
    if (starts_core || tp.owed_writes >= OWED_LIMIT || tp.unsent.size() > POST_BYTES) settle_owed();
    if (starts_core && tp.defer_depth > 0 && tp.deferred_failure) {
        forget_posted();  // the group must not go out after the refusal
        std::memset(reply, 0, 4);
        return tp.deferred_failure;
    }
    if (tp.defer_depth > 0 && kind == REQUEST_WRITE && !taken) {
        // Goes out with the next frame sent; its reply is read before that
        // frame's, or at the scope's end.
        tp.unsent.insert(tp.unsent.end(), head, head + 4);
        tp.unsent.insert(tp.unsent.end(), packet + 1, packet + length);
        ++tp.owed_writes;
        std::memset(reply, 0, 4);
        *reply_length = 4;
        return VLP_OK;
    }
    int r = 0;
    if (!taken) {
        ++vlp_tcp_sends;
        if (tp.unsent.empty()) {
            r = send_parts(head, 4, packet + 1, length - 1);
        } else {
            tp.unsent.insert(tp.unsent.end(), head, head + 4);
            tp.unsent.insert(tp.unsent.end(), packet + 1, packet + length);
            r = send_parts(tp.unsent.data(), 0, tp.unsent.data(), (int)tp.unsent.size());
            tp.unsent.clear();
        }
    } else if (goes_out) {
        // The first of the posted requests not sent yet takes all of them
        // out at once, behind the deferred writes not sent yet.
        ++vlp_tcp_sends;
        const size_t from = tp.posted_sent == 0 ? 0 : tp.posted_ends[tp.posted_sent - 1];
        tp.posted_sent = tp.posted_ends.size();
        tp.posted_starts_core = 0;
        r = send_parts(tp.unsent.data(), (int)tp.unsent.size(), tp.posted.data() + from, (int)(tp.posted.size() - from));
        tp.unsent.clear();
    }
    if (taken) ++tp.next_posted;
    // The reply starts at frame byte 3, so that status, result and data sit
    // at the same offsets as in the library's replies.
    int got = 0;
    // The replies of the deferred writes come first: a failed one is kept
    // for the scope, and this exchange still answers for itself.
    if (r == 0 && tp.owed_writes > 0) {
        int failed = collect_owed();
        if (tp.tcp_out_of_step) r = failed;
    }
    if (r == 0) r = receive_parts(head, reply, &got);
    if (r) {
        std::memset(reply, 0, 4);  // nothing of a broken frame passes for a reply
        tp.tcp_out_of_step = 1;
        forget_posted();  // their replies are late replies now
        if (r == VLP_SOCKET) lose_connection();
        return r;
    }
    if (taken && tp.next_posted == tp.posted_ends.size()) forget_posted();
    *reply_length = got - 3;
    return VLP_OK;
}

int vlp_defer_begin() {
    if (tp.tcp_socket < 0 || (vlp_interface_kind != VLP_KIND_ETHERNET && vlp_interface_kind != VLP_KIND_SERVER))
        return 0;
    if (tp.defer_depth++ == 0) tp.deferred_failure = 0;
    return 1;
}

int vlp_defer_end() {
    wait_scope scope;
    if (tp.defer_depth <= 0) return 0;
    if (--tp.defer_depth > 0) return tp.deferred_failure;
    int failed = settle_owed();
    tp.deferred_failure = 0;
    return failed;
}

int vlp_defer_check() {
    wait_scope scope;
    return tp.defer_depth > 0 ? settle_owed() : 0;
}

int vlp_deferred_owed() { return tp.owed_writes; }

int vlp_deferring() { return tp.defer_depth > 0; }

int vlp_post_begin() {
    wait_scope scope;
    const bool tcp =
        tp.tcp_socket >= 0 && (vlp_interface_kind == VLP_KIND_ETHERNET || vlp_interface_kind == VLP_KIND_SERVER);
    // Frames that went out ahead of this group (a start's status and the
    // stop's reads) are kept when the group asks for them first.
    tp.matching = tcp && tp.posted_sent > tp.next_posted;
    tp.match_at = tp.next_posted;
    tp.group_end = tp.matching ? tp.match_at : ALL_POSTED;
    if (!tp.matching && !tp.posted_ends.empty()) drain_posted();
    if (!tcp) return 0;
    tp.posting = 1;
    return 1;
}

void vlp_post_end() {
    tp.posting = 0;
    tp.matching = 0;
}

void vlp_post_drop() {
    wait_scope scope;
    tp.posting = 0;
    tp.matching = 0;
    // Frames beyond the group's own stay for the exchanges that ask next.
    const size_t end = tp.group_end < tp.posted_ends.size() ? tp.group_end : tp.posted_ends.size();
    tp.group_end = ALL_POSTED;
    if (!tp.posted_ends.empty() && tp.next_posted < end) drain_posted();
}

int vlp_is_posting() { return tp.posting; }

int vlp_posted_owed() { return (int)(tp.posted_ends.size() - tp.next_posted); }

namespace {
// Notes the framed request instead of making it.  Once one does not fit,
// none after it is noted either: the posted requests must stay the prefix
// of what the exchanges ask next.
void post(uint8_t *packet, int length) {
    if (tp.posting != 1) return;
    int frame_length = length + 3;
    if (tp.matching && tp.match_at < tp.posted_ends.size()) {
        // Already out: only the frames that are there, in their order, are
        // taken later; the first other one ends the noting.
        const uint8_t head[4] = {packet[0], VLP_TCP_MARK, (uint8_t)(frame_length >> 8), (uint8_t)frame_length};
        if (is_posted_frame(tp.match_at, head, packet + 1, length - 1))
            tp.group_end = ++tp.match_at;
        else
            tp.posting = 2;
        return;
    }
    if (tp.matching) {
        // The group has every frame that went out: the rest of it is noted
        // behind them, to go out together when the first of it is made.
        tp.matching = 0;
        tp.group_end = ALL_POSTED;
    }
    const size_t replies = length >= 2 ? reply_bytes(packet, length) : 0;
    if (tp.posted_ends.size() >= POST_FRAMES || tp.posted.size() + (size_t)frame_length > POST_BYTES ||
        tp.posted_replies + replies > POST_REPLY_BYTES || length < 2 || frame_length > VLP_BUFFER) {
        tp.posting = 2;  // full: nothing more is noted
        return;
    }
    const uint8_t head[4] = {packet[0], VLP_TCP_MARK, (uint8_t)(frame_length >> 8), (uint8_t)frame_length};
    if (request_kind(packet[1]) == REQUEST_OTHER) tp.posted_starts_core = 1;
    tp.posted_replies += replies;
    tp.posted.insert(tp.posted.end(), head, head + 4);
    tp.posted.insert(tp.posted.end(), packet + 1, packet + length);
    tp.posted_ends.push_back(tp.posted.size());
}
}  // namespace

uint64_t vlp_transaction_count = 0;

namespace {
// The requests a Vexlink server refused because another of its clients
// holds the device, and the chain position of the last one.
unsigned long in_use_refusals = 0;
int in_use_position = -1;
// The chain positions whose last answered request was refused so: the
// session keeps no view of them until a request of its own is taken.
bool held_elsewhere[VLP_MAX_POSITION + 1];
}  // namespace

int vlp_position_held_elsewhere(int position) {
    return position >= 0 && position <= VLP_MAX_POSITION && held_elsewhere[position];
}

unsigned long vlp_in_use_refusals(int *position) {
    if (position) *position = in_use_position;
    return in_use_refusals;
}

int vlp_transact(uint8_t *packet, uint8_t *reply, int length, int *reply_length, int reply_need) {
    if (!tp.posting) {
        ++link_transfer_serial;
        ++vlp_transaction_count;
    }
    packet[length - 1] = vlp_checksum(packet, length);
    if (tp.posting) {
        // Not made now: a blank successful reply lets the sender go on to
        // its next packet, whose outputs the poster ignores.
        post(packet, length);
        std::memset(reply, 0, VLP_BUFFER);
        if (reply_length) *reply_length = VLP_BUFFER;
        return 0;
    }
    int valid = 4;
    int kind = vlp_interface_kind;
    // Nothing of an earlier reply may be mistaken for this one.  The buffer
    // holds VLP_BUFFER bytes: its head is cleared in one store.
    std::memset(reply, 0, 16);
    // The chain position a device's command addresses (-1: a link command).
    const int position =
        packet[0] >= VLP_ADDRESS && packet[0] - VLP_ADDRESS <= VLP_MAX_POSITION ? packet[0] - VLP_ADDRESS : -1;
    if (kind == VLP_KIND_ETHERNET || kind == VLP_KIND_SERVER) {
        int r = vlp_tcp_exchange(packet, length, reply, &valid);
        if (r == VLP_SOCKET && tp.tcp_lost) ++tp.lost_failures;
        if (!r && valid >= 4 && position >= 0) held_elsewhere[position] = reply[3] == VLP_RESULT_IN_USE;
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
            // The library fills what the command answers: what the caller
            // reads of it must not hold an earlier reply's bytes where the
            // library wrote none (the rest of the buffer is never read).
            // Most callers read no further than the head cleared above.
            if (reply_need > 16)
                std::memset(reply, 0, (size_t)(reply_need < VLP_BUFFER ? reply_need : VLP_BUFFER));
            tp.library_entry(packet, reply);
            valid = VLP_BUFFER;
        }
    }
    if (reply[3] == VLP_RESULT_IN_USE) {
        ++in_use_refusals;
        in_use_position = position;
    }
    tp.last_reply = reply;
    tp.last_reply_length = valid;
    if (reply_length) *reply_length = valid;
    return reply[3];
}

int vlp_tcp_connect(const char *host, int port) {
    if (tp.tcp_socket >= 0) {
        sock_close(tp.tcp_socket);
        tp.tcp_socket = -1;
    }
    tp.tcp_out_of_step = 0;
    tp.gone = 0;
    tp.carry_length = 0;
    forget_posted();
    tp.posting = 0;
    tp.owed_writes = 0;
    tp.unsent.clear();
    int fd = -1;
    tp.connect_failure = "";
    int r = sock_connect(host, port, VLP_TCP_LIMIT_MS, &fd);
    // The texts are the user's, shown by whoever reports the failure.
    switch (r) {
    case SOCK_OK:
        break;
    case SOCK_NO_HOST:
        tp.connect_failure = "Hostname not found or DNS not configured \n";
        return VLP_SOCKET;
    case SOCK_NO_SOCKET:
        tp.connect_failure = "Socket not available\n!";
        return VLP_SOCKET;
    case SOCK_NO_NONBLOCK:
        tp.connect_failure = "Unable to make the socket non-blocking\n";
        return VLP_SOCKET;
    case SOCK_TIMEOUT:
        return VLP_TIMEOUT;
    case SOCK_NO_NODELAY:
        tp.connect_failure = "Unable to disable Nagel Algorithm\n";
        return VLP_SOCKET;
    default:
        return VLP_SOCKET;
    }
    tp.tcp_socket = fd;
    tp.tcp_lost = 0;
    tp.lost_unanswered = 0;
    std::snprintf(tp.tcp_host, sizeof tp.tcp_host, "%s", host);
    tp.tcp_port = port;
    vlp_interface_kind = VLP_KIND_ETHERNET;
    std::snprintf(vlp_interface_name, sizeof vlp_interface_name, "%s", "Ethernet");
    std::snprintf(vlp_port_text, sizeof vlp_port_text, "%.*s", (int)VLP_HOST_MAX, host);
    return VLP_OK;
}

void vlp_attach_entry(vlp_do_command_fn entry) {
    tp.attached_entry = entry;
    tp.library_entry = nullptr;
    tp.library_loaded = 0;
}

int vlp_close_transport() {
    int result = 0;
    vlp_chain_reset();
    if (tp.tcp_socket >= 0) {
        sock_close(tp.tcp_socket);
        tp.tcp_socket = -1;
    }
    tp.tcp_lost = 0;
    tp.lost_unanswered = 0;
    tp.gone = 0;
    tp.carry_length = 0;
    std::memset(held_elsewhere, 0, sizeof held_elsewhere);  // a new connection holds nothing yet
    forget_posted();
    tp.posting = 0;
    if (tp.owed_writes > 0 && !tp.deferred_failure) tp.deferred_failure = VLP_SOCKET;  // never answered
    tp.owed_writes = 0;
    tp.unsent.clear();
    tp.connect_failure = "";
    if (tp.library_handle && dynlib_close(tp.library_handle) != 0) result = 1;
    tp.library_handle = nullptr;
    tp.library_entry = nullptr;
    tp.library_loaded = 0;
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

// For link_install (link/link_install.h).
void vlp_transport_reset() { transport_reset(); }
int vlp_connection_lost() { return tp.tcp_lost; }
int vlp_lost_unanswered() { return tp.tcp_lost && tp.lost_unanswered; }
const char *vlp_connect_failure() { return tp.connect_failure; }

unsigned long vlp_lost_failures() { return tp.lost_failures; }

int vlp_reconnect() {
    if (!tp.tcp_lost) return VLP_OK;
    // The connection is made again to the same place and shown as before
    // (a server stays a server); the adapter there learns the chain anew.
    const int kind = vlp_interface_kind;
    char name[sizeof vlp_interface_name], port_text[sizeof vlp_port_text], host[sizeof tp.tcp_host];
    std::memcpy(name, vlp_interface_name, sizeof name);
    std::memcpy(port_text, vlp_port_text, sizeof port_text);
    std::memcpy(host, tp.tcp_host, sizeof host);
    int r = vlp_tcp_connect(host, tp.tcp_port);
    if (r) {
        tp.tcp_lost = 1;
        return r;
    }
    vlp_interface_kind = kind;
    std::memcpy(vlp_interface_name, name, sizeof name);
    std::memcpy(vlp_port_text, port_text, sizeof port_text);
    return vlp_send_chain();
}
