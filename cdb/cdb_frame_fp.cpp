// The frame pointer of the innermost frame, for locals and arguments while no
// backtrace has been built: r6 at the end of the function's prologue, found
// by taking back the stack-pointer changes of the body's instructions from
// its ".bf" address up to the pc.  The instruction words recognised are the
// run-time convention's pushes, pops and adjustments of r6.
#include "cdb/cdb_frame_fp.h"

#include "cdb/cdb_frame.h"
#include "cdb/cdb_lookup.h"
#include "cdb/cdb_value.h"
#include "instr/dasm_disasm.h"
#include "target/device.h"
#include "target/mem_access.h"
#include "target/reg_access.h"

namespace {

// A body is short; a longer walk means the pc is not where a frame is.
enum { MAX_BODY_WORDS = 4096 };

int32_t seven_bit(uint32_t w) {
    int32_t d = int32_t(((w >> 11) & 7) << 4 | ((w >> 4) & 0xf));
    return d & 0x40 ? d - 0x80 : d;
}

int read_word(uint32_t address, uint32_t *word) {
    uint32_t w[2] = {0, 0};
    if (!mem_read(current_device, 0, address, w)) return 0;
    *word = w[0] & 0xffffff;
    return 1;
}

}  // namespace

int cdb_body_depth(uint32_t body, uint32_t pc, int32_t *depth) {
    int32_t d = 0, n6 = 0;
    uint32_t at = body;
    for (int guard = 0; at < pc; ++guard) {
        if (guard > MAX_BODY_WORDS) return 0;
        uint32_t w = 0, next = 0;
        if (!read_word(at, &w) || !read_word(at + 1, &next)) return 0;
        int length = dasm_disassemble(w, next).result;
        if (length < 1) length = 1;
        if ((w & 0xffff00) == 0x205e00) ++d;
        else if (w == 0x205600) --d;
        else if ((w & 0xff00ff) == 0x3e0000) n6 = int32_t((w >> 8) & 0xff);
        else if (w == 0x76f400) n6 = int32_t(next & 0xffffff) << 8 >> 8;
        else if ((w & 0xffff00) == 0x204e00) d += n6;
        else if ((w & 0xffff00) == 0x204600) d -= n6;
        else if ((w & 0xfc70f) == 0x40606) d += seven_bit(w);
        else if ((w & 0xffffbf) == 0x55e3c) ++d;
        else if ((w & 0xffffbf) == 0x5d63c || (w & 0x407f00) == 0x405600) --d;
        else if ((w & 0xc0ff00) == 0x405e00) ++d;
        at += uint32_t(length);
    }
    *depth = d;
    return 1;
}

int cdb_body_frame_pointer(uint32_t *fp) {
    uint32_t pc = cdb_scope_pc();
    uint32_t body = cdb_function_body_address(pc);
    if (!body || pc < body) return 0;
    int32_t depth = 0;
    if (!cdb_body_depth(body, pc, &depth)) return 0;
    int group, position;
    if (!reg_find(current_device, "r6", &group, &position)) return 0;
    uint32_t words[3] = {0, 0, 0};
    if (!reg_read(current_device, group, position, words)) return 0;
    *fp = (words[0] - uint32_t(depth)) & cdb_address_mask;
    return 1;
}
