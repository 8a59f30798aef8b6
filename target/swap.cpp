// The per-device swap file that page-cache blocks are written to when the
// console allocator runs out of memory.
#include <cstdio>
#include <cstring>
#include <string>

#include "target/device.h"
#include "target/dsp_alloc.h"
#include "platform/file_open.h"

namespace {

// "DSPMEM<n>.MEM" in the device's working directory.
std::string swap_path(const device_record *rec, const device_type *t) {
    // The separator is added only when the directory is non-empty and does not already end in "/"
    // or ":"; with work_dir "w", swap_stem S and device 3 the path is "w/S3.MEM".
    std::string path = rec->work_dir;
    if (!path.empty() && path.back() != '/' && path.back() != ':') path += '/';
    path += t->swap_stem;
    path += std::to_string(rec->number);
    path += ".MEM";
    return path;
}

}  // namespace

// Writes one in-memory block to the swap file, at the first free slot's position if there is one,
// else at the end of the file. It returns 1 on success and 0 on any failure; on failure the block
// keeps its data and the slot stays listed.
int m_pdisk(int dev, cache_block *block) {
    device_record *rec = dev_record(dev);
    if (!rec || !block || block->state != CACHE_IN_MEMORY || !block->data) return 0;
    const device_type *t = device_types[rec->type_index];

    swap_slot *slot = rec->free_slots;
    if (!rec->swap_file) {
        // The file is opened on first use, and "w+b" truncates whatever an earlier session left
        // there.
        rec->swap_file = file_open(swap_path(rec, t).c_str(), "w+b");
        if (!rec->swap_file) {
            dsp_session_print("Error opening in m_pdisk");
            return 0;
        }
    }
    long position;
    if (slot) {
        position = slot->position;
        if (std::fseek(rec->swap_file, position, SEEK_SET) != 0) {
            dsp_session_print("Error seeking in m_pdisk");
            return 0;
        }
    } else {
        if (std::fseek(rec->swap_file, 0, SEEK_END) != 0 || (position = std::ftell(rec->swap_file)) < 0) {
            dsp_session_print("Error seeking in m_pdisk");
            return 0;
        }
    }
    if (std::fwrite(block->data, 1, CACHE_BLOCK_BYTES, rec->swap_file) != CACHE_BLOCK_BYTES ||
        std::fflush(rec->swap_file) != 0) {
        dsp_session_print("Error writing block in m_pdisk.");
        return 0;
    }
    block->state = CACHE_ON_DISK;
    dsp_free(block->data);
    block->data = nullptr;
    block->file_position = position;
    // The slot is taken off the list only once its position holds this block.
    if (slot) {
        rec->free_slots = slot->next;
        dsp_free(slot);
    }
    return 1;
}

void swap_close(int dev) {
    device_record *rec = dev_record(dev);
    if (!rec) return;
    if (rec->swap_file) std::fclose(rec->swap_file);
    rec->swap_file = nullptr;
    // The file pointer is reset, so the next m_pdisk opens a new, truncated file.
    while (rec->free_slots) {
        swap_slot *next = rec->free_slots->next;
        dsp_free(rec->free_slots);
        rec->free_slots = next;
    }
}
