// The expression evaluator driven by a small fake device.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/reset.h"
#include "instr/errmsg.h"
#include "instr/eval.h"
#include "instr/val_ops.h"

namespace {

// Default format for the fixture's eval helper: 24-bit words and 24-bit addresses.
const uint32_t F24 = FMT_W24 | FMT_ADDR24;

// words[0] is the low word, words[1] the high word and words[2] the extension. So "a" gives lo 3
// and hi 0x400000, and "b" gives ext 0xff.
struct fake_register {
    const char *name;
    uint32_t format;
    uint32_t attribute;
    uint32_t words[3];
};

// Regions are addressed both by table index and by code. Every memory read is appended to reads so
// tests can check which code and address were used.
struct fake_device : expr_env {
    std::vector<expr_region> regions = {
        {"p", 0, 0xffffff, EV_ONE_WORD | EV_W24},
        {"x", 1, 0xffffff, EV_ONE_WORD | EV_W24},
        {"y", 2, 0xffffff, EV_ONE_WORD | EV_W24},
        {"l", 3, 0xffffff, EV_TWO_WORD | EV_W24},
        {"xi", 19, 0x7ff, EV_ONE_WORD | EV_W24},
    };
    std::vector<fake_register> registers = {
        {"a", EV_ACCUM, 0, {0x000003, 0x400000, 0x00}},
        {"a0", EV_ONE_WORD | EV_W24, 0, {0x000003}},
        {"b", EV_ACCUM, 0, {0x000000, 0x800000, 0xff}},
        {"x", EV_TWO_WORD, 0, {0x000002, 0x000001}},
        {"r0", EV_ONE_WORD | EV_W24, 0, {0x000010}},
        {"b1", EV_ONE_WORD | EV_W24, 0, {0x000007}},
        {"cnt1", EV_ONE_WORD | EV_W32, 0, {0x12345678}},
        {"frac", EV_ONE_WORD | EV_W24, REG_ATTR_FRACTION, {0x400000}},
        {"flag", EV_ONE_WORD | EV_W24, REG_ATTR_LOGICAL, {0x000001}},
        {"bad", EV_ONE_WORD | EV_W24, 0, {0}},
    };
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> memory;
    std::map<std::string, expr_symbol> symbols;
    std::vector<std::pair<uint32_t, uint32_t>> reads;
    int radix = RADIX_HEX;
    uint32_t here = 0x40;
    uint32_t fail_address = 0xdead;
    int tag2_index = -1;

