/*
 * Gives image files a path resolution, an existence test and a whole-file replacement through
 * file_stage. The data is written to the stage and committed only when fwrite took every byte; a
 * short write abandons the stage.
 */
#include "objfile/image_file.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/file_stage.h"

int image_file_target(const char *path, std::string &target) { return file_stage_target(path, target); }

int image_file_exists(const char *path) {
    std::string target;
    struct stat sb;
    // The test is made on the resolved target, and it fails when the target cannot be resolved.
    return image_file_target(path, target) && stat(target.c_str(), &sb) == 0;
}

int image_file_replace(const char *path, const void *data, size_t size, std::string *why) {
    file_stage stage;
    if (!file_stage_open(stage, path)) {
        if (why) *why = file_stage_open_failure(stage);
        return IMAGE_FILE_NOT_OPENED;
    }
    if (std::fwrite(data, 1, size, stage.fp) != size) {
        file_stage_abandon(stage);
        return IMAGE_FILE_NOT_WRITTEN;
    }
    // A failed commit also reports NOT_WRITTEN, and why is filled in only when opening fails.
    return file_stage_commit(stage) ? IMAGE_FILE_DONE : IMAGE_FILE_NOT_WRITTEN;
}
