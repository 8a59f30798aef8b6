// C values and types as text, and wrapped printing to the session.
#include "cdb/cdb_text.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "cdb/cdb_access.h"
#include "cdb/cdb_arith.h"
#include "cdb/cdb_symtab.h"
#include "base/fe.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/mem_access.h"

namespace {

// Mask of one 24-bit target word; every value word is masked with it before it is printed.
constexpr uint32_t W = 0xffffff;

// ------------------------------------------------------ the shared buffer
char *text_buffer = nullptr;
// One shared buffer backs the result of every public text function. A returned pointer therefore
// stays valid only until the next cdb_value_text or cdb_type_text call resets it.
size_t text_capacity = 0;
size_t text_length = 0;
bool text_failed = false;   // out of memory: later appends are dropped

// Runs at the start of each public text function. A buffer grown to 2048 bytes shrinks to 128 on
// the next reset, while one of 512 bytes (512/16 = 32 < 64) is kept. If the shrink fails, the big
// buffer stays. If the first allocation fails, capacity stays 0 and every append is dropped, so
// results are "".
void text_reset() {
    text_failed = false;
    text_length = 0;
    if (!text_buffer) {
        text_buffer = static_cast<char *>(cdb_alloc(64));
        text_capacity = text_buffer ? 64 : 0;
    } else if (text_capacity / 16 >= 64) {
        // A long text earlier left a big buffer: give most of it back.
        if (char *smaller = static_cast<char *>(cdb_realloc(text_buffer, text_capacity / 16))) {
            text_buffer = smaller;
            text_capacity /= 16;
        }
    }
    if (text_buffer) text_buffer[0] = 0;
}

// Capacity doubles until the text plus its terminator fits. For example, a 64-byte buffer holding
// 60 characters that gets 10 more grows to 128. After a failed growth, text_failed drops every
// later append until the next reset, so the result is a terminated prefix.
void append(const char *s, size_t n) {
    if (text_failed || !text_buffer) return;
    size_t cap = text_capacity;
    while (text_length + n + 1 > cap) cap *= 2;
    if (cap != text_capacity) {
        char *bigger = static_cast<char *>(cdb_realloc(text_buffer, cap));
        if (!bigger) {
            text_failed = true;
            return;
        }
        text_buffer = bigger;
        text_capacity = cap;
    }
    std::memcpy(text_buffer + text_length, s, n);
    text_length += n;
    text_buffer[text_length] = 0;
}

void append(const char *s) { append(s, std::strlen(s)); }

// Each formatted piece is limited to 159 characters, and a longer one keeps only what vsnprintf
// stored. An error or empty output appends nothing.
__attribute__((format(printf, 1, 2))) void appendf(const char *format, ...) {
    char piece[160];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(piece, sizeof piece, format, ap);
    va_end(ap);
    if (n > 0) append(piece, size_t(n) < sizeof piece ? size_t(n) : sizeof piece - 1);
}

const char *text_result() { return text_buffer ? text_buffer : ""; }

// ------------------------------------------------------- number formats
int32_t sext24(uint32_t v) { return int32_t((v & W) ^ 0x800000) - 0x800000; }

// Zero high words are skipped, then leading zero nibbles, and each nibble then prints as four
// binary digits, six nibbles per word. For example, w[0] = 5 gives "0101". An all-zero value still
// prints "0000", because nibble 0 of word 0 is never skipped.
void binary_text(const uint32_t *w, int n) {
    int top = n - 1;
    while (top > 0 && (w[top] & W) == 0) top--;
    bool started = false;
    for (int i = top; i >= 0; i--)
        for (int g = 5; g >= 0; g--) {
            uint32_t nibble = (w[i] >> (4 * g)) & 0xf;
            if (!started && nibble == 0 && g != 0) continue;
            started = true;
            char digits[5] = {char('0' + ((nibble >> 3) & 1)), char('0' + ((nibble >> 2) & 1)),
                              char('0' + ((nibble >> 1) & 1)), char('0' + (nibble & 1)), 0};
            append(digits, 4);
        }
}

// Exponent and mantissa words are converted through double. Single precision is rounded through
// float first, so a float shows only its own precision. A host exponent such as "e+000" is trimmed
// to "e+00".
void float_text(uint32_t e, uint32_t m, bool single) {
    double d = cdb_float_to_double(e, m);
    if (single) d = double(float(d));
    char piece[64];
    std::snprintf(piece, sizeof piece, "%.15e", d);
    // Two-digit exponents, whatever the host's printf does.
    char *x = std::strchr(piece, 'e');
    if (x && (x[1] == '+' || x[1] == '-') && std::strlen(x + 2) == 3 && x[2] == '0')
        std::memmove(x + 2, x + 3, std::strlen(x + 3) + 1);
    append(piece);
}

// The words in one of the number formats; type decides the fraction reading.
void number_text(int format, uint32_t type, const uint32_t *w, int n) {
    switch (format) {
    case CDB_FMT_BINARY:
        binary_text(w, n);
        return;
    case CDB_FMT_SIGNED: case CDB_FMT_UNSIGNED: {
        // A single word is sign-extended from 24 bits. Two or more words go through
        // cdb_pair_decimal with the low word first, so a third word is not part of the decimal.
        if (n == 1) {
            if (format == CDB_FMT_SIGNED) appendf("%ld", long(sext24(w[0])));
            else appendf("%lu", (unsigned long)(w[0] & W));
            return;
        }
        char digits[24];
        uint32_t p[2] = {w[0], w[1]};
        cdb_pair_decimal(p, format == CDB_FMT_SIGNED, digits);
        append(digits);
        return;
    }
    case CDB_FMT_HEX:
        // The highest nonzero word prints unpadded and each lower word pads to six hex digits. For
        // example, words {0x1, 0x2} print as 0x2000001.
        if (n == 3 && (w[2] & W))
            appendf("0x%lx%06lx%06lx", (unsigned long)(w[2] & W), (unsigned long)(w[1] & W),
                    (unsigned long)(w[0] & W));
        else if (n >= 2 && (w[1] & W))
            appendf("0x%lx%06lx", (unsigned long)(w[1] & W), (unsigned long)(w[0] & W));
        else
            appendf("0x%lx", (unsigned long)(w[0] & W));
        return;
    case CDB_FMT_FRACTION: {
        // A fixed-point type keeps its own reading. Any other type is read as frac for one word
        // and as long frac for more.
        uint32_t as = cdb_type_is_fixed(type) ? type : n == 1 ? uint32_t(CDB_T_FRAC) : uint32_t(CDB_T_LFRAC);
        appendf("%.15f", cdb_fixed_to_double(as, cdb_words{{w[0], n > 1 ? w[1] : 0, n > 2 ? w[2] : 0}}));
        return;
    }
    default:
        return;
    }
}

// Formats 0-4 are the explicit number formats; any other value asks for the type's own display.
bool explicit_format(int format) { return format >= 0 && format <= 4; }

// ------------------------------------------------------------ characters
// One character inside quotes; quote is the delimiter in use.
void char_text(uint32_t code) {
    // The letters are indexed by code - 7, so 9 gives 't' and prints "\t". Codes outside printable
    // ASCII print in octal, for example 200 as "\310".
    static const char letters[] = "abtnvfr";   // codes 7-13
    if (code >= 7 && code <= 13) {
        char e[3] = {'\\', letters[code - 7], 0};
        append(e, 2);
    } else if (code == '\'' || code == '"' || code == '\\') {
        char e[3] = {'\\', char(code), 0};
        append(e, 2);
    } else if (code >= 32 && code <= 126) {
        char c = char(code);
        append(&c, 1);
    } else {
        appendf("\\%lo", (unsigned long)code);
    }
}

// A char's code for its constant: a negative char shows its low 8 bits.
uint32_t char_code(uint32_t lo) {
    // For example, lo 0xffff80 is -128 and shows as 0x80, that is "\200". A value below -128 keeps
    // all 24 bits.
    int32_t v = sext24(lo);
    return v >= -128 && v < 0 ? uint32_t(v) & 0xff : lo & W;
}

// ---------------------------------------------------------------- values
void value_text(cdb_value *v, int format, int depth);

// Where an in-target aggregate (array, structure) really lies.
bool object_place(const cdb_value *v, uint32_t *space, uint32_t *address) {
    // A value already fetched holds its place in lo (address) and hi (space).
    if (!v->in_target) {
        *address = v->lo & cdb_address_mask;
        *space = v->hi;
        return true;
    }
    // Autos and arguments are frame-relative. Their address needs the current frame, and this
    // lookup can fail, which ends the text.
    if (v->sclass == CDB_SC_AUTO || v->sclass == CDB_SC_ARGUMENT)
        return cdb_frame_object_address(int32_t(v->address), space, address) != 0;
    *address = v->address & cdb_address_mask;
    *space = v->space;
    return true;
}

// Arrays are peeled down to their element type. Pointers and integral types make the caller show
// space 3 as space 2.
bool pointee_is_word(uint32_t pointee) {
    while (cdb_type_is_array(pointee)) pointee = cdb_type_strip(pointee);
    return cdb_type_is_pointer(pointee) || cdb_type_is_integral(pointee);
}

// One word of target memory (a failure ends the text).
int read_word(uint32_t space, uint32_t address, uint32_t w[2]) {
    // Both words are cleared first, so a failed or short read leaves no stale bits. The result of
    // mem_read is passed on, and callers take 0 as failure.
    w[0] = w[1] = 0;
    return mem_read(current_device, int(space), address & cdb_address_mask, w);
}

// Reads one character per word and stops at a zero word or after CDB_TEXT_MAX_STRING characters,
// both of which still close the quote. A failed read returns without the closing quote.
void string_text(uint32_t space, uint32_t address) {
    if (space == 3) space = 2;   // one character per word, in y
    append(" \"");
    for (int k = 0; k < CDB_TEXT_MAX_STRING; k++) {
        uint32_t w[2] = {0, 0};
        if (!read_word(space, address + uint32_t(k), w)) return;
        uint32_t c = w[0] & W;
        if (c == 0) break;
        char_text(c);
    }
    append("\"");
}

void pointer_text(const cdb_value *v, int format) {
    // With an explicit format, only the address is shown as a number. Otherwise function pointers
    // use space 0, spaces above 3 fall back to the default, and char pointers add the string they
    // point to after "region:0x...".
    if (explicit_format(format)) {
        uint32_t w[1] = {v->lo & cdb_address_mask};
        number_text(format, v->type, w, 1);
        return;
    }
    uint32_t pointee = cdb_type_strip(v->type);
    uint32_t space = cdb_type_is_function(pointee) ? 0 : v->hi;
    if (space > 3) space = uint32_t(cdb_default_space());
    if (space == 3 && pointee_is_word(pointee)) space = 2;
    uint32_t address = v->lo & cdb_address_mask;
    appendf("%s:0x%lx", cdb_region_name(space, address), (unsigned long)address);
    if (pointee == CDB_T_CHAR || pointee == CDB_T_UCHAR) string_text(v->hi, address);
}

// Each element is an extern target object at base + k * element size, so element 2 of a one-word
// int array at 0x200 lies at 0x202. The listing stops with "..." past CDB_TEXT_MAX_ELEMENTS or on
// a break. An element that adds no text ends the listing, except nested arrays and void.
void array_text(cdb_value *v, int format, int depth) {
    uint32_t space, address;
    if (!object_place(v, &space, &address)) return;
    cdb_value element = *v;
    element.type = cdb_type_strip(v->type);
    cdb_dims_down(element.dims);
    element.sclass = CDB_SC_EXTERN;
    element.in_target = 1;
    element.space = space;
    uint32_t size = cdb_sizeof_words(element.type, element.tag, element.dims);
    // A zero dimension still shows one element.
    uint32_t count = v->dims[0] ? v->dims[0] : 1;
    append("{");
    for (uint32_t k = 0; k < count; k++) {
        if (k) append(", ");
        if (k >= CDB_TEXT_MAX_ELEMENTS || fe_poll_break()) {
            append("...");
            break;
        }
        cdb_value e = element;
        e.address = (address + k * size) & cdb_address_mask;
        size_t before = text_length;
        value_text(&e, format, depth + 1);
        if (text_length == before && !cdb_type_is_array(e.type) && e.type != CDB_T_VOID) break;
    }
    append("}");
}

// Member offsets are added to the structure's place. Bitfields keep the structure's address,
// because their bit position comes from their own entry. Each non-array member is fetched here,
// and a failed fetch ends the text without the closing brace.
void struct_text(cdb_value *v, int format, int depth) {
    bool is_union = v->type == CDB_T_UNION;
    // Without a tag there is no member list to walk.
    if (v->tag <= 0) {
        appendf("<%s contents not available>", is_union ? "union" : "structure");
        return;
    }
    uint32_t space, address;
    if (!object_place(v, &space, &address)) return;
    append("{");
    bool first = true;
    for (int32_t m = cdb_first_member(v->tag); m >= 0; m = cdb_next_member(m)) {
        if (fe_poll_break()) {
            append(first ? "..." : ", ...");
            break;
        }
        cdb_value member{};
        cdb_symbol_value(&member, m);
        member.space = space;
        member.address = member.sclass == CDB_SC_BITFIELD ? address
                                                          : (address + member.address) & cdb_address_mask;
        if (!first) append(", ");
        first = false;
        appendf("%s=", cdb_symbol_display_name(m));
        if (!cdb_type_is_array(member.type) && !cdb_fetch_object(&member)) return;
        // Read now: scalars hold their value, structures their place.
        member.in_target = cdb_type_is_array(member.type) ? 1 : 0;
        value_text(&member, format, depth + 1);
    }
    append("}");
}

void value_text(cdb_value *v, int format, int depth) {
    // Caps recursion through nested arrays and structures at 64 levels.
    if (depth > 64) {
        append("...");
        return;
    }
    uint32_t type = v->type;
    bool aggregate = cdb_type_is_array(type) || cdb_type_is_function(type);
    // Values still in the target are read first. A failed read produces no text, which array_text
    // takes as the end of its listing.
    if (!aggregate && v->in_target == 1) {
        if (!cdb_fetch_object(v)) return;
        if (type == CDB_T_STRUCT || type == CDB_T_UNION) {
            // The fetch left the structure's place in lo/hi.
            cdb_value placed = *v;
            placed.in_target = 0;
            struct_text(&placed, format, depth);
            return;
        }
    }
    // The fetched words: lo, hi, and the low 8 bits of ext.
    uint32_t w[3] = {v->lo & W, v->hi & W, v->ext & 0xff};
    switch (cdb_type_outer(type)) {
    case CDB_L_POINTER: pointer_text(v, format); return;
    case CDB_L_ARRAY: array_text(v, format, depth); return;
    case CDB_L_FUNCTION: {
        uint32_t address = v->address & cdb_address_mask;
        if (explicit_format(format)) {
            uint32_t a[1] = {address};
            number_text(format, type, a, 1);
        } else {
            appendf("%s:0x%lx", cdb_region_name(0, address), (unsigned long)address);
        }
        return;
    }
    default: break;
    }
    // A floating value in signed or unsigned format prints as its value. In the other explicit
    // formats, its two words are swapped so the mantissa comes low, then printed as a two-word
    // number. A long accum in decimal shows only its first word.
    if (explicit_format(format)) {
        switch (type) {
        case CDB_T_VOID: return;
        case CDB_T_STRUCT: case CDB_T_UNION: struct_text(v, format, depth); return;
        case CDB_T_FLOAT: case CDB_T_DOUBLE: {
            // In decimal a floating value is its value: the words as one
            // integer mean nothing to the reader.
            if (format == CDB_FMT_SIGNED || format == CDB_FMT_UNSIGNED) {
                float_text(w[0], w[1], type == CDB_T_FLOAT);
                return;
            }
            uint32_t fw[2] = {w[1], w[0]};   // mantissa low, exponent high
            number_text(format, CDB_T_LFRAC, fw, 2);
            return;
        }
        case CDB_T_LACCUM:
            if (format == CDB_FMT_SIGNED || format == CDB_FMT_UNSIGNED) number_text(format, type, w, 1);
            else number_text(format, type, w, 3);
            return;
        default: {
            int n = cdb_type_value_words(type);
            number_text(format, type, w, n ? n : 1);
            return;
        }
        }
    }
    // Without an explicit format, each type gets its own display.
    switch (type) {
    case CDB_T_VOID: return;
    case CDB_T_CHAR: case CDB_T_UCHAR:
        append("'");
        char_text(char_code(v->lo));
        append("'");
        return;
    case CDB_T_SHORT: case CDB_T_INT: number_text(CDB_FMT_SIGNED, type, w, 1); return;
    case CDB_T_USHORT: case CDB_T_UINT: number_text(CDB_FMT_UNSIGNED, type, w, 1); return;
    case CDB_T_ENUM: {
        // An enum prints the name of the first enumerator whose low 24 bits match. When none
        // matches, it prints the signed number.
        int32_t m = cdb_find_enumerator(v->tag, v->lo);
        if (m >= 0) append(cdb_symbol_display_name(m));
        else number_text(CDB_FMT_SIGNED, type, w, 1);
        return;
    }
    // For an enumerator value the tag is the enumerator's own entry; the name is limited to 128
    // characters.
    case CDB_T_ENUM_MEMBER: appendf("%.128s", cdb_symbol_display_name(v->tag)); return;
    case CDB_T_LONG: number_text(CDB_FMT_SIGNED, type, w, 2); return;
    case CDB_T_ULONG: number_text(CDB_FMT_UNSIGNED, type, w, 2); return;
    case CDB_T_FLOAT: float_text(w[0], w[1], true); return;
    case CDB_T_DOUBLE: float_text(w[0], w[1], false); return;
    case CDB_T_FRAC: case CDB_T_UFRAC: case CDB_T_LFRAC: case CDB_T_ULFRAC: case CDB_T_ACCUM:
    case CDB_T_LACCUM:
        number_text(CDB_FMT_FRACTION, type, w, cdb_type_value_words(type));
        return;
    case CDB_T_STRUCT: case CDB_T_UNION: struct_text(v, format, depth); return;
    // An unexpected type reports an internal error and adds no text.
    default: cdb_internal_error("cdbutil", 5108); return;
    }
}

// Gives names only for the basic types. Struct, union, enum and enumerator types get nullptr and
// are named by cdb_type_text.
const char *basic_name(uint32_t t) {
    switch (t) {
    case CDB_T_VOID: return "void";
    case CDB_T_CHAR: return "char";
    case CDB_T_SHORT: return "short";
    case CDB_T_INT: return "int";
    case CDB_T_LONG: return "long";
    case CDB_T_FLOAT: return "float";
    case CDB_T_DOUBLE: return "double";
    case CDB_T_UCHAR: return "unsigned char";
    case CDB_T_USHORT: return "unsigned short";
    case CDB_T_UINT: return "unsigned int";
    case CDB_T_ULONG: return "unsigned long";
    case CDB_T_FRAC: return "frac";
    case CDB_T_UFRAC: return "unsigned frac";
    case CDB_T_LFRAC: return "long frac";
    case CDB_T_ULFRAC: return "unsigned long frac";
    case CDB_T_ACCUM: return "accum";
    case CDB_T_LACCUM: return "long accum";
    default: return nullptr;
    }
}

}  // namespace

