// The C expression parser: recursive descent over the expression grammar of
// C with the DSP types, casts, sizeof of type names, calls and the "#"
// (pointer with a count) operator.  Every node is checked by its operator's
// rule as it is built; a failure anywhere frees everything built so far.
#include "cdb/cdb_parse.h"

#include <string>
#include <vector>

#include "cdb/cdb_access.h"
#include "cdb/cdb_lookup.h"
#include "cdb/cdb_ops.h"
#include "cdb/cdb_scan.h"
#include "cdb/cdb_value.h"
#include "objfile/coff_lookup.h"
#include "objfile/image_target.h"

namespace {

// What a production was, for the places where the grammar asks for a unary
// expression (assignment targets) or a bare postfix one ("#").
enum form { FORM_POSTFIX, FORM_UNARY, FORM_OTHER };

// Recursive descent with one token of lookahead: token and value describe the scanner's current
// token, each production consumes what it matches and leaves the following token in place, and on
// failure every production returns null so its callers only unwind.
struct parser {
    int token = 0;
    cdb_token_value value;
    // Latches on the first error so that syntax_error and out_of_memory report only once;
    // cdb_parse_expression treats a set flag as failure even when a tree came back.
    bool failed = false;
    std::vector<cdb_node *> discarded;   // consumed leaves the tree does not keep

    // cdb_scan_token clears cdb_scan_value at the start of each call, so token and value are
    // replaced together here and always belong to the same token.
    void advance() {
        token = cdb_scan_token();
        value = cdb_scan_value;
    }

    // At the end token, or when the scanner has no token text, the message speaks of a premature
    // end; otherwise it quotes at most 200 characters of the current token.
    cdb_node *syntax_error() {
        if (!failed) {
            const char *text = cdb_scan_token_text();
            if (token == CDB_TOK_END || !*text) cdb_report_error("premature end of C expression");
            else cdb_report_errorf("syntax error near %.200s", text);
        }
        failed = true;
        return nullptr;
    }

    // Used where the callee (a checker, a lookup or the scanner) has already reported the reason,
    // so only the latch is set.
    cdb_node *give_up() {
        failed = true;
        return nullptr;
    }

    cdb_node *out_of_memory() {
        if (!failed) cdb_report_error("out of memory");
        return give_up();
    }

    bool expect(int t) {
        if (token != t) {
            syntax_error();
            return false;
        }
        advance();
        return true;
    }

    cdb_node *new_node(int op) {
        cdb_node *n = cdb_node_new();
        if (n) n->op = op;
        return n;
    }

    // The children are handed to cdb_check_binary by address, so the checker may rewrite them in
    // place. A failed check frees nothing here; the cleanup in cdb_parse_expression takes care of
    // what was built.
    cdb_node *binary(int op, cdb_node *l, cdb_node *r) {
        cdb_node *n = new_node(op);
        if (!n) return out_of_memory();
        n->left = l;
        n->right = r;
        if (!cdb_check_binary(&n->left, &n->right, op, n, CDB_MODE_CHECK)) return give_up();
        return n;
    }

    // The same pattern as binary, with the single operand in middle; it serves the prefix
    // operators, sizeof and postfix ++ and --.
    cdb_node *unary_node(int op, cdb_node *operand) {
        cdb_node *n = new_node(op);
        if (!n) return out_of_memory();
        n->middle = operand;
        if (!cdb_check_unary(&n->middle, op, n, CDB_MODE_CHECK)) return give_up();
        return n;
    }

    // ------------------------------------------------------------ expressions

    cdb_node *expr() {
        // Comma binds least and is left-associative: "a, b, c" becomes COMMA(COMMA(a, b), c). A
        // failed binary makes left null, which ends the loop.
        cdb_node *left = assign();
        while (left && token == ',') {
            advance();
            cdb_node *right = assign();
            if (!right) return nullptr;
            left = binary(CDB_OP_COMMA, left, right);
        }
        return left;
    }

