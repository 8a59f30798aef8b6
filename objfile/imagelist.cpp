// The loaded-image list.
#include "objfile/imagelist.h"

#include <cstring>

#include "base/reset.h"
#include "target/dsp_alloc.h"

image_record *image_list;

namespace {

// The newest record: loads add piece after piece, each continuing the one
// before, so the list is not walked for every piece.
image_record *tail;

// Appends count words to rec's data -> false when memory runs out (the
// record is then unchanged).  The data grows by doubling, so a record built
// from many pieces costs no more than its words.
bool extend(image_record *rec, uint32_t count, int fill, const uint32_t *words) {
    size_t total = size_t(rec->count) + count;
    size_t room = rec->fill ? 1 : rec->capacity;
    uint32_t *data = rec->data;
    if (total > room) {
        size_t grown = room * 2 > total ? room * 2 : total;
        data = static_cast<uint32_t *>(dsp_realloc(rec->data, grown * sizeof(uint32_t)));
        if (!data) return false;
        rec->capacity = grown;
    }
    if (rec->fill) {
        // A one-word fill record becomes a normal record holding its word.
        rec->fill = 0;
    }
    for (uint32_t i = 0; i < count; ++i) data[rec->count + i] = fill ? words[0] : words[i];
    rec->data = data;
    rec->count = static_cast<uint32_t>(total);
    return true;
}

bool continues(const image_record *r, int dev, int code, uint32_t address) {
    if (r->dev != dev || r->code != code) return false;
    return r->fill ? (r->count == 1 && r->address + 1 == address) : (r->address + r->count == address);
}

}  // namespace

int image_list_add(int dev, int code, uint32_t address, uint32_t count, int fill,
                   const uint32_t *words) {
    if (count == 0 || !words) return 1;
    if (!image_list) tail = nullptr;
    if (tail && tail->next) tail = nullptr;   // the list changed behind our back
    if (!tail)
        for (tail = image_list; tail && tail->next; tail = tail->next) {
        }
    bool may_extend = !(fill && count > 1);
    if (may_extend) {
        // A record that continues takes the words; when it cannot grow, the
        // words stay unrecorded.  The newest record is the usual one; the
        // others are walked only when it does not continue.  (Two records
        // ending at the same address hold the same addresses from there on,
        // so which one grows makes no difference to lookups.)
        image_record *found = tail && continues(tail, dev, code, address) ? tail : nullptr;
        for (image_record *r = image_list; !found && r; r = r->next)
            if (continues(r, dev, code, address)) found = r;
        if (found) return extend(found, count, fill, words) ? 1 : 0;
    }
    image_record *rec = static_cast<image_record *>(dsp_alloc(sizeof(image_record), 1));
    if (!rec) return 0;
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
    rec->capacity = stored;
    rec->fill = fill ? 1 : 0;
    rec->next = nullptr;
    if (tail)
        tail->next = rec;
    else
        image_list = rec;
    tail = rec;
    return 1;
}

int image_list_lookup(int dev, int code, uint32_t address, uint32_t *word) {
    for (const image_record *r = image_list; r; r = r->next) {
        if (r->dev != dev || r->code != code) continue;
        if (address < r->address || address - r->address >= r->count) continue;
        *word = r->fill ? r->data[0] : r->data[address - r->address];
        return 1;
    }
    return 0;
}

void image_list_free() {
    tail = nullptr;
    while (image_list) {
        image_record *next = image_list->next;
        dsp_free(image_list->data);
        dsp_free(image_list);
        image_list = next;
    }
}

namespace {
}  // namespace
