// Every 24-bit word through the disassembler and back through the one-line
// assembler: the text must assemble (unless it is one of the texts the
// assembler is meant to refuse), the words must disassemble to the same
// text, and they must equal the original on the bits the class reads
// (except for the classes listed below, where two encodings print alike).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "instr/asm_line.h"
#include "instr/dasm_disasm.h"
#include "instr/dasm_table.h"
#include "instr/errmsg.h"
#include "instr/layout.h"

namespace {

// Texts the assembler refuses by design, recognised by their text.
bool refused_by_design(const char *text, int cls) {
    if (cls == 109 && std::strstr(text, ",#$0,")) return true;       // a multiply shift of 0
    if ((cls == 72 || cls == 141) && std::strncmp(text + 3, "ssh", 3) == 0) return true;   // do ssh
    if (cls == 141 && std::strncmp(text, "dor ssh", 7) == 0) return true;
    if (std::strcmp(text, "move ssh,ssh") == 0) return true;
    // An immediate as a destination or as a jump target or loop count.
    if (std::strstr(text, ",#>")) return true;
    if ((text[0] == 'j' || text[0] == 'p') && std::strstr(text, " #>")) return true;   // jumps, plock
    if (std::strstr(text, "l:#>")) return true;                                           // vsl
    // max takes a,b only (the conditional form spells byte $15 as max b,a).
    if (std::strncmp(text, "max b,a", 7) == 0) return true;
    if (std::strncmp(text, "do #>", 5) == 0 || std::strncmp(text, "dor #>", 6) == 0 ||
        std::strncmp(text, "rep #>", 6) == 0)
        return true;
    // A long absolute operand beside the second-word target of a bit jump.
    bool bit_op = std::strncmp(text, "bchg ", 5) == 0 || std::strncmp(text, "bclr ", 5) == 0 ||
                  std::strncmp(text, "bset ", 5) == 0 || std::strncmp(text, "btst ", 5) == 0;
    bool bit_jump = std::strncmp(text, "jclr ", 5) == 0 || std::strncmp(text, "jset ", 5) == 0 ||
                    std::strncmp(text, "jsclr ", 6) == 0 || std::strncmp(text, "jsset ", 6) == 0 ||
                    std::strncmp(text, "brclr ", 6) == 0 || std::strncmp(text, "brset ", 6) == 0 ||
                    std::strncmp(text, "bsclr ", 6) == 0 || std::strncmp(text, "bsset ", 6) == 0;
    if (bit_jump && std::strstr(text, ":>")) return true;
    // Long absolute loop counts.
    if (std::strstr(text, ":>") && (std::strncmp(text, "do ", 3) == 0 || std::strncmp(text, "dor ", 4) == 0 ||
                                     std::strncmp(text, "rep ", 4) == 0))
        return true;
    // Bit numbers 24..31, shift counts beyond the operation's range.
    const char *h = std::strchr(text, '#');
    if (h && std::strncmp(h, "#$1", 3) == 0 && h[3] >= '8' && h[3] <= 'f' && h[4] != '0' &&
        !std::isxdigit((unsigned char)h[4]) && (bit_op || bit_jump))
        return true;
    if ((cls == 109 || cls == 161) && h && std::strtoul(h + 2, nullptr, 16) >= 24) return true;
    if (cls == 158 && h && std::strtoul(h + 2, nullptr, 16) >= 56) return true;
    return false;
}

// A parallel move pair whose two destinations are the same register.
bool same_move_destination(const char *text) {
    std::vector<std::string> tok;
    std::string t = text, cur;
    for (char ch : t + " ") {
        if (ch == ' ') {
            if (!cur.empty()) tok.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    size_t first_move = tok[0] == "move" ? 1 : 2;
    if (tok.size() != first_move + 2) return false;
    const std::string &x = tok[first_move], &y = tok[first_move + 1];
    size_t xc = x.rfind(','), yc = y.rfind(',');
    if (xc == std::string::npos || yc == std::string::npos) return false;
    std::string xd = x.substr(xc + 1), yd = y.substr(yc + 1);
    return xd == yd && xd.find(':') == std::string::npos;
}

// Texts that two encodings print alike: the assembler builds one of them.
bool alias_text(const char *text, int cls) {
    // A long immediate reads no memory space (nor, in movep, which memory).
    if (std::strstr(text, "#>") &&
        ((cls >= 1 && cls <= 10) || cls == 65 || cls == 66 || cls == 69 || cls == 79 || cls == 80 ||
         cls == 194 || cls == 195 || (cls >= 176 && cls <= 180)))
        return true;
    // Control-register moves between two registers: either direction bit.
    if (cls == 85 || cls == 86 || cls == 172 || cls == 193) return true;
    // lua/lra destinations a0 b0 a2 b2 exist in two banks.
    if (cls == 87 || cls == 88 || cls == 144 || cls == 145) {
        const char *d = std::strrchr(text, ',');
        if (d && (!std::strcmp(d, ",a0") || !std::strcmp(d, ",b0") || !std::strcmp(d, ",a2") ||
                  !std::strcmp(d, ",b2")))
            return true;
    }
    return false;
}

struct stats {
    long count = 0;
    std::string example, message;
};

TEST(AsmSweep, RoundTripEveryWord) {
    long stride = 1;
    if (const char *s = std::getenv("KMR_SWEEP_STRIDE")) stride = std::max(1L, std::atol(s));
    const uint32_t second = 0x001234;
    const uint32_t pc = 0x000100;
    std::map<int, stats> refused, text_differs, word_differs, by_design, accepted;
    long checked = 0;
    for (uint32_t w = 0; w < 0x1000000; w += (uint32_t)stride) {
        uint32_t words[2] = {w, second};
        char text[DASM_TEXT_SIZE];
        int n = dasm_disassemble_instruction(words, text, 0, 0, nullptr);
        if (n == 0) continue;
        int cls = dasm_classify_word(w);
        ++checked;
        asm_encode_line(text, pc);
        bool dup = same_move_destination(text);
        bool design = refused_by_design(text, cls) || dup;
        if (design) {
            stats &s = by_design[cls];
            ++s.count;
            if (asm_output.word_count > 0) {
                stats &a = accepted[cls];
                if (a.count++ == 0) a.example = text;
            } else if (dup && std::strcmp(error_message(), "Duplicate destination register not allowed") != 0) {
                stats &a = accepted[cls];
                if (a.count++ == 0) a.example = std::string(text) + ": " + error_message();
            }
            continue;
        }
        if (asm_output.word_count <= 0) {
            stats &s = refused[cls];
            if (s.count++ == 0) s.example = text, s.message = error_message();
            continue;
        }
        uint32_t back[2] = {asm_output.words[0], asm_output.word_count > 1 ? asm_output.words[1] : second};
        char text2[DASM_TEXT_SIZE];
        int n2 = dasm_disassemble_instruction(back, text2, 0, 0, nullptr);
        if (n2 != n || std::strcmp(text, text2) != 0) {
            stats &s = text_differs[cls];
            if (s.count++ == 0) s.example = std::string(text) + " -> " + text2;
            continue;
        }
        if (n == 2 && back[1] != second) {
            stats &s = word_differs[cls];
            if (s.count++ == 0) s.example = std::string(text) + " second word";
            continue;
        }
        if (layout_canonical(w) != layout_canonical(back[0]) && !alias_text(text, cls)) {
            stats &s = word_differs[cls];
            char buf[64];
            std::snprintf(buf, sizeof buf, " $%06x -> $%06x", w, back[0]);
            if (s.count++ == 0) s.example = std::string(text) + buf;
        }
    }
    EXPECT_GT(checked, 0);
    long design_total = 0;
    for (auto &[cls, s] : by_design) design_total += s.count;
    std::printf("%ld defined words, %ld texts refused by design in %zu classes\n", checked, design_total,
                by_design.size());
    // Every group of texts the assembler must refuse occurs somewhere.
    if (stride == 1) {
        for (int cls : {0, 1, 28, 72, 109, 157, 158})
            EXPECT_GT(by_design[cls].count, 0) << "class " << cls;
    }
    for (auto &[cls, s] : accepted)
        ADD_FAILURE() << "class " << cls << ": " << s.count << " texts that must be refused were not, e.g. \""
                      << s.example << "\"";
    for (auto &[cls, s] : refused)
        ADD_FAILURE() << "class " << cls << ": " << s.count << " refused, e.g. \"" << s.example << "\": "
                      << s.message;
    for (auto &[cls, s] : text_differs)
        ADD_FAILURE() << "class " << cls << ": " << s.count << " texts differ, e.g. " << s.example;
    for (auto &[cls, s] : word_differs)
        ADD_FAILURE() << "class " << cls << ": " << s.count << " words differ, e.g. " << s.example;
}

}  // namespace