    // The compound assignment tokens form one contiguous range from MUL_ASSIGN to OR_ASSIGN, so
    // one pair of comparisons covers every compound form.
    static bool is_assign_op(int t) { return t == '=' || (t >= CDB_TOK_MUL_ASSIGN && t <= CDB_TOK_OR_ASSIGN); }

    // Right-associative through the recursion on the right side: "a = b = c" becomes ASSIGN(a,
    // ASSIGN(b, c)). The form reported by cond lets only a unary or postfix expression stand on
    // the left, so "a + b = c" stops with a syntax error near the "=".
    cdb_node *assign() {
        form f = FORM_OTHER;
        cdb_node *left = cond(&f);
        if (!left) return nullptr;
        if (!is_assign_op(token)) return left;
        if (f == FORM_OTHER) return syntax_error();
        int op = token == '=' ? CDB_OP_ASSIGN : token;   // 292-301 are their own codes
        advance();
        cdb_node *right = assign();
        if (!right) return nullptr;
        return binary(op, left, right);
    }

    // The middle operand is a full expression with commas allowed, while the else branch is
    // another conditional, so "a ? b : c ? d : e" nests as COND(a, b, COND(c, d, e)). Once a '?'
    // is seen the result is FORM_OTHER and cannot be assigned to.
    cdb_node *cond(form *f) {
        cdb_node *c = binary_level(1, f);
        if (!c || token != '?') return c;
        *f = FORM_OTHER;
        advance();
        cdb_node *t = expr();
        if (!t || !expect(':')) return nullptr;
        form ignored = FORM_OTHER;
        cdb_node *e = cond(&ignored);
        if (!e) return nullptr;
        cdb_node *n = new_node(CDB_OP_COND);
        if (!n) return out_of_memory();
        n->left = c;
        n->middle = t;
        n->right = e;
        if (!cdb_check_ternary(&n->left, &n->middle, &n->right, n, CDB_MODE_CHECK)) return give_up();
        return n;
    }

    // Binary operators by level, 1 (||) binding least.
    static int level_of(int t, int *op) {
        switch (t) {
        case CDB_TOK_OROR: *op = CDB_OP_LOR; return 1;
        case CDB_TOK_ANDAND: *op = CDB_OP_LAND; return 2;
        case '|': *op = CDB_OP_OR; return 3;
        case '^': *op = CDB_OP_XOR; return 4;
        case '&': *op = CDB_OP_AND; return 5;
        case CDB_TOK_EQ: *op = CDB_OP_EQ; return 6;
        case CDB_TOK_NE: *op = CDB_OP_NE; return 6;
        case '<': *op = CDB_OP_LT; return 7;
        case '>': *op = CDB_OP_GT; return 7;
        case CDB_TOK_LE: *op = CDB_OP_LE; return 7;
        case CDB_TOK_GE: *op = CDB_OP_GE; return 7;
        case CDB_TOK_SHL: *op = CDB_OP_SHL; return 8;
        case CDB_TOK_SHR: *op = CDB_OP_SHR; return 8;
        case '+': *op = CDB_OP_ADD; return 9;
        case '-': *op = CDB_OP_SUB; return 9;
        case '*': *op = CDB_OP_MUL; return 10;
        case '/': *op = CDB_OP_DIV; return 10;
        case '%': *op = CDB_OP_MOD; return 10;
        default: return 0;
        }
    }

    // Every binary level is left-associative.
    cdb_node *binary_level(int level, form *f) {
        if (level > 10) return cast(f);
        cdb_node *left = binary_level(level + 1, f);
        int op = 0;
        while (left && level_of(token, &op) == level) {
            *f = FORM_OTHER;
            advance();
            form ignored = FORM_OTHER;
            cdb_node *right = binary_level(level + 1, &ignored);
            if (!right) return nullptr;
            left = binary(op, left, right);
        }
        return left;
    }

