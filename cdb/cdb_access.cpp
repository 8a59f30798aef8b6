// Reading and writing C objects in target memory and registers.
#include "cdb/cdb_access.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "cdb/cdb_entry.h"
#include "cdb/cdb_frame.h"
#include "cdb/cdb_symtab.h"
#include "target/device.h"
#include "target/mem_access.h"
#include "target/reg_access.h"

namespace {

// Mask for one 24-bit target word; every word read from or written to the target is trimmed with
// it.
constexpr uint32_t W = 0xffffff;

// Register format bits the pseudo-variables test.
enum : uint32_t {
    // PSEUDO_WORD32 makes pseudo_read and pseudo_write pack a value into a single register word,
    // with the low 24 bits in lo and the top 8 bits in hi.
    PSEUDO_WRITE_ONLY = 0x200, PSEUDO_NEVER_READ = 0x100, PSEUDO_WORD32 = 0x2000000,
    PSEUDO_TAG_CLEAR = 0x3fff8,   // bits 3-17
};

// Arrays, functions, structs and unions are not loaded as values; read_memory stores their address
// and space in the value instead.
bool is_aggregate(uint32_t type) {
    uint32_t outer = cdb_type_outer(type);
    if (outer == CDB_L_ARRAY || outer == CDB_L_FUNCTION) return true;
    return type == CDB_T_STRUCT || type == CDB_T_UNION;
}

// Words of the object in memory: 1, 2 or 3 (pointers 1).
int memory_words(uint32_t type) {
    // A pointer always takes one word, and a type whose value word count is zero is treated as one
    // word.
    if (cdb_type_is_pointer(type)) return 1;
    int n = cdb_type_value_words(type);
    return n ? n : 1;
}

// Both words are cleared first, so a short read leaves zeros. The stack cache is tried before the
// device, and the address is masked on both paths. Returns nonzero on success.
int read_location(uint32_t space, uint32_t address, uint32_t words[2]) {
    words[0] = words[1] = 0;
    if (cdb_stack_cache_read(space, address & cdb_address_mask, words)) return 1;
    return mem_read(current_device, int(space), address & cdb_address_mask, words);
}

// Writes skip the stack cache and go straight to the device.
int write_location(uint32_t space, uint32_t address, const uint32_t words[2]) {
    return mem_write(current_device, int(space), address & cdb_address_mask, words);
}

int fail_read() {
    cdb_error("unable to read memory");
    return 0;
}

int fail_write() {
    cdb_error("unable to write memory");
    return 0;
}

// Bit-fields of these types are sign-extended by read_field; bit-fields of any other type are
// zero-filled.
bool signed_field(uint32_t type) {
    return type == CDB_T_CHAR || type == CDB_T_SHORT || type == CDB_T_INT || type == CDB_T_ENUM ||
           type == CDB_T_LONG;
}

// Up to three words of 24 bits around a field.
using field_bits = unsigned __int128;

// The bit-field's place: word address, bit position, width, words spanned.
struct field_place {
    // bit is the position inside the first word (0-23), width is in bits (1-48), and words is how
    // many 24-bit words the field touches (1-3).
    uint32_t space, address, bit, width, words;
};

// The symbol's value word is the field's bit offset from the object's start. For example, offset
// 50 gives address+2 and bit 2. With bit 23 and width 48, words = 1 + 70/24 = 3, so up to 72 bits
// are gathered into the 128-bit buffer.
field_place field_of(const cdb_value *v) {
    uint32_t offset = cdb_symbol_word(v->tag, CDB_W_VALUE);
    field_place f;
    // Space 3 is read word by word through space 2 here.
    f.space = v->space == 3 ? 2 : v->space;
    f.address = (v->address + offset / 24) & cdb_address_mask;
    f.bit = offset % 24;
    f.width = v->dims[0] ? v->dims[0] : 1;
    if (f.width > 48) f.width = 48;
    f.words = 1 + (f.bit + f.width - 1) / 24;
    return f;
}

// The words the field spans, lowest first.
int read_span(const field_place &f, field_bits *bits) {
    // Each word is ORed in at 24*k bits, so the caller must zero *bits first.
    for (uint32_t k = 0; k < f.words; k++) {
        uint32_t w[2];
        if (!read_location(f.space, f.address + k, w)) return 0;
        *bits |= field_bits(w[0] & W) << (24 * k);
    }
    return 1;
}

int read_field(cdb_value *v) {
    field_place f = field_of(v);
    field_bits bits = 0;
    if (!read_span(f, &bits)) return fail_read();
    // A width of at most 48 keeps this shift inside 64 bits. Example: a signed 5-bit field holding
    // 10110 has its top bit set, so ORing in ~mask gives lo = 0xfffff6 (that is, -10).
    uint64_t mask = (uint64_t(1) << f.width) - 1;
    uint64_t field = uint64_t(bits >> f.bit) & mask;
    bool negative = signed_field(v->type) && ((field >> (f.width - 1)) & 1);
    if (negative) field |= ~mask;   // through both words
    v->lo = uint32_t(field) & W;
    // A narrow field of a long still makes a whole (negative) long.
    v->hi = f.width > 24 || v->type == CDB_T_LONG ? uint32_t(field >> 24) & W : 0;
    v->ext = 0;
    return 1;
}

int write_field(cdb_value *v) {
    field_place f = field_of(v);
    // Only the words the field spans are read and written back.
    field_bits bits = 0;
    if (!read_span(f, &bits)) return fail_read();
    // mask covers only the field's bits at its position, and value is the 48-bit hi:lo pair
    // shifted to the same position; bits outside the field keep what was read.
    field_bits mask = field_bits((uint64_t(1) << f.width) - 1) << f.bit;
    field_bits value = field_bits((uint64_t(v->hi & W) << 24) | (v->lo & W)) << f.bit;
    bits = (bits & ~mask) | (value & mask);
    for (uint32_t k = 0; k < f.words; k++) {
        uint32_t w[2] = {uint32_t(bits >> (24 * k)) & W, 0};
        if (!write_location(f.space, f.address + k, w)) return fail_write();
    }
    // Reading the field back leaves v with what the field really holds. For example, storing 20
    // into a signed 5-bit field reads back as -12.
    return read_field(v);
}

// For aggregates, lo and hi become an address and space pair, which copy_structure later uses as
// its source.
int read_memory(cdb_value *v, uint32_t space, uint32_t address) {
    uint32_t type = v->type;
    if (is_aggregate(type)) {
        v->lo = address & cdb_address_mask;
        v->hi = space;
        return 1;
    }
    int n = memory_words(type);
    uint32_t w[2];
    if (space == 3 && n >= 2) {
        // One l location holds both words (Y low, X high); no third word there.
        if (!read_location(3, address, w)) return fail_read();
        v->lo = w[0] & W;
        v->hi = w[1] & W;
        v->ext = 0;
        return 1;
    }
    // Values of other sizes in space 3 are read word by word through space 2.
    if (space == 3) space = 2;
    uint32_t out[3] = {0, 0, 0};
    for (int k = 0; k < n; k++) {
        if (!read_location(space, address + uint32_t(k), w)) return fail_read();
        out[k] = w[0] & W;
    }
    v->lo = out[0];
    v->hi = out[1];
    // Only a long accumulator uses a third word, and only its low 8 bits.
    v->ext = type == CDB_T_LACCUM ? out[2] & 0xff : 0;
    // A pointer value carries the default space in hi.
    if (cdb_type_is_pointer(type)) {
        v->lo &= cdb_address_mask;
        v->hi = uint32_t(cdb_default_space());
    }
    return 1;
}

// Copies cdb_struct_size words, one at a time, from the source pair (hi = space, lo = address)
// made by read_memory to the destination. A size of zero or less copies nothing.
int copy_structure(cdb_value *v, uint32_t space, uint32_t address) {
    int32_t size = cdb_struct_size(v->tag);
    for (int32_t k = 0; k < size; k++) {
        uint32_t w[2];
        if (!read_location(v->hi, v->lo + uint32_t(k), w)) return fail_read();
        if (!write_location(space, address + uint32_t(k), w)) return fail_write();
    }
    return 1;
}

int write_memory(cdb_value *v, uint32_t space, uint32_t address) {
    uint32_t type = v->type;
    // Structs and unions are copied word by word; arrays and functions cannot be stored and are
    // reported as an internal error.
    if (type == CDB_T_STRUCT || type == CDB_T_UNION) return copy_structure(v, space, address);
    if (is_aggregate(type)) {
        cdb_internal_error("cdbeval", 5109);
        return 0;
    }
    int n = memory_words(type);
    if (space == 3 && n >= 2) {
        uint32_t w[2] = {v->lo & W, v->hi & W};
        return write_location(3, address, w) ? 1 : fail_write();
    }
    if (space == 3) space = 2;
    // The third word is written only when memory_words gives 3.
    uint32_t words[3] = {v->lo & W, v->hi & W, v->ext & 0xff};
    if (cdb_type_is_pointer(type)) words[0] &= cdb_address_mask;
    for (int k = 0; k < n; k++) {
        uint32_t w[2] = {words[k], 0};
        if (!write_location(space, address + uint32_t(k), w)) return fail_write();
    }
    return 1;
}

// The slot where a frame inside the selected one saved the register, when
// a frame other than the innermost is selected.
const saved_register *saved_copy(const char *name) {
    // Searches from the selected frame's prev link outward, matching only the first 5 characters
    // of the name. Returns null when no frame is selected or no frame saved the register.
    backtrace_frame *selected = cdb_selected_frame();
    if (!selected) return nullptr;
    for (backtrace_frame *f = selected->prev; f; f = f->prev)
        for (const saved_register *s = f->saved; s; s = s->next)
            if (!std::strncmp(s->name, name, 5)) return s;
    return nullptr;
}

// v->address holds a register number and cdb_register_name turns it into a name. If a frame saved
// that register, the access goes to its memory slot, with v's address and space saved and restored
// around the call. Otherwise the live register is found by name.
int register_access(cdb_value *v, int store) {
    const char *name = cdb_register_name(v->type, int(v->address));
    if (!name) return 0;
    if (const saved_register *s = saved_copy(name)) {
        uint32_t address = v->address, space = v->space;
        int ok = store ? write_memory(v, s->slot_space, s->slot) : read_memory(v, s->slot_space, s->slot);
        v->address = address;
        v->space = space;
        return ok;
    }
    int group, position;
    if (!reg_find(current_device, name, &group, &position)) {
        cdb_internal_error("cdbeval", 5110);
        return 0;
    }
    int n = memory_words(v->type);
    uint32_t w[3] = {0, 0, 0};
    if (store) {
        w[0] = v->lo & W;
        if (cdb_type_is_pointer(v->type)) w[0] &= cdb_address_mask;
        // Only as many words as the type occupies are filled; the rest stay zero.
        if (n >= 2) w[1] = v->hi & W;
        if (n >= 3) w[2] = v->ext & 0xff;
        if (!reg_write(current_device, group, position, w)) {
            cdb_error("unable to write register");
            return 0;
        }
        return 1;
    }
    if (!reg_read(current_device, group, position, w)) {
        cdb_error("unable to read register");
        return 0;
    }
    v->lo = w[0] & W;
    v->hi = n >= 2 ? w[1] & W : 0;
    v->ext = n >= 3 ? w[2] & 0xff : 0;
    if (cdb_type_is_pointer(v->type)) {
        v->lo &= cdb_address_mask;
        v->hi = uint32_t(cdb_default_space());
    }
    return 1;
}

// v->space is the register group and v->address its position, as set by cdb_register_variable. For
// example, a packed word 0x12345678 gives lo = 0x345678 and hi = 0x12. Only pointer, unsigned int
// and unsigned long types are accepted.
int pseudo_read(cdb_value *v) {
    uint32_t w[3] = {0, 0, 0};
    if (!reg_read(current_device, int(v->space), int(v->address), w)) {
        cdb_error("unable to read register");
        return 0;
    }
    uint32_t lo, hi;
    if (uint32_t(v->tag) & PSEUDO_WORD32) {
        lo = w[0] & W;
        hi = (w[0] >> 24) & 0xff;
    } else {
        lo = w[0] & W;
        hi = w[1] & W;
    }
    if (cdb_type_is_pointer(v->type)) {
        v->lo = lo & cdb_address_mask;
        v->hi = uint32_t(cdb_default_space());
    } else if (v->type == CDB_T_UINT) {
        v->lo = lo;
        v->hi = 0;
    } else if (v->type == CDB_T_ULONG) {
        v->lo = lo;
        v->hi = hi;
    } else {
        cdb_internal_error("cdbeval", 5111);
        return 0;
    }
    v->ext = 0;
    return 1;
}

int pseudo_write(cdb_value *v) {
    uint32_t w[3] = {0, 0, 0};
    // The high half is written only for unsigned long; any other type stores zero there.
    uint32_t hi = v->type == CDB_T_ULONG ? v->hi : 0;
    if (uint32_t(v->tag) & PSEUDO_WORD32) {
        w[0] = (v->lo & W) | ((hi & 0xff) << 24);
    } else {
        w[0] = v->lo & W;
        w[1] = hi & W;
    }
    if (cdb_type_is_pointer(v->type)) w[0] &= cdb_address_mask;
    if (!reg_write(current_device, int(v->space), int(v->address), w)) {
        cdb_error("unable to write register");
        return 0;
    }
    return pseudo_read(v);   // show what the device holds now
}

// An argument that is still in the accumulator the call put it in, while
// the pc is in the prologue that will store it.
int entry_register_access(cdb_value *v, int reg, int store) {
    // Works on a copy so that the register storage class and number set here never reach v; only
    // the value words are copied back.
    cdb_value r = *v;
    r.sclass = CDB_SC_REGISTER;
    r.address = uint32_t(reg);
    int ok = register_access(&r, store);
    v->lo = r.lo;
    v->hi = r.hi;
    v->ext = r.ext;
    return ok;
}

int access(cdb_value *v, int store) {
    int reg = 0;
    const uint32_t pc = cdb_frame_pc();
    // First asks whether, at this pc, the object still lives in an entry register or is not yet
    // set; otherwise the access is chosen by storage class.
    switch (cdb_entry_place(pc, v->sclass, v->address, v->type, &reg)) {
    case CDB_ENTRY_REGISTER:
        return entry_register_access(v, reg, store);
    case CDB_ENTRY_UNSET:
        cdb_entry_report_unset(pc);
        return 0;
    default:
        break;
    }
    switch (v->sclass) {
    case CDB_SC_AUTO: case CDB_SC_ARGUMENT: {
        uint32_t space, address;
        // v->address is a frame offset. It is swapped for the absolute address only while memory
        // is accessed, then restored so the value still names the offset.
        if (!cdb_frame_object_address(int32_t(v->address), &space, &address))
            return store ? fail_write() : fail_read();
        uint32_t keep_address = v->address, keep_space = v->space;
        v->address = address;
        v->space = space;
        int ok = store ? write_memory(v, space, address) : read_memory(v, space, address);
        v->address = keep_address;
        v->space = keep_space;
        return ok;
    }
    case CDB_SC_EXTERN: case CDB_SC_STATIC: case CDB_SC_FIXED:
        return store ? write_memory(v, v->space, v->address) : read_memory(v, v->space, v->address);
    case CDB_SC_BITFIELD:
        return store ? write_field(v) : read_field(v);
    case CDB_SC_REGISTER: case CDB_SC_REGISTER_PARAM:
        return register_access(v, store);
    case CDB_SC_PSEUDO_REGISTER:
        return store ? pseudo_write(v) : pseudo_read(v);
    default:
        cdb_internal_error("cdbeval", 5112);
        // An unknown storage class makes a fetch count as done while a store fails.
        return store ? 0 : 1;
    }
}

}  // namespace

