/*
 * Collects the file names a parsed device-state file would open again for writing, and checks each
 * one against the state file's folder after links are resolved. each_writer pairs every writer of
 * a device with a closure that clears that writer's own open marker, so one walk serves both
 * listing and closing. state_confirm_writers gathers the names through state_writer_names and
 * keeps those state_name_inside rejects. When there are any, it asks once; on a refusal it walks
 * the devices again, closing each writer whose name is on that list, and prints one line per name.
 * A yes leaves the parsed file untouched.
 */
#include "engine/state/state_writers.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/fe.h"
#include "engine/session/input_line.h"
#include "engine/state/state_stage.h"

namespace {

// A host stream counts as a writer when it has a name, a position that is not negative (its close
// switch sets -1), and an access mode other than read-only, so O_WRONLY and O_RDWR both qualify.
bool host_writes(const stage_hostio_stream &h) {
    return !h.name.empty() && h.position >= 0 && (h.flags & O_ACCMODE) != O_RDONLY;
}

// Every writer of a device, as a name and the switch that leaves it closed.
template <class Visit> void each_writer(stage_device &d, Visit visit) {
    // The log is listed only while it is marked open and named; closing clears log_open and leaves
    // the name.
    if (d.log_open && !d.log_name.empty()) visit(d.log_name, [&d] { d.log_open = 0; });
    for (size_t i = 3; i < d.host_streams.size(); ++i) {
        stage_hostio_stream &h = d.host_streams[i];
        // A stream whose file is not opened again has no name (as a failed
        // reopen leaves it).
        if (host_writes(h)) visit(h.name, [&h] { h.position = -1; });
    }
    // Only redirection entries 1 and 2, the stdout and stderr ones, are visited; entry 0 is never
    // listed or closed.
    for (int i = 1; i < 3; ++i) {
        stage_redirection &r = d.redirections[i];
        if (r.active && !r.name.empty()) visit(r.name, [&r] { r.active = 0; });
    }
    for (stage_stream &s : d.outputs)
        if (s.open && !s.path.empty()) visit(s.path, [&s] { s.open = 0; });
}

// Directory part of a path: "a/b.st" gives "a", "/b.st" gives "/", and "b.st" or a null path gives
// ".".
std::string folder_of(const char *path) {
    std::string p = path ? path : "";
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

}  // namespace

std::vector<std::string> state_writer_names(stage_file &file) {
    std::vector<std::string> names;
    for (stage_device &d : file.devices)
        each_writer(d, [&names](const std::string &name, auto) {
            // The linear search drops a name already seen on this or an earlier device, so the
            // first place a name appears fixes its order; the close switch is ignored here.
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        });
    return names;
}

// Both sides are resolved with realpath, and root gets a trailing slash: for folder "/d/x",
// "/d/x/log" is inside but "/d/xy/log" is not, and "/d/x" itself is outside.
bool state_name_inside(const std::string &name, const std::string &folder) {
    char buffer[PATH_MAX];
    // A folder that cannot be resolved places every name outside.
    if (!realpath(folder.c_str(), buffer)) return false;
    std::string root = buffer;
    if (root != "/") root += '/';
    std::string real;
    if (realpath(name.c_str(), buffer)) {
        real = buffer;
    } else {
        // Not there yet (a log is created): its folder decides.  A link
        // that leads nowhere would create its target wherever it points.
        struct stat sb;
        // lstat succeeding while realpath failed means the entry exists but cannot be followed,
        // such as a dangling link, so it is outside.
        if (name.empty() || lstat(name.c_str(), &sb) == 0) return false;
        size_t slash = name.rfind('/');
        // "logs/run.txt" splits into "logs" and "run.txt", "/x" into "/" and "x", and a bare "x"
        // into "." and "x".
        std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
        std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
        // A trailing slash leaves base empty; "." and ".." are refused because they would be
        // joined unresolved onto the resolved folder.
        if (base.empty() || base == "." || base == ".." || !realpath(dir.c_str(), buffer)) return false;
        real = buffer;
        if (real != "/") real += '/';
        real += base;
    }
    // A plain prefix test on the resolved path; the trailing slash on root keeps sibling folders
    // that share a prefix out.
    return real.compare(0, root.size(), root) == 0;
}

void state_confirm_writers(stage_file &file, const char *state_path) {
    const std::string folder = folder_of(state_path);
    std::vector<std::string> outside;
    for (const std::string &name : state_writer_names(file))
        if (!state_name_inside(name, folder)) outside.push_back(name);
    // Nothing is asked when every writer lies inside.
    if (outside.empty()) return;
    std::string question = "The state file reopens for writing files outside its folder:";
    for (const std::string &name : outside) question += "\n  " + name;
    question += "\nReopen them?";
    if (ask_yes_or_no(question.c_str())) return;
    // Closing matches by name, so every writer on every device that uses an outside name is
    // closed, not just the first.
    for (stage_device &d : file.devices)
        each_writer(d, [&outside](const std::string &name, auto close) {
            if (std::find(outside.begin(), outside.end(), name) != outside.end()) close();
        });
    // Each refused name is reported on its own line after all the closing is done.
    for (const std::string &name : outside) fe_sess_print_raw(("Left closed:" + name).c_str(), 1);
}
