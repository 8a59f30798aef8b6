#include "objfile/coff_tables.h"
#include "objfile/objfile_install.h"

#include <algorithm>

#include "base/reset.h"
#include "objfile/eval_symbols.h"
#include "target/dev_eval.h"
#include "target/device.h"

namespace {
std::unique_ptr<coff_debug> per_device[COFF_MAX_DEVICES];
unsigned long tables_serial = 0;

void coff_tables_reset() {
    for (auto &t : per_device) t.reset();
    ++tables_serial;
}

// A new or deleted device has no debug information.  The device is found
// by its state: creating a device does not change current_device, so the
// number there may be another device's, whose symbols must stay.
void drop_tables(device_state *st) {
    for (int dev = 0; dev < DEVICE_SLOTS && dev < COFF_MAX_DEVICES; ++dev)
        if (device_states[dev] == st) {
            coff_free(dev);
            return;
        }
}

// The evaluator's device view finds a device's symbols in these tables: they
// exist only where this file is linked in, and then it offers them.
const dev_symbol_ops symbol_ops = {eval_symbols_loaded, eval_resolve_symbol};
}  // namespace

coff_debug *coff_tables_of(int dev) {
    if (dev < 0 || dev >= COFF_MAX_DEVICES) return nullptr;
    return per_device[dev].get();
}

void coff_set_tables(int dev, std::unique_ptr<coff_debug> tables) {
    if (dev < 0 || dev >= COFF_MAX_DEVICES) return;
    per_device[dev] = std::move(tables);
    ++tables_serial;
}

unsigned long coff_tables_serial() { return tables_serial; }

void coff_free(int dev) { coff_set_tables(dev, nullptr); }

uint32_t coff_raw_word_kept(const coff_debug &d, size_t i, int w) {
    const coff_symbol &s = d.symbols[i];
    if (s.is_aux) return d.aux_words[s.raw_type][size_t(w)];
    auto name_word = [&](int at) {
        return uint32_t(uint8_t(s.name[at])) << 24 | uint32_t(uint8_t(s.name[at + 1])) << 16 |
               uint32_t(uint8_t(s.name[at + 2])) << 8 | uint8_t(s.name[at + 3]);
    };
    const coff_raw_fields *kept = nullptr;
    if ((s.kept & COFF_KEPT_FIELDS) && (w == 3 || w == 4 || w == 6)) {
        auto it = std::lower_bound(d.raw_kept.begin(), d.raw_kept.end(), i,
                                   [](const coff_raw_fields &k, size_t at) { return k.symbol < at; });
        if (it != d.raw_kept.end() && it->symbol == i) kept = &*it;
    }
    switch (w) {
    case 0: return name_word(0);
    case 1: return name_word(4);
    case 2: return s.value;
    case 3: return uint32_t(kept ? kept->space : s.space);
    case 4: return uint32_t(kept ? kept->section : s.section);
    case 5: return s.raw_type;
    case 6: return uint32_t(kept ? kept->sclass : s.sclass);
    case 7: return s.aux_count;
    default: return 0;
    }
}

coff_raw_entry coff_raw(const coff_debug &d, size_t i) {
    coff_raw_entry e;
    for (int w = 0; w < 8; ++w) e[size_t(w)] = coff_raw_word(d, i, w);
    return e;
}

// For objfile_install (objfile/objfile_install.h).
void coff_tables_engine_reset() { coff_tables_reset(); }
void coff_tables_dev_reset(device_state *st) { drop_tables(st); }
void coff_tables_dev_delete(device_state *st) { drop_tables(st); }
void coff_tables_offer_symbols() { dev_symbols = &symbol_ops; }