    // Decides after '(' whether a type name (for a cast or sizeof) or a parenthesized expression
    // follows; TYPENAME is the token the scanner gives a visible typedef name.
    static bool starts_type(int t) {
        switch (t) {
        case CDB_TOK_VOID: case CDB_TOK_CHAR: case CDB_TOK_SHORT: case CDB_TOK_INT: case CDB_TOK_LONG:
        case CDB_TOK_FRAC: case CDB_TOK_ACCUM: case CDB_TOK_FLOAT: case CDB_TOK_DOUBLE: case CDB_TOK_SIGNED:
        case CDB_TOK_UNSIGNED: case CDB_TOK_STRUCT: case CDB_TOK_UNION: case CDB_TOK_ENUM: case CDB_TOK_TYPENAME:
            return true;
        default:
            return false;
        }
    }

    // A parenthesized expression taken here accepts postfix operators, as in "(p)[1]", and counts
    // as postfix, so it can be assigned to or take '#'.
    cdb_node *cast(form *f) {
        cdb_node *n;
        if (token == '(') {
            advance();
            if (starts_type(token)) {
                cdb_node *type = type_name();
                if (!type || !expect(')')) return nullptr;
                form ignored = FORM_OTHER;
                cdb_node *operand = cast(&ignored);
                if (!operand) return nullptr;
                *f = FORM_OTHER;
                return binary(CDB_OP_CAST, type, operand);
            }
            cdb_node *inner = expr();
            if (!inner || !expect(')')) return nullptr;
            n = postfix_rest(inner);
            *f = FORM_POSTFIX;
        } else {
            n = unary(f);
        }
        // '#' binds only to a postfix operand. For "*p#4", the operand parse of '*' reaches this
        // point with p and builds COUNT(p, 4), and the dereference then applies to that. The count
        // must be an integer constant token, and the node the scanner built for it becomes the
        // right child.
        if (n && *f == FORM_POSTFIX && token == '#') {
            advance();
            if (token != CDB_TOK_ICONST) return syntax_error();
            cdb_node *count = value.node;
            // A null node means the scanner could not build the constant.
            if (!count) return give_up();
            advance();
            *f = FORM_OTHER;
            return binary(CDB_OP_COUNT, n, count);
        }
        return n;
    }

    // '&', '*', '+' and '-' reuse the binary operator codes, but unary_node gives them a single
    // operand. ++ and -- take a unary operand and the others a cast operand, so "-(int)x" parses,
    // while "++(int)x" reaches primary and fails at "int". Any other token starts a postfix
    // expression.
    cdb_node *unary(form *f) {
        int op = 0;
        switch (token) {
        case CDB_TOK_INC: op = CDB_OP_PREINC; break;
        case CDB_TOK_DEC: op = CDB_OP_PREDEC; break;
        case '&': op = CDB_OP_AND; break;
        case '*': op = CDB_OP_MUL; break;
        case '+': op = CDB_OP_ADD; break;
        case '-': op = CDB_OP_SUB; break;
        case '~': op = CDB_OP_COMPL; break;
        case '!': op = CDB_OP_NOT; break;
        case CDB_TOK_SIZEOF: return size_of(f);
        default: {
            *f = FORM_POSTFIX;
            cdb_node *p = primary();
            return p ? postfix_rest(p) : nullptr;
        }
        }
        advance();
        form ignored = FORM_OTHER;
        cdb_node *operand = (op == CDB_OP_PREINC || op == CDB_OP_PREDEC) ? unary(&ignored) : cast(&ignored);
        if (!operand) return nullptr;
        *f = FORM_UNARY;
        return unary_node(op, operand);
    }

    // "sizeof (type)" makes the type node the operand. "sizeof (expr)" lets postfix operators
    // follow the parentheses, so "sizeof (a)[1]" measures a[1]. Without parentheses the operand is
    // a unary expression.
    cdb_node *size_of(form *f) {
        advance();
        *f = FORM_UNARY;
        cdb_node *operand;
        if (token == '(') {
            advance();
            if (starts_type(token)) {
                operand = type_name();
                if (!operand || !expect(')')) return nullptr;
            } else {
                cdb_node *inner = expr();
                if (!inner || !expect(')')) return nullptr;
                operand = postfix_rest(inner);
            }
        } else {
            form ignored = FORM_OTHER;
            operand = unary(&ignored);
        }
        if (!operand) return nullptr;
        return unary_node(CDB_OP_SIZEOF, operand);
    }

