// The loaded-image list.
#include "target/imagelist.h"

#include <cstring>

#include "engine/engine_reset.h"
#include "target/dsp_alloc.h"

// Records are appended at the tail, so a lookup finds the earliest added record that covers an
// address.
image_record *image_list;

namespace {

// Appends count words to rec's data -> false when memory runs out (the
// record is then unchanged).
bool extend(image_record *rec, uint32_t count, int fill, const uint32_t *words) {
    // The sum is taken in size_t so it cannot wrap 32 bits before the byte size is computed.
    size_t total = size_t(rec->count) + count;
    uint32_t *data = static_cast<uint32_t *>(dsp_realloc(rec->data, total * sizeof(uint32_t)));
    if (!data) return false;
    // Only a fill record of count 1 can reach here, and its one stored word is already data[0], so
    // clearing fill turns it into a plain one-word record.
    if (rec->fill) {
        // A one-word fill record becomes a normal record holding its word.
        rec->fill = 0;
    }
    // A fill repeats words[0]; for example, extending a 4-word record by a fill of count 3 and
    // value 7 sets data[4] to data[6] to 7.
    for (uint32_t i = 0; i < count; ++i) data[rec->count + i] = fill ? words[0] : words[i];
    rec->data = data;
    rec->count = static_cast<uint32_t>(total);
    return true;
}

}  // namespace

int image_list_add(int dev, int code, uint32_t address, uint32_t count, int fill,
                   const uint32_t *words) {
    // An empty or null request counts as success and records nothing.
    if (count == 0 || !words) return 1;
    // A fill of more than one word never joins an existing record and always gets its own, while a
    // fill of one word may extend one.
    bool may_extend = !(fill && count > 1);
    image_record *last = nullptr;
    for (image_record *r = image_list; r; r = r->next) {
        last = r;
        if (!may_extend || r->dev != dev || r->code != code) continue;
        // A plain record at 0x100 with count 4 is continued by address 0x104; a fill record is
        // continued only when it spans one word and the address is the next one.
        bool fits = r->fill ? (r->count == 1 && r->address + 1 == address)
                            : (r->address + r->count == address);
        if (!fits) continue;
        // The first record that continues takes the words; when it cannot
        // grow, the words stay unrecorded.
        return extend(r, count, fill, words) ? 1 : 0;
    }
    image_record *rec = static_cast<image_record *>(dsp_alloc(sizeof(image_record), 1));
    if (!rec) return 0;
    // A fill keeps one stored word but its count covers the whole span, and lookup returns data[0]
    // anywhere within it.
    uint32_t stored = fill ? 1 : count;
    rec->data = static_cast<uint32_t *>(dsp_alloc(sizeof(uint32_t) * stored, 0));
    if (!rec->data) {
        dsp_free(rec);
        return 0;
    }
    std::memcpy(rec->data, words, sizeof(uint32_t) * stored);
    rec->dev = dev;
    rec->code = code;
    rec->address = address;
    rec->count = count;
    rec->fill = fill ? 1 : 0;
    rec->next = nullptr;
    if (last)
        last->next = rec;
    else
        image_list = rec;
    return 1;
}

int image_list_lookup(int dev, int code, uint32_t address, uint32_t *word) {
    for (const image_record *r = image_list; r; r = r->next) {
        if (r->dev != dev || r->code != code) continue;
        // The subtraction runs only after address >= r->address, so no address+count sum can
        // overflow; a record at 0x100 with count 4 covers 0x100 to 0x103.
        if (address < r->address || address - r->address >= r->count) continue;
        *word = r->fill ? r->data[0] : r->data[address - r->address];
        return 1;
    }
    return 0;
}

void image_list_free() {
    while (image_list) {
        image_record *next = image_list->next;
        dsp_free(image_list->data);
        dsp_free(image_list);
        image_list = next;
    }
}

namespace {
// Empties the list on every engine reset.
const reset_hook image_list_reset_hook(image_list_free, RESET_ORDER_NORMAL);
}  // namespace
