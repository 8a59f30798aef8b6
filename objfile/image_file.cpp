#include "objfile/image_file.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/file_open.h"

int image_file_target(const char *path, std::string &target) { return file_replace_target(path, target); }

int image_file_replace(const char *path, const void *data, size_t size) {
    std::string target;
    if (!image_file_target(path, target)) return IMAGE_FILE_NOT_OPENED;
    const std::string temp = target + ".kmrtmp";
    FILE *fp = file_create_temp(temp.c_str());
    if (!fp) return IMAGE_FILE_NOT_OPENED;
    bool ok = std::fwrite(data, 1, size, fp) == size;
    ok = std::fclose(fp) == 0 && ok;
    if (!ok) {
        std::remove(temp.c_str());
        return IMAGE_FILE_NOT_WRITTEN;
    }
    return image_file_commit(temp, target) ? IMAGE_FILE_DONE : IMAGE_FILE_NOT_WRITTEN;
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
