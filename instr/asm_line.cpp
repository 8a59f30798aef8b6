// The one-line assembler: the line split, the mnemonic table and its search,
// and the flow from the class encoder to the parallel-move encoder.
#include "instr/asm_line.h"

#include <cctype>
#include <cstring>

#include "instr/asm_operand.h"
#include "instr/dasm_table.h"
#include "instr/errmsg.h"
#include "instr/eval.h"

// Sorted by mnemonic in byte order (asm_search_table is a binary search; a
// test checks the order).
const mnemonic_row mnemonic_table[MNEMONIC_COUNT] = {
    {"abs", 3, 2, 0x000026, 0},
    {"adc", 36, 2, 0x000021, 0},
    {"add", 34, 3, 0x000000, 0},
    {"addl", 1, 2, 0x000012, 0},
    {"addr", 1, 2, 0x000002, 0},
    {"and", 4, 3, 0x000000, 0},
    {"andi", 37, 0, 0x0000b8, 0},
    {"asl", 55, 3, 0x000032, 0},
    {"asr", 55, 3, 0x000022, 0},
    {"bcc", 46, 0, 0x050000, 0},
    {"bchg", 5, 0, 0x0b0000, 0},
    {"bclr", 5, 0, 0x0a0000, 0},
    {"bcs", 46, 0, 0x050008, 0},
    {"bec", 46, 0, 0x050005, 0},
    {"beq", 46, 0, 0x05000a, 0},
    {"bes", 46, 0, 0x05000d, 0},
    {"bge", 46, 0, 0x050001, 0},
    {"bgt", 46, 0, 0x050007, 0},
    {"bhs", 46, 0, 0x050000, 0},
    {"blc", 46, 0, 0x050006, 0},
    {"ble", 46, 0, 0x05000f, 0},
    {"blo", 46, 0, 0x050008, 0},
    {"bls", 46, 0, 0x05000e, 0},
    {"blt", 46, 0, 0x050009, 0},
    {"bmi", 46, 0, 0x05000b, 0},
    {"bne", 46, 0, 0x050002, 0},
    {"bneq", 46, 0, 0x050002, 0},
    {"bnn", 46, 0, 0x050004, 0},
    {"bnr", 46, 0, 0x05000c, 0},
    {"bpl", 46, 0, 0x050003, 0},
    {"bra", 44, 0, 0x050000, 0},
    {"brclr", 52, 0, 0x0c8000, 0},
    {"brkcc", 59, 0, 0x000210, 0},
    {"brkcs", 59, 0, 0x000218, 0},
    {"brkec", 59, 0, 0x000215, 0},
    {"brkeq", 59, 0, 0x00021a, 0},
    {"brkes", 59, 0, 0x00021d, 0},
    {"brkge", 59, 0, 0x000211, 0},
    {"brkgt", 59, 0, 0x000217, 0},
    {"brkhs", 59, 0, 0x000210, 0},
    {"brklc", 59, 0, 0x000216, 0},
    {"brkle", 59, 0, 0x00021f, 0},
    {"brklo", 59, 0, 0x000218, 0},
    {"brkls", 59, 0, 0x00021e, 0},
    {"brklt", 59, 0, 0x000219, 0},
    {"brkmi", 59, 0, 0x00021b, 0},
    {"brkne", 59, 0, 0x000212, 0},
    {"brkneq", 59, 0, 0x000212, 0},
    {"brknn", 59, 0, 0x000214, 0},
    {"brknr", 59, 0, 0x00021c, 0},
    {"brkpl", 59, 0, 0x000213, 0},
    {"brset", 52, 0, 0x0c8020, 0},
    {"bscc", 47, 0, 0x050000, 0},
    {"bsclr", 52, 0, 0x0d8000, 0},
    {"bscs", 47, 0, 0x050008, 0},
    {"bsec", 47, 0, 0x050005, 0},
    {"bseq", 47, 0, 0x05000a, 0},
    {"bses", 47, 0, 0x05000d, 0},
    {"bset", 5, 0, 0x0a0020, 0},
    {"bsge", 47, 0, 0x050001, 0},
    {"bsgt", 47, 0, 0x050007, 0},
    {"bshs", 47, 0, 0x050000, 0},
    {"bslc", 47, 0, 0x050006, 0},
    {"bsle", 47, 0, 0x05000f, 0},
    {"bslo", 47, 0, 0x050008, 0},
    {"bsls", 47, 0, 0x05000e, 0},
    {"bslt", 47, 0, 0x050009, 0},
    {"bsmi", 47, 0, 0x05000b, 0},
    {"bsne", 47, 0, 0x050002, 0},
    {"bsneq", 47, 0, 0x050002, 0},
    {"bsnn", 47, 0, 0x050004, 0},
    {"bsnr", 47, 0, 0x05000c, 0},
    {"bspl", 47, 0, 0x050003, 0},
    {"bsr", 45, 0, 0x050000, 0},
    {"bsset", 52, 0, 0x0d8020, 0},
    {"btst", 6, 0, 0x0b0020, 0},
    {"clb", 60, 0, 0x0c1e00, 0},
    {"clr", 3, 2, 0x000013, 0},
    {"cmp", 7, 3, 0x000005, 0},
    {"cmpm", 7, 2, 0x000007, 0},
    {"cmpu", 63, 0, 0x0c1ff0, 0},
    {"debug", 41, 0, 0x000200, 0},
    {"debuga", 41, 0, 0x000200, 0},
    {"debugal", 41, 0, 0x000200, 0},
    {"debugcc", 41, 0, 0x000300, 0},
    {"debugcs", 41, 0, 0x000308, 0},
    {"debugec", 41, 0, 0x000305, 0},
    {"debugeq", 41, 0, 0x00030a, 0},
    {"debuges", 41, 0, 0x00030d, 0},
    {"debugge", 41, 0, 0x000301, 0},
    {"debuggt", 41, 0, 0x000307, 0},
    {"debughs", 41, 0, 0x000300, 0},
    {"debuglc", 41, 0, 0x000306, 0},
    {"debugle", 41, 0, 0x00030f, 0},
    {"debuglo", 41, 0, 0x000308, 0},
    {"debugls", 41, 0, 0x00030e, 0},
    {"debuglt", 41, 0, 0x000309, 0},
    {"debugmi", 41, 0, 0x00030b, 0},
    {"debugne", 41, 0, 0x000302, 0},
    {"debugneq", 41, 0, 0x000302, 0},
    {"debugnn", 41, 0, 0x000304, 0},
    {"debugnr", 41, 0, 0x00030c, 0},
    {"debugpl", 41, 0, 0x000303, 0},
    {"dec", 2, 0, 0x00000a, 0},
    {"div", 8, 0, 0x018040, 0},
    {"dmacss", 57, 0, 0x012480, 0},
    {"dmacsu", 58, 0, 0x012580, 0},
    {"dmacuu", 57, 0, 0x0125c0, 0},
    {"do", 9, 0, 0x060000, 0},
    {"dor", 51, 0, 0x060010, 0},
    {"enddo", 10, 0, 0x00008c, 0},
    {"eor", 32, 3, 0x000043, 0},
    {"extract", 61, 0, 0x0c1800, 0},
    {"extractu", 61, 0, 0x0c1880, 0},
    {"illegal", 11, 0, 0x000005, 0},
    {"inc", 2, 0, 0x000008, 0},
    {"insert", 54, 0, 0x0c1900, 0},
    {"jcc", 14, 0, 0x0a0000, 0},
    {"jclr", 15, 0, 0x0a0080, 0},
    {"jcs", 14, 0, 0x0a8000, 0},
    {"jec", 14, 0, 0x0a5000, 0},
    {"jeq", 14, 0, 0x0aa000, 0},
    {"jes", 14, 0, 0x0ad000, 0},
    {"jge", 14, 0, 0x0a1000, 0},
    {"jgt", 14, 0, 0x0a7000, 0},
    {"jhs", 14, 0, 0x0a0000, 0},
    {"jlc", 14, 0, 0x0a6000, 0},
    {"jle", 14, 0, 0x0af000, 0},
    {"jlo", 14, 0, 0x0a8000, 0},
    {"jls", 14, 0, 0x0ae000, 0},
    {"jlt", 14, 0, 0x0a9000, 0},
    {"jmi", 14, 0, 0x0ab000, 0},
    {"jmp", 19, 0, 0x080000, 0},
    {"jne", 14, 0, 0x0a2000, 0},
    {"jneq", 14, 0, 0x0a2000, 0},
    {"jnn", 14, 0, 0x0a4000, 0},
    {"jnr", 14, 0, 0x0ac000, 0},
    {"jpl", 14, 0, 0x0a3000, 0},
    {"jscc", 16, 0, 0x0b0000, 0},
    {"jsclr", 17, 0, 0x0b0080, 0},
    {"jscs", 16, 0, 0x0b8000, 0},
    {"jsec", 16, 0, 0x0b5000, 0},
    {"jseq", 16, 0, 0x0ba000, 0},
    {"jses", 16, 0, 0x0bd000, 0},
    {"jset", 15, 0, 0x0a00a0, 0},
    {"jsge", 16, 0, 0x0b1000, 0},
    {"jsgt", 16, 0, 0x0b7000, 0},
    {"jshs", 16, 0, 0x0b0000, 0},
    {"jslc", 16, 0, 0x0b6000, 0},
    {"jsle", 16, 0, 0x0bf000, 0},
    {"jslo", 16, 0, 0x0b8000, 0},
    {"jsls", 16, 0, 0x0be000, 0},
    {"jslt", 16, 0, 0x0b9000, 0},
    {"jsmi", 16, 0, 0x0bb000, 0},
    {"jsne", 16, 0, 0x0b2000, 0},
    {"jsneq", 16, 0, 0x0b2000, 0},
    {"jsnn", 16, 0, 0x0b4000, 0},
    {"jsnr", 16, 0, 0x0bc000, 0},
    {"jspl", 16, 0, 0x0b3000, 0},
    {"jsr", 18, 0, 0x090000, 0},
    {"jsset", 17, 0, 0x0b00a0, 0},
    {"lea", 20, 0, 0x044010, 0},
    {"lra", 53, 0, 0x044010, 0},
    {"lsl", 55, 3, 0x000033, 0},
    {"lsr", 55, 3, 0x000023, 0},
    {"lua", 20, 0, 0x044010, 0},
    {"mac", 21, 3, 0x000082, 0},
    {"maci", 77, 0, 0x0141c2, 0},
    {"macr", 42, 3, 0x000083, 0},
    {"macri", 78, 0, 0x0141c3, 0},
    {"macsu", 58, 0, 0x012680, 0},
    {"macuu", 57, 0, 0x0126c0, 0},
    {"max", 64, 2, 0x00001d, 0},
    {"maxm", 64, 2, 0x000015, 0},
    {"merge", 62, 0, 0x0c1b80, 0},
    {"move", 23, 1, 0x000000, 0},
    {"movec", 22, 1, 0x040000, 0},
    {"movem", 24, 1, 0x070000, 0},
    {"movep", 25, 0, 0x084000, 0},
    {"mpy", 26, 3, 0x000080, 0},
    {"mpyi", 75, 0, 0x0141c0, 0},
    {"mpyr", 43, 3, 0x000081, 0},
    {"mpyri", 76, 0, 0x0141c1, 0},
    {"mpysu", 58, 0, 0x012780, 0},
    {"mpyuu", 57, 0, 0x0127c0, 0},
    {"neg", 3, 2, 0x000036, 0},
    {"nop", 27, 0, 0x000000, 0},
    {"norm", 28, 0, 0x01d815, 0},
    {"normf", 56, 3, 0x0c1e20, 0},
    {"not", 40, 2, 0x000017, 0},
    {"or", 4, 3, 0x000040, 0},
    {"ori", 37, 0, 0x0000f8, 0},
    {"pflush", 12, 0, 0x000003, 0},
    {"pflushun", 12, 0, 0x000001, 0},
    {"pfree", 12, 0, 0x000002, 0},
    {"plock", 49, 0, 0x0bc081, 0},
    {"plockr", 50, 0, 0x00000f, 0},
    {"punlock", 49, 0, 0x0ac081, 0},
    {"punlockr", 50, 0, 0x00000e, 0},
    {"rep", 29, 0, 0x060020, 0},
    {"reset", 12, 0, 0x000084, 0},
    {"rnd", 3, 2, 0x000011, 0},
    {"rol", 40, 2, 0x000037, 0},
    {"ror", 40, 2, 0x000027, 0},
    {"rti", 30, 0, 0x000004, 0},
    {"rts", 31, 0, 0x00000c, 0},
    {"sbc", 36, 2, 0x000025, 0},
    {"stop", 13, 0, 0x000087, 0},
    {"sub", 34, 3, 0x000004, 0},
    {"subl", 1, 2, 0x000016, 0},
    {"subr", 1, 2, 0x000006, 0},
    {"swi", 74, 0, 0x000006, 0},
    {"tcc", 38, 0, 0x020000, 0},
    {"tcs", 38, 0, 0x028000, 0},
    {"tec", 38, 0, 0x025000, 0},
    {"teq", 38, 0, 0x02a000, 0},
    {"tes", 38, 0, 0x02d000, 0},
    {"tfr", 35, 2, 0x000001, 0},
    {"tge", 38, 0, 0x021000, 0},
    {"tgt", 38, 0, 0x027000, 0},
    {"ths", 38, 0, 0x020000, 0},
    {"tlc", 38, 0, 0x026000, 0},
    {"tle", 38, 0, 0x02f000, 0},
    {"tlo", 38, 0, 0x028000, 0},
    {"tls", 38, 0, 0x02e000, 0},
    {"tlt", 38, 0, 0x029000, 0},
    {"tmi", 38, 0, 0x02b000, 0},
    {"tne", 38, 0, 0x022000, 0},
    {"tneq", 38, 0, 0x022000, 0},
    {"tnn", 38, 0, 0x024000, 0},
    {"tnr", 38, 0, 0x02c000, 0},
    {"tpl", 38, 0, 0x023000, 0},
    {"trap", 13, 0, 0x000006, 0},
    {"trapcc", 13, 0, 0x000010, 0},
    {"trapcs", 13, 0, 0x000018, 0},
    {"trapec", 13, 0, 0x000015, 0},
    {"trapeq", 13, 0, 0x00001a, 0},
    {"trapes", 13, 0, 0x00001d, 0},
    {"trapge", 13, 0, 0x000011, 0},
    {"trapgt", 13, 0, 0x000017, 0},
    {"traphs", 13, 0, 0x000010, 0},
    {"traplc", 13, 0, 0x000016, 0},
    {"traple", 13, 0, 0x00001f, 0},
    {"traplo", 13, 0, 0x000018, 0},
    {"trapls", 13, 0, 0x00001e, 0},
    {"traplt", 13, 0, 0x000019, 0},
    {"trapmi", 13, 0, 0x00001b, 0},
    {"trapne", 13, 0, 0x000012, 0},
    {"trapneq", 13, 0, 0x000012, 0},
    {"trapnn", 13, 0, 0x000014, 0},
    {"trapnr", 13, 0, 0x00001c, 0},
    {"trappl", 13, 0, 0x000013, 0},
    {"tst", 39, 2, 0x000003, 0},
    {"vsl", 80, 0, 0x0ac0c0, 0},
    {"wait", 13, 0, 0x000086, 0},
};

