// Every 24-bit word through the disassembler: bounded text, a sane result,
// dc exactly for undefined words, one-word texts independent of the next
// word, don't-care bits really ignored, and the spelling conventions that
// stepping and frame scanning read from the text agree with the classes.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include "instr/dasm_disasm.h"
#include "instr/dasm_table.h"
#include "instr/layout.h"

namespace {

// Linear membership test that compares a class number against one of the fixed class lists below;
// an empty list gives false.
bool in(int c, std::initializer_list<int> set)
{
    for (int x : set)
        if (x == c)
            return true;
    return false;
}

TEST(DasmSweep, EveryWord)
{
    long bad = 0;
    // Every failure is counted but only the first 20 are reported, so a systematic break doesn't
    // flood the log while the final EXPECT_EQ still sees the full count.
    auto fail = [&](uint32_t w, const char *what, const char *text) {
        if (bad++ < 20)
            ADD_FAILURE() << what << " at word $" << std::hex << w << ": \"" << text << "\"";
    };
    uint32_t ctx[DASM_CONTEXT_WORDS];
    // Fills every context word with a spread of 24-bit values so the context run decodes against
    // nonzero state; the mask keeps each entry within 24 bits.
    for (int i = 0; i < DASM_CONTEXT_WORDS; i++)
        ctx[i] = 0x9e3779b9u * (uint32_t)(i + 1) & 0xffffff;
    // The four slots after DASM_CTX_M0 are then overwritten with the values their comments name,
    // so the context run covers each of those cases.
    ctx[DASM_CTX_M0 + 1] = 0;        // reverse carry
    ctx[DASM_CTX_M0 + 2] = 0x8003;   // multiple wrap
    ctx[DASM_CTX_M0 + 3] = 0xffffff; // linear
    ctx[DASM_CTX_M0 + 4] = 12;       // modulo 13

    for (uint32_t w = 0; w < 0x1000000; w++) {
        uint32_t words_a[2] = {w, 0x001234}, words_b[2] = {w, 0xfedcba};
        char ta[DASM_TEXT_SIZE + 8], tb[DASM_TEXT_SIZE + 8];
        // ta is prefilled with 0x7f so a write past DASM_TEXT_SIZE - 1 shows up as a changed guard
        // byte at ta[DASM_TEXT_SIZE]; the second decode differs in both its next word and its
        // context.
        std::memset(ta, 0x7f, sizeof ta);
        int ra = dasm_disassemble_instruction(words_a, ta, 0, 0, nullptr);
        int rb = dasm_disassemble_instruction(words_b, tb, 0, 0, ctx);
        size_t len = strnlen(ta, sizeof ta);
        if (len > DASM_TEXT_SIZE - 1 || (unsigned char)ta[DASM_TEXT_SIZE] != 0x7f)
            fail(w, "text too long", "");
        // The result is a word count from 0 to 2 and must not depend on context; a call given a
        // context also stores it in the DASM_CTX_RESULT slot.
        if (ra < 0 || ra > 2 || ra != rb || (int)ctx[DASM_CTX_RESULT] != rb)
            fail(w, "bad result", ta);
        char dc[16];
        std::snprintf(dc, sizeof dc, "dc $%x", w);
        if ((ra == 0) != (std::strcmp(ta, dc) == 0))
            fail(w, "dc text and result 0 disagree", ta);
        if (ra != 0 && std::strchr(ta, 'U'))
            fail(w, "undefined field in a defined text", ta);
        // A result of 1 means only the first word was used, so the texts decoded with $001234 and
        // $fedcba as the next word must be identical.
        if (ra == 1 && std::strcmp(ta, tb) != 0)
            fail(w, "one-word text depends on the next word", ta);
        if (ra == 0)
            continue;

        // Don't-care bits change nothing.
        uint32_t c = layout_canonical(w);
        if (c != w) {
            uint32_t words_c[2] = {c, 0x001234};
            char tc[DASM_TEXT_SIZE];
            if (dasm_disassemble_instruction(words_c, tc, 0, 0, nullptr) != ra || std::strcmp(tc, ta) != 0)
                fail(w, "a don't-care bit changes the text", ta);
        }

        int cls = dasm_classify_word(w);
        // These lists must match exactly the classes whose text dasm_text_is_call and
        // dasm_text_is_loop recognise; only class 101 may read as a return.
        bool call = in(cls, {22, 24, 26, 27, 30, 31, 32, 33, 36, 37, 40, 41, 110, 111, 114, 115, 118, 119,
                             122, 123, 126, 128, 130, 132, 134, 136, 181, 182, 189, 190});
        bool loop = in(cls, {72, 74, 76, 78, 138, 139, 140, 141, 201, 202});
        if (dasm_text_is_call(ta) != call)
            fail(w, "call spelling disagrees with the class", ta);
        if (dasm_text_is_loop(ta) != loop)
            fail(w, "loop spelling disagrees with the class", ta);
        if (dasm_text_is_return(ta) != (cls == 101))
            fail(w, "return spelling disagrees with the class", ta);
    }
    EXPECT_EQ(bad, 0);
}

} // namespace