    // Applies postfix operators from left to right until some other token comes: "a[1].b++" builds
    // POSTINC(DOT(INDEX(a, 1), b)). A failed step makes n null, which ends the loop and returns
    // null.
    cdb_node *postfix_rest(cdb_node *n) {
        while (n) {
            switch (token) {
            case '[': {
                advance();
                cdb_node *index = expr();
                if (!index || !expect(']')) return nullptr;
                n = binary(CDB_OP_INDEX, n, index);
                break;
            }
            // The '(' is consumed here, so call starts at the first argument or at the ')'.
            case '(':
                advance();
                n = call(n);
                break;
            case '.':
            case CDB_TOK_ARROW:
                n = member(n, token == '.' ? CDB_OP_DOT : CDB_OP_ARROW);
                break;
            case CDB_TOK_INC:
                advance();
                n = unary_node(CDB_OP_POSTINC, n);
                break;
            case CDB_TOK_DEC:
                advance();
                n = unary_node(CDB_OP_POSTDEC, n);
                break;
            default:
                return n;
            }
        }
        return nullptr;
    }

    // Arguments are assignment expressions, so commas separate them instead of forming comma
    // expressions. Each argument is pushed on the front of the callee's own args list, not the
    // CALL node's, so f(a, b) stores b before a; cdb_tree_copy keeps that order.
    cdb_node *call(cdb_node *callee) {
        if (token != ')') {
            for (;;) {
                cdb_node *argument = assign();
                if (!argument) return nullptr;
                auto *cell = static_cast<cdb_node_link *>(cdb_alloc(sizeof(cdb_node_link)));
                if (!cell) return out_of_memory();
                cell->node = argument;
                cell->next = callee->args;
                callee->args = cell;
                if (token != ',') break;
                advance();
            }
        }
        if (!expect(')')) return nullptr;
        cdb_node *n = new_node(CDB_OP_CALL);
        if (!n) return out_of_memory();
        n->middle = callee;
        if (!cdb_check_call(n, CDB_MODE_CHECK)) return give_up();
        // Even after a successful check, the call is accepted only when a symbol named dummy_call
        // is found as a global or can be resolved; otherwise the error is reported and the parse
        // fails.
        if (!coff_find_global("dummy_call")) {
            coff_address where;
            if (!coff_resolve_symbol("dummy_call", &where)) {
                cdb_report_error("command-line function calls aren't supported in your crt0 file");
                return give_up();
            }
        }
        return n;
    }

