/*
 * Loads shared libraries, trying a bare name beside the running executable before the loader's own
 * search; symbol lookup and release wrap dlsym and dlclose.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

std::string dynlib_exe_dir() {
    char path[4096];
    // readlink adds no terminator, so one byte is kept back for the one set below.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = 0;
    char *slash = std::strrchr(path, '/');
    if (!slash) return "";
    *slash = 0;
    return path;
}

void *dynlib_open(const char *name) {
    if (!name || !*name) return nullptr;
    // A name with a slash goes to dlopen unchanged.
    if (!std::strchr(name, '/')) {
        std::string dir = dynlib_exe_dir();
        if (!dir.empty()) {
            std::string beside = dir + "/" + name;
            if (access(beside.c_str(), R_OK) == 0) {
                if (void *h = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
            }
        }
    }
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void *dynlib_symbol(void *handle, const char *symbol) {
    if (!handle || !symbol) return nullptr;
    return dlsym(handle, symbol);
}

int dynlib_close(void *handle) {
    if (!handle) return 0;
    // A null handle counts as released.
    return dlclose(handle) == 0 ? 0 : 1;
}