namespace {

// The evaluator's view during one line: the current device, except that "*"
// is the program address the line is assembled for.
struct line_env : expr_env {
    // Every query except current_address is forwarded to base. asm_encode_line sets base to the
    // environment that was active before the line, and it must be non-null before any call.
    expr_env *base = nullptr;
    uint32_t pc = 0;
    bool region(int i, expr_region *o) override { return base->region(i, o); }
    int region_find(uint32_t c, uint32_t a) override { return base->region_find(c, a); }
    int display_tag(int i, uint32_t a) override { return base->display_tag(i, a); }
    bool read_memory(uint32_t c, uint32_t a, uint32_t w[2]) override { return base->read_memory(c, a, w); }
    bool find_register(std::string_view n, int *g, int *p) override { return base->find_register(n, g, p); }
    bool read_register(int g, int p, uint32_t w[3]) override { return base->read_register(g, p, w); }
    uint32_t register_format(int g, int p) override { return base->register_format(g, p); }
    uint32_t register_attribute(int g, int p) override { return base->register_attribute(g, p); }
    bool symbols_loaded() override { return base->symbols_loaded(); }
    bool resolve_symbol(std::string_view n, expr_symbol *o) override { return base->resolve_symbol(n, o); }
    int input_radix() override { return base->input_radix(); }
    // The line's address, already cut to 24 bits by asm_encode_line.
    uint32_t current_address() override { return pc; }
};

// The cast to unsigned char keeps bytes above 0x7f within the range std::isspace accepts.
bool is_space(char c) { return std::isspace((unsigned char)c) != 0; }

}  // namespace

