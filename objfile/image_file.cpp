#include "objfile/image_file.h"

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

int image_file_replace(const char *path, const void *data, size_t size) {
    const std::string target = image_file_target(path);
    const std::string temp = target + ".kmrtmp";
    FILE *fp = std::fopen(temp.c_str(), "wb");
    if (!fp) return 0;
    bool ok = std::fwrite(data, 1, size, fp) == size;
    ok = std::fclose(fp) == 0 && ok;
    if (!ok) {
        std::remove(temp.c_str());
        return 0;
    }
    return image_file_commit(temp, target);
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