    // The name may arrive as an identifier, whose spelling is in value.text, or as a typedef or
    // enumeration constant, for which the scanner has already built a node. That node is queued on
    // discarded, and the spelling is copied from the token text before advance replaces it.
    cdb_node *member(cdb_node *base, int op) {
        advance();
        // A member may share its name with a typedef or an enumeration
        // constant; the member name wins after "." and "->".
        if (token != CDB_TOK_IDENT && token != CDB_TOK_TYPENAME && token != CDB_TOK_ECONST) return syntax_error();
        std::string name = token == CDB_TOK_IDENT ? value.text : std::string(cdb_scan_token_text());
        if (value.node) discarded.push_back(value.node);
        advance();
        // For a base that is a target item whose outermost level is an array, a DECAY_ARRAY node
        // takes its place. Its type is the element type with one pointer level added, its
        // dimensions are the base's moved down by cdb_dims_down, and its class is extern, so the
        // pointer test below passes.
        if (op == CDB_OP_ARROW) {
            cdb_node *slot = base;
            // An array of structures reaches its first element through "->".
            if (base->value->in_target == 1 && cdb_type_outer(base->value->type) == CDB_L_ARRAY) {
                cdb_node *d = new_node(CDB_OP_DECAY_ARRAY);
                if (!d) return out_of_memory();
                d->middle = base;
                d->value->type = cdb_type_add(cdb_type_strip(base->value->type), CDB_L_POINTER);
                d->value->tag = base->value->tag;
                for (int k = 0; k < 4; ++k) d->value->dims[k] = base->value->dims[k];
                cdb_dims_down(d->value->dims);
                d->value->sclass = CDB_SC_EXTERN;
                slot = d;
            }
            base = slot;
        }
        // When a DECAY_ARRAY node was inserted, bv is that node's value, so the type test and the
        // tag lookup use the element's view.
        const cdb_value *bv = base->value;
        uint32_t structure;
        if (op == CDB_OP_ARROW) {
            if (!cdb_type_is_pointer(bv->type)) {
                cdb_report_error("attempting to use -> operator on item that is not pointer");
                return give_up();
            }
            structure = cdb_type_strip(bv->type);   // exactly a structure: not a pointer to one
        } else {
            structure = bv->type;
        }
        // Only an exact struct or union type passes, so a pointer used with "." or a pointer to a
        // pointer used with "->" is rejected here.
        if (structure != CDB_T_STRUCT && structure != CDB_T_UNION) {
            cdb_report_errorf("requesting member `%.100s' in item that is not structure or union", name.c_str());
            return give_up();
        }
        // Searches the members of the tag recorded on the base value and returns the member's
        // symbol index, or a negative number when there is no such member.
        int index = cdb_find_member(bv->tag, name.c_str());
        if (index < 0) {
            cdb_report_errorf("`%.100s' is not a member of the %s", name.c_str(),
                              structure == CDB_T_STRUCT ? "structure" : "union");
            return give_up();
        }
        cdb_node *leaf = cdb_node_new();
        cdb_node *n = leaf ? new_node(op) : nullptr;
        if (!n) return out_of_memory();
        // The right leaf describes the member itself: its symbol value, with lo set to the
        // member's value word and its class taken from the table, flagged as not in the target.
        cdb_value *mv = leaf->value;
        cdb_symbol_value(mv, index);
        int32_t member_class = int32_t(cdb_symbol_word(index, CDB_W_CLASS));
        mv->lo = cdb_symbol_word(index, CDB_W_VALUE);
        mv->sclass = member_class;
        mv->in_target = 0;
        n->left = base;
        n->right = leaf;
        *n->value = *mv;
        n->value->in_target = 1;
        n->value->lo = 0;
        n->value->sclass = member_class == CDB_SC_BITFIELD ? CDB_SC_BITFIELD : CDB_SC_EXTERN;
        if (member_class == CDB_SC_BITFIELD) n->value->tag = index;
        return n;
    }

    // A failed identifier lookup leaves the current token in place. '(' reaches primary only as
    // the operand of ++ or --, as in "++(x)", because cast and sizeof handle their own
    // parentheses.
    cdb_node *primary() {
        switch (token) {
        case CDB_TOK_IDENT: {
            cdb_node *n = identifier(value.text);
            if (n) advance();
            return n;
        }
        case CDB_TOK_REG: {
            cdb_node *n = cdb_register_variable(value.text.c_str());
            if (!n) return give_up();
            advance();
            return n;
        }
        case CDB_TOK_ICONST: case CDB_TOK_CCONST: case CDB_TOK_FCONST: case CDB_TOK_ECONST: {
            cdb_node *n = value.node;
            if (!n) return give_up();   // the scanner reported why
            advance();
            return n;
        }
        case '(': {
            advance();
            cdb_node *inner = expr();
            if (!inner || !expect(')')) return nullptr;
            return inner;
        }
        default:
            return syntax_error();
        }
    }

    // Codes 0 to 3 are returned unchanged. Larger codes are mapped through the first letter from
    // image_space_letters: 'p' to 0, 'x' to 1, 'y' to 2 and 'l' to 3, and any other letter to
    // cdb_default_space().
    static uint32_t base_space(uint32_t code) {
        if (code <= 3) return code;
        const char *letters = image_space_letters(int(code));
        switch (letters[0]) {
        case 'p': return 0;
        case 'x': return 1;
        case 'y': return 2;
        case 'l': return 3;
        default: return uint32_t(cdb_default_space());
        }
    }