void asm_surplus_field() {
    set_error_message("Too many fields specified for instruction");
    set_error_message("Possible invalid white space between operands or arguments");
}

// Walks decode_table in its stored order and returns the match word of the first row with this
// class, or 0 when no row has it.
uint32_t asm_decode_base(int cls) {
    for (const decode_row &r : decode_table)
        if ((int)r.cls == cls) return r.match;
    return 0;
}

// Comparing the length first makes the match exact, so "n" and "nee" never match "ne"; letter case
// is ignored. The last three names are aliases: hs gives 0 like cc, lo gives 8 like cs, and neq
// gives 2 like ne.
int asm_condition_code(const char *name, size_t len) {
    static const char *const names[19] = {"cc", "ge", "ne", "pl", "nn", "ec", "lc", "gt", "cs", "lt",
                                          "eq", "mi", "nr", "es", "ls", "le", "hs", "lo", "neq"};
    static const int codes[19] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 8, 2};
    for (int i = 0; i < 19; ++i)
        if (std::strlen(names[i]) == len && strncasecmp(names[i], name, len) == 0) return codes[i];
    return -1;
}

// Fills the label, mnemonic, operand, X-move and Y-move fields with one white-space-delimited word
// each. The label is read without skipping leading space, so text that begins with a space, as
// asm_encode_line's copy does, leaves the label empty.
void asm_split_fields(const char *text, asm_line &line) {
    for (auto &f : line.field) f.clear();
    const char *p = text;
    for (int i = ASM_LABEL; i < ASM_COMMENT; ++i) {
        if (i > ASM_LABEL)
            while (is_space(*p)) ++p;
        // Stopping here leaves the later fields empty and sends the text from ';' onward, marker
        // included, to the comment.
        if (*p == ';') break;
        const char *s = p;
        while (*p && !is_space(*p)) ++p;
        line.field[i].assign(s, p);
    }
    while (is_space(*p)) ++p;
    // Words beyond the Y-move field also land here without a leading ';', and encode_class reports
    // that as a surplus field.
    line.field[ASM_COMMENT] = p;
}

