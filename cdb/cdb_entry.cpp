// Arguments and locals of a frame whose prologue has not run yet.
#include "cdb/cdb_entry.h"

#include "cdb/cdb_lookup.h"
#include "cdb/cdb_symtab.h"
#include "cdb/cdb_value.h"
#include "objfile/coff_tables.h"
#include "target/device.h"

namespace {

// The last pc asked about: every local of a window or a backtrace asks
// with the same pc, and the function lookup walks the symbol table.
struct window_cache {
    bool valid = false;
    unsigned long serial = 0;
    int dev = -1;
    uint32_t pc = 0;
    int in_window = 0;
    int32_t function = -1;
    uint32_t body = 0;
};
window_cache cache;

bool is_parameter_class(int32_t c) {
    return c == CDB_SYM_ARGUMENT || c == CDB_SYM_REGISTER_PARAM || c == CDB_SYM_FIXED || c == CDB_SYM_REGISTER;
}

bool is_structure(uint32_t type) { return type == CDB_T_STRUCT || type == CDB_T_UNION; }

}  // namespace

int32_t cdb_function_body_entry(int32_t function) {
    int32_t bf = function + 1 + int32_t(cdb_symbol_word(function, CDB_W_AUX_COUNT));
    if (bf >= cdb_symbol_count() || int32_t(cdb_symbol_word(bf, CDB_W_CLASS)) != CDB_SYM_FUNCTION) return -1;
    return bf;
}

int cdb_entry_window(uint32_t pc, int32_t *function, uint32_t *body) {
    pc &= 0xffffff;
    const unsigned long serial = coff_tables_serial();
    if (!cache.valid || cache.serial != serial || cache.dev != current_device || cache.pc != pc) {
        cache = window_cache{};
        cache.valid = true;
        cache.serial = serial;
        cache.dev = current_device;
        cache.pc = pc;
        int32_t f = cdb_function_at(pc);
        int32_t bf = f > 0 ? cdb_function_body_entry(f) : -1;
        if (bf >= 0) {
            uint32_t start = cdb_symbol_word(f, CDB_W_VALUE) & 0xffffff;
            uint32_t b = cdb_symbol_word(bf, CDB_W_VALUE) & 0xffffff;
            cache.in_window = pc >= start && pc < b;
            cache.function = f;
            cache.body = b;
        }
    }
    if (!cache.in_window) return 0;
    if (function) *function = cache.function;
    if (body) *body = cache.body;
    return 1;
}

int cdb_entry_place(uint32_t pc, int32_t sclass, uint32_t address, uint32_t type, int *reg) {
    if (sclass != CDB_SC_AUTO && sclass != CDB_SC_ARGUMENT && sclass != CDB_SC_REGISTER &&
        sclass != CDB_SC_REGISTER_PARAM)
        return CDB_ENTRY_FRAME;
    int32_t function = -1;
    if (!cdb_entry_window(pc, &function, nullptr)) return CDB_ENTRY_FRAME;
    // The parameters in the order the function's entries after ".bf" list
    // them, as the argument text shows them.
    const int32_t bf = cdb_function_body_entry(function);
    const int32_t count = cdb_symbol_count();
    int position = 0;
    for (int32_t i = bf + 1 + int32_t(cdb_symbol_word(bf, CDB_W_AUX_COUNT)); i < count;
         i += 1 + int32_t(cdb_symbol_word(i, CDB_W_AUX_COUNT))) {
        const int32_t c = int32_t(cdb_symbol_word(i, CDB_W_CLASS));
        if (c == CDB_SYM_BLOCK || c == CDB_SYM_FUNCTION || c == CDB_SYM_END_FUNCTION) break;
        if (!is_parameter_class(c)) continue;
        ++position;
        if (c != sclass || (cdb_symbol_word(i, CDB_W_VALUE) & 0xffffff) != (address & 0xffffff)) continue;
        if (position <= 2 && !is_structure(type)) {
            if (reg) *reg = position - 1;
            return CDB_ENTRY_REGISTER;
        }
        // Pushed by the caller below the frame: its slot is already right.
        // A register parameter that came on the stack is not yet in its
        // register.
        return c == CDB_SYM_ARGUMENT || c == CDB_SYM_FIXED ? CDB_ENTRY_FRAME : CDB_ENTRY_UNSET;
    }
    return CDB_ENTRY_UNSET;   // a local
}

void cdb_entry_report_unset(uint32_t pc) {
    int32_t function = -1;
    uint32_t body = 0;
    if (!cdb_entry_window(pc, &function, &body)) return;
    cdb_errorf("not yet in the frame: %.50s's prologue has not run (its body starts at p:0x%lx)",
               cdb_symbol_display_name(function), (unsigned long)body);
}
