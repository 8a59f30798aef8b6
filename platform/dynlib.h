// Run-time loading of a shared library.
#pragma once
#include <string>

// Opens name: first as a file beside the running executable (when name has
// no '/'), then through the loader's own search.  Null when neither works.
void *dynlib_open(const char *name);
// Address of an exported symbol, or null.
void *dynlib_symbol(void *handle, const char *symbol);
// 0 on success, non-zero when the library could not be released.
int dynlib_close(void *handle);
// Folder of the running executable ("" when unknown).
std::string dynlib_exe_dir();