// Binary search by strcmp, so it finds a row only while mnemonic_table stays in byte order and the
// key is lower case: "move" is found, but "MOVE" returns -1.
int asm_search_table(const char *lower) {
    int lo = 0, hi = MNEMONIC_COUNT - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = std::strcmp(lower, mnemonic_table[mid].text);
        if (c == 0) return mid;
        if (c < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return -1;
}

// Both move fields must be present. They are exchanged when the X field holds "y:", the Y field
// holds "x:", or one side is an immediate while the other has x or y as its third character. For
// example, "y:(r4)+,y0" with "x:(r0)+,x0" swaps, so that the X-side move comes first.
bool asm_swap_move_fields(asm_line &line) {
    std::string &x = line.field[ASM_XMOVE], &y = line.field[ASM_YMOVE];
    if (x.empty() || y.empty()) return false;
    auto has_space = [](const std::string &s, char c) {
        // The scan ends one character early so that s[i + 1] stays in range; a letter in the last
        // position cannot start a prefix.
        for (size_t i = 0; i + 1 < s.size(); ++i)
            if (std::tolower((unsigned char)s[i]) == c && s[i + 1] == ':') return true;
        return false;
    };
    bool swap = (x[0] == '#' && y.size() > 2 && std::tolower((unsigned char)y[2]) == 'x') ||
                (y[0] == '#' && x.size() > 2 && std::tolower((unsigned char)x[2]) == 'y') ||
                has_space(x, 'y') || has_space(y, 'x');
    if (swap) std::swap(x, y);
    return swap;
}

// Runs one instruction through its class encoder and then, when the form allows, through the
// parallel-move encoder. word_count starts at 1 as a marker: an error anywhere makes it -1, and
// then the final copy into asm_output is skipped.
static void encode_class(const mnemonic_row &row, asm_line &line) {
    asm_cur.dest_marks = 0;
    asm_cur.pc = line.pc;
    asm_output.word_count = 1;
    asm_word w;
    w.w1 = row.tmpl;
    int r = asm_encode_class_operands(row, w, line);
    // With move_mode 3 the class encoder's return value is the mode, so a form returning 2 takes
    // an optional parallel move. Other rows use their table mode, and a failed encoder (r == 0) is
    // kept away from the move encoder by the r > 0 test below.
    int mode = row.move_mode == 3 ? r : row.move_mode;
    if (r == ASM_NO_MOVE) mode = 0;
    if (mode != 0 && r > 0) {
        if (!line.field[ASM_XMOVE].empty()) {
            // A comment field not starting with ';' means the line had more words than the five
            // fields hold. This is reported before the moves are encoded.
            if (!line.field[ASM_COMMENT].empty() && line.field[ASM_COMMENT][0] != ';') asm_surplus_field();
            bool swapped = asm_swap_move_fields(line);
            asm_encode_moves(w, mode, line.field[ASM_XMOVE], line.field[ASM_YMOVE]);
            // Swapping back leaves the line's fields in the order they were written after this
            // call.
            if (swapped) std::swap(line.field[ASM_XMOVE], line.field[ASM_YMOVE]);
        } else {
            w.w1 |= 0x200000;   // an ALU operation with no parallel move
        }
    } else if (mode == 0 && !line.field[ASM_XMOVE].empty() && row.cls != 25 && row.cls != 38) {
        asm_surplus_field();
    }
    // Only a line free of errors is published. The count comes from the encoders, each word is cut
    // to 24 bits, the second word is kept only when two were built, and the third is always
    // cleared.
    if (asm_output.word_count > 0) {
        asm_output.word_count = w.count;
        asm_output.words[0] = w.w1 & 0xffffff;
        asm_output.words[1] = w.count > 1 ? w.w2 & 0xffffff : 0;
        asm_output.words[2] = 0;
    }
}

void asm_find_mnemonic(asm_line &line) {
    const std::string &m = line.field[ASM_MNEMONIC];
    // An empty mnemonic field leaves word_count at 0 with no error message.
    if (m.empty()) {
        asm_output.word_count = 0;
        return;
    }
    // Names of 16 or more characters are refused here, so the copy below, which includes the
    // terminating null, fits in lower; a 15-character name fills all 16 bytes.
    if (m.size() >= ASM_MNEMONIC_MAX) {
        set_error_message("Unrecognized mnemonic");
        return;
    }
    char lower[ASM_MNEMONIC_MAX];
    for (size_t i = 0; i <= m.size(); ++i) lower[i] = (char)std::tolower((unsigned char)m.c_str()[i]);
    int row = asm_search_table(lower);
    if (row < 0) {
        set_error_message("Unrecognized mnemonic");
        return;
    }
    encode_class(mnemonic_table[row], line);
}

// Clears asm_output and returns with zero words for a null, blank or comment-only line. Otherwise
// it splits a copy of the text and assembles it with the expression environment temporarily
// replaced.
void asm_encode_line(const char *text, uint32_t pc) {
    asm_output.word_count = 0;
    asm_output.words[0] = asm_output.words[1] = asm_output.words[2] = 0;
    const char *p = text ? text : "";
    while (is_space(*p)) ++p;
    if (*p == 0 || *p == ';') return;
    // The leading space makes the label field come out empty, so the mnemonic gets its own field.
    // At most ASM_LINE_MAX (255) characters of the source are copied.
    std::string copy = " ";
    copy.append(p, strnlen(p, ASM_LINE_MAX));
    asm_line line;
    line.pc = pc & 0xffffff;
    asm_split_fields(copy.c_str(), line);

    // Operands see "*" as this line's address.
    expr_env *prev = expr_current_env();
    // Clearing and comparing tells whether prev was installed with expr_set_env. If clearing
    // changes what expr_current_env returns, prev was such an override and is put back at the end;
    // otherwise null is restored.
    expr_set_env(nullptr);
    bool prev_was_override = expr_current_env() != prev;
    line_env env;
    env.base = prev;
    env.pc = line.pc;
    expr_set_env(&env);
    // sv_optr is cleared for the lookup and encoding and then restored, whatever the outcome.
    const char *saved = sv_optr;
    sv_optr = nullptr;
    asm_find_mnemonic(line);
    sv_optr = saved;
    // env lives in this stack frame, so it must be uninstalled before the function returns.
    expr_set_env(prev_was_override ? prev : nullptr);
}
