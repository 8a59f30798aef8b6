// The per-class field layout table and its accessors.
//
// Each class's rows carry the evidence that fixes them.  "mask" means the
// decode row leaves exactly these bits free; "example" names the sample word
// the disassembler must reproduce; "as ..." marks a position taken from the
// sibling classes of the same family where no word pins it.
#include "instr/layout.h"
#include "instr/dasm_table.h"

#define L1(c, f, p, w) {c, f, p, w, 0, 0}
#define L2(c, f, ph, wh, pl, wl) {c, f, ph, wh, pl, wl}
#define EA(c) L1(c, LF_EA_MODE, 11, 3), L1(c, LF_EA_REG, 8, 3)
#define AA(c) L1(c, LF_ADDR, 8, 6)

const layout_entry layout_table[] = {
    // XY move: every field is spelled out for this class.
    L1(0, LF_ALU, 0, 8), L1(0, LF_X_REG, 8, 3), L1(0, LF_X_MODE, 11, 2), L1(0, LF_Y_REG, 13, 2),
    L1(0, LF_X_DIR, 15, 1), L1(0, LF_Y_DATA, 16, 2), L1(0, LF_X_DATA, 18, 2), L1(0, LF_Y_MODE, 20, 2),
    L1(0, LF_Y_DIR, 22, 1),

    // X/Y memory <-> register, 1-8: DDDDD split over 20-21 and 16-18, space 19,
    // W 15, bit 14 selects EA (1) or 6-bit absolute (0).  Pinned by the masks,
    // $704000 (n0) and the frame-scan words $76f400 (move #>,n6), push
    // (w&$c0ff00)=$405e00 and pop $405600.
    L1(1, LF_ALU, 0, 8), L2(1, LF_DDDDD, 20, 2, 16, 3), L1(1, LF_SPACE, 19, 1), L1(1, LF_DIR, 15, 1), EA(1),
    L1(2, LF_ALU, 0, 8), L2(2, LF_DDDDD, 20, 2, 16, 3), L1(2, LF_SPACE, 19, 1), L1(2, LF_DIR, 15, 1), AA(2),
    L1(3, LF_ALU, 0, 8), L2(3, LF_DDDDD, 20, 2, 16, 3), L1(3, LF_SPACE, 19, 1), L1(3, LF_DIR, 15, 1), EA(3),
    L1(4, LF_ALU, 0, 8), L2(4, LF_DDDDD, 20, 2, 16, 3), L1(4, LF_SPACE, 19, 1), L1(4, LF_DIR, 15, 1), AA(4),
    L1(5, LF_ALU, 0, 8), L2(5, LF_DDDDD, 20, 2, 16, 3), L1(5, LF_SPACE, 19, 1), L1(5, LF_DIR, 15, 1), EA(5),
    L1(6, LF_ALU, 0, 8), L2(6, LF_DDDDD, 20, 2, 16, 3), L1(6, LF_SPACE, 19, 1), L1(6, LF_DIR, 15, 1), AA(6),
    L1(7, LF_ALU, 0, 8), L2(7, LF_DDDDD, 20, 2, 16, 3), L1(7, LF_SPACE, 19, 1), L1(7, LF_DIR, 15, 1), EA(7),
    L1(8, LF_ALU, 0, 8), L2(8, LF_DDDDD, 20, 2, 16, 3), L1(8, LF_SPACE, 19, 1), L1(8, LF_DIR, 15, 1), AA(8),
    // L moves: LLL over bits 19 and 16-17 (bit 18 fixed 0 by the row); as the
    // four-bit pair codes of the assembler (a 8, b 9: bit 19 is the top bit).
    L1(9, LF_ALU, 0, 8), L2(9, LF_LLL, 19, 1, 16, 2), L1(9, LF_DIR, 15, 1), EA(9),
    L1(10, LF_ALU, 0, 8), L2(10, LF_LLL, 19, 1, 16, 2), L1(10, LF_DIR, 15, 1), AA(10),
    // move #xx,D: DDDDD 16-20, 8-bit immediate 8-15 (four examples, the rows
    // leave exactly these bits free).
    L1(11, LF_ALU, 0, 8), L1(11, LF_DDDDD, 16, 5), L1(11, LF_IMM, 8, 8),
    L1(12, LF_ALU, 0, 8), L1(12, LF_DDDDD, 16, 5), L1(12, LF_IMM, 8, 8),
    L1(13, LF_ALU, 0, 8), L1(13, LF_DDDDD, 16, 5), L1(13, LF_IMM, 8, 8),
    L1(14, LF_ALU, 0, 8), L1(14, LF_DDDDD, 16, 5), L1(14, LF_IMM, 8, 8),
    // Register to register: source 13-17, destination 8-12 (pinned by $23ffff
    // n7,n7, $216539 b2,x1 and $209547 x0,r5).
    L1(15, LF_ALU, 0, 8), L1(15, LF_SRC5, 13, 5), L1(15, LF_DDDDD, 8, 5),
    L1(16, LF_ALU, 0, 8), L1(16, LF_SRC5, 13, 5), L1(16, LF_DDDDD, 8, 5),
    L1(17, LF_ALU, 0, 8), L1(17, LF_SRC5, 13, 5), L1(17, LF_DDDDD, 8, 5),
    // Address update: mode 11-13 (bit 13 fixed 0), R 8-10; pinned by the
    // frame-scan words $205e00 (r6)+, $205600 (r6)-, $204e00 (r6)+n6, $204600.
    L1(18, LF_ALU, 0, 8), EA(18),
    // ALU only.
    L1(19, LF_ALU, 0, 8),
    // Accumulator and register with a Y memory move (R:Y), as the X/Y memory
    // classes: S accumulator 19, X register 18, Y data register 16-17, W 15.
    // Example word all zero: positions follow the family (a choice).
    L1(20, LF_ALU, 0, 8), L1(20, LF_S, 19, 1), L1(20, LF_X1, 18, 1), L1(20, LF_Y_DATA, 16, 2),
    L1(20, LF_DIR, 15, 1), EA(20),
    // X memory move with an accumulator to Y register (X:R): X data 18-19 as
    // class 0, S accumulator 17, Y register 16, W 15 (a choice, as class 20).
    L1(21, LF_ALU, 0, 8), L1(21, LF_X_DATA, 18, 2), L1(21, LF_S, 17, 1), L1(21, LF_Y1, 16, 1),
    L1(21, LF_DIR, 15, 1), EA(21),

    // 12-bit absolute jumps: target 0-11, cc 12-15 (mask; jmp $100 = $0c0100).
    L1(22, LF_CC, 12, 4), L1(22, LF_ADDR, 0, 12),
    L1(23, LF_CC, 12, 4), L1(23, LF_ADDR, 0, 12),
    L1(24, LF_ADDR, 0, 12),
    L1(25, LF_ADDR, 0, 12),
    // Jumps through an effective address: EA 8-13 (jmp >$1000 = $0af080,
    // jsr = $0bf080); cc in bits 0-3 inferred from the free bits.
    EA(26), L1(26, LF_CC, 0, 4),
    EA(27),
    EA(44), L1(44, LF_CC, 0, 4),
    EA(45),

    // Bit operations and bit-test jumps.  Register forms: D6 8-13, bit 0-4
    // (pinned by $0bea6d, $0bde4b, $0bfa2e, $0be614, $0ae077, $0ad84d, $0ae126,
    // $0acc07).  Memory forms: address or EA 8-13, space bit 6, bit 0-4 (the
    // space bit is inferred: the only free bit beside the bit number).
#define BREG(c) L1(c, LF_D6, 8, 6), L1(c, LF_BIT, 0, 5)
#define BMEA(c) EA(c), L1(c, LF_SPACE, 6, 1), L1(c, LF_BIT, 0, 5)
#define BMAA(c) AA(c), L1(c, LF_SPACE, 6, 1), L1(c, LF_BIT, 0, 5)
    BREG(28), BREG(29), BREG(30), BREG(31),
    BMAA(32), BMAA(33), BMAA(34), BMAA(35),
    BMEA(36), BMEA(37), BMEA(38), BMEA(39),
    BMAA(40), BMAA(41), BMAA(42), BMAA(43),
    BREG(46), BREG(47), BREG(48), BREG(49),
    BMAA(50), BMAA(51), BMAA(52), BMAA(53),
    BMEA(54), BMEA(55), BMEA(56), BMEA(57),
    BMAA(58), BMAA(59), BMAA(60), BMAA(61),
    // Bit test and branch, target in the second word (examples $0dfdb1,
    // $0dcfc9, $0cfea8, $0cc596 pin the register forms).
    BMAA(110), BMAA(111), BMAA(112), BMAA(113),
    BMEA(114), BMEA(115), BMEA(116), BMEA(117),
    BMAA(118), BMAA(119), BMAA(120), BMAA(121),
    BREG(122), BREG(123), BREG(124), BREG(125),
    // Upper I/O range forms, as the lower range.
    BMAA(181), BMAA(182), BMAA(183), BMAA(184), BMAA(185), BMAA(186), BMAA(187), BMAA(188),
    BMAA(189), BMAA(190), BMAA(191), BMAA(192),

    // Accumulator <-> register with an X or Y memory move: the row fixes the
    // accumulator (bit 16) and direction; EA 8-13 (examples all zero; the D
    // position is where 62/63 and 64/68 differ).
    L1(62, LF_ALU, 0, 8), L1(62, LF_D, 16, 1), EA(62),
    L1(63, LF_ALU, 0, 8), L1(63, LF_D, 16, 1), EA(63),
    L1(64, LF_ALU, 0, 8), L1(64, LF_D, 16, 1), EA(64),
    L1(68, LF_ALU, 0, 8), L1(68, LF_D, 16, 1), EA(68),

    // movep with the $ffffc0 range: peripheral space 16, W 15, peripheral
    // offset 0-5 (pinned by $09ff3f: lc, y:, $3f); EA 8-13 and its space bit 6.
    L1(65, LF_PSPACE, 16, 1), L1(65, LF_DIR, 15, 1), EA(65), L1(65, LF_SPACE, 6, 1), L1(65, LF_ADDR, 0, 6),
    L1(66, LF_PSPACE, 16, 1), L1(66, LF_DIR, 15, 1), EA(66), L1(66, LF_ADDR, 0, 6),
    L1(67, LF_PSPACE, 16, 1), L1(67, LF_DIR, 15, 1), L1(67, LF_D6, 8, 6), L1(67, LF_ADDR, 0, 6),
    // movep with the $ffff80 range and an EA: the row fixes the peripheral
    // space; offset 0-5 and EA space 6 as class 65 (a choice).
    L1(176, LF_DIR, 15, 1), EA(176), L1(176, LF_SPACE, 6, 1), L1(176, LF_ADDR, 0, 6),
    L1(177, LF_DIR, 15, 1), EA(177), L1(177, LF_SPACE, 6, 1), L1(177, LF_ADDR, 0, 6),
    // movep register <-> $ffff80 range: offset split over bit 6 (high) and
    // bits 0-4 (pinned by the all-ones examples $04ffdf, $04ff7f).
    L1(178, LF_DIR, 15, 1), L1(178, LF_D6, 8, 6), L2(178, LF_ADDR, 6, 1, 0, 5),
    L1(179, LF_DIR, 15, 1), L1(179, LF_D6, 8, 6), L2(179, LF_ADDR, 6, 1, 0, 5),
    // movep program memory <-> $ffff80 range: W 14, EA 8-13, peripheral space 6
    // (the mask leaves exactly bit 14 besides; a choice for W).
    L1(180, LF_DIR, 14, 1), EA(180), L1(180, LF_PSPACE, 6, 1), L1(180, LF_ADDR, 0, 6),

    // Program memory moves: W 15, EA / address 8-13, D6 0-5 (pinned by the
    // all-ones examples $07ffff, $07bf7f; bit 6 is don't-care).
    L1(69, LF_DIR, 15, 1), EA(69), L1(69, LF_D6, 0, 6),
    L1(70, LF_DIR, 15, 1), AA(70), L1(70, LF_D6, 0, 6),

    // rep/do/dor: register D6 8-13 ($06ff7f, $06ff4f), EA or address 8-13 with
    // space bit 6, count split bits 0-3 high and 8-15 low (pinned by $0623a1 =
    // rep #$123 and do #5 = $060580).
    L1(71, LF_D6, 8, 6), L1(72, LF_D6, 8, 6), L1(141, LF_D6, 8, 6),
    EA(73), L1(73, LF_SPACE, 6, 1), EA(74), L1(74, LF_SPACE, 6, 1), EA(138), L1(138, LF_SPACE, 6, 1),
    L2(75, LF_COUNT, 0, 4, 8, 8), L2(76, LF_COUNT, 0, 4, 8, 8), L2(139, LF_COUNT, 0, 4, 8, 8),
    AA(77), L1(77, LF_SPACE, 6, 1), AA(78), L1(78, LF_SPACE, 6, 1), AA(140), L1(140, LF_SPACE, 6, 1),

    // Control-register moves with memory: W 15, EA / address 8-13, space 6,
    // D6 0-5 (its top bits fixed by the row).  Pinned by the frame-scan word
    // $055e3c = move ssh,x:(r6)+ and by $05462a, $05ad6a.
#define CMEA(c) L1(c, LF_DIR, 15, 1), EA(c), L1(c, LF_SPACE, 6, 1), L1(c, LF_D6, 0, 6)
#define CMAA(c) L1(c, LF_DIR, 15, 1), AA(c), L1(c, LF_SPACE, 6, 1), L1(c, LF_D6, 0, 6)
#define CMIM(c) L1(c, LF_IMM, 8, 8), L1(c, LF_D6, 0, 6)
    CMEA(79), CMEA(80), CMEA(194), CMEA(195),
    CMAA(83), CMAA(84), CMAA(198), CMAA(199),
    // Immediate: 8 bits at 8-15 ($053cea = move #$3c,ep); bit 6 don't-care.
    CMIM(81), CMIM(82), CMIM(196), CMIM(197),
    // Register to register: W 15, other register 8-13, D6 0-5 ($04ffe7 move
    // lc,m7; $0446f1 move sc,y0: W=1 reads the 8-13 register into D6).
#define CMRR(c) L1(c, LF_DIR, 15, 1), L1(c, LF_REG6, 8, 6), L1(c, LF_D6, 0, 6)
    CMRR(85), CMRR(86), CMRR(172), CMRR(193),

    // lua ea,D: mode 11-12 (bit 13 fixed), R 8-10, destination 0-4 (the
    // examples pin the bank of the all-zero destination: x0, and a0 with bit 3).
    EA(87), L1(87, LF_DEST, 0, 5),
    EA(88), L1(88, LF_DEST, 0, 5),
    // lua (rN+d),D: displacement bits 11-13 high, 4-7 low; R 8-10; rN/nN 0-3
    // (pinned by the frame-scan test (w&$0fc70f)=$040606).
    L2(142, LF_DISP, 11, 3, 4, 4), L1(142, LF_EA_REG, 8, 3), L1(142, LF_RDST, 0, 4),
    L2(143, LF_DISP, 11, 3, 4, 4), L1(143, LF_EA_REG, 8, 3), L1(143, LF_RDST, 0, 4),
    // lra: R 8-10 / second word, destination 0-4 as lua.
    L1(144, LF_EA_REG, 8, 3), L1(144, LF_DEST, 0, 5),
    L1(145, LF_DEST, 0, 5),

    // tcc: cc 12-15, JJJ 4-6, D 3, rN source 8-10, rN destination 0-2 (examples
    // all zero or equal: the source/destination order is a choice).
    L1(89, LF_CC, 12, 4), L1(89, LF_DXY, 4, 3), L1(89, LF_D, 3, 1), L1(89, LF_RSRC, 8, 3), L1(89, LF_RDST, 0, 3),
    L1(90, LF_CC, 12, 4), L1(90, LF_DXY, 4, 3), L1(90, LF_D, 3, 1),
    L1(156, LF_CC, 12, 4), L1(156, LF_RSRC, 8, 3), L1(156, LF_RDST, 0, 3),

    // norm rN,D: R 8-10, D 3 (mask); div: DXY 4-6 (bit 6 fixed: x0..y1), D 3.
    L1(91, LF_EA_REG, 8, 3), L1(91, LF_D, 3, 1),
    L1(92, LF_DXY, 4, 3), L1(92, LF_D, 3, 1),

    // Condition-code-only classes: cc 0-3 (mask; the debug opcodes pin it).
    L1(93, LF_CC, 0, 4), L1(150, LF_CC, 0, 4), L1(200, LF_CC, 0, 4),
    // andi/ori: immediate 8-15, EE 0-1 (andi #$10,mr = $0010b8, ori #3,eom = $0003fb).
    L1(95, LF_IMM, 8, 8), L1(95, LF_EE, 0, 2),
    L1(96, LF_IMM, 8, 8), L1(96, LF_EE, 0, 2),
    // dec/inc: the accumulator in bit 0 (mask).
    L1(102, LF_D, 0, 1), L1(103, LF_D, 0, 1),

    // Multiply by a shift count: count 8-12, QQ 4-5 (y1 x0 y0 x1), D 3, sign 2,
    // operation 0-1 (templates $0100c0 mpy, c1 mpyr, c2 mac, c3 macr).
    L1(109, LF_IMM, 8, 5), L1(109, LF_QQ, 4, 2), L1(109, LF_D, 3, 1), L1(109, LF_SIGN, 2, 1),
    L1(109, LF_OP, 0, 2),
    // Integer multiply with a long immediate: qq 4-5 (x0 y0 x1 y1), D 3, sign 2,
    // operation 0-1 (templates $0141c0..$0141c3); bits 9-13 don't-care.
    L1(155, LF_QQ, 4, 2), L1(155, LF_D, 3, 1), L1(155, LF_SIGN, 2, 1), L1(155, LF_OP, 0, 2),

    // Conditional move: cc 8-11, ".u" 12 (the if table: ge $202100, .u $1000).
    L1(157, LF_ALU, 0, 8), L1(157, LF_CC, 8, 4), L1(157, LF_UNCOND, 12, 1),

    // Shifts and field operations ($0c1xxx), examples with all-ones fields pin
    // the register fields: $0c1e7f, $0c1aff, $0c197f, $0c1b7f, $0c1bff, $0c1e2f,
    // $0c1e3f.  Operation bits: 158 bit 8 (asl when set), 159 bit 5 (asr when
    // set, $0c1e7f), 160/162 bit 7 (extractu), 161 bit 6 (lsr), 169 bit 5 (lsr).
    L1(158, LF_OP, 8, 1), L1(158, LF_S, 7, 1), L1(158, LF_IMM, 1, 6), L1(158, LF_D, 0, 1),
    L1(159, LF_OP, 5, 1), L1(159, LF_S, 4, 1), L1(159, LF_SSS, 1, 3), L1(159, LF_D, 0, 1),
    L1(160, LF_OP, 7, 1), L1(160, LF_S, 4, 1), L1(160, LF_D, 0, 1),
    L1(161, LF_OP, 6, 1), L1(161, LF_IMM, 1, 5), L1(161, LF_D, 0, 1),
    L1(162, LF_OP, 7, 1), L1(162, LF_S, 4, 1), L1(162, LF_SSS, 1, 3), L1(162, LF_D, 0, 1),
    L1(163, LF_QQQ, 1, 3), L1(163, LF_D, 0, 1),
    L1(164, LF_QQQ, 4, 3), L1(164, LF_SSS, 1, 3), L1(164, LF_D, 0, 1),
    L1(166, LF_SSS, 1, 3), L1(166, LF_D, 0, 1),
    L1(167, LF_S, 1, 1), L1(167, LF_D, 0, 1),
    L1(168, LF_SSS, 1, 3), L1(168, LF_D, 0, 1),
    L1(169, LF_OP, 5, 1), L1(169, LF_SSS, 1, 3), L1(169, LF_D, 0, 1),
    // cmpu: ggg 1-3, D 0 ($0c1ff0 = cmpu b,a).
    L1(203, LF_DXY, 1, 3), L1(203, LF_D, 0, 1),

    // Data-ALU immediates: 6-bit immediate 8-13, D 3, operation 0-2 as the ALU
    // byte's low bits (add 0, or 2, and 6: the and/or immediate forms).
    L1(170, LF_IMM, 8, 6), L1(170, LF_D, 3, 1), L1(170, LF_OP, 0, 3),
    L1(171, LF_D, 3, 1), L1(171, LF_OP, 0, 3),

    // Sign-mode multiplications: pair 0-3, sign 4, D 5 (the assembler's pair
    // code: "-" adds 16, b adds 32); signedness bits 8:6 for dmac (0 ss, 2 su, 3 uu), bit 6 for mac/mpy
    // (0 su, 1 uu); all-zero examples only, a choice.
    L2(173, LF_SMODE, 8, 1, 6, 1), L1(173, LF_D, 5, 1), L1(173, LF_SIGN, 4, 1),
    L1(173, LF_PAIR, 0, 4),
    L1(174, LF_SMODE, 6, 1), L1(174, LF_D, 5, 1), L1(174, LF_SIGN, 4, 1), L1(174, LF_PAIR, 0, 4),
    L1(175, LF_SMODE, 6, 1), L1(175, LF_D, 5, 1), L1(175, LF_SIGN, 4, 1), L1(175, LF_PAIR, 0, 4),

    // Branches through a register and long branches: R 8-10, cc 0-3 (mask).
    L1(126, LF_EA_REG, 8, 3), L1(126, LF_CC, 0, 4),
    L1(127, LF_EA_REG, 8, 3), L1(127, LF_CC, 0, 4),
    L1(128, LF_EA_REG, 8, 3), L1(129, LF_EA_REG, 8, 3),
    L1(130, LF_CC, 0, 4), L1(131, LF_CC, 0, 4),
    // Short branches: 9-bit displacement bits 6-9 high and 0-4 low ($05ffdf =
    // bra <*-$1 pins the split; the order follows the lua (rN+d) split); cc
    // 12-15 as the short jumps.
    L1(134, LF_CC, 12, 4), L2(134, LF_DISP, 6, 4, 0, 5),
    L1(135, LF_CC, 12, 4), L2(135, LF_DISP, 6, 4, 0, 5),
    L2(136, LF_DISP, 6, 4, 0, 5),
    L2(137, LF_DISP, 6, 4, 0, 5),

    // Register + displacement moves.  Short: 7-bit displacement bits 11-16 high
    // and 6 low ($03ffff = y:(r7-$1)), R 8-10, space 5, W 4, DDDD 0-3.
    L2(151, LF_DISP, 11, 6, 6, 1), L1(151, LF_EA_REG, 8, 3), L1(151, LF_SPACE, 5, 1), L1(151, LF_DIR, 4, 1),
    L1(151, LF_DDDDD, 0, 4),
    // Long: W 16 (the second row frees it), R 8-10, space 6, D6 0-5 ($0b77ff).
    L1(152, LF_DIR, 16, 1), L1(152, LF_EA_REG, 8, 3), L1(152, LF_SPACE, 6, 1), L1(152, LF_D6, 0, 6),

    // Cache control through an effective address.
    EA(153), EA(154),
    // vsl: S 16 (the second row frees it; $0bc0c0 = b), i 4, EA 8-13.
    L1(205, LF_S, 16, 1), L1(205, LF_IMM, 4, 1), EA(205),
};
const int layout_table_size = (int)(sizeof layout_table / sizeof layout_table[0]);

