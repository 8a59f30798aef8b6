// Field encoders: register codes to instruction field values.
#include "instr/asm_fields.h"

#include <string>
#include <utility>

#include "instr/errmsg.h"

namespace {

// Records "<field> encoding failure" as the current error message, for example "DDDDD encoding
// failure", and gives the -1 that every encoder here returns on failure.
int fail(const char *field) {
    set_error_message(std::string(field) + " encoding failure");
    return -1;
}

// Scans the parallel regs and codes arrays in order, and the first matching register wins. Several
// registers may share one code, as com and omr both give 2 in the EE table.
int find(int reg, const int *regs, const int *codes, int n, const char *field) {
    for (int i = 0; i < n; ++i)
        if (regs[i] == reg) return codes[i];
    return fail(field);
}

}  // namespace

int asm_enc_d(int reg) {
    if (reg == AR_A || reg == AR_A1) return 0;
    if (reg == AR_B || reg == AR_B1) return 1;
    return fail("D");
}

// Checks the x/y registers first, then the accumulator parts, then r and n by offset. For example,
// r3 gives 16 + 3 = 19 and n0 gives 24. The offset bands depend on r0..r7 and n0..n7 being
// consecutive register values.
int asm_enc_ddddd(int reg) {
    static const int ddd[] = {AR_A0, AR_B0, AR_A2, AR_B2, AR_A1, AR_B1, AR_A, AR_B};
    static const int dd[] = {AR_X0, AR_X1, AR_Y0, AR_Y1};
    for (int i = 0; i < 4; ++i)
        if (dd[i] == reg) return 4 + i;
    for (int i = 0; i < 8; ++i)
        if (ddd[i] == reg) return 8 + i;
    if (reg >= AR_R0 && reg < AR_R0 + 8) return 16 + reg - AR_R0;
    if (reg >= AR_N0 && reg < AR_N0 + 8) return 24 + reg - AR_N0;
    return fail("DDDDD");
}

// Control registers get 56-63 and m registers get 32-39, so m5 gives 37. Only registers inside the
// DDDDD ranges fall through to asm_enc_ddddd, and they keep their 4-31 codes there.
int asm_enc_d6(int reg) {
    static const int ccc[] = {AR_SZ, AR_SR, AR_OMR, AR_SP, AR_SSH, AR_SSL, AR_LA, AR_LC};
    for (int i = 0; i < 8; ++i)
        if (ccc[i] == reg) return 56 + i;
    if (reg >= AR_M0 && reg < AR_M0 + 8) return 32 + reg - AR_M0;
    if (reg == AR_EP) return 42;
    if (reg == AR_VBA) return 48;
    if (reg == AR_SC) return 49;
    if ((reg >= AR_A && reg <= AR_B2) || (reg >= AR_R0 && reg < AR_N0 + 8)) return asm_enc_ddddd(reg);
    return fail("D6");
}

int asm_enc_ee(int reg) {
    static const int r[] = {AR_MR, AR_CCR, AR_COM, AR_OMR, AR_EOM, AR_SCS};
    static const int c[] = {0, 1, 2, 2, 3, 3};
    return find(reg, r, c, 6, "EE");
}

int asm_enc_dxy(int reg) {
    static const int r[] = {AR_A, AR_B, AR_X0, AR_Y0, AR_X1, AR_Y1};
    static const int c[] = {0, 0, 4, 5, 6, 7};
    return find(reg, r, c, 6, "DXY");
}

int asm_enc_qq109(int reg) {
    static const int r[] = {AR_Y1, AR_X0, AR_Y0, AR_X1};
    static const int c[] = {0, 1, 2, 3};
    return find(reg, r, c, 4, "QQ");
}

int asm_enc_qq(int reg) {
    static const int r[] = {AR_X0, AR_Y0, AR_X1, AR_Y1};
    static const int c[] = {0, 1, 2, 3};
    return find(reg, r, c, 4, "qq");
}

int asm_enc_qqq(int reg) {
    static const int r[] = {AR_A0, AR_B0, AR_X0, AR_Y0, AR_X1, AR_Y1};
    static const int c[] = {2, 3, 4, 5, 6, 7};
    return find(reg, r, c, 6, "qqq");
}

