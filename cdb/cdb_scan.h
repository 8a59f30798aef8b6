// The C expression scanner: a braced text ("{gi + 1}") cut into tokens for
// the parser, with the leaf nodes of constants and type names built as it
// goes and the column of the last token kept for error pointers.
#pragma once
#include <string>

struct cdb_node;

// Token numbers; single-character tokens are their character code, 0 ends.
enum cdb_token : int {
    CDB_TOK_END = 0,
    CDB_TOK_AUTO = 257, CDB_TOK_REGISTER = 258, CDB_TOK_STATIC = 259, CDB_TOK_EXTERN = 260,
    CDB_TOK_TYPEDEF = 261, CDB_TOK_VOID = 262, CDB_TOK_CHAR = 263, CDB_TOK_SHORT = 264,
    CDB_TOK_INT = 265, CDB_TOK_LONG = 266, CDB_TOK_FLOAT = 267, CDB_TOK_DOUBLE = 268,
    CDB_TOK_SIGNED = 269, CDB_TOK_UNSIGNED = 270, CDB_TOK_TYPENAME = 271, CDB_TOK_CONST = 272,
    CDB_TOK_VOLATILE = 273, CDB_TOK_IDENT = 274, CDB_TOK_STRUCT = 275, CDB_TOK_UNION = 276,
    CDB_TOK_ENUM = 277, CDB_TOK_ELLIPSIS = 278, CDB_TOK_CASE = 279, CDB_TOK_DEFAULT = 280,
    CDB_TOK_IF = 281, CDB_TOK_ELSE = 282, CDB_TOK_SWITCH = 283, CDB_TOK_WHILE = 284,
    CDB_TOK_DO = 285, CDB_TOK_FOR = 286, CDB_TOK_GOTO = 287, CDB_TOK_CONTINUE = 288,
    CDB_TOK_BREAK = 289, CDB_TOK_RETURN = 290,
    // Compound assignments 292-301 in the order *= /= %= += -= <<= >>= &= ^= |=.
    CDB_TOK_MUL_ASSIGN = 292, CDB_TOK_OR_ASSIGN = 301,
    CDB_TOK_OROR = 302, CDB_TOK_ANDAND = 303, CDB_TOK_EQ = 304, CDB_TOK_NE = 305,
    CDB_TOK_LE = 306, CDB_TOK_GE = 307, CDB_TOK_SHL = 308, CDB_TOK_SHR = 309,
    CDB_TOK_INC = 310, CDB_TOK_DEC = 311, CDB_TOK_SIZEOF = 312, CDB_TOK_ARROW = 313,
    CDB_TOK_ICONST = 315, CDB_TOK_CCONST = 316, CDB_TOK_FCONST = 317, CDB_TOK_ECONST = 318,
    CDB_TOK_REG = 327, CDB_TOK_FRAC = 332, CDB_TOK_ACCUM = 333,
};

// The semantic value of the last token: a leaf for constants and type names
// (on the parser's clean-up list), the text for identifiers and registers.
struct cdb_token_value {
    cdb_node *node;
    std::string text;
};
extern cdb_token_value cdb_scan_value;

// The pre-scan: text must begin with "{" and its last non-blank character
// must be "}".  -> 1, or 0 ("incomplete C expression", "empty C expression";
// a text without the opening brace is refused without a message).
int cdb_scan_begin(const char *text);
// The next token; its value in cdb_scan_value.  0 at the end.
int cdb_scan_token();
// 1-based column of the last token's first character, counted from the
// character after the opening brace.
int cdb_scan_position();
// The end-of-input hook: there is never more input.
int cdb_scan_wrap();
// The text of the last token ("" at the end), for "syntax error near %s".
const char *cdb_scan_token_text();