    // Builds a target-item leaf from the symbol's words: address, type, class and the space folded
    // by base_space. The tag comes from aux word 0 only for struct, union and enum base types, and
    // is 0 otherwise. Dimensions come from aux words 3 to 6 only when some level of the type is an
    // array, and a zero dimension becomes 1, so a scalar always gets dims 1, 1, 1, 1.
    cdb_node *identifier(const std::string &name) {
        int index = cdb_lookup_identifier(name.c_str());
        if (index < 0) {
            cdb_report_errorf("undeclared identifier %.200s", name.c_str());
            return give_up();
        }
        cdb_node *n = cdb_node_new();
        if (!n) return out_of_memory();
        cdb_value *v = n->value;
        uint32_t type = cdb_symbol_word(index, CDB_W_TYPE);
        v->address = cdb_symbol_word(index, CDB_W_VALUE);
        v->space = base_space(cdb_symbol_word(index, CDB_W_SPACE));
        v->type = type;
        v->sclass = int32_t(cdb_symbol_word(index, CDB_W_CLASS));
        uint32_t basic = cdb_type_basic(type);
        v->tag = (basic == CDB_T_STRUCT || basic == CDB_T_UNION || basic == CDB_T_ENUM)
                     ? int32_t(cdb_symbol_aux(index, 0)) : 0;
        bool has_array = false;
        // Walks the derivation levels from the outermost inward until cdb_type_outer reports none.
        for (uint32_t t = type; cdb_type_outer(t); t = cdb_type_strip(t))
            if (cdb_type_outer(t) == CDB_L_ARRAY) has_array = true;
        for (int k = 0; k < 4; ++k) {
            uint32_t dim = has_array ? cdb_symbol_aux(index, 3 + k) : 1;
            v->dims[k] = dim ? dim : 1;
        }
        v->in_target = 1;
        return n;
    }

    // ------------------------------------------------------------ type names

    struct spec {
        cdb_node *node;
        bool is_typedef;
    };

    // A keyword specifier is consumed and gets a new type node; "signed" already reads as int and
    // "unsigned" as unsigned int, which combine adjusts when more specifiers follow. A typedef
    // name reuses the node the scanner built. struct, union and enum need a tag name, which may
    // arrive as any of the three name tokens and is looked up in the scoped tag namespace; the
    // index of the tag symbol goes in the node's tag.
    bool type_spec(spec *out) {
        out->is_typedef = false;
        uint32_t type = 0;
        switch (token) {
        case CDB_TOK_VOID: type = CDB_T_VOID; break;
        case CDB_TOK_CHAR: type = CDB_T_CHAR; break;
        case CDB_TOK_SHORT: type = CDB_T_SHORT; break;
        case CDB_TOK_INT: case CDB_TOK_SIGNED: type = CDB_T_INT; break;
        case CDB_TOK_LONG: type = CDB_T_LONG; break;
        case CDB_TOK_FLOAT: type = CDB_T_FLOAT; break;
        case CDB_TOK_DOUBLE: type = CDB_T_DOUBLE; break;
        case CDB_TOK_UNSIGNED: type = CDB_T_UINT; break;
        case CDB_TOK_FRAC: type = CDB_T_FRAC; break;
        case CDB_TOK_ACCUM: type = CDB_T_ACCUM; break;
        case CDB_TOK_TYPENAME:
            out->node = value.node;
            out->is_typedef = true;
            advance();
            if (!out->node) {
                give_up();
                return false;
            }
            return true;
        case CDB_TOK_STRUCT: case CDB_TOK_UNION: case CDB_TOK_ENUM: {
            int keyword = token;
            advance();
            if (token != CDB_TOK_IDENT && token != CDB_TOK_TYPENAME && token != CDB_TOK_ECONST) {
                syntax_error();
                return false;
            }
            std::string name = token == CDB_TOK_IDENT ? value.text : std::string(cdb_scan_token_text());
            if (value.node) discarded.push_back(value.node);
            advance();
            int tag;
            if (keyword == CDB_TOK_ENUM) {
                tag = cdb_lookup_scoped_name(name.c_str(), CDB_SYM_ENUM_TAG);
                if (tag < 0) {
                    cdb_report_errorf("there is no enumeration called %.200s", name.c_str());
                    give_up();
                    return false;
                }
            } else {
                tag = cdb_lookup_scoped_name(name.c_str(), keyword == CDB_TOK_STRUCT ? CDB_SYM_STRUCT_TAG : CDB_SYM_UNION_TAG);
                if (tag < 0) {
                    cdb_report_errorf("There is no struct or union named %.200s", name.c_str());
                    give_up();
                    return false;
                }
            }
            out->node = cdb_type_node_new(keyword == CDB_TOK_STRUCT ? CDB_T_STRUCT : keyword == CDB_TOK_UNION ? CDB_T_UNION : CDB_T_ENUM);
            if (!out->node) {
                out_of_memory();
                return false;
            }
            out->node->value->tag = tag;
            for (uint32_t &d : out->node->value->dims) d = 1;
            return true;
        }
        default:
            syntax_error();
            return false;
        }
        advance();
        out->node = cdb_type_node_new(type);
        if (!out->node) {
            out_of_memory();
            return false;
        }
        for (uint32_t &d : out->node->value->dims) d = 1;
        return true;
    }