    // Any index outside the table returns false and leaves out untouched.
    bool region(int index, expr_region *out) override {
        if (index < 0 || index >= (int)regions.size()) return false;
        *out = regions[(size_t)index];
        return true;
    }
    // This is a linear search on the code only; the second argument is ignored. It returns -1 when
    // no region has the code.
    int region_find(uint32_t code, uint32_t) override {
        for (size_t i = 0; i < regions.size(); ++i)
            if (regions[i].code == code) return (int)i;
        return -1;
    }
    // Only the region at tag2_index reports tag 2. The default of -1 matches no index, so every
    // region reports 0 unless a test sets it.
    int display_tag(int index, uint32_t) override { return index == tag2_index ? 2 : 0; }
    // A read at fail_address fails before memory is touched. Code 3 combines two codes at the same
    // address: words[0] from code 2 and words[1] from code 1. The map's operator[] inserts 0 for
    // unset cells, so any unseeded address reads as zero.
    bool read_memory(uint32_t code, uint32_t address, uint32_t words[2]) override {
        reads.push_back({code, address});
        if (address == fail_address) return false;
        if (code == 3) {
            words[0] = memory[{2, address}];
            words[1] = memory[{1, address}];
        } else {
            words[0] = memory[{code, address}];
        }
        return true;
    }
    const fake_register *reg(int position) const { return &registers[(size_t)position]; }
    // strncasecmp limited to name.size() would also accept a longer register name that starts with
    // the text, so the length check keeps the match exact apart from case. The group is always 0.
    bool find_register(std::string_view name, int *group, int *position) override {
        for (size_t i = 0; i < registers.size(); ++i)
            if (strncasecmp(registers[i].name, name.data(), name.size()) == 0 &&
                std::strlen(registers[i].name) == name.size()) {
                *group = 0;
                *position = (int)i;
                return true;
            }
        return false;
    }
    // Only "bad" fails, and it drives the "Error reading register" case. Otherwise all three words
    // are copied, whatever the register's class.
    bool read_register(int, int position, uint32_t words[3]) override {
        if (std::string(reg(position)->name) == "bad") return false;
        std::memcpy(words, reg(position)->words, sizeof reg(position)->words);
        return true;
    }
    uint32_t register_format(int, int position) override { return reg(position)->format; }
    uint32_t register_attribute(int, int position) override { return reg(position)->attribute; }
    // Symbol lookup counts as available only once a test has added a symbol.
    bool symbols_loaded() override { return !symbols.empty(); }
    bool resolve_symbol(std::string_view name, expr_symbol *out) override {
        auto it = symbols.find(std::string(name));
        if (it == symbols.end()) return false;
        *out = it->second;
        return true;
    }
    // Tests set radix directly; integer() also sets it before each evaluation.
    int input_radix() override { return radix; }
    // '*' reads this value, so "*+2" gives 0x42.
    uint32_t current_address() override { return here; }
};

class Eval : public ::testing::Test {
protected:
    fake_device dev;
    // engine_reset runs before the environment is installed. The seeded cells are x:$10=0x100,
    // x:$11=0x200, y:$10=0xabc, xi:$7ff=0x77 and x:$100=0x300.
    void SetUp() override {
        engine_reset();
        expr_set_env(&dev);
        dev.memory[{1, 0x10}] = 0x000100;
        dev.memory[{1, 0x11}] = 0x000200;
        dev.memory[{2, 0x10}] = 0x000abc;
        dev.memory[{19, 0x7ff}] = 0x000077;
        dev.memory[{1, 0x100}] = 0x000300;
    }
    // The environment is cleared so no later code reaches this fixture's device after it is
    // destroyed.
    void TearDown() override { expr_set_env(nullptr); }

    // Evaluates text whole; returns the value or null, and the stop offset.
    expr_ptr eval(const char *text, size_t *stop = nullptr, uint32_t flags = F24) {
        const char *cursor = text;
        expr_ptr v(expr_eval(flags, cursor));
        // The stop offset is how far expr_eval advanced the cursor, on success or failure.
        if (stop) *stop = (size_t)(cursor - text);
        return v;
    }
    // On failure this returns INT64_MIN after recording the failure. It also fails the test if the
    // value came out as a float.
    int64_t integer(const char *text, int radix = RADIX_HEX) {
        dev.radix = radix;
        expr_ptr v = eval(text);
        EXPECT_TRUE(v) << text << ": " << error_message();
        if (!v) return INT64_MIN;
        EXPECT_FALSE(v->is_float()) << text;
        return expr_value_int56(*v);
    }
};

// Worked results: "1|2+3*4" is 1|14 = 15, and "6^3&1" is 6^(3&1) = 7, so & binds tighter than ^,
// which binds tighter than |. "1<<2+1" is 1<<3 = 8, so shifts bind below +. "-7/2" is -3 and
// "-7%2" is -1, which truncate toward zero.
TEST_F(Eval, PrecedenceAssociativityAndUnaryBinding) {
    struct Row { const char *text; int64_t value; } rows[] = {
        {"1+2*3", 7}, {"(1+2)*3", 9}, {"8-2-1", 5}, {"-2*3", -6}, {"`100/`10/2", 5},
        {"1|2+3*4", 15}, {"1|2&3", 3}, {"6^3&1", 7}, {"1<<2+1", 8}, {"1+1<<2", 8},
        {"1<2==1", 1}, {"2<1||1&&1", 1}, {"~0", -1}, {"-(3)", -3}, {"+5", 5}, {"!0", 1},
        {"!5", 0}, {"1==1", 1}, {"1=1", 1}, {"1!=1", 0}, {"3>=3", 1}, {"3<=2", 0},
        {"-7/2", -3}, {"-7%2", -1}, {" 1 + 2 ", 3}, {"\t4\t*\t2", 8},
        {"`10-`3-`2", 5}, {"$ff>>4", 15},
    };
    for (const Row &r : rows) EXPECT_EQ(integer(r.text), r.value) << r.text;
}

TEST_F(Eval, ComparisonsAreLogicalValues) {
    expr_ptr v = eval("1==1");
    ASSERT_TRUE(v);
    // A comparison yields exactly these flags and no others, and "=" behaves the same as "==".
    EXPECT_EQ(v->flags, EV_LOGICAL | EV_INTEGER | EV_ONE_WORD);
    v = eval("1=1");
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->flags & EV_LOGICAL);
}