namespace {

struct layout_index {
    const layout_entry *e[DECODE_CLASS_COUNT][LF_FIELD_COUNT] = {};
    uint32_t bits[DECODE_CLASS_COUNT] = {};
    layout_index()
    {
        for (int i = 0; i < layout_table_size; i++) {
            const layout_entry &le = layout_table[i];
            e[le.cls][le.field] = &le;
            bits[le.cls] |= ((1u << le.width_hi) - 1) << le.pos_hi;
            if (le.width_lo)
                bits[le.cls] |= ((1u << le.width_lo) - 1) << le.pos_lo;
        }
    }
};

const layout_index &idx()
{
    static const layout_index i;
    return i;
}

} // namespace

const layout_entry *layout_find(int cls, int field)
{
    if (cls < 0 || cls >= DECODE_CLASS_COUNT || field < 0 || field >= LF_FIELD_COUNT)
        return nullptr;
    return idx().e[cls][field];
}

bool layout_has_field(int cls, int field) { return layout_find(cls, field) != nullptr; }

int layout_field_width(int cls, int field)
{
    const layout_entry *e = layout_find(cls, field);
    return e ? e->width_hi + e->width_lo : 0;
}

uint32_t layout_get_field(int cls, int field, uint32_t word)
{
    const layout_entry *e = layout_find(cls, field);
    if (!e)
        return 0;
    uint32_t v = (word >> e->pos_hi) & ((1u << e->width_hi) - 1);
    if (e->width_lo)
        v = (v << e->width_lo) | ((word >> e->pos_lo) & ((1u << e->width_lo) - 1));
    return v;
}

