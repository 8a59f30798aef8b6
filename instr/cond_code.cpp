#include "instr/cond_code.h"

int cond_code_holds(int cc, uint32_t sr) {
    const int C = sr & 1, V = (sr >> 1) & 1, Z = (sr >> 2) & 1, N = (sr >> 3) & 1;
    const int U = (sr >> 4) & 1, E = (sr >> 5) & 1, L = (sr >> 6) & 1;
    int base;
    switch (cc & 7) {
    case 0: base = !C; break;           // carry clear
    case 1: base = !(N ^ V); break;     // greater or equal
    case 2: base = !Z; break;           // not equal
    case 3: base = !N; break;           // plus
    case 4: base = !(Z | (!U & !E)); break;  // normalized
    case 5: base = !E; break;           // extension clear
    case 6: base = !L; break;           // limit clear
    default: base = !(Z | (N ^ V)); break;  // greater than
    }
    return base ^ ((cc >> 3) & 1);
}