// Both operands are always evaluated, so the division by zero on the side that cannot change the
// result still fails the whole expression.
TEST_F(Eval, NoShortCircuit) {
    EXPECT_FALSE(eval("0&&1/0"));
    EXPECT_STREQ(error_message(), "Divide by 0");
    EXPECT_FALSE(eval("1||1/0"));
    EXPECT_STREQ(error_message(), "Divide by 0");
}

// The "`", "%" and "$" prefixes override the radix. In hex radix, "1e3" is the hex number 0x1e3
// and not an exponent. The fraction and unsigned radixes read "12" as decimal 12. Twenty-seven
// leading zeros after "%" still give 1.
TEST_F(Eval, RadixAndPrefixTable) {
    struct Row { int radix; const char *text; int64_t value; } rows[] = {
        {RADIX_HEX, "10", 16}, {RADIX_HEX, "`10", 10}, {RADIX_HEX, "%10", 2},
        {RADIX_HEX, "$10", 16}, {RADIX_HEX, "ff", 255}, {RADIX_HEX, "1e3", 0x1e3},
        {RADIX_HEX, "abc", 0xabc},  // no register of that name: read as a number
        {RADIX_DECIMAL, "$ff", 255}, {RADIX_DECIMAL, "10", 10}, {RADIX_DECIMAL, "%101", 5},
        {RADIX_FRACTION, "12", 12}, {RADIX_UNSIGNED, "12", 12},
        {RADIX_BINARY, "101", 5}, {RADIX_BINARY, "$f", 15}, {RADIX_BINARY, "`9", 9},
        {RADIX_HEX, "%0000000000000000000000000001", 1},
    };
    for (const Row &r : rows) EXPECT_EQ(integer(r.text, r.radix), r.value) << r.text;
}

// A constant with a fraction or exponent reads as decimal whatever the radix. Examples: ".5" in
// hex radix and "1.5" in binary radix.
TEST_F(Eval, FloatConstants) {
    struct Row { int radix; const char *text; double value; } rows[] = {
        {RADIX_HEX, "1.5", 1.5}, {RADIX_DECIMAL, "1e3", 1000.0}, {RADIX_DECIMAL, "2.25", 2.25},
        {RADIX_HEX, ".5", 0.5}, {RADIX_DECIMAL, ".25", 0.25}, {RADIX_BINARY, "1.5", 1.5},
        {RADIX_HEX, "`1.5", 1.5}, {RADIX_DECIMAL, "-0.5", -0.5},
    };
    for (const Row &r : rows) {
        dev.radix = r.radix;
        expr_ptr v = eval(r.text);
        ASSERT_TRUE(v) << r.text << ": " << error_message();
        EXPECT_TRUE(v->is_float()) << r.text;
        EXPECT_EQ(v->value, r.value) << r.text;
    }
}

// A floating constant whose integer part has more digits than an integer may
// hold is still a float; the same digits without a fraction stay refused.
TEST_F(Eval, LongIntegerPartOfAFloat) {
    struct Row { int radix; const char *text; double value; } rows[] = {
        {RADIX_DECIMAL, "100000000000000000000.0", 1e20},
        {RADIX_DECIMAL, "100000000000000000000e2", 1e22},
        {RADIX_HEX, "`100000000000000000000.5", 100000000000000000000.5},
        {RADIX_HEX, "100000000000000000000.0", 1e20},
    };
    for (const Row &r : rows) {
        dev.radix = r.radix;
        expr_ptr v = eval(r.text);
        ASSERT_TRUE(v) << r.text << ": " << error_message();
        EXPECT_TRUE(v->is_float()) << r.text;
        EXPECT_EQ(v->value, r.value) << r.text;
    }
    // "$" forces hex, so even a trailing ".0" does not turn these digits into an accepted float.
    const char *refused[][2] = {
        {"100000000000000000000", "decimal"}, {"$100000000000000000000", "hex"},
        {"$100000000000000000000.0", "hex after $"},
    };
    dev.radix = RADIX_DECIMAL;
    for (auto &t : refused) {
        EXPECT_FALSE(eval(t[0])) << t[1];
        EXPECT_STREQ(error_message(), "Expression result too large") << t[1];
    }
}