int32_t layout_get_signed(int cls, int field, uint32_t word)
{
    int w = layout_field_width(cls, field);
    if (w == 0)
        return 0;
    uint32_t v = layout_get_field(cls, field, word);
    if (v & (1u << (w - 1)))
        return (int32_t)v - (int32_t)(1u << w);
    return (int32_t)v;
}

uint32_t layout_put_field(int cls, int field, uint32_t word, uint32_t value)
{
    const layout_entry *e = layout_find(cls, field);
    if (!e)
        return word;
    uint32_t lo = 0;
    if (e->width_lo) {
        uint32_t m = (1u << e->width_lo) - 1;
        lo = value & m;
        word = (word & ~(m << e->pos_lo)) | (lo << e->pos_lo);
        value >>= e->width_lo;
    }
    uint32_t m = (1u << e->width_hi) - 1;
    return (word & ~(m << e->pos_hi)) | ((value & m) << e->pos_hi);
}

uint32_t layout_field_bits(int cls)
{
    if (cls < 0 || cls >= DECODE_CLASS_COUNT)
        return 0;
    return idx().bits[cls];
}

uint32_t layout_canonical(uint32_t word)
{
    uint32_t w = word & 0xffffff;
    const decode_row &r = decode_table[dasm_classify_row(w)];
    if (r.cls == DECODE_CLASS_UNDEFINED)
        return w;   // no instruction, nothing is don't-care
    return w & (r.mask | layout_field_bits((int)r.cls));
}

uint32_t layout_get_ea(int cls, uint32_t word)
{
    return (layout_get_field(cls, LF_EA_MODE, word) << 3) | layout_get_field(cls, LF_EA_REG, word);
}

uint32_t layout_put_ea(int cls, uint32_t word, uint32_t mmmrrr)
{
    word = layout_put_field(cls, LF_EA_MODE, word, (mmmrrr >> 3) & 7);
    return layout_put_field(cls, LF_EA_REG, word, mmmrrr & 7);
}
