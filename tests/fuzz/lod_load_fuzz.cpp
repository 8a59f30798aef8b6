// Load files: into memory (after the memory-image attempt), as bytes, and
// into the adapter's memory, on the in-memory device of the reader tests.
#include <cstdint>
#include <string>

#include "support/fuzz_support.h"
#include "objfile/lod_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_enter_sandbox();
    std::string path = fuzz_write_file("input.lod", data, size);
    fuzz_fake_fresh();
    lod_load(0, path.c_str());
    fuzz_fake_fresh();
    lod_load_bytes(0, 0x100, path.c_str());
    fuzz_fake_fresh();
    lod_load_vl_memory(0, path.c_str());
    return 0;
}
