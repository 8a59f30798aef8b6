// The C expression scanner.  The longest match wins; between matches of
// equal length the earlier rule (integer, floating, character, register,
// identifier, operator) wins.
#include "cdb/cdb_scan.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cdb/cdb_arith.h"
#include "cdb/cdb_lookup.h"
#include "cdb/cdb_value.h"

// The node or text for the token just returned. cdb_scan_token clears both first, so an operator,
// END or a constant that failed leaves node null.
cdb_token_value cdb_scan_value;

namespace {

// The whole input, braces included, must be shorter than this, because the inner text is copied
// into buffer with a terminating NUL.
enum { SCAN_BUFFER = 256 };

// The text between the braces, NUL-terminated.
char buffer[SCAN_BUFFER];
// The number of characters in buffer; read_position is the index of the next unread one.
int length = 0;
int read_position = 0;
// The 1-based start of the last token within buffer, or the total input length after an
// incomplete-expression error.
int scan_position = 0;
// The spelling of the last token, empty at the end. cdb_scan_token_text points into it, so that
// pointer is good only until the next token is scanned.
std::string token_text;

struct keyword {
    const char *text;
    int token;
};
// Byte order: the order of the binary search.
const keyword keywords[] = {
    {"accum", CDB_TOK_ACCUM},     {"auto", CDB_TOK_AUTO},         {"break", CDB_TOK_BREAK},
    {"case", CDB_TOK_CASE},       {"char", CDB_TOK_CHAR},         {"const", CDB_TOK_CONST},
    {"continue", CDB_TOK_CONTINUE}, {"default", CDB_TOK_DEFAULT}, {"do", CDB_TOK_DO},
    {"double", CDB_TOK_DOUBLE},   {"else", CDB_TOK_ELSE},         {"enum", CDB_TOK_ENUM},
    {"extern", CDB_TOK_EXTERN},   {"float", CDB_TOK_FLOAT},       {"for", CDB_TOK_FOR},
    {"frac", CDB_TOK_FRAC},       {"goto", CDB_TOK_GOTO},         {"if", CDB_TOK_IF},
    {"int", CDB_TOK_INT},         {"long", CDB_TOK_LONG},         {"register", CDB_TOK_REGISTER},
    {"return", CDB_TOK_RETURN},   {"short", CDB_TOK_SHORT},       {"signed", CDB_TOK_SIGNED},
    {"sizeof", CDB_TOK_SIZEOF},   {"static", CDB_TOK_STATIC},     {"struct", CDB_TOK_STRUCT},
    {"switch", CDB_TOK_SWITCH},   {"typedef", CDB_TOK_TYPEDEF},   {"union", CDB_TOK_UNION},
    {"unsigned", CDB_TOK_UNSIGNED}, {"void", CDB_TOK_VOID},       {"volatile", CDB_TOK_VOLATILE},
    {"while", CDB_TOK_WHILE},
};

// A binary search with strcmp, so the table must stay in strcmp order. A result of 0 means the
// name is not a keyword and lets name_token go on.
int keyword_token(const std::string &name) {
    int lo = 0, hi = int(sizeof keywords / sizeof keywords[0]) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = std::strcmp(name.c_str(), keywords[mid].text);
        if (c == 0) return keywords[mid].token;
        if (c < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return 0;
}

// Only multi-character operators are listed; cdb_scan_token turns any other character into a token
// equal to its byte value.
struct op_text {
    const char *text;
    int token;
};
// Longest first, so the first match is the longest.
const op_text operators[] = {
    {"<<=", 297}, {">>=", 298}, {"...", CDB_TOK_ELLIPSIS},
    {"->", CDB_TOK_ARROW}, {"++", CDB_TOK_INC}, {"--", CDB_TOK_DEC}, {"<<", CDB_TOK_SHL},
    {">>", CDB_TOK_SHR}, {"<=", CDB_TOK_LE}, {">=", CDB_TOK_GE}, {"==", CDB_TOK_EQ},
    {"!=", CDB_TOK_NE}, {"&&", CDB_TOK_ANDAND}, {"||", CDB_TOK_OROR}, {"*=", 292},
    {"/=", 293}, {"%=", 294}, {"+=", 295}, {"-=", 296}, {"&=", 299}, {"^=", 300}, {"|=", 301},
};

bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_word(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

// Expects a hex digit; octal and decimal digits give their ordinary values.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Length of an optional integer suffix l, u, lu or ul (either case) at p.
int suffix_length(const char *p) {
    auto is_l = [](char c) { return c == 'l' || c == 'L'; };
    auto is_u = [](char c) { return c == 'u' || c == 'U'; };
    if ((is_l(p[0]) && is_u(p[1])) || (is_u(p[0]) && is_l(p[1]))) return 2;
    if (is_l(p[0]) || is_u(p[0])) return 1;
    return 0;
}

// Integer constant at p: its length (0 none), base, digit span.
struct int_match {
    int length = 0;
    int base = 10;
    int digits_at = 0;
    int digits = 0;
};

// Hex needs a lowercase "0x" followed by a hex digit; otherwise a leading 0 makes the constant
// octal. So "0x" alone is octal 0 with no digits and length 1, and a lone "0" likewise has no
// digits and value 0. For "0x1Fu": base 16, digits_at 2, digits 2, length 5.
int_match match_integer(const char *p) {
    int_match m;
    bool (*digit)(char);
    if (p[0] == '0' && p[1] == 'x' && is_hex(p[2])) {
        m.base = 16;
        m.digits_at = 2;
        digit = is_hex;
    } else if (p[0] == '0') {
        m.base = 8;
        m.digits_at = 1;
        digit = is_octal;
    } else if (is_digit(p[0])) {
        m.base = 10;
        m.digits_at = 0;
        digit = is_digit;
    } else {
        return m;
    }
    int n = m.digits_at;
    while (digit(p[n])) ++n;
    m.digits = n - m.digits_at;
    m.length = n + suffix_length(p + n);
    return m;
}

// Returns 0 unless an 'e' or 'E', an optional sign and at least one digit are all present, so
// "1e+" is not a floating constant.
int exponent_length(const char *p) {
    if (p[0] != 'e' && p[0] != 'E') return 0;
    int n = 1;
    if (p[n] == '+' || p[n] == '-') ++n;
    if (!is_digit(p[n])) return 0;
    while (is_digit(p[n])) ++n;
    return n;
}

// Floating constant at p -> its length, 0 when none.
int match_float(const char *p) {
    int n = 0;
    while (is_digit(p[n])) ++n;
    int int_digits = n;
    int length = 0;
    if (p[n] == '.') {
        int f = n + 1;
        while (is_digit(p[f])) ++f;
        int frac_digits = f - n - 1;
        if (int_digits == 0 && frac_digits == 0) return 0;
        length = f + exponent_length(p + f);
    } else if (int_digits) {
        int e = exponent_length(p + n);
        if (!e) return 0;
        length = n + e;
    } else {
        return 0;
    }
    char s = p[length];
    if (s == 'f' || s == 'F' || s == 'l' || s == 'L') ++length;
    return length;
}

// Each backslash escape counts as one character and consumes the byte after it. The constant must
// close before a newline or the end and must hold at least one character, so "''" gives 0; longer
// ones such as "'ab'" match in full.
int match_char(const char *p) {
    if (p[0] != '\'') return 0;
    int n = 1, chars = 0;
    while (p[n] && p[n] != '\'' && p[n] != '\n') {
        if (p[n] == '\\') {
            if (!p[n + 1]) return 0;
            n += 2;
        } else {
            ++n;
        }
        ++chars;
    }
    return p[n] == '\'' && chars ? n + 1 : 0;
}

// A '$' and a letter, then letters, digits and dots; cdb_scan_token stores the text without the
// '$'.
int match_register(const char *p) {
    if (p[0] != '$' || !is_letter(p[1])) return 0;
    int n = 2;
    while (is_letter(p[n]) || is_digit(p[n]) || p[n] == '.') ++n;
    return n;
}

int match_identifier(const char *p) {
    if (!is_letter(p[0]) && p[0] != '_') return 0;
    int n = 1;
    while (is_word(p[n])) ++n;
    return n;
}

// The dims start at 1, as for any value that is not an array.
cdb_node *leaf(uint32_t type) {
    cdb_node *n = cdb_node_new();
    if (!n) return nullptr;
    n->value->type = type;
    for (uint32_t &d : n->value->dims) d = 1;
    return n;
}

// Builds a 48-bit value in two 24-bit halves: after each digit, the bits of lo above 24 carry into
// hi, and bits above 48 are lost. For "0x1000000", lo is 0x100000 after six digits; the seventh
// digit makes it 0x1000000, so hi becomes 1 and lo 0.
int integer_token(const char *p, const int_match &m) {
    const uint32_t mask = 0xffffff;
    uint32_t lo = 0, hi = 0;
    for (int k = 0; k < m.digits; ++k) {
        uint32_t digit = uint32_t(hex_value(p[m.digits_at + k]));
        lo = lo * uint32_t(m.base) + digit;
        hi = (hi * uint32_t(m.base) + (lo >> 24)) & mask;
        lo &= mask;
    }
    bool has_l = false, has_u = false;
    for (int k = m.digits_at + m.digits; k < m.length; ++k) {
        if (p[k] == 'l' || p[k] == 'L') has_l = true;
        if (p[k] == 'u' || p[k] == 'U') has_u = true;
    }
    // The constant is long with an l suffix, when hi is non-zero, or when it is decimal with bit
    // 23 of lo set. It is unsigned with a u suffix, when the top bit of hi is set, or when it is
    // octal or hex, fits in lo and has bit 23 set. So 0x800000 is unsigned int, while the decimal
    // 8388608 is long.
    bool is_long = has_l || hi != 0 || (m.base == 10 && (lo & 0x800000));
    bool is_unsigned = has_u || (hi != 0 && (hi & 0x800000)) || (m.base != 10 && hi == 0 && (lo & 0x800000));
    uint32_t type = is_long ? (is_unsigned ? CDB_T_ULONG : CDB_T_LONG) : (is_unsigned ? CDB_T_UINT : CDB_T_INT);
    cdb_node *n = leaf(type);
    if (!n) return CDB_TOK_ICONST;
    n->value->lo = lo;
    n->value->hi = hi;
    cdb_scan_value.node = n;
    return CDB_TOK_ICONST;
}

// strtod reads the matched text and stops at a suffix letter. When strtod sets ERANGE, the error
// is reported and the token carries no node, so the parser gives up. A trailing f or F also stores
// the value as float. lo and hi take the two outputs of cdb_float_from_double for the magnitude.
int float_token(const char *p, int len) {
    std::string text(p, size_t(len));
    errno = 0;
    double d = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE) {
        cdb_report_error("float constant exceeds range");
        return CDB_TOK_FCONST;   // no value: the parse fails
    }
    char last = text.back();
    bool single = last == 'f' || last == 'F';
    cdb_node *n = leaf(single ? CDB_T_FLOAT : CDB_T_DOUBLE);
    if (!n) return CDB_TOK_FCONST;
    cdb_value_set_double(n->value, d);
    if (single) cdb_value_set_float(n->value, float(d));
    uint32_t e = 0, m = 0;
    cdb_float_from_double(std::fabs(d), &e, &m);
    n->value->lo = e;
    n->value->hi = m;
    cdb_scan_value.node = n;
    return CDB_TOK_FCONST;
}

// A plain character is sign-extended from its byte, so byte 0xE9 becomes lo 0xFFFFE9 after the
// 24-bit mask. The usual escapes give their character codes. \x reads hex digits, and a backslash
// followed by digits reads them in base 8; both are kept to 24 bits. Any other escape gives 0.
// Only the first character of a longer constant is used.
int char_token(const char *p) {
    uint32_t value;
    if (p[1] != '\\') {
        value = uint32_t(int32_t(int8_t(p[1])));
    } else {
        char c = p[2];
        switch (c) {
        case '"': value = 34; break;
        case '\'': value = 39; break;
        case '?': value = 63; break;
        case '\\': value = 92; break;
        case 'a': value = 7; break;
        case 'b': value = 8; break;
        case 'f': value = 12; break;
        case 'n': value = 10; break;
        case 'r': value = 13; break;
        case 't': value = 9; break;
        case 'v': value = 11; break;
        case 'x':
            value = 0;
            for (int k = 3; is_hex(p[k]); ++k) value = (value * 16 + uint32_t(hex_value(p[k]))) & 0xffffff;
            break;
        default:
            value = 0;
            if (is_digit(c))
                for (int k = 2; is_digit(p[k]); ++k) value = (value * 8 + uint32_t(p[k] - '0')) & 0xffffff;
            break;
        }
    }
    cdb_node *n = leaf(CDB_T_INT);
    if (!n) return CDB_TOK_CCONST;
    n->value->lo = value & 0xffffff;
    cdb_scan_value.node = n;
    return CDB_TOK_CCONST;
}

// A keyword comes first, then an enumeration constant visible in scope, then a typedef name, and
// only then a plain identifier, so a name that is both a constant and a typedef scans as ECONST.
// The constant's leaf keeps its value masked to 24 bits and its symbol index in tag.
int name_token(const std::string &name) {
    if (int k = keyword_token(name)) return k;
    int member = cdb_lookup_scoped_name(name.c_str(), CDB_SYM_ENUM_MEMBER);
    if (member >= 0) {
        cdb_node *n = leaf(CDB_T_ENUM_MEMBER);
        if (!n) return CDB_TOK_ECONST;
        n->value->lo = cdb_symbol_word(member, CDB_W_VALUE) & 0xffffff;
        n->value->tag = member;
        n->value->sclass = 1;
        cdb_scan_value.node = n;
        return CDB_TOK_ECONST;
    }
    int typedef_index = cdb_lookup_scoped_name(name.c_str(), CDB_SYM_TYPEDEF);
    if (typedef_index >= 0) {
        uint32_t type = cdb_symbol_word(typedef_index, CDB_W_TYPE);
        cdb_node *n = cdb_type_node_new(type);
        if (!n) return CDB_TOK_TYPENAME;
        n->value->tag = int32_t(cdb_symbol_aux(typedef_index, 0));
        // A typedef of an array type carries its dimensions like an object.
        for (int k = 0; k < 4; ++k) {
            uint32_t dim = cdb_symbol_aux(typedef_index, 3 + k);
            n->value->dims[k] = cdb_type_is_array(type) && dim ? dim : 1;
        }
        cdb_scan_value.node = n;
        return CDB_TOK_TYPENAME;
    }
    cdb_scan_value.text = name;
    return CDB_TOK_IDENT;
}

}  // namespace

// Accepts only text that starts with '{', whose last non-space character is '}', that has a
// non-space character between the braces and that is at most 255 characters long; everything
// between the braces is copied. For "{x+1}  " the '}' is at index 4, so length is 3 and buffer
// holds "x+1". Null text or a missing '{' returns 0 without a message, and only ' ' counts as
// blank here.
int cdb_scan_begin(const char *text) {
    length = 0;
    read_position = 0;
    scan_position = 0;
    token_text.clear();
    cdb_scan_value.node = nullptr;
    cdb_scan_value.text.clear();
    buffer[0] = 0;
    if (!text || text[0] != '{') return 0;
    size_t total = std::strlen(text);
    int last = -1;   // index in text of the last non-blank character after the brace
    for (size_t i = 1; i < total; ++i)
        if (text[i] != ' ') last = int(i);
    if (last < 0 || text[last] != '}' || total > SCAN_BUFFER - 1) {
        cdb_report_error("incomplete C expression");
        scan_position = int(total);
        return 0;
    }
    int inner_last = -1;
    for (int i = 1; i < last; ++i)
        if (text[i] != ' ') inner_last = i;
    if (inner_last < 0) {
        cdb_report_error("empty C expression");
        return 0;
    }
    length = last - 1;
    std::memcpy(buffer, text + 1, size_t(length));
    buffer[length] = 0;
    return 1;
}

// Every matcher runs at the same position and the longest match wins; only a strictly longer match
// replaces best, so ties keep the earlier rule. "1.5" gives integer 1 and float 3, so it is a
// float. When no rule matches, the operator table is tried, and failing that a single byte becomes
// its own token, as for '+', '.' or '#'.
int cdb_scan_token() {
    cdb_scan_value.node = nullptr;
    cdb_scan_value.text.clear();
    while (read_position < length) {
        char c = buffer[read_position];
        if (c == ' ' || c == '\t' || c == '\n') {
            ++read_position;
            continue;
        }
        break;
    }
    // At the end it returns END with empty token text, and does so again on every later call.
    if (read_position >= length) {
        cdb_scan_wrap();
        token_text.clear();
        return CDB_TOK_END;
    }
    const char *p = buffer + read_position;
    int_match im = match_integer(p);
    int flen = match_float(p);
    int clen = match_char(p);
    int rlen = match_register(p);
    int ilen = match_identifier(p);
    int best = im.length, rule = 1;
    if (flen > best) best = flen, rule = 2;
    if (clen > best) best = clen, rule = 3;
    if (rlen > best) best = rlen, rule = 4;
    if (ilen > best) best = ilen, rule = 5;
    int token = 0;
    if (best == 0) {
        for (const op_text &o : operators) {
            size_t n = std::strlen(o.text);
            if (std::strncmp(p, o.text, n) == 0) {
                best = int(n);
                token = o.token;
                break;
            }
        }
        if (!best) {
            best = 1;
            token = (unsigned char)p[0];
        }
        rule = 6;
    }
    token_text.assign(p, size_t(best));
    read_position += best;
    // The 1-based offset in the inner text of the token's first character.
    scan_position = read_position - best + 1;
    switch (rule) {
    case 1: return integer_token(p, im);
    case 2: return float_token(p, best);
    case 3: return char_token(p);
    case 4: cdb_scan_value.text.assign(p + 1, size_t(best - 1)); return CDB_TOK_REG;
    case 5: return name_token(token_text);
    default: return token;
    }
}

int cdb_scan_position() { return scan_position; }

// Called when the input runs out; always returns 1.
int cdb_scan_wrap() { return 1; }

const char *cdb_scan_token_text() { return token_text.c_str(); }
