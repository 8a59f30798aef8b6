/*
 * Finds which other writer of the session already holds a file open, knowing the file by the
 * device and inode that stat and fstat report rather than by its name. file_user_of checks the
 * command log first, then each occupied device slot in turn: its session log, numbered output
 * streams, stdout and stderr redirections, then host streams not opened read-only. The first match
 * is returned as a phrase for a message; file_refuse_if_in_use reports it as an error, and
 * file_host_write_refused asks on behalf of the current device's host stream.
 */
#include "engine/session/file_users.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "base/fe.h"
#include "engine/run/stream_io.h"
#include "engine/session/sess_print.h"
#include "target/device.h"

namespace {

// A negative descriptor or a failing fstat counts as no match.
bool same_file(int fd, const struct stat &wanted) {
    struct stat held;
    return fd >= 0 && fstat(fd, &held) == 0 && held.st_dev == wanted.st_dev && held.st_ino == wanted.st_ino;
}

bool same_file(FILE *open, const struct stat &wanted) { return open && same_file(fileno(open), wanted); }

bool is_self(const file_writer &self, file_writer_kind kind, int device, int number) {
    return self.kind == kind && self.device == device && self.number == number;
}

std::string of_device(const std::string &what, int device) { return what + " of Dv" + std::to_string(device); }

// The user of the file among one device's writers ("" none).
std::string device_user(int d, const device_state *st, const struct stat &wanted, const file_writer &self) {
    if (!is_self(self, WRITER_SESSION_LOG, d, 0) && same_file(st->log.file, wanted))
        return of_device("the session log", d);
    for (const io_stream *s = st->output_streams; s; s = s->next)
        if (s->number > 0 && !is_self(self, WRITER_OUTPUT_STREAM, d, s->number) && same_file(s->file, wanted))
            return of_device("output stream #" + std::to_string(s->number), d);
    static const char *const names[] = {"stdin", "stdout", "stderr"};
    // Index 0, the stdin redirection, is skipped.
    for (int i = 1; i < 3; ++i)
        if (!is_self(self, WRITER_REDIRECTION, d, i) && same_file(st->redirections[i].file, wanted))
            return of_device(std::string("the ") + names[i] + " redirection", d);
    // A host stream asking skips every host stream of its own device, but still checks those of
    // other devices.
    if (self.kind == WRITER_HOST_STREAM && self.device == d) return "";
    for (int i = 3; i < st->hostio_stream_count; ++i) {
        const hostio_stream &h = st->hostio_streams[i];
        if ((h.flags & O_ACCMODE) != O_RDONLY && same_file(h.fd, wanted))
            return of_device("host stream " + std::to_string(i), d);
    }
    return "";
}

}  // namespace

std::string file_user_of(const char *path, const file_writer &self) {
    struct stat wanted;
    // No file at path yet means no one can hold it.
    if (!path || stat(path, &wanted) != 0) return "";
    if (self.kind != WRITER_COMMAND_LOG && same_file(command_log, wanted)) return "the command log";
    for (int d = 0; d < DEVICE_SLOTS; ++d) {
        const device_state *st = device_states[d];
        if (!st) continue;
        std::string user = device_user(d, st, wanted, self);
        if (!user.empty()) return user;
    }
    return "";
}

bool file_refuse_if_in_use(const char *path, const file_writer &self) {
    std::string user = file_user_of(path, self);
    if (user.empty()) return false;
    std::string text = "File already in use by " + user + ": " + path;
    fe_report_error(text.c_str());
    return true;
}

int file_host_write_refused(const char *path) {
    return file_refuse_if_in_use(path, file_writer{WRITER_HOST_STREAM, current_device, 0}) ? 1 : 0;
}