TEST_F(Eval, FloatTextIgnoresTheHostLocale) {
    // A locale with a decimal comma must not change how "1.5" reads.
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no decimal-comma locale installed";
    dev.radix = RADIX_DECIMAL;
    expr_ptr v = eval("1.5");
    // The locale is restored before any ASSERT can return early, so a failure cannot leave
    // LC_NUMERIC changed for later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->value, 1.5);
}

// In hex radix "a" and "b" could be digits. A matching register name wins, and "b1" shows this
// holds for longer names as well.
TEST_F(Eval, AccumulatorLettersAreRegistersInHexRadix) {
    dev.radix = RADIX_HEX;
    expr_ptr v = eval("a");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->flags & EV_WORD_CLASS, EV_ACCUM);
    EXPECT_EQ(v->lo, 3u);
    EXPECT_EQ(v->hi, 0x400000u);
    v = eval("b");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->ext, 0xffu);
    EXPECT_EQ(integer("b1+1"), 8);  // the register b1, not the number $b1
}

// The written digit count, not the value alone, picks the class. 24 bits or fewer give one word,
// up to 48 give two words, and more give an accumulator whose bits above 48 go to ext. `16777216
// is 2^24, so it is two words.
TEST_F(Eval, WordClassThresholds) {
    struct Row { const char *text; uint32_t cls; uint32_t ext, hi, lo; } rows[] = {
        {"$000001", EV_ONE_WORD, 0, 0, 1},
        {"$ffffff", EV_ONE_WORD, 0, 0, 0xffffff},
        {"$0000001", EV_TWO_WORD, 0, 0, 1},  // leading zeros count as written bits
        {"$1000000", EV_TWO_WORD, 0, 1, 0},
        {"$ffffffffffff", EV_TWO_WORD, 0, 0xffffff, 0xffffff},
        {"$1000000000000", EV_ACCUM, 1, 0, 0},
        {"$ff000000000000", EV_ACCUM, 0xff, 0, 0},
        {"$00000000000000000001", EV_ACCUM, 0, 0, 1},
        {"`16777216", EV_TWO_WORD, 0, 1, 0},
        {"`16777215", EV_ONE_WORD, 0, 0, 0xffffff},
        {"`281474976710656", EV_ACCUM, 1, 0, 0},
    };
    for (const Row &r : rows) {
        expr_ptr v = eval(r.text);
        ASSERT_TRUE(v) << r.text << ": " << error_message();
        EXPECT_EQ(v->flags & EV_WORD_CLASS, r.cls) << r.text;
        EXPECT_EQ(v->ext, r.ext) << r.text;
        EXPECT_EQ(v->hi, r.hi) << r.text;
        EXPECT_EQ(v->lo, r.lo) << r.text;
    }
}

// "$100000000000000" and "`72057594037927936" are both 2^56, one past the range that
// `72057594037927935 still fits. Twenty hex digits of leading zeros pass, so the refusal goes by
// value.
TEST_F(Eval, OverlongConstantsAreRefused) {
    const char *texts[] = {"$100000000000000", "%1" "00000000000000000000000000000000000000000000000000000000",
                           "`72057594037927936", "`99999999999999999999999999999999999999"};
    for (const char *t : texts) {
        EXPECT_FALSE(eval(t)) << t;
        EXPECT_STREQ(error_message(), "Expression result too large") << t;
    }
    EXPECT_TRUE(eval("`72057594037927935"));
}