// A null value reports an internal error and gives empty text.
const char *cdb_value_text(cdb_value *value, int format) {
    text_reset();
    if (!value) {
        cdb_internal_error("cdbutil", 5109);
        return text_result();
    }
    value_text(value, format, 0);
    return text_result();
}

// Walks the type layers from the outside in, so a pointer to an array of 3 int reads "pointer to
// array [3] of int". Each array layer uses dims[0] and shifts the remaining dimensions down.
const char *cdb_type_text(const cdb_value *value) {
    text_reset();
    uint32_t t = value->type;
    uint32_t dims[4] = {value->dims[0], value->dims[1], value->dims[2], value->dims[3]};
    while (cdb_type_outer(t)) {
        switch (cdb_type_outer(t)) {
        case CDB_L_POINTER: append("pointer to "); break;
        case CDB_L_FUNCTION: append("function returning "); break;
        default:
            appendf("array [%ld] of ", long(dims[0]));
            cdb_dims_down(dims);
            break;
        }
        t = cdb_type_strip(t);
    }
    if (const char *name = basic_name(t)) {
        append(name);
    } else if (t == CDB_T_STRUCT || t == CDB_T_UNION) {
        const char *kw = t == CDB_T_STRUCT ? "struct" : "union";
        if (value->tag > 0) appendf("%s %.128s", kw, cdb_symbol_display_name(value->tag));
        else appendf("%s <%s type not available>", kw, t == CDB_T_STRUCT ? "structure" : "union");
    } else if (t == CDB_T_ENUM) {
        if (value->tag > 0) appendf("enum %.128s", cdb_symbol_display_name(value->tag));
        else append("<type unknown>");
    } else if (t == CDB_T_ENUM_MEMBER) {
        int32_t tag = value->tag > 0 ? cdb_enum_tag_of_member(value->tag) : -1;
        if (tag > 0) appendf("enum %.128s", cdb_symbol_display_name(tag));
        else append("<type unknown>");
    } else {
        cdb_internal_error("cdbutil", 5110);
    }
    return text_result();
}

