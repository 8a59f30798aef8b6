// The C expression scanner and parser over the two-file program: tokens and
// constants, tree shapes, result types, cast types and every refusal with its
// message and column.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cdb/cdb_lookup.h"
#include "cdb/cdb_parse.h"
#include "cdb/cdb_scan.h"
#include "cdb/cdb_value.h"
#include "fixtures/cdb_fixture.h"
#include "fixtures/cld_gen.h"
#include "instr/errmsg.h"
#include "support/test_fe.h"
#include "objfile/coff_load.h"

namespace {

// Each test loads the fixture program from a fresh temporary directory and releases all parse
// state and the directory afterwards, so no test sees another test's nodes or generated files.
class CdbParse : public ::testing::Test {
protected:
    test_fe fe{0};
    // Every generated object file lands here; TearDown removes the directory whole.
    std::string dir = fixture::temp_dir("cdbparse");

    void SetUp() override {
        // The program is built from the shared description text and loaded into device 0; an empty
        // path or a nonzero load result stops the test before any parsing.
        std::string path = fixture::make_cld(dir, "prog", cdb_fixture::description());
        ASSERT_FALSE(path.empty());
        ASSERT_EQ(coff_load(0, path.c_str()), 0) << error_message();
    }
    void TearDown() override {
        // Argument 1 releases the nodes the scanner and parser still hold, including trees a
        // failing test never freed.
        cdb_cleanup_clear(1);
        std::filesystem::remove_all(dir);
    }
    // The program with g(int lvl, int m): calls of two arguments.
    void load_two_parameter_g() {
        std::string d = cdb_fixture::description();
        const std::string lvl = "sym Flvl 9 -3 0 -1 4\n";
        // The insertion point is found from lvl's symbol line; asserting it first keeps a missing
        // line from turning npos into a bogus offset.
        ASSERT_NE(d.find(lvl), std::string::npos);
        // The new parameter line goes right after lvl's, so g's parameter list gains a second
        // entry after lvl.
        d.insert(d.find(lvl) + lvl.size(), "sym Fm 9 -4 0 -1 4\n");
        std::string path = fixture::make_cld(dir, "prog2", d);
        ASSERT_FALSE(path.empty());
        // Loading into device 0 again replaces the program loaded by SetUp.
        ASSERT_EQ(coff_load(0, path.c_str()), 0) << error_message();
    }
};

// ---------------------------------------------------------------- scanner

struct token {
    // Kind is the value cdb_scan_token returned; show prints it as a plain number.
    int kind;
    std::string text;   // identifier / register text, or the constant's lo in hex
    uint32_t type = 0;  // constants: their type word
};

// Scans text into a list of tokens, or an empty list if the pre-scan refuses it. At most 20 tokens
// are read, so a scanner that never reports the end still lets the test finish.
std::vector<token> scan(const char *text) {
    std::vector<token> out;
    if (!cdb_scan_begin(text)) return out;
    for (int k = 0; k < 20; ++k) {
        int t = cdb_scan_token();
        if (t == CDB_TOK_END) break;
        // Each token starts with the scanner's text; a constant's node then overrides it with its
        // words and type.
        token tk{t, cdb_scan_value.text};
        if (cdb_scan_value.node) {
            char hex[32];
            // Constants print as hi:lo in hex, so 0x1F becomes "0:1f" and 0x1000000 becomes "1:0".
            std::snprintf(hex, sizeof hex, "%x:%x", cdb_scan_value.node->value->hi, cdb_scan_value.node->value->lo);
            tk.text = hex;
            tk.type = cdb_scan_value.node->value->type;
        }
        out.push_back(tk);
    }
    // Argument 1 frees the constant nodes the scanner made, since no tree takes ownership of them
    // here.
    cdb_cleanup_clear(1);
    return out;
}

// Renders each token as its kind, then "(text/type)" when it has text, the type part only when
// nonzero: a constant 2 of type 4 gives "315(0:2/4) ".
std::string show(const std::vector<token> &tokens) {
    std::string s;
    for (const token &t : tokens) {
        s += std::to_string(t.kind);
        if (!t.text.empty()) s += "(" + t.text + (t.type ? "/" + std::to_string(t.type) : "") + ")";
        s += " ";
    }
    return s;
}

// Rows show where the scanner stops: "{1ll}" takes one l as a suffix and leaves the second as an
// identifier, "{0X1F}" splits into 0 and X1F since only a lower-case x starts hex, and "{08}"
// splits into 0 and 8. In character constants '\18' reads both digits as octal, 1*8+8 = 16 = 0x10,
// and 'ab' keeps only its first character.
TEST_F(CdbParse, ScannerTokens) {
    struct row {
        const char *text;
        const char *tokens;
    } rows[] = {
        {"{x>>=2}", "274(x) 298 315(0:2/4) "},
        {"{1lu}", "315(0:1/15) "},
        {"{1ll}", "315(0:1/5) 274(l) "},
        {"{0X1F}", "315(0:0/4) 274(X1F) "},
        {"{0x1F}", "315(0:1f/4) "},
        {"{08}", "315(0:0/4) 315(0:8/4) "},
        {"{017}", "315(0:f/4) "},
        {"{0x1ful}", "315(0:1f/15) "},
        {"{0}", "315(0:0/4) "},
        {"{1e}", "315(0:1/4) 274(e) "},
        {"{'\\x41'}", "316(0:41/4) "},
        {"{'\\101'}", "316(0:41/4) "},
        {"{'\\18'}", "316(0:10/4) "},      // 8 and 9 count as octal digits
        {"{'\\q'}", "316(0:0/4) "},
        {"{'ab'}", "316(0:61/4) "},
        {"{'\\n'}", "316(0:a/4) "},
        {"{'\\''}", "316(0:27/4) "},
        {"{'\xc8'}", "316(0:ffffc8/4) "},   // a signed 8-bit character
        {"{''}", "39 39 "},
        {"{$a.b.c}", "327(a.b.c) "},
        {"{$a_b}", "327(a) 274(_b) "},
        {"{$1}", "36 315(0:1/4) "},
        {"{1 ... 2}", "315(0:1/4) 278 315(0:2/4) "},
        {"{a->b++--}", "274(a) 313 274(b) 310 311 "},
        {"{a<<=b|=c}", "274(a) 297 274(b) 301 274(c) "},
        {"{a\tb}", "274(a) 274(b) "},           // a tab inside is a blank
        {"{sizeof frac accum Frac}", "312 332 333 274(Frac) "},
        {"{BLUE}", "318(0:6/11) "},
        {"{Point}", "271(0:0/8) "},
    };
    for (const row &r : rows) EXPECT_EQ(show(scan(r.text)), r.tokens) << r.text;
}

// The decimal 8388607 (0x7fffff) keeps type 4 and one more (0x800000) moves to type 5, while the
// same value written in hex or octal moves to 14 instead. Values wider than 24 bits split into hi
// and lo words: 0x1000000 gives hi 1, lo 0.
TEST_F(CdbParse, IntegerConstantsTakeTheirTypeFromValueAndSuffix) {
    struct row {
        const char *text;
        uint32_t type, lo, hi;
    } rows[] = {
        {"{8388607}", 4, 0x7fffff, 0},        {"{8388608}", 5, 0x800000, 0},
        {"{0x800000}", 14, 0x800000, 0},      {"{0x1000000}", 5, 0, 1},
        {"{0x800000000000}", 15, 0, 0x800000}, {"{040000000}", 14, 0x800000, 0},
        {"{1u}", 14, 1, 0},                   {"{1L}", 5, 1, 0},
        {"{281474976710657}", 4, 1, 0},       // 2^48 + 1 wraps at 48 bits
        {"{0xffffffffffff}", 15, 0xffffff, 0xffffff},
    };
    for (const row &r : rows) {
        std::vector<token> t = scan(r.text);
        // Each text must scan to exactly one constant; a suffix the scanner did not take would
        // show up as a second token.
        ASSERT_EQ(t.size(), 1u) << r.text;
        EXPECT_EQ(t[0].type, r.type) << r.text;
        char want[32];
        std::snprintf(want, sizeof want, "%x:%x", r.hi, r.lo);
        EXPECT_EQ(t[0].text, want) << r.text;
    }
}

// The rows fit value = mantissa / 2^23 * 2^(exponent - 8191), with the mantissa a 24-bit fraction:
// 2000 = (0x7d0000 / 2^23) * 2^11 = 0.9765625 * 2048, so its exponent word is 8191 + 11 = 8202.
TEST_F(CdbParse, FloatingConstantsKeepTheHostImageAndTheTargetFormat) {
    // All five constants come from one pre-scan, so the loop reads the first four in order and the
    // fifth, 1e999, is the out-of-range one.
    ASSERT_EQ(cdb_scan_begin("{1.0 1.5f .5 2e3 1e999}"), 1);
    struct row {
        uint32_t type;
        double host;
        uint32_t exponent, mantissa;
    } rows[] = {{7, 1.0, 8192, 0x400000}, {6, 1.5, 8192, 0x600000}, {7, 0.5, 8191, 0x400000}, {7, 2000.0, 8202, 0x7d0000}};
    for (const row &r : rows) {
        ASSERT_EQ(cdb_scan_token(), CDB_TOK_FCONST);
        ASSERT_NE(cdb_scan_value.node, nullptr);
        const cdb_value *v = cdb_scan_value.node->value;
        EXPECT_EQ(v->type, r.type);
        EXPECT_EQ(cdb_value_double(v), r.host);
        EXPECT_EQ(v->lo, r.exponent) << r.host;
        EXPECT_EQ(v->hi, r.mantissa) << r.host;
        // Only the single-precision row is also read back through the float accessor.
        if (r.type == 6) {
            EXPECT_EQ(cdb_value_float(v), 1.5f);
        }
    }
    // 1e999 still comes back as a floating-constant token, but with no node and the range message
    // set, so a caller has to check the node rather than the token kind.
    EXPECT_EQ(cdb_scan_token(), CDB_TOK_FCONST);
    EXPECT_EQ(cdb_scan_value.node, nullptr);
    EXPECT_STREQ(error_message(), "Float constant exceeds range");
    // Frees the four constant nodes read above.
    cdb_cleanup_clear(1);
}

TEST_F(CdbParse, ThePreScanNeedsBothBraces) {
    struct row {
        const char *text;
        int ok;
        const char *message;
        int position;
    } rows[] = {
        {"{}", 0, "Empty C expression", 0},
        {"{ }", 0, "Empty C expression", 0},
        {"{a+b", 0, "Incomplete C expression", 4},
        {"{a}\t", 0, "Incomplete C expression", 4},   // only the space is a blank here
        {"{a}  ", 1, "", 0},
        {"a}", 0, "", 0},                               // no brace: refused silently
    };
    for (const row &r : rows) {
        // Resetting the message per row lets a silent refusal show as an empty message instead of
        // the previous row's.
        set_error_message_raw("");
        EXPECT_EQ(cdb_scan_begin(r.text), r.ok) << r.text;
        EXPECT_STREQ(error_message(), r.message) << r.text;
        if (!r.ok && *r.message) {
            EXPECT_EQ(cdb_scan_position(), r.position) << r.text;
        }
    }
    // A 300-character body is refused as incomplete even though both braces are present.
    std::string longest = "{" + std::string(300, 'a') + "}";
    EXPECT_EQ(cdb_scan_begin(longest.c_str()), 0);
    EXPECT_STREQ(error_message(), "Incomplete C expression");
    ASSERT_EQ(cdb_scan_begin("{ab + c}"), 1);
    // Positions count from the opening brace as column 0: ab starts at 1, + at 4 and c at 6.
    for (int column : {1, 4, 6}) {
        cdb_scan_token();
        EXPECT_EQ(cdb_scan_position(), column);
    }
}

// ---------------------------------------------------------------- parser

// A tree as an S-expression: operators by their C spelling, objects by the
// name of the global at their address, constants by value, conversions as
// (T:type x).
const std::map<uint32_t, const char *> globals = {
    {0x100, "gi"}, {0x101, "gl"}, {0x103, "gu"}, {0x104, "gc"}, {0x105, "gq"}, {0x108, "gf"},
    {0x10a, "garr"}, {0x118, "gp"}, {0x119, "r"}, {0x122, "rp"}, {0x12e, "lvl"}, {0x180, "g"},
};

// Maps the operators the expected trees use to their C spelling; any other operator prints as its
// number, so an unexpected node still shows up in a failed comparison.
std::string op_name(int op) {
    switch (op) {
    case CDB_OP_ASSIGN: return "=";
    case CDB_OP_SUB: return "-";
    case CDB_OP_ADD: return "+";
    case CDB_OP_COND: return "?:";
    case CDB_OP_CALL: return "call";
    case CDB_OP_CAST: return "T";
    case CDB_OP_COUNT: return "#";
    case CDB_OP_INDEX: return "[]";
    case CDB_OP_DECAY_ARRAY: return "decay";
    case CDB_OP_ARROW: return "->";
    case CDB_OP_DOT: return ".";
    case CDB_OP_MUL: return "*";
    default: return std::to_string(op);
    }
}

// A leaf prints as a global's name when in target memory ("?" plus the address if not in the map),
// as a hex type word when it has no children, lo 0 and a type other than 4, and otherwise as lo in
// decimal; so constant 0 of type 4 prints "0".
std::string sexpr(const cdb_node *n) {
    if (!n) return "";
    const cdb_value *v = n->value;
    if (!n->op) {
        if (v->in_target) {
            auto it = globals.find(v->address);
            return it != globals.end() ? it->second : "?" + std::to_string(v->address);
        }
        if (!n->left && !n->middle && !n->right && v->lo == 0 && v->type != 4) {
            char t[16];
            std::snprintf(t, sizeof t, "%x", v->type);
            return t;   // a type node
        }
        return std::to_string(v->lo);
    }
    // A cast prints only its target type and its right operand; its other links are not shown.
    if (n->op == CDB_OP_CAST) {
        char t[32];
        std::snprintf(t, sizeof t, "(T:%x ", n->value->type);
        return t + sexpr(n->right) + ")";
    }
    std::string s = "(" + op_name(n->op);
    for (const cdb_node *k : {n->left, n->middle, n->right})
        if (k) s += " " + sexpr(k);
    // Call arguments hang off the middle node's list and print in list order after the three
    // links.
    if (n->op == CDB_OP_CALL)
        for (const cdb_node_link *a = n->middle->args; a; a = a->next) s += " " + sexpr(a->node);
    return s + ")";
}

// Trees are parsed in MAIN_CALL's scope with g taking two parameters. The rows show = and ?:
// grouping to the right and - to the left, a compound assignment rebuilt as a plain assignment of
// the sum (with a conversion to 4 around gi's sum but none around gp's), and parentheses leaving
// no node.
TEST_F(CdbParse, TreeShapes) {
    ASSERT_NO_FATAL_FAILURE(load_two_parameter_g());
    cdb_scope_pc_guard scope(cdb_fixture::MAIN_CALL);
    struct row {
        const char *text;
        const char *tree;
    } rows[] = {
        {"{gi = lvl = 3}", "(= gi (= lvl 3))"},
        {"{gi - lvl - 3}", "(- (- gi lvl) 3)"},
        {"{gi ? lvl : gu ? 1 : 2}", "(?: gi lvl (?: gu 1 2))"},
        {"{g(1, 2)}", "(call g 2 1)"},                       // the list's head is the last argument
        {"{gi = 1;}", "(= gi 1)"},
        {"{gi + gl}", "(+ (T:5 gi) gl)"},
        {"{gi += 1}", "(= gi (T:4 (+ gi 1)))"},
        {"{gp += 2}", "(= gp (+ gp 2))"},
        {"{gp#3}", "(# gp 3)"},
        {"{garr[1]}", "([] (decay garr) 1)"},
        {"{rp->id}", "(-> rp 0)"},
        {"{(gi)}", "gi"},
        {"{(long)gi * 2}", "(* (T:5 gi) (T:5 2))"},
    };
    for (const row &r : rows) {
        cdb_node *tree = cdb_parse_expression(r.text);
        // ASSERT stops the test on a null tree, so sexpr never walks a refused parse; the parser's
        // message goes into the failure text.
        ASSERT_NE(tree, nullptr) << r.text << ": " << error_message();
        EXPECT_EQ(sexpr(tree), r.tree) << r.text;
        cdb_free_tree(tree);
    }
}

// dim0 defaults to 1, which scalar results carry; rows that set it check an array's first
// dimension (garr 5, grid[1] 3, gp#2 2) or a bit-field's width, 3 for r.flags and 5 for r.mode.
TEST_F(CdbParse, ResultTypes) {
    cdb_scope_pc_guard scope(cdb_fixture::G_INNER);
    struct row {
        const char *text;
        uint32_t type;
        uint32_t dim0 = 1;
    } rows[] = {
        {"{gi + gl}", 5}, {"{gu + gi}", 14}, {"{gu + gl}", 5}, {"{gc + gc}", 4},
        {"{gq + gi}", 0x10000}, {"{gq * 2.0}", 0x10000}, {"{gacc + gq}", 0x10004}, {"{gf + gi}", 6},
        {"{gf + 1.0}", 7}, {"{gl + 1.0f}", 6}, {"{gi < gl}", 4}, {"{gp + 1}", 0x12}, {"{1 + gp}", 0x12},
        {"{gp - gp}", 4}, {"{&gi}", 0x14}, {"{*rp}", 8}, {"{garr}", 0x34, 5}, {"{garr + 1}", 0x14},
        {"{grid[1]}", 0x34, 3}, {"{&grid}", 0x3d4, 2}, {"{sizeof r}", 4}, {"{col}", 10}, {"{BLUE}", 11},
        {"{BLUE + 1}", 4}, {"{gi, gf}", 6}, {"{rp->pos}", 8}, {"{r.flags}", 14, 3}, {"{r.mode}", 4, 5},   // a bit-field carries its width
        {"{-gc}", 4}, {"{~gu}", 14}, {"{!gf}", 4}, {"{gi ? gc : gf}", 6}, {"{gun.l}", 5},
        {"{n1.next}", 0x18}, {"{gp#2}", 0x32, 2}, {"{*gp}", 2}, {"{k}", 4}, {"{lvl}", 4}, {"{t++}", 4},
        {"{(frac)gi}", 0x10000}, {"{(unsigned long int)gi}", 15}, {"{(int **)gp}", 0x54},
        {"{(char int)gi}", 2}, {"{(unsigned char)gi}", 12}, {"{(long frac)gq}", 0x10002},
        {"{(unsigned long frac)gq}", 0x10003}, {"{(long accum)gq}", 0x10005}, {"{(signed char)gi}", 2},
        {"{(short unsigned)gi}", 13}, {"{(Point *)rp}", 0x18}, {"{(enum color)gi}", 10},
        {"{(struct node *)gp}", 0x18}, {"{(union num *)gp}", 0x19}, {"{sizeof(struct rec)}", 4},
        {"{ulist = &n1}", 0x18}, {"{n1 = n2}", 8}, {"{hidden}", 4}, {"{$r0}", 0x1e},
    };
    for (const row &r : rows) {
        cdb_node *tree = cdb_parse_expression(r.text);
        ASSERT_NE(tree, nullptr) << r.text << ": " << error_message();
        EXPECT_EQ(tree->value->type, r.type) << r.text;
        EXPECT_EQ(tree->value->dims[0], r.dim0) << r.text;
        cdb_free_tree(tree);
    }
}

// Parsed in G_INNER's scope, where g has only lvl. A nonzero column is the scanner position where
// parsing stopped: "{gi gi}" stops at 4, where the second gi starts, and "{g(1, 2)}" at 7, the
// closing parenthesis after the surplus argument.
TEST_F(CdbParse, RefusalsWithMessageAndColumn) {
    cdb_scope_pc_guard scope(cdb_fixture::G_INNER);
    struct row {
        const char *text;
        const char *message;
        int column;   // 0: not checked
    } rows[] = {
        // syntax
        {"{auto}", "Syntax error near auto", 1},
        {"{while}", "Syntax error near while", 1},
        {"{1 ... 2}", "Syntax error near ...", 3},
        {"{gi +}", "Premature end of C expression", 0},
        {"{gi gi}", "Syntax error near gi", 4},
        {"{gi + lvl = 3}", "Syntax error near =", 10},
        {"{(gi)++ = 1}", "Left side is not an lvalue in assignment", 0},
        {"{gp#gi}", "Syntax error near gi", 4},
        {"{const int x}", "Syntax error near const", 1},
        {"{nosuch + 1}", "Undeclared identifier nosuch", 1},
        {"{1e999}", "Float constant exceeds range", 1},
        // types in casts
        {"{(long long)gi}", "Two or more data types in cast", 0},
        {"{(Point int)gi}", "Two or more data types in cast", 0},
        {"{(float double)gi}", "Two or more data types in cast", 0},
        {"{(enum nosuch)gi}", "There is no enumeration called nosuch", 0},
        {"{(struct nosuch *)gp}", "There is no struct or union named nosuch", 0},
        {"{(int *******)gp}", "Type has more than 6 levels", 0},
        // members
        {"{gi.x}", "Requesting member `x' in item that is not structure or union", 0},
        {"{pt->x}", "Attempting to use -> operator on item that is not pointer", 0},
        {"{pt.z}", "`z' is not a member of the structure", 0},
        {"{gun.z}", "`z' is not a member of the union", 0},
        {"{(&rp)->id}", "Requesting member `id' in item that is not structure or union", 0},
        // operators
        {"{pt * 2}", "Operands of binary * are not both arithmetic types", 0},
        {"{gi / pt}", "Operands of binary / are not both arithmetic types", 0},
        {"{gf % 2}", "Operands of binary % are not both integral types", 0},
        {"{gi & gf}", "Operands of binary & are not both integral types", 0},
        {"{gi ^ gq}", "Operands of binary ^ are not both integral types", 0},
        {"{gi | gp}", "Operands of binary | are not both integral types", 0},
        {"{gi << 1.0}", "Operands of binary << are not both integral types", 0},
        {"{gf >> 1}", "Operands of binary >> are not both integral types", 0},
        {"{gp + gp}", "Operands of binary + invalid", 0},
        {"{pt + 1}", "Left operand of binary + is not arithmetic or pointer type", 0},
        {"{1 + pt}", "Right operand of binary + is not arithmetic or pointer type", 0},
        {"{gp - pt}", "Right operand of binary - is not arithmetic or pointer type", 0},
        {"{pt - 1}", "Operands of binary - invalid", 0},
        {"{pt < 1}", "Operands of binary < invalid", 0},
        {"{gp >= 1}", "Operands of binary >= invalid", 0},
        {"{pt == pt}", "Operands of binary == invalid", 0},
        {"{gp != 1}", "Operands of binary != invalid", 0},
        {"{pt && 1}", "Operands of binary && invalid", 0},
        {"{1 || pt}", "Operands of binary || invalid", 0},
        {"{3 = gi}", "Left side is not an lvalue in assignment", 0},
        {"{garr = gp}", "Left side is not an lvalue in assignment", 0},
        {"{gi = pt}", "Incompatible types in assignment", 0},
        {"{pt = r}", "Incompatible structure types in assignment", 0},
        {"{gun = r}", "Incompatible types in assignment", 0},
        {"{pt ? 1 : 2}", "First operand to ?: must have scalar type", 0},
        {"{gi ? pt : r}", "Incompatible types in ?:", 0},
        {"{gi ? gp : 1}", "Invalid types in ?:", 0},
        {"{gi ? gp : &gi}", "Invalid types in ?:", 0},
        {"{gi[1]}", "Trying to subscript something which isn't an array", 0},
        {"{garr[gf]}", "Array subscript is not an integer", 0},
        {"{gi#3}", "Left operand of # is not a pointer", 0},
        {"{((void *)gp)#2}", "The # operator can not be used on void pointers", 0},
        {"{(void *)gp + 1}", "Pointer arithmetic with void pointers is not allowed", 0},
        {"{(struct rec)gi}", "Conversion to non-scalar type attempted", 0},
        {"{(int)pt}", "Conversion of non-scalar to scalar requested", 0},
        {"{(int *)gf}", "Cannot cast from float to pointer", 0},
        {"{(float)gp}", "Cannot cast from pointer to float", 0},
        {"{&k}", "Operand of unary & invalid since it is in a register", 0},
        {"{&3}", "Operand of unary & invalid", 0},
        {"{&r.flags}", "Operand of unary & invalid", 0},
        {"{*gi}", "Operand of unary * invalid", 0},
        {"{*(void *)gp}", "Operand of unary * invalid", 0},
        {"{-pt}", "Operand of unary - invalid", 0},
        {"{+gp}", "Operand of unary + invalid", 0},
        {"{~gf}", "Operand of unary ~ invalid", 0},
        {"{!pt}", "Operand of unary ! invalid", 0},
        {"{3++}", "Operand to post-increment not an lvalue", 0},
        {"{++pt}", "Operand to pre-increment not scalar type", 0},
        {"{garr--}", "Operand to post-decrement not an lvalue", 0},
        {"{--BLUE}", "Operand to pre-decrement not an lvalue", 0},
        {"{sizeof g}", "Operand of sizeof invalid", 0},
        {"{sizeof r.flags}", "Operand of sizeof invalid", 0},
        {"{sizeof(void)}", "Operand of sizeof invalid", 0},
        {"{gi(1)}", "Attempting function call on non-function object", 0},
        {"{g((void)1)}", "Attempting to pass void value to function as argument", 0},
        {"{g()}", "Too few arguments in function call", 3},      // g(int lvl)
        {"{g(1, 2)}", "Too many arguments in function call", 7},
        {"{main(gi)}", "Too many arguments in function call", 8},
        {"{(*g)()}", "Too few arguments in function call", 0},
        {"{(&g)(1, 2)}", "Too many arguments in function call", 0},
        {"{(*&*g)(1, 2)}", "Too many arguments in function call", 0},
        {"{gi *= pt}", "Operands of binary *= are not both arithmetic types", 0},
        {"{gi /= pt}", "Operands of binary /= are not both arithmetic types", 0},
        {"{gi %= gf}", "Operands of binary %= are not both integral types", 0},
        {"{gi <<= gf}", "Operands of binary <<= are not both integral types", 0},
        {"{gi |= gp}", "Operands of binary |= are not both integral types", 0},
        {"{pt += 1}", "Left operand of += is not arithmetic or pointer type", 0},
        {"{gp += gp}", "Operands of += invalid", 0},
        {"{gp -= pt}", "Right operand of binary -= is not arithmetic or pointer type", 0},
        {"{pt -= 1}", "Operands of binary -= invalid", 0},
        {"{3 += 1}", "Left side is not an lvalue in assignment", 0},
        // a compound assignment would evaluate its left side's effects twice
        {"{garr[t++] += 1}", "Left operand of += must not have side effects", 0},
        {"{*(gp = msg) -= 1}", "Left operand of -= must not have side effects", 0},
    };
    for (const row &r : rows) {
        // Cleared per row so each expected message must come from this row's parse alone.
        set_error_message_raw("");
        cdb_node *tree = cdb_parse_expression(r.text);
        EXPECT_EQ(tree, nullptr) << r.text;
        cdb_free_tree(tree);
        EXPECT_STREQ(error_message(), r.message) << r.text;
        if (r.column) {
            EXPECT_EQ(cdb_scan_position(), r.column) << r.text;
        }
    }
}

// The same name lvl resolves to a different storage class and address under each compiling
// address, so lookup follows the scope visible at that pc.
TEST_F(CdbParse, NamesFollowTheScopeOfTheCompilingAddress) {
    struct row {
        uint32_t pc;
        const char *text;
        int32_t sclass;
        int32_t address;
    } rows[] = {
        {cdb_fixture::G_INNER, "{lvl}", 1, -1},
        {cdb_fixture::G_OUTER, "{lvl}", 9, -3},
        {cdb_fixture::MAIN_CALL, "{lvl}", 2, 0x12e},
    };
    for (const row &r : rows) {
        cdb_scope_pc_guard scope(r.pc);
        cdb_node *tree = cdb_parse_expression(r.text);
        ASSERT_NE(tree, nullptr) << error_message();
        EXPECT_EQ(tree->value->sclass, r.sclass) << r.pc;
        // Compared as signed so the negative addresses -1 and -3 match.
        EXPECT_EQ(int32_t(tree->value->address), r.address) << r.pc;
        cdb_free_tree(tree);
    }
    // At MAIN_CALL hidden is out of scope, although ResultTypes finds it under G_INNER.
    cdb_scope_pc_guard scope(cdb_fixture::MAIN_CALL);
    EXPECT_EQ(cdb_parse_expression("{hidden}"), nullptr);
    EXPECT_STREQ(error_message(), "Undeclared identifier hidden");
}

// A call parses only while the program defines dummy_call. The replacement keeps the same
// 14-character length, so the rest of the description stays intact and only that symbol's name
// changes.
TEST_F(CdbParse, CallsNeedTheStartUpRoutine) {
    cdb_scope_pc_guard scope(cdb_fixture::MAIN_CALL);
    cdb_node *tree = cdb_parse_expression("{g(1)}");
    ASSERT_NE(tree, nullptr) << error_message();
    EXPECT_EQ(cdb_tree_has_call(tree), 1);
    cdb_free_tree(tree);
    std::string without = cdb_fixture::description();
    without.replace(without.find("sym dummy_call"), 14, "sym other_call");
    std::string path = fixture::make_cld(dir, "nodc", without);
    // Loading into device 0 replaces the program, and the scope guard still sets MAIN_CALL, so the
    // same call text is now refused.
    ASSERT_EQ(coff_load(0, path.c_str()), 0) << error_message();
    EXPECT_EQ(cdb_parse_expression("{g(1)}"), nullptr);
    EXPECT_STREQ(error_message(), "Command-line function calls aren't supported in your crt0 file");
}

// cdb_tree_copy must duplicate every node, argument link and value: the checks compare pointers at
// each level, then free the original and print the copy again.
TEST_F(CdbParse, CopiesAreDeepAndIndependent) {
    ASSERT_NO_FATAL_FAILURE(load_two_parameter_g());
    cdb_scope_pc_guard scope(cdb_fixture::MAIN_CALL);
    cdb_node *tree = cdb_parse_expression("{g(gi + 1, rp->id)}");
    ASSERT_NE(tree, nullptr) << error_message();
    cdb_node *copy = cdb_tree_copy(tree);
    // Argument 0 here, unlike TearDown's 1, has to leave both trees usable, since both are printed
    // and freed afterwards.
    cdb_cleanup_clear(0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(sexpr(copy), sexpr(tree));
    EXPECT_NE(copy->middle, tree->middle);
    EXPECT_NE(copy->middle->args, tree->middle->args);
    EXPECT_NE(copy->middle->args->node->value, tree->middle->args->node->value);
    // Freeing the original before printing the copy shows the copy shares none of its storage.
    cdb_free_tree(tree);
    EXPECT_EQ(sexpr(copy), "(call g (-> rp 0) (+ gi 1))");
    cdb_free_tree(copy);
}

}  // namespace
