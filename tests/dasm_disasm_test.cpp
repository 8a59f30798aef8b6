// Disassembler: reference texts, edge words, spelling conventions and the
// effective addresses reported through the context.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include "instr/dasm_disasm.h"
#include "instr/dasm_table.h"

namespace {

// Tests a disassembler for 24-bit instruction words. dasm_disassemble takes a first word, a second
// word and an optional register context, and returns a dasm_line. The line's text is the spelled
// instruction and its result is the number of words used; a result of 0 goes with the "dc $word"
// spelling. The samples table feeds both the reference-text test and the call, loop and return
// classifier test. Later tests sweep every decode_table row, check the effective addresses that
// decoding writes into the context array (filled by hand or through dasm_context_fill), and check
// dasm_modulo_address, dasm_bit_reverse24 and dasm_hex_text on their own.
struct sample { int cls; uint32_t word; const char *text; };

// Every decodable class with one word and its text, second word $1234.
// Texts that end in a data-ALU part keep its trailing blank.
const sample samples[] = {
    {0, 0x800000, "move x0,x:(r0) y0,y:(r4)"},
    {1, 0x704000, "move n0,x:(r0)-n0"},
    {2, 0x700000, "move n0,x:<$0"},
    {3, 0x604000, "move r0,x:(r0)-n0"},
    {4, 0x600000, "move r0,x:<$0"},
    {5, 0x504000, "move a0,x:(r0)-n0"},
    {6, 0x500000, "move a0,x:<$0"},
    {7, 0x444000, "move x0,x:(r0)-n0"},
    {8, 0x440000, "move x0,x:<$0"},
    {9, 0x404000, "move a10,l:(r0)-n0"},
    {10, 0x400000, "move a10,l:<$0"},
    {11, 0x380000, "move #$0,n0"},
    {12, 0x300000, "move #$0,r0"},
    {13, 0x280000, "move #$0,a0"},
    {14, 0x240000, "move #$0,x0"},
    {15, 0x23ffff, "macr -y1,x1,b n7,n7"},
    {16, 0x216539, "adc y,b b2,x1"},
    {17, 0x209547, "cmpm x0,a x0,r5"},
    {18, 0x204000, "move (r0)-n0"},
    {19, 0x200040, "add x0,a "},
    {20, 0x104000, "move a,x0 y0,y:(r0)-n0"},
    {21, 0x100000, "move x0,x:(r0)-n0 a,y0"},
    {22, 0x0f0000, "jscc <$0"},
    {23, 0x0e0000, "jcc <$0"},
    {24, 0x0d0000, "jsr <$0"},
    {25, 0x0c0000, "jmp <$0"},
    {26, 0x0bc0a0, "jscc (r0)-n0"},
    {27, 0x0bc080, "jsr (r0)-n0"},
    {28, 0x0bea6d, "btst #$d,ep"},
    {29, 0x0bde4b, "bchg #$b,n6"},
    {30, 0x0bfa2e, "jsset #$e,omr,$1234"},
    {31, 0x0be614, "jsclr #$14,m6,$1234"},
    {32, 0x0b80a0, "jsset #$0,x:<<$ffffc0,$1234"},
    {33, 0x0b8080, "jsclr #$0,x:<<$ffffc0,$1234"},
    {34, 0x0b8020, "btst #$0,x:<<$ffffc0"},
    {35, 0x0b8000, "bchg #$0,x:<<$ffffc0"},
    {36, 0x0b40a0, "jsset #$0,x:(r0)-n0,$1234"},
    {37, 0x0b4080, "jsclr #$0,x:(r0)-n0,$1234"},
    {38, 0x0b4020, "btst #$0,x:(r0)-n0"},
    {39, 0x0b4000, "bchg #$0,x:(r0)-n0"},
    {40, 0x0b00a0, "jsset #$0,x:<$0,$1234"},
    {41, 0x0b0080, "jsclr #$0,x:<$0,$1234"},
    {42, 0x0b0020, "btst #$0,x:<$0"},
    {43, 0x0b0000, "bchg #$0,x:<$0"},
    {44, 0x0ac0a0, "jcc (r0)-n0"},
    {45, 0x0ac080, "jmp (r0)-n0"},
    {46, 0x0ae077, "bset #$17,m0"},
    {47, 0x0ad84d, "bclr #$d,n0"},
    {48, 0x0ae126, "jset #$6,m1,$1234"},
    {49, 0x0acc07, "jclr #$7,a1,$1234"},
    {50, 0x0a80a0, "jset #$0,x:<<$ffffc0,$1234"},
    {51, 0x0a8080, "jclr #$0,x:<<$ffffc0,$1234"},
    {52, 0x0a8020, "bset #$0,x:<<$ffffc0"},
    {53, 0x0a8000, "bclr #$0,x:<<$ffffc0"},
    {54, 0x0a40a0, "jset #$0,x:(r0)-n0,$1234"},
    {55, 0x0a4080, "jclr #$0,x:(r0)-n0,$1234"},
    {56, 0x0a4020, "bset #$0,x:(r0)-n0"},
    {57, 0x0a4000, "bclr #$0,x:(r0)-n0"},
    {58, 0x0a00a0, "jset #$0,x:<$0,$1234"},
    {59, 0x0a0080, "jclr #$0,x:<$0,$1234"},
    {60, 0x0a0020, "bset #$0,x:<$0"},
    {61, 0x0a0000, "bclr #$0,x:<$0"},
    {62, 0x098000, "move y0,b b,y:(r0)-n0"},
    {63, 0x090000, "move b,x:(r0)-n0 x0,b"},
    {64, 0x088000, "move y0,a a,y:(r0)-n0"},
    {65, 0x084080, "movep x:<<$ffffc0,x:(r0)-n0"},
    {66, 0x084040, "movep x:<<$ffffc0,p:(r0)-n0"},
    {67, 0x09ff3f, "movep lc,y:<<$ffffff"},
    {68, 0x080000, "move a,x:(r0)-n0 x0,a"},
    {69, 0x07ffff, "move p:-(r7),lc"},
    {70, 0x07bf7f, "move p:<$3f,lc"},
    {71, 0x06ff7f, "rep lc"},
    {72, 0x06ff4f, "do lc,$1235"},
    {73, 0x064020, "rep x:(r0)-n0"},
    {74, 0x064000, "do x:(r0)-n0,$1235"},
    {75, 0x0600a0, "rep #<$0"},
    {76, 0x060080, "do #<$0,$1235"},
    {77, 0x060020, "rep x:<$0"},
    {78, 0x060000, "do x:<$0,$1235"},
    {79, 0x054038, "move sz,x:(r0)-n0"},
    {80, 0x054020, "move m0,x:(r0)-n0"},
    {81, 0x0500b8, "move #$0,sz"},
    {82, 0x0500a0, "move #$0,m0"},
    {83, 0x050038, "move sz,x:<$0"},
    {84, 0x050020, "move m0,x:<$0"},
    {85, 0x04ffff, "move lc,lc"},
    {86, 0x04ffe7, "move lc,m7"},
    {87, 0x044008, "lua (r0)-n0,a0"},
    {88, 0x044000, "lua (r0)-n0,x0"},
    {89, 0x030000, "tcc b,a r0,r0"},
    {90, 0x020000, "tcc b,a"},
    {91, 0x01d815, "norm r0,a"},
    {92, 0x018040, "div x0,a"},
    {93, 0x000300, "debugcc"},
    {94, 0x000200, "debug"},
    {95, 0x0000f8, "ori #$0,mr"},
    {96, 0x0000b8, "andi #$0,mr"},
    {97, 0x00008c, "enddo"},
    {98, 0x000087, "stop"},
    {99, 0x000086, "wait"},
    {100, 0x000084, "reset"},
    {101, 0x00000c, "rts"},
    {102, 0x00000a, "dec a"},
    {103, 0x000008, "inc a"},
    {104, 0x000006, "swi"},
    {105, 0x000005, "illegal"},
    {106, 0x000004, "rti"},
    {107, 0x000000, "nop"},
    {109, 0x0100c0, "mpy y1,#$0,a"},
    {110, 0x0dc020, "bsset #$0,x:<<$ffffc0,>*+$1234"},
    {111, 0x0dc000, "bsclr #$0,x:<<$ffffc0,>*+$1234"},
    {112, 0x0cc020, "brset #$0,x:<<$ffffc0,>*+$1234"},
    {113, 0x0cc000, "brclr #$0,x:<<$ffffc0,>*+$1234"},
    {114, 0x0d8020, "bsset #$0,x:(r0)-n0,>*+$1234"},
    {115, 0x0d8000, "bsclr #$0,x:(r0)-n0,>*+$1234"},
    {116, 0x0c8020, "brset #$0,x:(r0)-n0,>*+$1234"},
    {117, 0x0c8000, "brclr #$0,x:(r0)-n0,>*+$1234"},
    {118, 0x0d80a0, "bsset #$0,x:<$0,>*+$1234"},
    {119, 0x0d8080, "bsclr #$0,x:<$0,>*+$1234"},
    {120, 0x0c80a0, "brset #$0,x:<$0,>*+$1234"},
    {121, 0x0c8080, "brclr #$0,x:<$0,>*+$1234"},
    {122, 0x0dfdb1, "bsset #$11,ssl,>*+$1234"},
    {123, 0x0dcfc9, "bsclr #$9,b,>*+$1234"},
    {124, 0x0cfea8, "brset #$8,la,>*+$1234"},
    {125, 0x0cc596, "brclr #$16,x1,>*+$1234"},
    {126, 0x0d1800, "bscc r0"},
    {127, 0x0d1840, "bcc r0"},
    {128, 0x0d1880, "bsr r0"},
    {129, 0x0d18c0, "bra r0"},
    {130, 0x0d1000, "bscc >*+$1234"},
    {131, 0x0d1040, "bcc >*+$1234"},
    {132, 0x0d1080, "bsr >*+$1234"},
    {133, 0x0d10c0, "bra >*+$1234"},
    {134, 0x050000, "bscc <*"},
    {135, 0x050400, "bcc <*"},
    {136, 0x050800, "bsr <*"},
    {137, 0x050c00, "bra <*"},
    {138, 0x064010, "dor x:(r0)-n0,>*+$1235"},
    {139, 0x060090, "dor #<$0,>*+$1235"},
    {140, 0x060010, "dor x:<$0,>*+$1235"},
    {141, 0x06ff5f, "dor lc,>*+$1235"},
    {142, 0x040008, "lua (r0+$0),n0"},
    {143, 0x040000, "lua (r0+$0),r0"},
    {144, 0x04c000, "lra r0,x0"},
    {145, 0x044040, "lra >*+$1234,x0"},
    {146, 0x000002, "pfree"},
    {147, 0x000003, "pflush"},
    {148, 0x00000f, "plockr >*+$1234"},
    {149, 0x00000e, "punlockr >*+$1234"},
    {150, 0x000010, "trapcc"},
    {151, 0x03ffff, "move y:(r7-$1),b"},
    {152, 0x0b77ff, "move y:(r7+$1234),lc"},
    {153, 0x0ac081, "punlock (r0)-n0"},
    {154, 0x0bc081, "plock (r0)-n0"},
    {155, 0x0141c0, "mpyi #>$1234,x0,a"},
    {156, 0x020800, "tcc r0,r0"},
    {157, 0x202000, "move ifcc"},
    {158, 0x0c1c00, "asr #$0,a,a"},
    {159, 0x0c1e7f, "asr y1,b,b"},
    {160, 0x0c1800, "extract #$1234,a,a"},
    {161, 0x0c1e80, "lsl #$0,a"},
    {162, 0x0c1aff, "extractu y1,b,b"},
    {163, 0x0c197f, "insert #$1234,y1,b"},
    {164, 0x0c1b7f, "insert y1,y1,b"},
    {166, 0x0c1bff, "merge y1,b"},
    {167, 0x0c1e00, "clb a,a"},
    {168, 0x0c1e2f, "normf y1,b"},
    {169, 0x0c1e3f, "lsr y1,b"},
    {170, 0x014080, "add #<$0,a"},
    {171, 0x0140c0, "add #>$1234,a"},
    {172, 0x0446f1, "move sc,y0"},
    {173, 0x012480, "dmacss x0,x0,a"},
    {174, 0x012680, "macsu x0,x0,a"},
    {175, 0x012780, "mpysu x0,x0,a"},
    {176, 0x074000, "movep x:<<$ffff80,x:(r0)-n0"},
    {177, 0x070080, "movep y:<<$ffff80,x:(r0)-n0"},
    {178, 0x04ffdf, "movep lc,x:<<$ffffbf"},
    {179, 0x04ff7f, "movep lc,y:<<$ffffbf"},
    {180, 0x008000, "movep x:<<$ffff80,p:(r0)-n0"},
    {181, 0x01c0a0, "jsset #$0,x:<<$ffff80,$1234"},
    {182, 0x01c080, "jsclr #$0,x:<<$ffff80,$1234"},
    {183, 0x0180a0, "jset #$0,x:<<$ffff80,$1234"},
    {184, 0x018080, "jclr #$0,x:<<$ffff80,$1234"},
    {185, 0x014020, "btst #$0,x:<<$ffff80"},
    {186, 0x014000, "bchg #$0,x:<<$ffff80"},
    {187, 0x010020, "bset #$0,x:<<$ffff80"},
    {188, 0x010000, "bclr #$0,x:<<$ffff80"},
    {189, 0x0480a0, "bsset #$0,x:<<$ffff80,>*+$1234"},
    {190, 0x048080, "bsclr #$0,x:<<$ffff80,>*+$1234"},
    {191, 0x048020, "brset #$0,x:<<$ffff80,>*+$1234"},
    {192, 0x048000, "brclr #$0,x:<<$ffff80,>*+$1234"},
    {193, 0x04ffea, "move lc,ep"},
    {194, 0x054030, "move vba,x:(r0)-n0"},
    {195, 0x05462a, "move ep,x:(r6)-n6"},
    {196, 0x0500b0, "move #$0,vba"},
    {197, 0x053cea, "move #$3c,ep"},
    {198, 0x050030, "move vba,x:<$0"},
    {199, 0x05ad6a, "move y:<$2d,ep"},
    {200, 0x000210, "brkcc"},
    {201, 0x000203, "do forever,$1235"},
    {202, 0x000202, "dor forever,>*+$1235"},
    {203, 0x0c1ff0, "cmpu b,a"},
    {204, 0x000001, "pflushun"},
    {205, 0x0bc0c0, "vsl b,0,l:(r0)-n0"},
};

TEST(Dasm, ReferenceTextOfEveryClass)
{
    // Class numbers run from 0 to 205, but 108 and 165 are absent, which leaves 204 rows. The
    // count catches a row that is lost or duplicated when the table is edited.
    ASSERT_EQ(sizeof samples / sizeof samples[0], 204u);
    for (const sample &s : samples) {
        // Every sample is decoded with $1234 as its second word. Operands taken from it print as
        // $1234, while do and dor ends print as $1235, one past the second word.
        dasm_line l = dasm_disassemble(s.word, 0x1234);
        EXPECT_STREQ(l.text, s.text) << "class " << s.cls << " word $" << std::hex << s.word;
        // The instruction takes the second word exactly when its text shows it.
        bool uses_w2 = std::strstr(s.text, "$1234") || std::strstr(s.text, "$1235");
        EXPECT_EQ(l.result, uses_w2 ? 2 : 1) << s.text;
    }
}

// Holds a first word, a second word, the expected text and the expected count, where a count of 0
// pairs with the dc spelling.
struct edge { uint32_t w1, w2; const char *text; int result; };

TEST(Dasm, EdgeWords)
{
    // The second word is a signed 24-bit displacement. $fffffe reads as -2, giving ">*-$2", and 0
    // gives a bare ">*". For dor the shown offset is the second word plus one, so $ffffff plus 1
    // wraps to 0 and prints ">*". A text with no move part keeps its trailing blank, as in "maxm
    // a,b ".
    const edge edges[] = {
        {0x000000, 0, "nop", 1},
        {0x00000c, 0, "rts", 1},
        {0x000005, 0, "illegal", 1},
        {0x000100, 0, "dc $100", 0},
        {0x0c1e40, 0, "dc $c1e40", 0},           // sss 0: no register
        {0xffffff, 0, "dc $ffffff", 0},          // multiply into b and the X move into b
        {0x0d10c0, 0x001234, "bra >*+$1234", 2},
        {0x0d10c0, 0xfffffe, "bra >*-$2", 2},
        {0x0d10c0, 0x000000, "bra >*", 2},
        {0x060080, 0x001234, "do #<$0,$1235", 2},
        {0x064010, 0xffffff, "dor x:(r0)-n0,>*", 2},
        {0x050c00, 0, "bra <*", 1},
        {0x05ffdf, 0, "bra <*-$1", 1},
        {0x050ddf, 0, "bra <*+$ff", 1},
        {0x050e00, 0, "bra <*-$100", 1},
        {0x200015, 0, "maxm a,b ", 1},
        {0x20001d, 0, "max a,b ", 1},
        {0x200000, 0, "dc $200000", 0},
        {0x000001, 0, "pflushun", 1},
        // Conflicts between the operation and the move.
        {0x888040, 0, "dc $888040", 0},          // add x0,a with x:(r0),a
        {0x50e046, 0, "and x0,a x:(r0),a0", 1}, // logical: a0 does not clash
        {0x54e046, 0, "dc $54e046", 0},          // logical: a1 does
        {0x50e040, 0, "dc $50e040", 0},          // arithmetic: a0 clashes
        {0x50e045, 0, "cmp x0,a x:(r0),a0", 1},  // cmp writes nothing
        {0x8c8015, 0, "dc $8c8015", 0},          // maxm writes b: the stored word is shown
        // Long immediates are not memory operands.
        {0x76f400, 0x000123, "move #>$123,n6", 2},
        {0x0af080, 0x001000, "jmp >$1000", 2},
        // Words pinned by the assembler and the run-time support.
        {0x0010b8, 0, "andi #$10,mr", 1},
        {0x0003fb, 0, "ori #$3,eom", 1},
        {0x060580, 0x0001ff, "do #<$5,$200", 2},
        {0x000203, 0x0001ff, "do forever,$200", 2},
        {0x0c0100, 0, "jmp <$100", 1},
        {0x203a00, 0, "move ifeq.u", 1},
        {0x202040, 0, "add x0,a ifcc", 1},
        {0x0623a1, 0, "rep #<$123", 1},
        {0x205e00, 0, "move (r6)+", 1},
        {0x055e3c, 0, "move ssh,x:(r6)+", 1},
        {0x05d63c, 0, "move x:(r6)-,ssh", 1},
        {0x3e0300, 0, "move #$3,n6", 1},
        {0x040656, 0, "lua (r6+$5),r6", 1},
        {0x043e56, 0, "lua (r6-$b),r6", 1},
        {0x0bf080, 0x000100, "jsr >$100", 2},
        {0x446800, 0, "move x0,x:(r0+n0)", 1},
    };
    for (const edge &e : edges) {
        // No context is passed, so only the text and the count are produced.
        dasm_line l = dasm_disassemble(e.w1, e.w2);
        EXPECT_STREQ(l.text, e.text) << std::hex << e.w1;
        EXPECT_EQ(l.result, e.result) << e.text;
    }
}

// Words with non-zero fields in every family, second word $1234: the sample
// words above mostly have zero fields, so these hold the field positions that
// the assembler and the simulated core rely on.
TEST(Dasm, NonZeroFields)
{
    // Each case carries its own expected count because some words here decode to dc (count 0) and
    // others take the second word (count 2).
    struct { uint32_t word; const char *text; int result; } cases[] = {
        {0xe7c9d2, "mac y0,x0,a x:(r1)+n1,x1 y:(r6)-,b", 1},
        {0x5cb3c6, "dc $5cb3c6", 0},
        {0x1aa51c, "sub a,b x:(r5),a b,y0", 1},
        {0x19e700, "move b,x0 y:(r7),y1", 1},
        {0x0f5123, "jsec <$123", 1},
        {0x0ae53a, "jset #$1a,m5,$1234", 2},
        {0x0bd0ea, "jseq (r0)-", 1},
        {0x0a55f2, "jset #$12,y:(r5)-,$1234", 2},
        {0x09a5b7, "macr -y1,y0,a y0,b b,y:(r5)", 1},
        {0x08e3f7, "movep y:(r3),x:<<$fffff7", 1},
        {0x077a8c, "move a1,p:-(r2)", 1},
        {0x07457e, "movep x:<<$ffffbe,y:(r5)-n5", 1},
        {0x0681af, "rep #<$f81", 1},
        {0x05f5a9, "dc $5f5a9", 0},
        {0x0447fd, "move ssl,y1", 1},
        {0x044a93, "movep x:<<$ffff93,a2", 1},
        {0x0450f2, "dc $450f2", 0},
        {0x037563, "tgt x1,a r5,r3", 1},
        {0x022b58, "tne r3,r0", 1},
        {0x02a300, "teq b,a", 1},
        {0x020b04, "tcc r3,r4", 1},
        {0x01dd1d, "norm r5,b", 1},
        {0x0181b8, "jset #$18,x:<<$ffff81,$1234", 2},
        {0x0100e7, "macr -y0,#$0,a", 1},
        {0x0141fd, "mpyri -#>$1234,y1,b", 2},
        {0x0c1cd7, "asr #$2b,b,b", 1},
        {0x0c1ee5, "lsr #$12,b", 1},
        {0x0c1e9b, "lsl #$d,b", 1},
        {0x0c1c2b, "asr #$15,a,b", 1},
        {0x0c18b1, "extractu #$1234,b,b", 2},
        {0x0c1953, "dc $c1953", 0},
        {0x0c1b37, "insert b1,b0,b", 1},
        {0x0c1e17, "lsl b1,b", 1},
        {0x0c1ff9, "cmpu x0,b", 1},
        {0x014dad, "cmp #<$d,b", 1},
        {0x0140ce, "and #>$1234,b", 2},
        {0x0125f7, "dmacuu -y1,x1,b", 1},
        {0x0126e3, "macuu y1,y0,b", 1},
        {0x012778, "bset #$18,y:<<$ffffa7", 1},
        {0x07c598, "move p:(r5)-n5,n0", 1},
        {0x070687, "movep y:<<$ffff87,x:(r6)-n6", 1},
        {0x04d5e5, "move r5,m5", 1},
        {0x04d52a, "movep r5,y:<<$ffff8a", 1},
        {0x0ac4e7, "jgt (r4)-n4", 1},
        {0x0b58a5, "jsset #$5,x:(r0)+,$1234", 2},
        {0x0d1a03, "bspl r2", 1},
        {0x0d1b49, "blt r3", 1},
        {0x05b1d3, "bsmi <*+$f3", 1},
        {0x0e7123, "jgt <$123", 1},
    };
    for (auto &c : cases) {
        // As in the sample test, $1234 is the second word, so any operand printed as $1234 came
        // from it.
        dasm_line l = dasm_disassemble(c.word, 0x1234);
        EXPECT_STREQ(l.text, c.text) << std::hex << c.word;
        EXPECT_EQ(l.result, c.result) << c.text;
    }
}

TEST(Dasm, DebugInstructionsOfTheBreakpointConditions)
{
    // Pairs each breakpoint condition name with its debug word. The "al" entry uses the same word
    // as sample 94 (0x000200), and the others match the debugcc word of sample 93 (0x000300) in
    // their upper bits.
    const std::pair<const char *, uint32_t> ops[] = {
        {"al", 0x000200}, {"cc", 0x000300}, {"cs", 0x000308}, {"ec", 0x000305}, {"eq", 0x00030a},
        {"es", 0x00030d}, {"ge", 0x000301}, {"gt", 0x000307}, {"lc", 0x000306}, {"le", 0x00030f},
        {"ls", 0x00030e}, {"lt", 0x000309}, {"mi", 0x00030b}, {"ne", 0x000302}, {"pl", 0x000303},
        {"nr", 0x00030c}, {"nn", 0x000304},
    };
    for (auto &o : ops) {
        // strcmp is non-zero for every name except "al", so only "al" expects the bare "debug" and
        // every other name is appended as a suffix.
        std::string want = std::strcmp(o.first, "al") ? std::string("debug") + o.first : "debug";
        // These words take no second word, so 0 is passed for it.
        EXPECT_EQ(dasm_disassemble(o.second, 0).text, want);
    }
}

TEST(Dasm, UpperBitsAndNullContextAreHarmless)
{
    // Both words have their top byte set. The expected results equal those of 0x00000c and
    // 0x0d10c0 with second word 0x1234, so only the low 24 bits of each word may take part in
    // decoding.
    uint32_t words[2] = {0xff00000c, 0xff001234};
    // The caller supplies the buffer. The sweep test checks that no text exceeds DASM_TEXT_SIZE -
    // 1 characters plus the terminator.
    char text[DASM_TEXT_SIZE];
    // Even with a null context, the return value is still the word count and the text is still
    // written.
    EXPECT_EQ(dasm_disassemble_instruction(words, text, 0x123, 0x456, nullptr), 1);
    EXPECT_STREQ(text, "rts");
    words[0] = 0xab0d10c0;
    // The second word's top byte is ignored too, so the displacement still prints as $1234.
    EXPECT_EQ(dasm_disassemble_instruction(words, text, 0, 0, nullptr), 2);
    EXPECT_STREQ(text, "bra >*+$1234");
}

// Call, return and loop recognition by text, against the classes.
TEST(Dasm, CallReturnAndLoopSpellings)
{
    // These class numbers are the jscc, jsr, jsset, jsclr, bsset, bsclr, bscc and bsr rows in all
    // their addressing forms. Every other class must not be classified as a call.
    const int calls[] = {22, 24, 26, 27, 30, 31, 32, 33, 36, 37, 40, 41, 110, 111, 114, 115, 118, 119,
                         122, 123, 126, 128, 130, 132, 134, 136, 181, 182, 189, 190};
    // These are the do and dor rows, including the forever forms. The rep rows (71, 73, 75, 77)
    // are deliberately absent, so rep must not count as a loop.
    const int loops[] = {72, 74, 76, 78, 138, 139, 140, 141, 201, 202};
    for (const sample &s : samples) {
        bool call = false, loop = false;
        // A linear scan sets the flag when the sample's class appears in the list.
        for (int c : calls)
            call |= c == s.cls;
        for (int c : loops)
            loop |= c == s.cls;
        dasm_line l = dasm_disassemble(s.word, 0x1234);
        EXPECT_EQ(dasm_text_is_call(l.text), call) << l.text;
        EXPECT_EQ(dasm_text_is_loop(l.text), loop) << l.text;
        // Only class 101, rts, is a return. The rti row (class 106) must not be recognised as one.
        EXPECT_EQ(dasm_text_is_return(l.text), s.cls == 101) << l.text;
    }
}


// Under the sanitizers: every decode row with its free bits enumerated (or
// sampled when there are more than twelve), with a context so that the
// address arithmetic runs as well.  The optimised sweep covers every word.
TEST(Dasm, EveryRowUnderTheSanitizers)
{
    // The context is a flat array of words indexed by the DASM_CTX_* constants.
    uint32_t ctx[DASM_CONTEXT_WORDS];
    for (int i = 0; i < DASM_CONTEXT_WORDS; i++)
        ctx[i] = (0x5bd1e995u * (uint32_t)(i + 3)) & 0xffffff;
    // Setting m0 to 0 selects reverse-carry addressing, as the DasmModulo tests show for a
    // modifier of 0.
    ctx[DASM_CTX_M0] = 0;
    // m5 gets a value with bit 15 set whose low bits are 7, the mode in which the MultipleWrap
    // test keeps the upper address bits.
    ctx[DASM_CTX_M0 + 5] = 0x8007;
    // This is the seed of the xorshift generator used to sample rows with many free bits.
    uint64_t x = 88172645463325252ull;
    for (int r = 0; r < DECODE_ROW_COUNT; r++) {
        const decode_row &row = decode_table[r];
        // The free bits are the 24-bit positions the row's mask does not fix; any value in them
        // still matches the row.
        uint32_t free_bits = ~row.mask & 0xffffff;
        int nfree = __builtin_popcount(free_bits);
        // With 12 or fewer free bits, every combination is tried, at most 4096. Rows with more
        // free bits get 4096 random samples.
        uint32_t count = nfree <= 12 ? (1u << nfree) : 4096;
        for (uint32_t k = 0; k < count; k++) {
            uint32_t v;
            if (nfree <= 12) {
                // Bit i of k goes into the i-th free position from the bottom. For free_bits
                // 0b1010, k = 1 gives 0b0010, k = 2 gives 0b1000 and k = 3 gives 0b1010.
                v = 0;   // spread k over the free bits
                uint32_t bit = 0;
                for (int b = 0; b < 24; b++)
                    if (free_bits & (1u << b))
                        v |= ((k >> bit++) & 1u) << b;
            } else {
                // These three lines are an xorshift64 step with shifts 13, 7 and 17. It advances
                // only in the sampling branch, so enumerated rows reuse the current state.
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                // Masking with free_bits keeps the sample from disturbing the bits the row fixes.
                v = (uint32_t)x & free_bits;
            }
            // match | v is the word for this row only when match has no bits in the free
            // positions, which v alone fills.
            uint32_t w = row.match | v;
            // The second word comes from the generator's upper half, so it may be any 32-bit
            // value, and the context makes the address arithmetic run as well.
            dasm_line l = dasm_disassemble(w, (uint32_t)(x >> 32), ctx);
            // The text plus its terminator must fit in DASM_TEXT_SIZE.
            ASSERT_LE(std::strlen(l.text), (size_t)DASM_TEXT_SIZE - 1);
            ASSERT_TRUE(l.result >= 0 && l.result <= 2);
            char dc[16];
            std::snprintf(dc, sizeof dc, "dc $%x", w);
            // %x prints lower case without leading zeros, the same as dasm_hex_text, so the
            // comparison holds exactly when the decoder gave up on the word.
            ASSERT_EQ(l.result == 0, std::strcmp(l.text, dc) == 0) << l.text;
        }
    }
}

// ---------------------------------------------------------------------------
// Effective addresses.

struct regs {
    uint32_t pc = 0;
    // Every m defaults to 0xffffff. The LinearWraps test shows this value addresses linearly with
    // 24-bit wrap-around.
    uint32_t r[8] = {}, n[8] = {}, m[8] = {0xffffff, 0xffffff, 0xffffff, 0xffffff,
                                           0xffffff, 0xffffff, 0xffffff, 0xffffff};
};

// Zeroes the whole context first, so the result, kind and address slots start at 0. It then copies
// pc and the eight r, n and m registers to their DASM_CTX_* slots.
void fill(uint32_t ctx[DASM_CONTEXT_WORDS], const regs &g)
{
    std::memset(ctx, 0, DASM_CONTEXT_WORDS * sizeof(uint32_t));
    ctx[DASM_CTX_PC] = g.pc;
    for (int i = 0; i < 8; i++) {
        ctx[DASM_CTX_R0 + i] = g.r[i];
        ctx[DASM_CTX_N0 + i] = g.n[i];
        ctx[DASM_CTX_M0 + i] = g.m[i];
    }
}

struct ea_case {
    const char *what;
    uint32_t w1, w2;
    uint32_t pc, r, n, m;   // for register 0 (class 0 also uses r4 = r + $10)
    // A bit set of DASM_EA_* flags; the cases combine them with | when an instruction touches more
    // than one space.
    uint32_t kind;
    // These are compared with the three slots starting at DASM_CTX_ADDR0. From the cases, slot 0
    // holds the P address, slot 1 the X or L address, and slot 2 the Y address.
    uint32_t addr[3];
};

TEST(DasmEa, AddressesReportedForTheViews)
{
    // In the modulo-8 row, r0 = $106 plus n0 = 3 is $109, which wraps inside the block at $100 to
    // $101. Predecrement of $100 wraps to $107. The long branch adds the signed second word to pc,
    // so $100 plus $fffffe gives $fe. The do end is the second word plus one, $1235, whatever pc
    // is, while the dor end is pc plus that, $1335.
    const ea_case cases[] = {
        {"(r0+n0) linear", 0x446800, 0, 0, 0x100, 3, 0xffffff, DASM_EA_X, {0, 0x103, 0}},
        {"(r0+n0) modulo 8", 0x446800, 0, 0, 0x106, 3, 7, DASM_EA_X, {0, 0x101, 0}},
        {"(r0+n0) reverse carry", 0x446800, 0, 0, 0, 0x400000, 0, DASM_EA_X, {0, 0x400000, 0}},
        {"-(r0) modulo 8 wraps", 0x447800, 0, 0, 0x100, 0, 7, DASM_EA_X, {0, 0x107, 0}},
        {"(r0) is r0", 0x446000, 0, 0, 0x123, 5, 7, DASM_EA_X, {0, 0x123, 0}},
        {"(r0)+n0 accesses before the update", 0x444800, 0, 0, 0x50, 9, 0xffffff, DASM_EA_X, {0, 0x50, 0}},
        {"y: space", 0x4c6000, 0, 0, 0x77, 0, 0xffffff, DASM_EA_Y, {0, 0, 0x77}},
        {"l: space", 0x40e000, 0, 0, 0x66, 0, 0xffffff, DASM_EA_L, {0, 0x66, 0}},
        {"short absolute", 0x44003f, 0, 0, 0, 0, 0xffffff, DASM_EA_X, {0, 0x0, 0}},
        {"long absolute", 0x44f000, 0x4567, 0, 0, 0, 0xffffff, DASM_EA_X, {0, 0x4567, 0}},
        {"XY move", 0x800000, 0, 0, 0x10, 0, 0xffffff, DASM_EA_X | DASM_EA_Y, {0, 0x10, 0x20}},
        {"jmp >", 0x0af080, 0x1000, 0x40, 0, 0, 0xffffff, DASM_EA_P, {0x1000, 0, 0}},
        {"jmp <", 0x0c0123, 0, 0x40, 0, 0, 0xffffff, DASM_EA_P, {0x123, 0, 0}},
        {"bra long", 0x0d10c0, 0x1234, 0x100, 0, 0, 0xffffff, DASM_EA_P, {0x1334, 0, 0}},
        {"bra long backwards", 0x0d10c0, 0xfffffe, 0x100, 0, 0, 0xffffff, DASM_EA_P, {0xfe, 0, 0}},
        {"bra short backwards", 0x05ffdf, 0, 0x100, 0, 0, 0xffffff, DASM_EA_P, {0xff, 0, 0}},
        {"bra through r0", 0x0d18c0, 0, 0x100, 0x20, 0, 0xffffff, DASM_EA_P, {0x120, 0, 0}},
        {"do loop end", 0x060080, 0x1234, 0x100, 0, 0, 0xffffff, DASM_EA_P, {0x1235, 0, 0}},
        {"dor loop end", 0x060090, 0x1234, 0x100, 0, 0, 0xffffff, DASM_EA_P, {0x1335, 0, 0}},
        {"jset target and operand", 0x0a40a0, 0x200, 0, 0x30, 1, 0xffffff, DASM_EA_P | DASM_EA_X,
         {0x200, 0x30, 0}},
        {"I/O short", 0x0a85a0, 0x200, 0, 0, 0, 0xffffff, DASM_EA_P | DASM_EA_X, {0x200, 0xffffc5, 0}},
        {"register + short displacement", 0x03ffff, 0, 0, 0, 0, 0xffffff, 0, {0, 0, 0}},
        {"movep to y: memory", 0x0840c0, 0, 0, 0x44, 0, 0xffffff, DASM_EA_YPERIPH, {0, 0, 0x44}},
        {"immediate is no address", 0x76f400, 0x123, 0, 0, 0, 0xffffff, 0, {0, 0, 0}},
        {"dc reports nothing", 0x000100, 0, 0, 0, 0, 0xffffff, 0, {0, 0, 0}},
    };
    for (const ea_case &c : cases) {
        regs g;
        g.pc = c.pc;
        g.r[0] = c.r;
        g.n[0] = c.n;
        g.m[0] = c.m;
        // The XY move also uses r4, so r4 is set $10 above r0. That is why the XY row expects $10
        // in slot 1 and $20 in slot 2.
        g.r[4] = c.r + 0x10;
        // That row's word addresses through r7, which the loop does not set, so it is checked
        // separately after the loop.
        if (std::strcmp(c.what, "register + short displacement") == 0)
            continue;   // covered below: r7 is used
        uint32_t ctx[DASM_CONTEXT_WORDS];
        // Each case starts from a freshly zeroed context, so slots a case leaves untouched must
        // still read 0.
        fill(ctx, g);
        dasm_line l = dasm_disassemble(c.w1, c.w2, ctx);
        // Decoding also stores its word count in the context, and it must match the returned
        // result.
        EXPECT_EQ(ctx[DASM_CTX_RESULT], (uint32_t)l.result) << c.what;
        EXPECT_EQ(ctx[DASM_CTX_KIND], c.kind) << c.what << ": " << l.text;
        // All three slots are compared, so an address reported in the wrong space fails even when
        // the kind is right.
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(ctx[DASM_CTX_ADDR0 + i], c.addr[i]) << c.what << " slot " << i;
    }
    // move y:(r7-$1),b with r7 = $10.
    regs g;
    // m7 keeps its linear default, so y:(r7-$1) with r7 = $10 gives $f in the Y slot.
    g.r[7] = 0x10;
    uint32_t ctx[DASM_CONTEXT_WORDS];
    fill(ctx, g);
    // The sample table shows this word takes a single word, so the second word is 0 and the result
    // is not needed.
    dasm_disassemble(0x03ffff, 0, ctx);
    EXPECT_EQ(ctx[DASM_CTX_KIND], (uint32_t)DASM_EA_Y);
    EXPECT_EQ(ctx[DASM_CTX_ADDR0 + 2], 0xfu);
}

TEST(DasmEa, ContextFillReadsThroughTheRegisterSource)
{
    struct fake {
        std::map<std::string, uint32_t> v;
        // The read callback returns 0 and leaves *out untouched for a name it does not hold, and
        // returns 1 after storing the value otherwise.
        static int read(void *u, const char *name, uint32_t *out)
        {
            auto &m = static_cast<fake *>(u)->v;
            auto it = m.find(name);
            if (it == m.end())
                return 0;
            *out = it->second;
            return 1;
        }
    } f;
    for (int i = 0; i < 8; i++) {
        f.v["r" + std::to_string(i)] = 0x100 + i;
        f.v["n" + std::to_string(i)] = 0x10 + i;
        // m3 is wider than 24 bits and is expected back as $ffffff, so values read are truncated
        // to 24 bits. Every other m is 7.
        f.v["m" + std::to_string(i)] = i == 3 ? 0x1ffffff : 7;
    }
    // The source pairs a user pointer with the read callback, and dasm_context_fill passes that
    // pointer back on each read.
    dasm_reg_source src{&f, fake::read};
    uint32_t ctx[DASM_CONTEXT_WORDS];
    // A return of 1 means every register was read. The pc argument is masked too: $1234567 is
    // stored as $234567.
    EXPECT_EQ(dasm_context_fill(ctx, 0x1234567, src), 1);
    EXPECT_EQ(ctx[DASM_CTX_PC], 0x234567u);
    EXPECT_EQ(ctx[DASM_CTX_R0 + 5], 0x105u);
    EXPECT_EQ(ctx[DASM_CTX_N0 + 7], 0x17u);
    EXPECT_EQ(ctx[DASM_CTX_M0 + 3], 0xffffffu);
    // A register that cannot be read: the call says so and m stays linear.
    f.v.erase("m6");
    // Removing one m and one r register checks both fallbacks in a single call.
    f.v.erase("r2");
    // dasm_context_fill returns 0 when any read fails. The missing m falls back to linear $ffffff,
    // the missing r is 0, and r1 still holds $101, so one failed read does not stop the others.
    EXPECT_EQ(dasm_context_fill(ctx, 0, src), 0);
    EXPECT_EQ(ctx[DASM_CTX_M0 + 6], 0xffffffu);
    EXPECT_EQ(ctx[DASM_CTX_R0 + 2], 0u);
    EXPECT_EQ(ctx[DASM_CTX_R0 + 1], 0x101u);
}

// ---------------------------------------------------------------------------
// Modifier arithmetic, checked against what each addressing mode means rather
// than against the formula.

TEST(DasmModulo, ModuloStepsCycleInsideTheBlock)
{
    // The modifiers mix powers of two, odd and even values and 0x7ffe, the largest value listed
    // below the 0x8000 range that the MultipleWrap test uses.
    const uint32_t mods[] = {1, 2, 4, 7, 12, 100, 255, 1000, 0x3fff, 0x7ffe};
    for (uint32_t m : mods) {
        uint32_t size = 1;
        while (size <= m)
            size <<= 1;   // the block is the power of two that holds m + 1 addresses
        // Each base is a multiple of the block size: the first block, an inner one, and the block
        // that ends at $ffffff.
        for (uint32_t base : {0u, size * 3, 0x1000000 - size}) {   // first, inner and top block
            // Starting mid-block means the walk crosses the block's top edge before it returns.
            uint32_t start = base + m / 2;
            uint32_t a = start;
            // With m = 7, base 0 and start 3, the walk runs 4, 5, 6, 7, 0, 1, 2, 3. Each address
            // stays within base..base+m, and start recurs only at step m + 1.
            for (uint32_t k = 1; k <= m + 1; k++) {
                a = dasm_modulo_address(a, 1, false, m);
                ASSERT_GE(a, base) << "m " << m;
                ASSERT_LE(a, base + m) << "m " << m;
                if (k <= m) {
                    ASSERT_NE(a, start) << "period shorter than m+1 for m " << m;
                }
            }
            EXPECT_EQ(a, start) << "period of +1 steps is m+1 for m " << m;
            // Steps of +-n stay in the block and undo each other.
            for (uint32_t n : {1u, 2u, m / 3 + 1, m}) {
                uint32_t b = dasm_modulo_address(start, n, false, m);
                EXPECT_GE(b, base);
                EXPECT_LE(b, base + m);
                // Subtracting the same step with sub set must land exactly on the start again.
                EXPECT_EQ(dasm_modulo_address(b, n, true, m), start) << "m " << m << " n " << n;
            }
        }
    }
}

TEST(DasmModulo, ReverseCarryAddsInMirroredBitOrder)
{
    // The addresses and steps include the top bit, all ones and a value wider than a single bit,
    // so carries cross the full 24 bits.
    const uint32_t as[] = {0, 1, 0x123456, 0x800000, 0xffffff, 0x400001};
    const uint32_t ss[] = {1, 2, 0x400000, 0x200000, 0x000100, 0xabcdef};
    for (uint32_t a : as)
        for (uint32_t s : ss) {
            // A modifier of 0 selects reverse carry.
            uint32_t r = dasm_modulo_address(a, s, false, 0);
            // Reverse carry means the result, read in mirrored bit order, is the ordinary 24-bit
            // sum of the mirrored operands.
            EXPECT_EQ(dasm_bit_reverse24(r), (dasm_bit_reverse24(a) + dasm_bit_reverse24(s)) & 0xffffff);
            EXPECT_EQ(dasm_modulo_address(r, s, true, 0), a) << std::hex << a << " " << s;
        }
    // n = N/2 walks an N-point buffer in bit-reversed order.
    const uint32_t order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    uint32_t a = 0x1000;
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(a, 0x1000 + order[i]) << i;
        a = dasm_modulo_address(a, 4, false, 0);
    }
    EXPECT_EQ(a, 0x1000u);
    // Mirroring maps bit 0 to bit 23 and bits 0 and 1 to bits 23 and 22.
    EXPECT_EQ(dasm_bit_reverse24(1), 0x800000u);
    EXPECT_EQ(dasm_bit_reverse24(0x000003), 0xc00000u);
}