int asm_enc_sss(int reg) {
    static const int r[] = {AR_A1, AR_B1, AR_X0, AR_Y0, AR_X1, AR_Y1};
    static const int c[] = {2, 3, 4, 5, 6, 7};
    return find(reg, r, c, 6, "SSS");
}

int asm_enc_lll(int reg) {
    // The four-bit pair codes a10 0, b10 1, x 2, y 3, a 8, b 9, ab 10, ba 11,
    // returned as the three-bit field value (code bit 3 becomes bit 2).
    static const int r[] = {AR_A10, AR_B10, AR_X, AR_Y, AR_A, AR_B, AR_AB, AR_BA};
    static const int c[] = {0, 1, 2, 3, 8, 9, 10, 11};
    int code = find(reg, r, c, 8, "LLL");
    // Moves bit 3 of the pair code down to bit 2. For example, ab is 10 (binary 1010), giving (1
    // << 2) | 2 = 6, and b is 9, giving 5. A failed lookup stays -1, with the message already set
    // by find.
    return code < 0 ? -1 : ((code >> 3) << 2) | (code & 3);
}

int asm_enc_xx(int reg) {
    static const int r[] = {AR_X0, AR_X1, AR_A, AR_B};
    static const int c[] = {0, 1, 2, 3};
    return find(reg, r, c, 4, "XX");
}

int asm_enc_yy(int reg) {
    static const int r[] = {AR_Y0, AR_Y1, AR_A, AR_B};
    static const int c[] = {0, 1, 2, 3};
    return find(reg, r, c, 4, "YY");
}

int asm_enc_x(int reg) {
    static const int r[] = {AR_X0, AR_X1};
    static const int c[] = {0, 1};
    return find(reg, r, c, 2, "X");
}

int asm_enc_y(int reg) {
    static const int r[] = {AR_Y0, AR_Y1};
    static const int c[] = {0, 1};
    return find(reg, r, c, 2, "Y");
}

int asm_enc_su_uu(int s1, int s2, bool negate, int dest) {
    static const int order[4] = {AR_X0, AR_Y0, AR_X1, AR_Y1};
    // Row: first register, column: second, in the order x0 y0 x1 y1.
    static const int code[4][4] = {{0, 13, 10, 4}, {5, 1, 14, 11}, {2, 6, 8, 15}, {12, 3, 7, 9}};
    // Takes each source's index in x0 y0 x1 y1 order. For x1,y0 negated into b, the result is
    // code[2][1] = 6, plus 16 and 32, giving 54. A source outside those four, or a destination
    // other than a or b, fails.
    int i = -1, j = -1;
    for (int k = 0; k < 4; ++k) {
        if (order[k] == s1) i = k;
        if (order[k] == s2) j = k;
    }
    if (i < 0 || j < 0 || (dest != AR_A && dest != AR_B)) {
        set_error_message("enc_su_uu_class encoding failure");
        return -1;
    }
    return code[i][j] + (negate ? 16 : 0) + (dest == AR_B ? 32 : 0);
}

int asm_enc_mulpair(int s1, int s2) {
    auto ix = [](int r) {
        switch (r) {
        case AR_X0: return 0;
        case AR_Y0: return 1;
        case AR_X1: return 2;
        case AR_Y1: return 3;
        }
        return -1;
    };
    int i = ix(s1), j = ix(s2);
    if (i < 0) {
        set_error_message("mulreg failure");
        return -1;
    }
    if (j < 0) {
        set_error_message("mulreg failure");
        return -1;
    }
    // Ordering the indices makes operand order irrelevant and uses only the upper triangle, so
    // y1,x0 becomes (0,3) and gives 4. On the diagonal, x0,x0 and y0,y0 have codes, while x1,x1
    // and y1,y1 hit -2 and are refused.
    if (i > j) std::swap(i, j);
    // Pairs in the order x0 y0 x1 y1.
    static const int code[4][4] = {{0, 5, 2, 4}, {-1, 1, 6, 3}, {-1, -1, -2, 7}, {-1, -1, -1, -2}};
    int c = code[i][j];
    if (c < 0) {
        set_error_message("Invalid register combination");
        return -1;
    }
    return c;
}