int cdb_fetch_object(cdb_value *value) {
    // Values that are not in the target are left unchanged and count as fetched.
    if (value->in_target != 1) return 1;
    return access(value, 0);
}

int cdb_fetch_entry_register(cdb_value *value, int reg) { return entry_register_access(value, reg, 0); }

int cdb_store_object(cdb_value *value) {
    // Only values with in_target equal to 1 can be stored.
    if (value->in_target != 1) {
        cdb_internal_error("cdbeval", 5113);
        return 0;
    }
    return access(value, 1);
}

int cdb_frame_object_address(int32_t offset, uint32_t *space, uint32_t *address) {
    uint32_t fp;
    // Returns 0 when the frame register cannot be read.
    if (!cdb_frame_register(&fp)) return 0;
    *space = uint32_t(cdb_default_space());
    *address = (fp + uint32_t(offset)) & cdb_address_mask;
    return 1;
}

// Valid numbers are 0-21. Numbers below 6 name the paired register when a non-pointer type takes
// two or more value words. For example, number 2 gives "x" for a two-word value and "x0"
// otherwise.
const char *cdb_register_name(uint32_t type, int number) {
    static const char *const one_word[22] = {
        "a1", "b1", "x0", "x1", "y0", "y1", "r0", "r1", "r2", "r3", "r4",
        "r5", "r6", "r7", "n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7"};
    static const char *const two_words[6] = {"a", "b", "x", "x1", "y", "y1"};
    if (number < 0 || number >= 22) {
        cdb_internal_error("cdbeval", 5114);
        return nullptr;
    }
    if (number < 6 && !cdb_type_is_pointer(type) && cdb_type_value_words(type) >= 2)
        return two_words[number];
    return one_word[number];
}