// Both text calls share one buffer, so the type text is copied into line before cdb_value_text
// resets the buffer.
void cdb_print_typed_value(int format, cdb_value *value) {
    if (!value) {
        cdb_internal_error("cdbutil", 5111);
        return;
    }
    std::string line = cdb_type_text(value);
    line += ": ";
    line += cdb_value_text(value, format);
    cdb_print_wrapped(line.c_str(), "", "", 0, 0);
}

// Splits text at newlines, then cuts each piece into rows no wider than the session columns (80
// when unknown, at most 256). Leading blanks are skipped outside strings. A row is cut at its last
// blank outside a string and ends right after "},". Quotes preceded by a backslash do not toggle
// the string state.
void cdb_print_wrapped(const char *text, const char *first_prefix, const char *cont_prefix,
                       int indent, int markup) {
    if (!text) return;
    const int columns = fe_session_columns();
    size_t width = size_t(columns > 0 ? columns : 80);
    if (width > 256) width = 256;
    bool first_line = true, in_string = false, any_string = false;
    auto emit = [&](const std::string &line) {
        if (markup) fe_sess_print(line.c_str(), 1);
        else fe_sess_print_raw(line.c_str(), 1);
    };
    const char *piece = text;
    while (*piece) {
        const char *end = std::strchr(piece, '\n');
        size_t len = end ? size_t(end - piece) : std::strlen(piece);
        size_t pos = 0;
        while (pos < len) {
            std::string line;
            if (first_line) {
                line = first_prefix ? first_prefix : "";
            } else {
                if (indent > 0 && size_t(indent) < width) line.assign(size_t(indent), ' ');
                line += cont_prefix ? cont_prefix : "";
            }
            if (!in_string)
                while (pos < len && std::isspace(static_cast<unsigned char>(piece[pos]))) pos++;
            if (pos >= len) break;
            // A value of many rows stops at a break (Ctrl-C or Cancel at
            // More); its first row is always shown.
            if (!first_line && fe_poll_break()) return;
            first_line = false;
            size_t start = line.size();
            size_t cut_line = 0, cut_pos = 0;
            bool have_cut = false, ended = false;
            // The line.size() == start test takes at least one character even when the prefix
            // fills the width, so each row makes progress.
            while (pos < len && (line.size() < width || line.size() == start)) {
                char c = piece[pos];
                if (c == '"' && (pos == 0 || piece[pos - 1] != '\\')) {
                    in_string = !in_string;
                    any_string = true;
                } else if (!in_string && std::isspace(static_cast<unsigned char>(c)) && line.size() > start) {
                    have_cut = true;
                    cut_line = line.size();
                    cut_pos = pos;
                }
                line += c;
                pos++;
                if (!in_string && c == ',' && line.size() >= start + 2 && line[line.size() - 2] == '}') {
                    ended = true;
                    break;
                }
            }
            // Going back to the last blank moves pos onto it, and the next row then skips it as a
            // leading blank. The cut lies outside any string, so the string state is cleared.
            if (!ended && pos < len && have_cut) {
                line.resize(cut_line);
                pos = cut_pos;
                if (any_string) in_string = false;
            }
            emit(line);
        }
        if (!end) break;
        piece = end + 1;
    }
}

// The device type's map hook, when present, turns space and address into a region code; otherwise
// dev_map_region does. If no row holds the address, the code's first row is used. The result is
// "?" when there is no row or no device type.
const char *cdb_region_name(uint32_t space, uint32_t address) {
    const device_type *t = cur_device_type;
    if (!t) return "?";
    int code = t->mem_ops && t->mem_ops->map ? t->mem_ops->map(int(space), address)
                                             : dev_map_region(int(space), address);
    int row = mem_find_region(code, address);
    if (row < 0) row = dev_region_first(t, code);
    return row >= 0 && row < t->region_count ? t->regions[row].name : "?";
}