TEST_F(Eval, MemoryReferenceTakesOneOperandAndMasks) {
    // Region "x" has both index 1 and code 1, which gives space and space_index the value 1.
    expr_ptr v = eval("x:$10");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->lo, 0x100u);
    EXPECT_EQ(v->address, 0x10);
    EXPECT_EQ(v->space, 1u);
    EXPECT_EQ(v->space_index, 1);
    EXPECT_EQ(v->flags, EV_ONE_WORD | EV_W24 | EV_INTEGER | EV_MEMORY);
    // "x:" takes only the next operand: 0x100 is read and then 1 added. With parentheses the
    // address is $11, which reads 0x200.
    EXPECT_EQ(integer("x:$10+1"), 0x101);        // adds to the word read
    EXPECT_EQ(integer("x:($10+1)"), 0x200);
    EXPECT_EQ(integer("X:$10"), 0x100);          // region names in any case
    // The xi region's limit is 0x7ff, so $1fff & 0x7ff = 0x7ff is read.
    EXPECT_EQ(integer("xi:$1fff"), 0x77);         // masked to $7ff, not refused
    EXPECT_EQ(dev.reads.back(), std::make_pair(19u, 0x7ffu));
    // The inner read gives 0x100 and the outer reads x:$100 = 0x300, leaving 0x300 - 0xf0 = 0x210.
    EXPECT_EQ(integer("x:x:$10-$f0"), 0x300 - 0xf0);  // x:(x:$10) less $f0
    // Region "l" has code 3, so lo comes from the code-2 cell (0xabc) and hi from the code-1 cell
    // (0x100).
    v = eval("l:$10");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->lo, 0xabcu);  // Y word low
    EXPECT_EQ(v->hi, 0x100u);  // X word high
}

TEST_F(Eval, MemoryReferenceFaults) {
    // Setting a stale message first proves the evaluator writes its own message, since $dead is
    // fail_address.
    set_error_message("stale");
    EXPECT_FALSE(eval("x:$dead"));
    EXPECT_STREQ(error_message(), "Error reading memory");
    EXPECT_FALSE(eval("x:1.5"));
    EXPECT_STREQ(error_message(), "Expression result must be integer");
}

TEST_F(Eval, MemoryReferenceWithFractionDisplayTagIsAFloat) {
    // Index 1 is region "x". 0xc00000 has the sign bit set, and as a 24-bit fraction it is
    // -0x400000 / 0x800000 = -0.5.
    dev.tag2_index = 1;
    dev.memory[{1, 0x20}] = 0xc00000;
    expr_ptr v = eval("x:$20");
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->is_float());
    EXPECT_EQ(v->value, -0.5);
    EXPECT_TRUE(v->flags & EV_MEMORY);
}

TEST_F(Eval, RegisterOperands) {
    EXPECT_EQ(integer("r0*2"), 0x20);
    EXPECT_EQ(integer("reg:r0"), 0x10);
    EXPECT_EQ(integer("REG:R0"), 0x10);
    expr_ptr v = eval("x");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->flags & EV_WORD_CLASS, EV_TWO_WORD);
    EXPECT_EQ(v->hi, 1u);
    EXPECT_EQ(v->lo, 2u);
    // The 32-bit word 0x12345678 is split at 24 bits into lo 0x345678 and hi 0x12.
    v = eval("cnt1");  // a 32-bit register becomes two words
    ASSERT_TRUE(v);
    EXPECT_EQ(v->flags & (EV_WORD_CLASS | EV_W32), EV_TWO_WORD | EV_W32);
    EXPECT_EQ(v->lo, 0x345678u);
    EXPECT_EQ(v->hi, 0x12u);
    // The fraction attribute gives 0x400000 / 0x800000 = 0.5 as a float that still keeps
    // EV_INTEGER.
    v = eval("frac");
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->is_float());
    EXPECT_TRUE(v->flags & EV_INTEGER);
    EXPECT_EQ(v->value, 0.5);
    v = eval("flag");
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->flags & EV_LOGICAL);
    EXPECT_FALSE(v->is_float());
}

// With FMT_NO_REGISTERS, "a" is never looked up, and the hex radix reads it as 0xa.
TEST_F(Eval, NoRegistersFormatReadsNamesAsNumbers) {
    const char *cursor = "a";
    expr_ptr v(expr_eval(F24 | FMT_NO_REGISTERS, cursor));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->lo, 0xau);
}