    // The first specifier f combined with the type s of those after it.
    static bool combine(const spec &f, uint32_t s, uint32_t *out) {
        uint32_t t = f.node->value->type;
        struct row {
            uint32_t s, result;
        };
        static const row unsigned_rows[] = {{CDB_T_CHAR, CDB_T_UCHAR}, {CDB_T_SHORT, CDB_T_USHORT}, {CDB_T_INT, CDB_T_UINT},
                                            {CDB_T_LONG, CDB_T_ULONG}, {CDB_T_FRAC, CDB_T_UFRAC}, {CDB_T_LFRAC, CDB_T_ULFRAC}};
        static const row int_rows[] = {{CDB_T_CHAR, CDB_T_CHAR}, {CDB_T_SHORT, CDB_T_SHORT}, {CDB_T_INT, CDB_T_INT},
                                       {CDB_T_LONG, CDB_T_LONG}, {CDB_T_FRAC, CDB_T_FRAC}, {CDB_T_LFRAC, CDB_T_LFRAC},
                                       {CDB_T_ACCUM, CDB_T_ACCUM}, {CDB_T_LACCUM, CDB_T_LACCUM}};
        static const row long_rows[] = {{CDB_T_INT, CDB_T_LONG}, {CDB_T_UINT, CDB_T_ULONG}, {CDB_T_ACCUM, CDB_T_LACCUM},
                                        {CDB_T_FRAC, CDB_T_LFRAC}};
        static const row short_rows[] = {{CDB_T_INT, CDB_T_SHORT}, {CDB_T_UINT, CDB_T_USHORT}};
        static const row ulong_typedef_rows[] = {{CDB_T_INT, CDB_T_ULONG}, {CDB_T_FRAC, CDB_T_ULFRAC}};
        static const row ushort_typedef_rows[] = {{CDB_T_INT, CDB_T_USHORT}};
        const row *rows = nullptr;
        size_t count = 0;
        auto use = [&](const row *r, size_t n) { rows = r, count = n; };
        if (f.is_typedef) {
            if (t == CDB_T_ULONG) use(ulong_typedef_rows, 2);
            else if (t == CDB_T_USHORT) use(ushort_typedef_rows, 1);
        } else if (t == CDB_T_UINT) {
            use(unsigned_rows, 6);
        } else if (t == CDB_T_INT) {
            use(int_rows, 8);
        } else if (t == CDB_T_LONG) {
            use(long_rows, 4);
        } else if (t == CDB_T_SHORT) {
            use(short_rows, 2);
        } else if (t == CDB_T_CHAR) {
            *out = CDB_T_CHAR;
            return true;
        }
        for (size_t k = 0; k < count; ++k)
            if (rows[k].s == s) {
                *out = rows[k].result;
                return true;
            }
        return false;
    }