// Only text is lowercased, so prefix must be lowercase; if text ends early, its terminating NUL
// fails to match.
static int starts_nocase(const char *text, const char *prefix) {
    for (; *prefix; text++, prefix++)
        if (std::tolower(static_cast<unsigned char>(*text)) != *prefix) return 0;
    return 1;
}

// Builds a pseudo-register node for a named device register, rejecting unknown and write-only
// registers. A register flagged never-read gets in_target 0, so cdb_fetch_object leaves its value
// untouched. tag keeps the format flags minus bits 3-17, for the PSEUDO_WORD32 test. The type
// follows the name: counters are unsigned, an r followed by a digit is a pointer, and a d followed
// by a digit, optionally with a .s, .d or .x suffix, is float for .s and double otherwise. Any
// other register is typed from its format flags.
cdb_node *cdb_register_variable(const char *name) {
    int group, position;
    if (!cur_device_type || !reg_find(current_device, name, &group, &position)) {
        cdb_report_errorf("register %.10s unknown", name);
        return nullptr;
    }
    uint32_t flags = cur_device_type->groups[group].desc->registers[position].format;
    bool write_only = (flags & PSEUDO_WRITE_ONLY) || ((flags & FMT_WRITE) && !(flags & FMT_READ));
    if (write_only) {
        cdb_report_errorf("register %.32s is write-only", name);
        return nullptr;
    }
    cdb_node *node = cdb_node_new();
    if (!node) {
        cdb_report_error("out of memory");
        return nullptr;
    }
    cdb_value *v = node->value;
    v->address = uint32_t(position);
    v->space = uint32_t(group);
    v->sclass = CDB_SC_PSEUDO_REGISTER;
    v->in_target = (flags & PSEUDO_NEVER_READ) ? 0 : 1;
    v->tag = int32_t(flags & ~uint32_t(PSEUDO_TAG_CLEAR));
    for (int k = 0; k < 4; k++) v->dims[k] = 1;
    size_t len = std::strlen(name);
    char lower = char(std::tolower(static_cast<unsigned char>(name[0])));
    if (starts_nocase(name, "cnt") || starts_nocase(name, "cyc") || starts_nocase(name, "ictr"))
        v->type = CDB_T_UINT;
    else if (lower == 'r' && std::isdigit(static_cast<unsigned char>(name[1])))
        v->type = 0x1e;   // pointer to unsigned int
    else if (lower == 'd' && std::isdigit(static_cast<unsigned char>(name[1])) &&
             (len == 2 || (len == 4 && name[2] == '.' && std::strchr("sdxSDX", name[3]))))
        v->type = len == 4 && std::tolower(static_cast<unsigned char>(name[3])) == 's' ? CDB_T_FLOAT : CDB_T_DOUBLE;
    else if (flags < 0x4000000 && (flags & 0x3b00000))
        v->type = CDB_T_ULONG;
    else
        v->type = CDB_T_UINT;
    return node;
}
