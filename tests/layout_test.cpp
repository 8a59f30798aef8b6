// Field layout table: accessor behaviour, table consistency and the words
// that other parts of the debugger pin (frame scans, rep counting, go words,
// assembler edge words).
#include <gtest/gtest.h>
#include "instr/dasm_table.h"
#include "instr/layout.h"

namespace {

uint32_t entry_bits(const layout_entry &e)
{
    uint32_t b = ((1u << e.width_hi) - 1) << e.pos_hi;
    if (e.width_lo)
        b |= ((1u << e.width_lo) - 1) << e.pos_lo;
    return b;
}

TEST(Layout, FieldsOfAClassDoNotOverlapAndStayInTheWord)
{
    for (int i = 0; i < layout_table_size; i++) {
        const layout_entry &a = layout_table[i];
        ASSERT_GE(a.cls, 0);
        ASSERT_LT(a.cls, DECODE_CLASS_COUNT);
        EXPECT_EQ(entry_bits(a) & ~0xffffffu, 0u) << "class " << a.cls << " field " << (int)a.field;
        EXPECT_GT(a.width_hi, 0);
        for (int j = i + 1; j < layout_table_size; j++) {
            const layout_entry &b = layout_table[j];
            if (b.cls != a.cls)
                continue;
            EXPECT_NE(a.field, b.field) << "class " << a.cls << " lists a field twice";
            EXPECT_EQ(entry_bits(a) & entry_bits(b), 0u)
                << "class " << a.cls << " fields " << (int)a.field << " and " << (int)b.field;
        }
    }
}

TEST(Layout, FieldsUseFreeBitsOnly)
{
    // A field may sit on bits a decode row fixes (the top bits of a D6 code,
    // the fixed top bit of a mode), but some row of the class must leave part
    // of it free, or the field could never vary.  The one deliberate
    // exception: the accumulator bit of classes 62-68, which the rows fix
    // and the formatter still reads.
    for (int i = 0; i < layout_table_size; i++) {
        const layout_entry &e = layout_table[i];
        bool fixed_by_row = e.field == LF_D && (e.cls == 62 || e.cls == 63 || e.cls == 64 || e.cls == 68);
        uint32_t free_bits = 0;
        for (int r = 0; r < DECODE_ROW_COUNT; r++)
            if ((int)decode_table[r].cls == e.cls)
                free_bits |= ~decode_table[r].mask & 0xffffff;
        EXPECT_EQ((entry_bits(e) & free_bits) != 0, !fixed_by_row)
            << "class " << e.cls << " field " << (int)e.field;
    }
}

TEST(Layout, GetPutRoundTripEveryField)
{
    const uint32_t backgrounds[] = {0x000000, 0xffffff, 0x5a5a5a, 0xa5a5a5};
    for (int i = 0; i < layout_table_size; i++) {
        const layout_entry &e = layout_table[i];
        int width = e.width_hi + e.width_lo;
        uint32_t all = (1u << width) - 1;
        for (uint32_t bg : backgrounds) {
            for (uint32_t v : {0u, 1u, all, all >> 1, 0x155555u & all}) {
                uint32_t w = layout_put_field(e.cls, e.field, bg, v);
                EXPECT_EQ(layout_get_field(e.cls, e.field, w), v) << e.cls << "/" << (int)e.field;
                EXPECT_EQ(w & ~entry_bits(e), bg & ~entry_bits(e)) << "other bits disturbed";
            }
            // Values wider than the field are cut, not spilled into other bits.
            uint32_t w = layout_put_field(e.cls, e.field, bg, 0xffffffffu);
            EXPECT_EQ(w & ~entry_bits(e), bg & ~entry_bits(e));
        }
    }
}

TEST(Layout, AbsentFieldsReadZeroAndLeaveTheWord)
{
    EXPECT_FALSE(layout_has_field(107, LF_ALU));
    EXPECT_EQ(layout_get_field(107, LF_ALU, 0xffffff), 0u);
    EXPECT_EQ(layout_put_field(107, LF_D6, 0x123456, 7), 0x123456u);
    EXPECT_EQ(layout_get_field(-1, LF_ALU, 0xffffff), 0u);
    EXPECT_EQ(layout_get_field(206, LF_ALU, 0xffffff), 0u);
    EXPECT_EQ(layout_get_field(0, LF_FIELD_COUNT, 0xffffff), 0u);
}

TEST(Layout, SignedSplitFields)
{
    // bra <*-$1 and the largest displacements of the short branch.
    EXPECT_EQ(layout_get_signed(137, LF_DISP, 0x05ffdf), -1);
    uint32_t w = layout_put_field(137, LF_DISP, 0x050c00, (uint32_t)-256);
    EXPECT_EQ(layout_get_signed(137, LF_DISP, w), -256);
    w = layout_put_field(137, LF_DISP, 0x050c00, 255);
    EXPECT_EQ(layout_get_signed(137, LF_DISP, w), 255);
    EXPECT_EQ(w & 0x20, 0u);   // bit 5 separates the two parts and stays clear
    // y:(r7-$1) of the short displacement move.
    EXPECT_EQ(layout_get_signed(151, LF_DISP, 0x03ffff), -1);
}

// Words that other parts of the debugger rely on, with the fields they read.
struct pinned { uint32_t word; int cls; int field; uint32_t value; const char *why; };
const pinned pinned_words[] = {
    {0x0623a1, 75, LF_COUNT, 0x123, "rep #$123 (trace step counting)"},
    {0x060580, 76, LF_COUNT, 5, "do #5"},
    {0x0af080, 45, LF_EA_MODE, 6, "go words: jmp to a long address"},
    {0x0af080, 45, LF_EA_REG, 0, "go words: absolute, not immediate"},
    {0x0bf080, 27, LF_EA_MODE, 6, "jsr >prolog"},
    {0x0c0100, 25, LF_ADDR, 0x100, "jmp $100 short form"},
    {0x0010b8, 96, LF_IMM, 0x10, "andi #$10,mr"},
    {0x0010b8, 96, LF_EE, 0, "andi #$10,mr"},
    {0x0003fb, 95, LF_IMM, 3, "ori #3,eom"},
    {0x0003fb, 95, LF_EE, 3, "ori #3,eom"},
    {0x203a00, 157, LF_CC, 10, "move ifeq.u"},
    {0x203a00, 157, LF_UNCOND, 1, "move ifeq.u"},
    {0x202040, 157, LF_ALU, 0x40, "add x0,a ifcc"},
    {0x205e00, 18, LF_EA_MODE, 3, "frame push (r6)+"},
    {0x205e00, 18, LF_EA_REG, 6, "frame push (r6)+"},
    {0x204e00, 18, LF_EA_MODE, 1, "(r6)+n6"},
    {0x204600, 18, LF_EA_MODE, 0, "(r6)-n6"},
    {0x205600, 18, LF_EA_MODE, 2, "(r6)-"},
    {0x76f400, 1, LF_DDDDD, 30, "move #>,n6"},
    {0x76f400, 1, LF_EA_MODE, 6, "move #>,n6"},
    {0x76f400, 1, LF_EA_REG, 4, "move #>,n6: immediate"},
    {0x76f400, 1, LF_DIR, 1, "move #>,n6"},
    {0x055e3c, 79, LF_D6, 60, "move ssh,x:(r6)+"},
    {0x055e3c, 79, LF_DIR, 0, "move ssh,x:(r6)+"},
    {0x055e3c, 79, LF_SPACE, 0, "move ssh,x:(r6)+"},
    {0x05d63c, 79, LF_DIR, 1, "move x:-(r6),ssh"},
    {0x05d63c, 79, LF_EA_MODE, 2, "move x:(r6)-,ssh"},
    {0x000300, 93, LF_CC, 0, "debugcc"},
    {0x00030f, 93, LF_CC, 15, "debugle"},
    {0x3e0500, 11, LF_IMM, 5, "move #5,n6"},
    {0x3e0500, 11, LF_DDDDD, 30, "move #5,n6"},
};

TEST(Layout, PinnedWords)
{
    for (const pinned &p : pinned_words) {
        ASSERT_EQ(dasm_classify_word(p.word), p.cls) << p.why;
        EXPECT_EQ(layout_get_field(p.cls, p.field, p.word), p.value) << p.why;
    }
}

TEST(Layout, FrameScanLuaDisplacementMatchesTheScanFormula)
{
    // The frame scan reads the displacement of lua (r6+d),r6 as a signed
    // 7-bit number from bits 11-13 (high) and 4-7 (low) under the test
    // (w & $0fc70f) == $040606.  Words built through the layout must pass it.
    for (int d = -64; d < 64; d++) {
        uint32_t w = 0x040000;
        w = layout_put_field(143, LF_DISP, w, (uint32_t)d);
        w = layout_put_field(143, LF_EA_REG, w, 6);
        w = layout_put_field(143, LF_RDST, w, 6);
        ASSERT_EQ(dasm_classify_word(w), 143);
        EXPECT_EQ(w & 0x0fc70f, 0x040606u) << d;
        int v = (int)((((w >> 11) & 7) << 4) | ((w >> 4) & 0xf));
        if (v & 0x40)
            v -= 0x80;
        EXPECT_EQ(v, d);
        EXPECT_EQ(layout_get_signed(143, LF_DISP, w), d);
    }
}

TEST(Layout, RepCountFormulaOfTheTraceStep)
{
    // The trace step adds ((w & $f) << 8) | ((w >> 8) & $ff) for an immediate rep.
    for (uint32_t n : {0u, 1u, 0xffu, 0x100u, 0x123u, 0xfffu}) {
        uint32_t w = layout_put_field(75, LF_COUNT, 0x0600a0, n);
        ASSERT_EQ(dasm_classify_word(w), 75);
        EXPECT_EQ(((w & 0xf) << 8) | ((w >> 8) & 0xff), n);
    }
}

TEST(Layout, CanonicalClearsOnlyDontCareBits)
{
    EXPECT_EQ(layout_canonical(0x0000dc), 0x00008cu);   // enddo with don't-care bits 4 and 6
    EXPECT_EQ(layout_canonical(0x06ff4f), 0x06ff00u);   // do lc: bits 0-3 and 6 unused
    EXPECT_EQ(layout_canonical(0x800000), 0x800000u);
    EXPECT_EQ(layout_canonical(0x03ffff), 0x03ffffu);   // every free bit is a field
    EXPECT_EQ(layout_canonical(0x1f00000c), 0x00000cu);
}

} // namespace
