// Host file services of the target program (see hostio_service.h).
#include "hostio/hostio_service.h"
#include "hostio/hostio_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/fe.h"
#include "objfile/coff_load.h"
#include "objfile/coff_tables.h"
#include "target/device.h"
#include "target/dsp_alloc.h"
#include "objfile/image_target.h"
#include "target/mem_access.h"
#include "target/reg_access.h"
#include "instr/errmsg.h"

int64_t (*hostio_stop_pc)(int dev) = nullptr;
int (*hostio_write_refused)(const char *name) = nullptr;

namespace {

const uint32_t WORD_MASK = 0xffffffu;
const int PACKED_BYTES = 3;

uint32_t word_of(long value) { return uint32_t(value) & WORD_MASK; }

// A target word as a signed number of the target's word width.
long signed_word(uint32_t w, int bits) {
    uint32_t mask = bits >= 32 ? 0xffffffffu : ((1u << bits) - 1u);
    w &= mask;
    if (bits < 32 && (w & (1u << (bits - 1)))) return long(w) - (1L << bits);
    return long(int32_t(w));
}

int target_word_bits() {
    uint32_t caps = dev_caps();
    if ((caps & CAP_WORD16) && !(caps & CAP_WORD24)) return 16;
    return 24;
}

void set_reply(device_state *st, long result, int error) {
    word_buffer &r = st->hostio_reply;
    if (r.capacity < 2 && !wordbuf_grow(&r, 2)) return;
    r.words[0] = word_of(result);
    r.words[1] = word_of(error);
    r.count = 2;
    r.ready = 1;
}

// The name held one character a word in the request buffer (as long as
// the target sent it; name_ok judges the length).
std::string request_name(const device_state *st) {
    std::string name;
    const word_buffer &q = st->hostio_request;
    for (int i = 0; i < q.count; ++i) {
        char c = char(q.words[i] & 0xffu);
        if (!c) break;
        name += c;
    }
    return name;
}

// A name beyond the limit is refused (ENAMETOOLONG), never cut: the cut
// name could be another file, opened, renamed or removed in its place.
bool name_ok(const std::string &name) {
    if (name.size() <= size_t(HOSTIO_NAME_MAX)) return true;
    errno = ENAMETOOLONG;
    return false;
}

bool stream_valid(const device_state *st, long stream) {
    return stream >= 0 && stream < st->hostio_stream_count && stream < HOSTIO_STREAM_FLAGS &&
           st->hostio_streams[stream].fd >= 0;
}

long clamp_count(long count) {
    if (count < 0) return 0;
    return count > long(HOSTIO_COUNT_MAX) ? long(HOSTIO_COUNT_MAX) : count;
}

// Expects the next part of a request: the buffer must take count words.
void expect_part(device_state *st, long count, int state) {
    wordbuf_grow(&st->hostio_request, int(clamp_count(count)) + 1);
    st->hostio_request_state = state;
}

int host_open_flags(uint32_t flags) {
    int host = 0;
    switch (flags & HOSTIO_O_ACCESS) {
    case 0: host = O_RDONLY; break;
    case 1: host = O_WRONLY; break;
    default: host = O_RDWR; break;
    }
    if (flags & HOSTIO_O_APPEND) host |= O_APPEND;
    if (flags & HOSTIO_O_CREATE) host |= O_CREAT;
    if (flags & HOSTIO_O_TRUNC) host |= O_TRUNC;
    return host;
}

void do_read(device_state *st, long stream, long count) {
    word_buffer &r = st->hostio_reply;
    count = clamp_count(count);
    long result = -1;
    int error = HOSTIO_TARGET_EBADF;
    r.count = 0;
    if (stream_valid(st, stream)) {
        bool unpacked = st->hostio_unpacked[stream] != 0;
        long bytes_wanted = unpacked ? count : count * PACKED_BYTES;
        std::vector<unsigned char> bytes(size_t(bytes_wanted) + 1);
        errno = 0;
        long got = hostio_read(int(stream), bytes.data(), bytes_wanted);
        error = got < 0 ? hostio_errno(errno) : 0;
        if (got < 0) {
            result = -1;
        } else if (unpacked) {
            result = got;
        } else {
            result = got / PACKED_BYTES;
        }
        if (result > 0 && wordbuf_grow(&r, int(result))) {
            for (long i = 0; i < result; ++i) {
                if (unpacked) {
                    r.words[i] = bytes[size_t(i)];
                } else {
                    const unsigned char *b = &bytes[size_t(i * PACKED_BYTES)];
                    r.words[i] = (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | b[2];
                }
            }
        } else if (result > 0) {
            result = -1;
            error = hostio_errno(ENOMEM);
        }
    }
    r.count = int(result);
    r.ready = 1;
    st->hostio_saved[0] = word_of(result);
    st->hostio_saved[1] = word_of(error);
    st->hostio_request_state = 2;
}

// A packed write the disk cut short can end inside a word.  The program is
// told only of the whole words written, and it goes on (appends, or writes
// again once there is room) from the end of the last of them: the one or two
// bytes of the cut word are taken back, else every later word in the file
// would sit that far out of place.  The cut word's bytes are dropped from the
// file's end when they made it longer; inside the old data (or should the
// file refuse to shrink) they stay until the next write, which starts on that
// word and so covers them.
void take_back_cut_word(int fd, long cut_bytes) {
    struct stat sb;
    if (fd < 0 || ::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) return;
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < cut_bytes) return;
    const off_t word_start = end - off_t(cut_bytes);
    if (sb.st_size == end) {
        int rc = ::ftruncate(fd, word_start);
        (void)rc;
    }
    ::lseek(fd, word_start, SEEK_SET);
}

void do_write(device_state *st) {
    long stream = signed_word(st->hostio_saved[0], 32);
    long count = clamp_count(long(st->hostio_saved[1]));
    const word_buffer &q = st->hostio_request;
    if (count > q.count) count = q.count;
    st->hostio_request_state = 0;
    if (!stream_valid(st, stream)) {
        set_reply(st, -1, HOSTIO_TARGET_EBADF);
        return;
    }
    bool unpacked = st->hostio_unpacked[stream] != 0;
    std::vector<unsigned char> bytes;
    for (long i = 0; i < count; ++i) {
        uint32_t w = q.words[i];
        if (unpacked) {
            bytes.push_back((unsigned char)(w & 0xffu));
        } else {
            bytes.push_back((unsigned char)((w >> 16) & 0xffu));
            bytes.push_back((unsigned char)((w >> 8) & 0xffu));
            bytes.push_back((unsigned char)(w & 0xffu));
        }
    }
    errno = 0;
    long written = hostio_write(int(stream), bytes.data(), long(bytes.size()));
    if (written < 0) {
        set_reply(st, -1, hostio_errno(errno));
        return;
    }
    if (!unpacked && stream >= 3 && written % PACKED_BYTES)
        take_back_cut_word(st->hostio_streams[stream].fd, written % PACKED_BYTES);
    set_reply(st, unpacked ? written : written / PACKED_BYTES, 0);
}

void do_lseek(device_state *st, long stream, uint32_t offset_word, uint32_t origin) {
    if (!stream_valid(st, stream)) {
        set_reply(st, -1, HOSTIO_TARGET_EBADF);
        return;
    }
    long offset = signed_word(offset_word, target_word_bits());
    bool unpacked = st->hostio_unpacked[stream] != 0;
    errno = 0;
    long pos = hostio_lseek(int(stream), unpacked ? offset : offset * PACKED_BYTES, int(origin & 3u));
    if (pos < 0) {
        set_reply(st, -1, hostio_errno(errno));
        return;
    }
    set_reply(st, unpacked ? pos : pos / PACKED_BYTES, 0);
}

void finish_open(device_state *st) {
    uint32_t flags = st->hostio_saved[0];
    std::string name = request_name(st);
    st->hostio_request_state = 0;
    errno = 0;
    int stream = name_ok(name) ? hostio_open(name.c_str(), host_open_flags(flags), 0666) : -1;
    if (stream < 0) {
        set_reply(st, -1, hostio_errno(errno));
        return;
    }
    st->hostio_unpacked[stream] = (flags & HOSTIO_O_BINARY) ? 0 : 1;
    set_reply(st, stream, 0);
}

void reply_status(device_state *st, int rc) { set_reply(st, rc, rc < 0 ? hostio_errno(errno) : 0); }

// The old name of a rename waiting for its new name, per device.  The
// request buffer holds it too until the new name arrives, so a device-state
// load takes it from there.
std::string rename_old[DEVICE_SLOTS];

int device_index(const device_state *st) {
    for (int d = 0; d < DEVICE_SLOTS; ++d)
        if (device_states[d] == st) return d;
    return 0;
}

bool read_register(const char *name, uint32_t *value) {
    int g = 0, p = 0;
    uint32_t words[3] = {0, 0, 0};
    if (!reg_find(current_device, name, &g, &p) || !reg_read(current_device, g, p, words)) return false;
    *value = words[0];
    return true;
}

// Moves count words between the current device's memory and the buffer in
// blocks (a request may be tens of thousands of words), split where the
// addresses wrap at the end of the space.
bool transfer(int space, uint32_t address, long count, uint32_t *words, bool to_target) {
    for (long done = 0; done < count;) {
        uint32_t at = (address + uint32_t(done)) & WORD_MASK;
        long piece = count - done;
        if (piece > long(WORD_MASK) + 1 - long(at)) piece = long(WORD_MASK) + 1 - long(at);
        int ok = to_target ? mem_write_block(current_device, space, at, int(piece), words + done)
                           : mem_read_block(current_device, space, at, int(piece), words + done);
        if (!ok) return false;
        done += piece;
    }
    return true;
}

// Console lines of each device: input typed but not yet taken by the
// target, and output not yet ended by a line break.
std::string console_in[DEVICE_SLOTS], console_out[DEVICE_SLOTS];

int console_slot() { return current_device >= 0 && current_device < DEVICE_SLOTS ? current_device : 0; }

// A line from the user, handed out as the target asks for it: a short read
// keeps the rest of the line for the next one.
long console_input_by_edit_line(unsigned char *bytes, long count) {
    std::string &pending = console_in[console_slot()];
    if (pending.empty()) {
        // A prompt comes without a line break: it is shown before the user
        // is asked, not held back until the program's next line.
        hostio_console_show(console_slot());
        char line[256] = {0};
        if (fe_sub_prompt_line(line) != 13) return 0;
        pending = std::string(line) + "\n";
    }
    long n = long(pending.size()) < count ? long(pending.size()) : count;
    std::memcpy(bytes, pending.data(), size_t(n));
    pending.erase(0, size_t(n));
    return n;
}

// Console output with no redirection goes to the session, a line at a time.
void console_output(const unsigned char *bytes, long count) {
    std::string &line = console_out[console_slot()];
    for (long i = 0; i < count; ++i) {
        char c = char(bytes[i]);
        if (c == '\n') {
            fe_sess_print_raw(line.c_str(), 1);
            line.clear();
        } else if (c != '\r') {
            line += c;
            if (line.size() >= 250) {
                fe_sess_print_raw(line.c_str(), 1);
                line.clear();
            }
        }
    }
}

// The end of a redirection file, where the next output lands (it is
// flushed after each write), or -1 when it is not a regular file.
off_t output_file_end(FILE *file) {
    struct stat sb;
    if (::fstat(fileno(file), &sb) != 0 || !S_ISREG(sb.st_mode)) return -1;
    return sb.st_size;
}

// Output the disk cut short is a failed write for the program, which may
// write it again once there is room: the part of it that reached the file
// is taken back, else that part would stand in the file twice (or a cut line
// stand before the next one).
void take_back_output(FILE *file, off_t begin) {
    if (begin < 0) return;
    const int error = errno;
    // The stream is put back to where the write began (the bytes it could
    // not write it has let go), then the file is cut back to it.
    std::fseek(file, begin, SEEK_SET);
    std::clearerr(file);
    if (output_file_end(file) > begin) {
        int rc = ::ftruncate(fileno(file), begin);
        (void)rc;
    }
    errno = error;
}

// The target's open files are closed with the device, and its console
// lines dropped.
void close_streams_on_delete(device_state *st) {
    for (int i = 3; st->hostio_streams && i < st->hostio_stream_count; ++i) {
        if (st->hostio_streams[i].fd >= 0) ::close(st->hostio_streams[i].fd);
        st->hostio_streams[i].fd = -1;
    }
    const int d = device_index(st);
    console_in[d].clear();
    console_out[d].clear();
    rename_old[d].clear();
}
// A new program's entry points are looked up again.

// An entry point of the target library: an external entry at file level
// (outside every block and function body, not in the debug section), named
// as the C compiler names it ("F" + name) or as an assembler global label.
bool library_entry(const coff_debug &d, const char *name, uint32_t *address) {
    const std::string c_name = std::string("F") + name;
    int depth = 0;
    for (size_t i = 0; i < d.symbols.size(); ++i) {
        const coff_symbol &s = d.symbols[i];
        if (s.is_aux) continue;
        const char *text = coff_symbol_name(int(i));
        if (s.sclass == COFF_C_BLOCK || s.sclass == COFF_C_FCN) {
            if (!std::strcmp(text, ".bb") || !std::strcmp(text, ".bf")) ++depth;
            else if (depth > 0) --depth;
            continue;
        }
        if (depth || s.section == -2) continue;
        if (s.sclass != COFF_C_EXT && s.sclass != COFF_C_GLOBAL) continue;
        if (c_name == text || !std::strcmp(text, name)) {
            *address = s.value;
            return true;
        }
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- buffers
int wordbuf_init(word_buffer *b, int capacity) {
    b->ready = 0;
    b->count = 0;
    b->capacity = 0;
    b->words = nullptr;
    return wordbuf_grow(b, capacity);
}

int wordbuf_grow(word_buffer *b, int capacity) {
    if (capacity <= b->capacity && b->words) return 1;
    if (capacity < 1) capacity = 1;
    void *grown = dsp_realloc(b->words, sizeof(uint32_t) * size_t(capacity));
    if (!grown) return 0;  // the old buffer stays; the caller reports
    b->words = static_cast<uint32_t *>(grown);
    b->capacity = capacity;
    return 1;
}

void wordbuf_clear(word_buffer *b) {
    b->ready = 0;
    b->count = 0;
}

void wordbuf_free(word_buffer *b) {
    dsp_free(b->words);
    b->words = nullptr;
    b->capacity = 0;
    wordbuf_clear(b);
}

// ---------------------------------------------------------------- errors
int hostio_errno(int host_errno) {
    static const struct {
        int host;
        int target;
    } map[] = {{ENOENT, 6}, {EBADF, 8}, {ENOMEM, 3}, {EACCES, 7}, {EINVAL, 9},
               {ESPIPE, 10}, {EDOM, 1}, {ERANGE, 2}};
    for (const auto &m : map)
        if (m.host == host_errno) return m.target;
    return -1;
}

// ---------------------------------------------------------------- streams
int hostio_open(const char *name, int host_flags, int mode) {
    device_state *st = cur_device_state;
    if (!st || !name) return -1;
    int slot = -1;
    for (int i = st->hostio_next_free < 3 ? 3 : st->hostio_next_free; i < st->hostio_stream_count; ++i) {
        if (st->hostio_streams[i].fd < 0) {
            slot = i;
            break;
        }
    }
    if (slot < 0) slot = st->hostio_stream_count;
    // Every stream needs its packing flag: no more than the flag table.
    if (slot >= HOSTIO_STREAM_FLAGS) {
        errno = EMFILE;
        return -1;
    }
    // Checked before the open: a truncating open would empty the file first.
    if ((host_flags & O_ACCMODE) != O_RDONLY && hostio_write_refused && hostio_write_refused(name)) {
        errno = EBUSY;
        return -1;
    }
    // A FIFO is opened without waiting for its other end (which would hold
    // the debugger and every device until one came): read, it answers the
    // end of file while no writer is there; written, it fails while no
    // reader is.  Its reads and writes then wait as any file's do.
    int fd = ::open(name, host_flags | O_NONBLOCK, mode);
    if (fd < 0) return -1;
    const int fd_flags = ::fcntl(fd, F_GETFL);
    if (fd_flags >= 0) ::fcntl(fd, F_SETFL, fd_flags & ~O_NONBLOCK);
    char *copy = static_cast<char *>(dsp_alloc(std::strlen(name) + 1, 0));
    if (!copy) {
        ::close(fd);
        errno = ENOMEM;
        return -1;
    }
    std::strcpy(copy, name);
    if (slot == st->hostio_stream_count) {
        void *grown = dsp_realloc(st->hostio_streams, sizeof(hostio_stream) * size_t(slot + 1));
        if (!grown) {
            dsp_free(copy);
            ::close(fd);
            errno = ENOMEM;
            return -1;
        }
        st->hostio_streams = static_cast<hostio_stream *>(grown);
        st->hostio_stream_count = slot + 1;
    }
    st->hostio_streams[slot] = hostio_stream{fd, copy, host_flags, mode};
    st->hostio_next_free = slot + 1;
    return slot;
}

int hostio_close(int stream) {
    device_state *st = cur_device_state;
    if (!st || stream < 3 || stream >= st->hostio_stream_count || st->hostio_streams[stream].fd < 0) {
        errno = EBADF;
        return -1;
    }
    hostio_stream &s = st->hostio_streams[stream];
    dsp_free(s.name);
    s.name = nullptr;
    if (stream < st->hostio_next_free) st->hostio_next_free = stream;
    int rc = ::close(s.fd);
    s.fd = -1;
    return rc;
}

long hostio_read(int stream, unsigned char *bytes, long count) {
    device_state *st = cur_device_state;
    if (!st || stream < 0 || stream >= st->hostio_stream_count || st->hostio_streams[stream].fd < 0) {
        errno = EBADF;
        return -1;
    }
    int fd = st->hostio_streams[stream].fd;
    if (stream < 3 && fd == 0) {
        redirection &in = st->redirections[0];
        if (in.active && in.file) return long(std::fread(bytes, 1, size_t(count), in.file));
        return console_input_by_edit_line(bytes, count);
    }
    if (stream < 3) return 0;  // output console streams have nothing to read
    return long(::read(fd, bytes, size_t(count)));
}

long hostio_write(int stream, const unsigned char *bytes, long count) {
    device_state *st = cur_device_state;
    if (!st || stream < 0 || stream >= st->hostio_stream_count || st->hostio_streams[stream].fd < 0) {
        errno = EBADF;
        return -1;
    }
    int fd = st->hostio_streams[stream].fd;
    if (stream < 3 && (fd == 1 || fd == 2)) {
        redirection &out = st->redirections[fd];
        if (out.active && out.file) {
            const off_t begin = output_file_end(out.file);
            size_t n = std::fwrite(bytes, 1, size_t(count), out.file);
            // Bytes left in the buffer are not written: the program is told.
            if (std::fflush(out.file) != 0) {
                take_back_output(out.file, begin);
                return -1;
            }
            return long(n);
        }
        console_output(bytes, count);
        return count;
    }
    if (stream < 3) {
        errno = EBADF;
        return -1;
    }
    return long(::write(fd, bytes, size_t(count)));
}

long hostio_lseek(int stream, long offset, int origin) {
    device_state *st = cur_device_state;
    if (!st || stream < 3 || stream >= st->hostio_stream_count || st->hostio_streams[stream].fd < 0) {
        errno = stream >= 0 && stream < 3 ? ESPIPE : EBADF;
        return -1;
    }
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END, SEEK_SET};
    return long(::lseek(st->hostio_streams[stream].fd, off_t(offset), whence[origin & 3]));
}

// ---------------------------------------------------------------- requests
void hostio_step(device_state *st) {
    word_buffer &q = st->hostio_request;
    switch (st->hostio_request_state) {
    case 0: {
        if (!q.ready || q.count < 1) return;
        q.ready = 0;
        uint32_t w[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4 && i < q.count; ++i) w[i] = q.words[i];
        long stream = signed_word(w[1], 24);
        switch (w[0]) {
        case HOSTIO_OPEN:
            st->hostio_saved[0] = w[1];
            expect_part(st, long(w[2]), 1);
            break;
        case HOSTIO_CLOSE: {
            errno = 0;
            int rc = (stream >= 0 && stream < 3) ? (errno = EBADF, -1) : hostio_close(int(stream));
            set_reply(st, rc, rc < 0 ? hostio_errno(errno) : 0);
            break;
        }
        case HOSTIO_READ:
            do_read(st, stream, long(w[2]));
            break;
        case HOSTIO_WRITE:
            st->hostio_saved[0] = w[1];
            st->hostio_saved[1] = w[2];
            expect_part(st, long(w[2]), 3);
            break;
        case HOSTIO_LSEEK:
            do_lseek(st, stream, w[2], w[3]);
            break;
        case HOSTIO_UNLINK: expect_part(st, long(w[1]), 4); break;
        case HOSTIO_RENAME: expect_part(st, long(w[1]), 5); break;
        case HOSTIO_ACCESS:
            st->hostio_saved[0] = w[1];
            expect_part(st, long(w[2]), 7);
            break;
        default: break;
        }
        return;
    }
    case 1:
        if (!q.ready) return;
        q.ready = 0;
        finish_open(st);
        return;
    case 2:
        // The target took the data: its status follows.
        set_reply(st, signed_word(st->hostio_saved[0], 24), int(signed_word(st->hostio_saved[1], 24)));
        st->hostio_request_state = 0;
        return;
    case 3:
        if (!q.ready) return;
        q.ready = 0;
        do_write(st);
        return;
    case 4: {
        if (!q.ready) return;
        q.ready = 0;
        st->hostio_request_state = 0;
        errno = 0;
        const std::string name = request_name(st);
        reply_status(st, name_ok(name) ? ::unlink(name.c_str()) : -1);
        return;
    }
    case 5:
        if (!q.ready) return;
        q.ready = 0;
        rename_old[device_index(st)] = request_name(st);
        st->hostio_request_state = 6;
        return;
    case 6: {
        if (!q.ready) return;
        q.ready = 0;
        st->hostio_request_state = 0;
        errno = 0;
        std::string &old = rename_old[device_index(st)];
        const std::string name = request_name(st);
        reply_status(st, name_ok(old) && name_ok(name) ? std::rename(old.c_str(), name.c_str()) : -1);
        old.clear();
        return;
    }
    case 7: {
        if (!q.ready) return;
        q.ready = 0;
        st->hostio_request_state = 0;
        uint32_t mode = st->hostio_saved[0];
        int host = (mode & 0x2u) ? (R_OK | W_OK) : int(2 * ((mode >> 2) & 3u));
        errno = 0;
        const std::string name = request_name(st);
        reply_status(st, name_ok(name) ? ::access(name.c_str(), host) : -1);
        return;
    }
    default:
        st->hostio_request_state = 0;
        return;
    }
}

void hostio_find_symbols() {
    device_state *st = cur_device_state;
    if (!st) return;
    st->send_address = st->receive_address = 0;
    const coff_debug *d = coff_tables_of(current_device);
    uint32_t send = 0, receive = 0;
    bool have_send = d && library_entry(*d, "__send", &send);
    bool have_receive = d && library_entry(*d, "__receive", &receive);
    if (have_send) st->send_address = send;
    if (have_receive) st->receive_address = receive;
    if (!have_send || !have_receive) st->hostio_enabled = 0;
}

void hostio_drop_request(int dev) {
    if (dev < 0 || dev >= DEVICE_SLOTS || !device_states[dev]) return;
    device_state *st = device_states[dev];
    st->hostio_request_state = 0;
    st->hostio_saved[0] = st->hostio_saved[1] = 0;
    wordbuf_clear(&st->hostio_request);
    wordbuf_clear(&st->hostio_reply);
    rename_old[dev].clear();
}

void hostio_console_show(int dev) {
    if (dev < 0 || dev >= DEVICE_SLOTS || console_out[dev].empty()) return;
    fe_sess_print_raw(console_out[dev].c_str(), 1);
    console_out[dev].clear();
}

void hostio_request_restored(device_state *st) {
    if (!st) return;
    std::string &old = rename_old[device_index(st)];
    old = st->hostio_request_state == 6 ? request_name(st) : std::string();
}

// A request the old program left half done is dropped: its next part would
// otherwise be taken from the new program's first request (a header written
// into a file as data, say).
void hostio_symbols_loaded(int dev) {
    dev_current_guard keep;
    if (!dev_make_current(dev)) return;
    hostio_drop_request(dev);
    hostio_find_symbols();
}

int hostio_service_stop() {
    device_state *st = cur_device_state;
    device_record *rec = cur_device_record;
    if (!st || !rec) return 0;
    uint32_t pc = rec->pc;
    if (hostio_stop_pc) {
        int64_t at = hostio_stop_pc(current_device);
        if (at < 0) return 0;
        pc = uint32_t(at);
    }
    // Only planted entry points count: address 0 means "not found".
    bool at_send = st->send_address != 0 && pc == st->send_address;
    bool at_receive = st->receive_address != 0 && pc == st->receive_address;
    if (!at_send && !at_receive) return 0;
    // The library's buffers are one word an address: a long default space
    // means y.
    int space = st->default_space == RC_L ? RC_Y : st->default_space;
    uint32_t address = 0;
    if (!read_register("a1", &address)) {
        fe_report_error("Error reading registers");
        return -1;
    }
    if (at_send) {
        uint32_t count_word = 0;
        if (!read_register("b1", &count_word)) {
            fe_report_error("Error reading registers");
            return -1;
        }
        long count = clamp_count(signed_word(count_word, 24));
        word_buffer &q = st->hostio_request;
        if (!wordbuf_grow(&q, int(count) + 1)) {
            fe_report_error("memory exhausted.");
            return -1;
        }
        if (!transfer(space, address, count, q.words, false)) {
            fe_report_error("Error reading memory");
            return -1;
        }
        q.count = int(count);
        q.ready = 1;
        hostio_step(st);
        return 1;
    }
    word_buffer &r = st->hostio_reply;
    for (int i = 0; i < r.count; ++i) r.words[i] &= WORD_MASK;
    if (r.count > 0 && !transfer(space, address, r.count, r.words, true)) {
        fe_report_error("Error writing memory");
        return -1;
    }
    r.ready = 0;
    r.count = 0;
    hostio_step(st);
    return 1;
}

int hostio_service(int dev, int *claimed, int *error) {
    if (claimed) *claimed = 0;
    if (error) *error = 0;
    if (!device_states[dev] || !device_states[dev]->hostio_enabled) return 1;
    dev_current_guard guard;
    if (!dev_make_current(dev)) return 1;
    int rc = hostio_service_stop();
    if (rc < 0) {
        if (error) *error = 1;
        return 0;
    }
    if (claimed) *claimed = rc;
    return 1;
}

// For hostio_install (hostio/hostio_install.h).
void hostio_service_dev_delete(device_state *st) { close_streams_on_delete(st); }
