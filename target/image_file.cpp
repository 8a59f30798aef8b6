/*
 * Resolves a symbolic link to the path it names, so that a later write replaces the linked-to file
 * rather than the link, and commits a temporary file over a target by giving it the target's
 * permission bits and renaming it into place. On any failure the commit removes the temporary and
 * returns 0.
 */
#include "target/image_file.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

std::string image_file_target(const char *path) {
    struct stat sb;
    if (!path || lstat(path, &sb) != 0 || !S_ISLNK(sb.st_mode)) return path ? path : "";
    char *resolved = realpath(path, nullptr);
    if (!resolved) return path;  // a dangling link: created through it as "w" would
    std::string target = resolved;
    std::free(resolved);
    return target;
}

int image_file_commit(const std::string &temp, const std::string &target) {
    struct stat sb;
    if (stat(target.c_str(), &sb) == 0 && chmod(temp.c_str(), sb.st_mode & 07777) != 0) {
        std::remove(temp.c_str());
        return 0;
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        std::remove(temp.c_str());
        return 0;
    }
    return 1;
}