    // Callers enter only after starts_type holds, so specs has at least one entry and back() is
    // valid. Each folding step queues the right node on discarded and keeps the left specifier's
    // node with the combined type, so a typedef node from the scanner can become the result and
    // have its type rewritten.
    cdb_node *type_name() {
        std::vector<spec> specs;
        while (starts_type(token)) {
            spec s{};
            if (!type_spec(&s)) return nullptr;
            specs.push_back(s);
        }
        // Combined from the right: each specifier with the type of those after it.
        cdb_node *result = specs.back().node;
        for (size_t k = specs.size() - 1; k-- > 0;) {
            uint32_t combined;
            if (!combine(specs[k], result->value->type, &combined)) {
                cdb_report_error("two or more data types in cast");
                return give_up();
            }
            discarded.push_back(result);
            result = specs[k].node;
            result->value->type = combined;
        }
        // Only '*' may follow the specifiers. The stars are counted, built into a declarator with
        // that many pointer levels and composed over the base type; "(char **)" composes two
        // levels onto CHAR. More than CDB_MAX_LEVELS stars, or a failed composition, reports the
        // level error.
        int pointers = 0;
        while (token == '*') {
            ++pointers;
            advance();
        }
        if (pointers) {
            uint32_t decl = 0, composed;
            bool ok = pointers <= CDB_MAX_LEVELS;
            for (int k = 0; ok && k < pointers; ++k) ok = cdb_type_add_level(decl, CDB_L_POINTER, &decl);
            if (!ok || !cdb_type_compose(result->value->type, decl, &composed)) {
                cdb_report_error("type has more than 6 levels");
                return give_up();
            }
            result->value->type = composed;
        }
        return result;
    }

    // The whole text must be one expression, optionally followed by a single ';', and then the
    // end, so "a b" fails at b.
    cdb_node *start() {
        cdb_node *tree = expr();
        if (!tree) return nullptr;
        if (token == ';') advance();
        if (token != CDB_TOK_END) return syntax_error();
        return tree;
    }
};

}  // namespace

// The scope marks are reset to -1 before parsing so that lookups can record where names were
// found. cdb_cleanup_clear(1) runs before parsing and again on failure, where the declaration
// promises that nothing stays allocated; on success cdb_cleanup_clear(0) runs instead, and only on
// that path are the discarded nodes freed.
cdb_node *cdb_parse_expression(const char *text) {
    cdb_set_family_constants();
    cdb_scope_block = -1;
    cdb_scope_function = -1;
    cdb_cleanup_clear(1);
    if (!cdb_scan_begin(text)) return nullptr;
    parser p;
    // Primes the lookahead so that start sees the first token.
    p.advance();
    cdb_node *tree = p.failed ? nullptr : p.start();
    if (!tree || p.failed) {
        cdb_cleanup_clear(1);
        return nullptr;
    }
    cdb_cleanup_clear(0);
    for (cdb_node *n : p.discarded) cdb_free_tree(n);
    return tree;
}

// Copies the value by assignment along with op and done, then each child recursively. Each
// argument cell is linked in before its node is copied and is appended at the tail, so the copy
// keeps the source's list order. Any allocation failure returns null.
cdb_node *cdb_tree_copy(const cdb_node *tree) {
    if (!tree) return nullptr;
    cdb_node *copy = cdb_node_new();
    if (!copy) return nullptr;
    *copy->value = *tree->value;
    copy->op = tree->op;
    copy->done = tree->done;
    if ((tree->left && !(copy->left = cdb_tree_copy(tree->left))) ||
        (tree->middle && !(copy->middle = cdb_tree_copy(tree->middle))) ||
        (tree->right && !(copy->right = cdb_tree_copy(tree->right))))
        return nullptr;
    cdb_node_link **tail = &copy->args;
    for (const cdb_node_link *a = tree->args; a; a = a->next) {
        auto *cell = static_cast<cdb_node_link *>(cdb_alloc(sizeof(cdb_node_link)));
        if (!cell) return nullptr;
        cell->node = nullptr;
        cell->next = nullptr;
        *tail = cell;
        tail = &cell->next;
        if (!(cell->node = cdb_tree_copy(a->node))) return nullptr;
    }
    return copy;
}
