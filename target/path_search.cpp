#include "target/path_search.h"
#include "target/target_install.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/reset.h"
#include "platform/file_open.h"
#include "target/device.h"

std::string source_path_list;

namespace {
void path_reset() { source_path_list.clear(); }

// A name has an extension when a "." comes, scanning from its end down to its
// second character, before any "/".
bool has_extension(const char *name) {
    size_t n = std::strlen(name);
    for (size_t i = n; i-- > 1;) {
        if (name[i] == '/') return false;
        if (name[i] == '.') return true;
    }
    return false;
}

// Only a regular file is found: a FIFO or device of the same name would
// hold the reader for ever, and a directory is no file to read.
bool readable(const std::string &path) { return file_readable(path.c_str()) != 0; }
}  // namespace

int path_build(const char *dir, const char *name, const char *ext, std::string &out) {
    out.clear();
    if (!name) return 0;
    std::string path;
    if (name[0] == '/' || !dir || !dir[0]) {
        path = name;
    } else {
        path = dir;
        if (path.back() != '/') path += '/';
        // "./" before a name says what the folder in front of it says
        // already: the name is shown once, not as "././name".
        const char *rest = name;
        while (rest[0] == '.' && rest[1] == '/') {
            rest += 2;
            while (*rest == '/') ++rest;
        }
        path += *rest ? rest : name;
    }
    if (ext && ext[0] && !has_extension(name)) path += ext;
    if (path.size() > PATH_MAX_TEXT) return 0;
    out = path;
    return 1;
}

namespace {
// The search of path_find_file_in; `tried`, when given, gets each candidate
// looked at before the one found (none of them a readable file then).
int find_file(const char *work_dir, const char *name, const char *ext, std::string &out,
              std::vector<std::string> *tried) {
    std::string candidate;
    out.clear();
    if (tried) tried->clear();
    // Bounded: each round strictly shortens the name.
    while (name && name[0]) {
        if (path_build(work_dir, name, ext, candidate)) {
            if (out.empty()) out = candidate;
            if (readable(candidate)) {
                out = candidate;
                return 1;
            }
            if (tried) tried->push_back(candidate);
        }
        const char *p = source_path_list.c_str();
        while (*p) {
            const char *comma = std::strchr(p, ',');
            size_t len = comma ? size_t(comma - p) : std::strlen(p);
            if (len > 0 && len <= PATH_MAX_TEXT) {
                std::string dir(p, len);
                if (path_build(dir.c_str(), name, ext, candidate)) {
                    if (out.empty()) out = candidate;
                    if (readable(candidate)) {
                        out = candidate;
                        return 1;
                    }
                    if (tried) tried->push_back(candidate);
                }
            }
            p += len;
            if (*p == ',') ++p;
        }
        // Retry with the base name when a "/" sits inside the name.
        size_t n = std::strlen(name);
        const char *base = nullptr;
        for (size_t i = 1; i + 1 < n; ++i)
            if (name[i] == '/') base = name + i + 1;
        if (!base) break;
        name = base;
    }
    return 0;
}
}  // namespace

int path_find_file_in(const char *work_dir, const char *name, const char *ext, std::string &out) {
    return find_file(work_dir, name, ext, out, nullptr);
}

int path_find_file_tried(const char *name, const char *ext, std::string &out, std::vector<std::string> &tried) {
    return find_file(cur_device_record ? cur_device_record->work_dir : "", name, ext, out, &tried);
}

int path_find_file(const char *name, const char *ext, std::string &out) {
    return path_find_file_in(cur_device_record ? cur_device_record->work_dir : "", name, ext, out);
}

int text_lower(char *text) {
    for (; text && *text; ++text) *text = char(std::tolower((unsigned char)*text));
    return 1;
}

int text_compare_nocase_n(const char *a, const char *b, int n) {
    for (int i = 0; i < n; ++i) {
        int ca = std::tolower((unsigned char)a[i]);
        int cb = std::tolower((unsigned char)b[i]);
        if (ca != cb) return ca - cb;
        if (!ca) return 0;
    }
    return 0;
}

int text_compare_nocase(const char *a, const char *b) { return text_compare_nocase_n(a, b, 0x7fffffff); }

// For target_install (target/target_install.h).
void path_search_reset() { path_reset(); }
