// Host file services: a program on the target does file input and output
// on the host through "__send" (a request in its memory) and "__receive"
// (the answer).  The debugger keeps breakpoints at both routines; a stop at
// one of them moves the words between target memory and the host and runs
// the host file operation.
//
// Request words: 0 operation, 1 and 2 (and 3) arguments.
//   0 open   flags, name length        then the name, one character a word
//   1 close  stream
//   2 read   stream, count
//   3 write  stream, count             then the data
//   4 lseek  stream, offset, origin
//   5 unlink name length               then the name
//   6 rename old name length           then the old name, then the new one
//   7 access mode, name length         then the name
// Replies are {result, target error number}; the first reply of a read
// carries the data words, its count being the result.
#pragma once
#include <cstdint>

struct device_state;
struct word_buffer;

enum {
    HOSTIO_OPEN = 0, HOSTIO_CLOSE, HOSTIO_READ, HOSTIO_WRITE, HOSTIO_LSEEK, HOSTIO_UNLINK,
    HOSTIO_RENAME, HOSTIO_ACCESS,
    // Longest name and largest data transfer a target may ask for.
    HOSTIO_NAME_MAX = 255, HOSTIO_COUNT_MAX = 0x10000,
    // The target's error number for a bad stream.
    HOSTIO_TARGET_EBADF = 8,
};
// Target open flags.
enum : uint32_t {
    HOSTIO_O_ACCESS = 0x3, HOSTIO_O_APPEND = 0x4, HOSTIO_O_CREATE = 0x8, HOSTIO_O_TRUNC = 0x10,
    HOSTIO_O_BINARY = 0x20,
};

// Looks "__send" and "__receive" up in the current device's symbols; a
// missing one switches host I/O off and leaves its address 0.
void hostio_find_symbols();

// At a stop of the current device: 1 served, 0 not a host I/O stop, -1
// failure (reported).
int hostio_service_stop();

// Drops a request dev's program left half done (its program was replaced
// or the target was reset): the next "__send" starts a new request.
void hostio_drop_request(int dev);

// After a device-state load has put st's request state back: a rename
// waiting for its new name takes its old name from the request buffer, which
// the load filled as the saved session had it.
void hostio_request_restored(device_state *st);

// Shows dev's console output that no line break has ended yet: its program
// stopped other than for host I/O, and the line may never be ended.
void hostio_console_show(int dev);

// After a symbol load of dev: drops a half-done request and looks the
// library's entry points up again.
void hostio_symbols_loaded(int dev);

// The request state machine on the current device: runs what the ready
// request (or the taken reply) calls for.
void hostio_step(device_state *st);

// Host operations on the current device's stream table.
int hostio_open(const char *name, int host_flags, int mode);
int hostio_close(int stream);
long hostio_read(int stream, unsigned char *bytes, long count);
long hostio_write(int stream, const unsigned char *bytes, long count);
long hostio_lseek(int stream, long offset, int origin);

// Host errno -> the target's error number (-1 when it has none).
int hostio_errno(int host_errno);

// Word buffers: 1 ok, 0 no memory (the buffer is left as it was).
int wordbuf_init(word_buffer *buffer, int capacity);
int wordbuf_grow(word_buffer *buffer, int capacity);
void wordbuf_clear(word_buffer *buffer);
void wordbuf_free(word_buffer *buffer);

// Stop servicing's hook form: 1 ok / 0 failure; *claimed when the stop was
// a host I/O stop.
int hostio_service(int dev, int *claimed, int *error);

// Where the current stop of dev happened (the executed debug instruction),
// or -1.  Unset: the device record's pc.
extern int64_t (*hostio_stop_pc)(int dev);

// Asked before the target program opens a file for writing: 1 when another
// writer of the session (a log, an output stream, a redirection) has that
// file open, which the hook reports; the open then fails with EBUSY.
// Unset: nothing is refused.
extern int (*hostio_write_refused)(const char *name);