TEST(DasmModulo, MultipleWrapKeepsTheUpperBits)
{
    const uint32_t ms[] = {0x8000, 0x8001, 0x800f, 0x80ff, 0xbfff};
    for (uint32_t m : ms) {
        // keep marks the bits that wrap. For m = $800f it is $f, so $12345f plus 1 becomes $123450
        // and the carry never leaves the low nibble. For m = $8000, keep is 0 and the address
        // never changes.
        uint32_t keep = m & 0x7fff;
        for (uint32_t a : {0x000000u, 0x12345fu, 0xfffff0u})
            for (uint32_t s : {1u, 5u, 0x100u, 0xffffu}) {
                for (bool sub : {false, true}) {
                    uint32_t r = dasm_modulo_address(a, s, sub, m);
                    // Bits outside keep must equal the input address's bits.
                    EXPECT_EQ(r & ~keep & 0xffffff, a & ~keep) << std::hex << m << " " << a;
                    // Inside keep, the result is the plain sum or difference cut to those bits.
                    EXPECT_EQ(r & keep, (sub ? a - s : a + s) & keep);
                }
            }
    }
}

TEST(DasmModulo, LinearWrapsAtTwentyFourBits)
{
    // With m = $ffffff, $ffffff plus 1 wraps to 0 and 0 minus 1 wraps to $ffffff.
    EXPECT_EQ(dasm_modulo_address(0xffffff, 1, false, 0xffffff), 0u);
    EXPECT_EQ(dasm_modulo_address(0, 1, true, 0xffffff), 0xffffffu);
    EXPECT_EQ(dasm_modulo_address(0x100, 0x20, false, 0xffffff), 0x120u);
    // Other modifiers with bit 15 set address linearly too.
    EXPECT_EQ(dasm_modulo_address(0x1ffff, 1, false, 0xc000), 0x20000u);
    // With m = $ffff, the borrow from $10000 crosses bit 16, giving $ffff.
    EXPECT_EQ(dasm_modulo_address(0x10000, 1, true, 0xffff), 0xffffu);
}

TEST(DasmHex, LowerCaseWithoutLeadingZeros)
{
    char b[16];
    const std::pair<uint32_t, const char *> cases[] = {
        {0, "$0"}, {0xff, "$ff"}, {0x1234, "$1234"}, {0xffffff, "$ffffff"}, {0x1abcdef, "$abcdef"}};
    for (auto &c : cases) {
        // The return value is the length written without the terminator, and the output always
        // starts with '$'.
        int n = dasm_hex_text(b, c.first);
        EXPECT_STREQ(b, c.second);
        EXPECT_EQ(n, (int)std::strlen(c.second));
    }
}

} // namespace