// For "foo" in hex radix, "f" reads as a digit, so parsing stops at 1 on "oo"; in decimal radix
// nothing parses and it stops at 0. For operand faults such as "~1.5", "1<<`57" and "5/0", the
// stop falls after the offending operand.
TEST_F(Eval, FailuresWithMessageAndStopOffset) {
    struct Row { int radix; const char *text; const char *msg; size_t stop; } rows[] = {
        {RADIX_HEX, "", "Missing expression", 0},
        {RADIX_HEX, "   ", "Missing expression", 3},
        {RADIX_HEX, "1 2", "Extra characters beyond expression", 2},
        {RADIX_HEX, "a++b", "Extra characters beyond expression", 1},
        {RADIX_HEX, "(1+2", "Missing ')' in expression", 4},
        {RADIX_HEX, "%2", "Binary constant expected", 1},
        {RADIX_HEX, "$", "Hex constant expected", 1},
        {RADIX_HEX, "$g", "Hex constant expected", 1},
        {RADIX_HEX, "reg:foo", "Invalid register name", 4},
        {RADIX_HEX, "reg:1", "Invalid register name", 4},
        {RADIX_HEX, "foo", "Extra characters beyond expression", 1},
        {RADIX_DECIMAL, "foo", "Invalid expression", 0},
        {RADIX_HEX, "1+#", "Invalid expression", 2},
        {RADIX_HEX, "bad+1", "Error reading register", 0},
        {RADIX_HEX, "~1.5", "Cannot apply '~' operator to floating point value", 4},
        {RADIX_HEX, "1.5|1", "Illegal operator for floating point element", 5},
        {RADIX_HEX, "1<<`57", "Invalid shift amount", 6},
        {RADIX_HEX, "5/0", "Divide by 0", 3},
    };
    for (const Row &r : rows) {
        dev.radix = r.radix;
        set_error_message("stale");
        // 99 is a value no row expects, so a stop that is never written would show up.
        size_t stop = 99;
        EXPECT_FALSE(eval(r.text, &stop)) << r.text;
        EXPECT_STREQ(error_message(), r.msg) << r.text;
        EXPECT_EQ(stop, r.stop) << r.text;
    }
}

TEST_F(Eval, CursorStopsOnTerminators) {
    // ",", ")" and ";" end the top-level expression without error. A negative value marks "(1,2)",
    // where "," inside parentheses gives a missing ')'.
    struct Row { const char *text; size_t stop; int64_t value; } rows[] = {
        {"1 ,2", 2, 1}, {"1+2)", 3, 3}, {"7;rest", 1, 7}, {"(1,2)", 2, -1},
    };
    for (const Row &r : rows) {
        size_t stop = 0;
        expr_ptr v = eval(r.text, &stop);
        if (r.value < 0) {
            EXPECT_FALSE(v) << r.text;
            EXPECT_STREQ(error_message(), "Missing ')' in expression");
            continue;
        }
        ASSERT_TRUE(v) << r.text;
        EXPECT_EQ(stop, r.stop) << r.text;
        EXPECT_EQ(expr_value_int56(*v), r.value);
    }
    // A list caller steps over "," and goes on with the shared cursor.
    sv_optr = "1 ,2";
    expr_ptr first(expr_eval(F24));
    ASSERT_TRUE(first);
    ASSERT_EQ(*sv_optr, ',');
    ++sv_optr;
    expr_ptr second(expr_eval(F24));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->lo, 2u);
    EXPECT_EQ(*sv_optr, '\0');
}

TEST_F(Eval, NullCursor) {
    const char *cursor = nullptr;
    EXPECT_EQ(expr_eval(F24, cursor), nullptr);
    EXPECT_STREQ(error_message(), "sv_optr pointing to NULL address");
}

// In "1+0.5" the integer 1 is scaled as a 24-bit fraction word, 1/0x800000 = 2^-23, the same scale
// that makes frac's 0x400000 read 0.5.
TEST_F(Eval, CurrentAddressAndIntegerJoiningFloat) {
    EXPECT_EQ(integer("*+2"), 0x42);
    expr_ptr v = eval("1+0.5");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->value, 0.5 + std::ldexp(1.0, -23));
}

