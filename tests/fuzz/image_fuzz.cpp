// Memory images: headers, sections, fills and the loaded-image list they
// feed, on the in-memory device of the reader tests.
#include <cstdint>
#include <string>

#include "support/fuzz_support.h"
#include "objfile/coff_image.h"
#include "objfile/image_target.h"
#include "objfile/imagelist.h"

namespace {
void record(int dev, int code, uint32_t address, uint32_t count, int fill, const uint32_t *words) {
    image_list_add(dev, code, address, count, fill, words);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_enter_sandbox();
    fuzz_fake_fresh();
    image_target.image_record = record;
    std::string path = fuzz_write_file("input.cld", data, size);
    if (coff_image_load(0, path.c_str()) == 1) {
        uint32_t word;
        for (uint32_t a = 0; a < 0x10000; a += 0x1111) image_list_lookup(0, 0, a, &word);
        // Appending to what was loaded reads the file's sections again.
        coff_image_save(path.c_str(), 1, {{0, 0, 15}, {3, 0, 3}});
    }
    image_list_free();
    return 0;
}