TEST_F(Eval, Symbols) {
    // The first field is a space number, or EXPR_SYMBOL_ABSOLUTE for a plain value. "@" forces
    // lookup, so "@120" finds the symbol named "120" and not the number.
    dev.symbols["start"] = {0, 0x100};
    dev.symbols["buf"] = {1, 0x20};
    dev.symbols["k"] = {EXPR_SYMBOL_ABSOLUTE, 5};
    dev.symbols["minus"] = {EXPR_SYMBOL_ABSOLUTE, 0xfffffb};
    dev.symbols["main.c@45"] = {0, 0x300};
    dev.symbols["120"] = {0, 0x120};
    expr_ptr v = eval("buf");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->lo, 0x20u);
    EXPECT_EQ(v->space, 1u);
    EXPECT_TRUE(v->flags & EV_MEMORY);
    EXPECT_EQ(integer("start+3"), 0x103);
    EXPECT_EQ(integer("start-1"), 0xff);
    EXPECT_EQ(integer("start+3*2"), 0x206);  // (start+3)*2: the offset is one operand
    EXPECT_EQ(integer("k*2"), 10);
    // 0xfffffb sign-extends from 24 bits to -5, and -5*2 gives -10.
    EXPECT_EQ(integer("minus*2"), -10);  // a negative absolute value stays negative
    EXPECT_EQ(integer("@120"), 0x120);
    EXPECT_EQ(integer("main.c@45"), 0x300);
    EXPECT_EQ(integer("@start"), 0x100);
    EXPECT_EQ(integer("fab"), 0xfab);  // a misspelt symbol of hex letters is a number
    EXPECT_FALSE(eval("start+"));
    EXPECT_STREQ(error_message(), "Address offset expected");
    EXPECT_FALSE(eval("start+0.5"));
    EXPECT_STREQ(error_message(), "Expression result must be integer");
    EXPECT_FALSE(eval("start+$1000000"));
    EXPECT_STREQ(error_message(), "Address too large");
    // 0x100 - 0x101 = -1, which fits 24 bits as 0xffffff; an offset of $1000000 does not fit and
    // is refused.
    EXPECT_EQ(integer("start-$101"), 0xffffff);  // a pure sign extension passes
}

TEST_F(Eval, AddressImmediateAndMaskedChecks) {
    // kind 0 uses expr_eval_address, 1 expr_eval_immediate and 2 expr_eval_masked with the row's
    // mask. The prefixes "<<", "<" and ">" set the IO-short, short and long marks. -1 passes every
    // range as a sign extension.
    struct Row { int kind; const char *text; uint32_t mask; bool ok; uint32_t marks; const char *msg; } rows[] = {
        {0, "<<$ffc0", 0, true, EV_IO_SHORT_MARK, nullptr},
        {0, "<$10", 0, true, EV_SHORT_MARK, nullptr},
        {0, ">$10", 0, true, EV_LONG_MARK, nullptr},
        {0, "$1000000", 0, false, 0, "Expression result too large"},
        {0, "-1", 0, true, 0, nullptr},
        {0, "$ffffff", 0, true, 0, nullptr},
        {0, "1.5", 0, false, 0, "Expression result must be integer"},
        {1, "<5", 0, true, EV_SHORT_MARK, nullptr},
        {1, "$1000000", 0, false, 0, "Expression result too large"},
        {1, "-1", 0, true, 0, nullptr},
        {1, "12.5", 0, true, 0, nullptr},  // floats are not range checked
        {2, "$ff", 0xff, true, 0, nullptr},
        {2, "-1", 0xff, true, 0, nullptr},
        {2, "$100", 0xff, false, 0, "Expression result too large"},
        {2, "0.5", 0xff, false, 0, "Expression result must be integer"},
    };
    for (const Row &r : rows) {
        const char *cursor = r.text;
        set_error_message("stale");
        expr_ptr v(r.kind == 0   ? expr_eval_address(F24, cursor)
                   : r.kind == 1 ? expr_eval_immediate(F24, cursor)
                                 : expr_eval_masked(F24, r.mask, cursor));
        EXPECT_EQ((bool)v, r.ok) << r.text;
        if (v) {
            // Marks are checked only when a value came back. The message is checked only on
            // expected failure, where the stale text must have been replaced.
            EXPECT_EQ(v->flags & (EV_IO_SHORT_MARK | EV_SHORT_MARK | EV_LONG_MARK), r.marks) << r.text;
        }
        if (!r.ok) {
            EXPECT_STREQ(error_message(), r.msg) << r.text;
        }
    }
}

}  // namespace
