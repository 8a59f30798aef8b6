// Register groups of the 78400 family: the entries of every group kind, the
// group descriptors (shared by groups of one kind) and each type's group list.
#include "target/devtype_data.h"

namespace {

// Entries whose format lacks FMT_WRITE, as in F24RO, are read-only: idcode, idr, dstr, the qrix
// tag and fetch registers, and the receive registers.
constexpr uint32_t RW = FMT_READ | FMT_WRITE;
// The common format is a 24-bit register held in one value word, readable and writable.
constexpr uint32_t F24 = FMT_W24 | FMT_ONE_WORD | RW;
constexpr uint32_t F24RO = FMT_W24 | FMT_ONE_WORD | FMT_READ;
// The eight-bit format goes with mask 0xff for the accumulator extension bytes a2 and b2.
constexpr uint32_t F8 = FMT_W8 | FMT_ONE_WORD | RW;
// The whole accumulators a and b span three words (a2:a1:a0), the most a handler call carries.
constexpr uint32_t FACC = FMT_W24 | FMT_THREE_WORDS | RW;
// x and y span two words (x1:x0, y1:y0).
constexpr uint32_t FXY = FMT_W24 | FMT_TWO_WORDS | RW;
// This is the full 24-bit mask; narrower masks such as 0xff, 0x3ff or 0xffff00 are written out in
// their entries.
constexpr uint32_t M24 = 0xffffff;
// Default display radix: hexadecimal.  Addresses, counters, control and
// peripheral registers read best in hex; the data ALU registers (accumulators
// and input registers) carry no radix bit and so show as fractions, the way
// fixed-point data is read.  "radix" changes either per register.
constexpr uint32_t A_HEX = 0x4000;
// Event counters count: unsigned decimal.
constexpr uint32_t A_UNSIGNED = 0x8000;

// A register_entry holds, in order: name, mask, address, attributes, format, description lines,
// number and a trailing zero. The address is absolute for core entries and an offset from the
// group base for peripherals. REG leaves the description null.
#define REG(name, mask, addr, attr, fmt, num) {name, mask, addr, attr, fmt, nullptr, num, 0}
// CORE gives address 0 and CMAP the register's memory address; both are hex, full-mask and
// read-write.
#define CORE(name, num) REG(name, M24, 0, A_HEX, F24, num)
#define CMAP(name, num, addr) REG(name, M24, addr, A_HEX, F24, num)
// Core entries with their description lines.
#define REGH(name, mask, addr, attr, fmt, num, help) {name, mask, addr, attr, fmt, help, num, 0}
// A core register with no memory address, shown in hex with the full mask.
#define COREH(name, num, help) REGH(name, M24, 0, A_HEX, F24, num, help)
// Data ALU words: shown as fractions.
#define DATAH(name, num, help) REGH(name, M24, 0, 0, F24, num, help)
// A memory-mapped core register: addr is absolute, for example 0xFFFFF9 for aar0.
#define CMAPH(name, num, addr, help) REGH(name, M24, addr, A_HEX, F24, num, help)

// Each description is a list of lines ended by nullptr; every list here holds one line.
const char *const help_a[] = {"accumulator a (a2:a1:a0)", nullptr};
const char *const help_a0[] = {"accumulator a, least significant word", nullptr};
const char *const help_a1[] = {"accumulator a, most significant word", nullptr};
const char *const help_a2[] = {"accumulator a, extension byte", nullptr};
const char *const help_aar0[] = {"address attribute register 0", nullptr};
const char *const help_aar1[] = {"address attribute register 1", nullptr};
const char *const help_aar2[] = {"address attribute register 2", nullptr};
const char *const help_aar3[] = {"address attribute register 3", nullptr};
const char *const help_b[] = {"accumulator b (b2:b1:b0)", nullptr};
const char *const help_b0[] = {"accumulator b, least significant word", nullptr};
const char *const help_b1[] = {"accumulator b, most significant word", nullptr};
const char *const help_b2[] = {"accumulator b, extension byte", nullptr};
const char *const help_bcr[] = {"bus control register", nullptr};
const char *const help_dco0[] = {"dma counter, channel 0", nullptr};
const char *const help_dco1[] = {"dma counter, channel 1", nullptr};
const char *const help_dco2[] = {"dma counter, channel 2", nullptr};
const char *const help_dco3[] = {"dma counter, channel 3", nullptr};
const char *const help_dco4[] = {"dma counter, channel 4", nullptr};
const char *const help_dco5[] = {"dma counter, channel 5", nullptr};
const char *const help_dcr[] = {"dma control register", nullptr};
const char *const help_dcr0[] = {"dma control, channel 0", nullptr};
const char *const help_dcr1[] = {"dma control, channel 1", nullptr};
const char *const help_dcr2[] = {"dma control, channel 2", nullptr};
const char *const help_dcr3[] = {"dma control, channel 3", nullptr};
const char *const help_dcr4[] = {"dma control, channel 4", nullptr};
const char *const help_dcr5[] = {"dma control, channel 5", nullptr};
const char *const help_ddr0[] = {"dma destination address, channel 0", nullptr};
const char *const help_ddr1[] = {"dma destination address, channel 1", nullptr};
const char *const help_ddr2[] = {"dma destination address, channel 2", nullptr};
const char *const help_ddr3[] = {"dma destination address, channel 3", nullptr};
const char *const help_ddr4[] = {"dma destination address, channel 4", nullptr};
const char *const help_ddr5[] = {"dma destination address, channel 5", nullptr};
const char *const help_dor0[] = {"dma offset register 0", nullptr};
const char *const help_dor1[] = {"dma offset register 1", nullptr};
const char *const help_dor2[] = {"dma offset register 2", nullptr};
const char *const help_dor3[] = {"dma offset register 3", nullptr};
const char *const help_dsr0[] = {"dma source address, channel 0", nullptr};
const char *const help_dsr1[] = {"dma source address, channel 1", nullptr};
const char *const help_dsr2[] = {"dma source address, channel 2", nullptr};
const char *const help_dsr3[] = {"dma source address, channel 3", nullptr};
const char *const help_dsr4[] = {"dma source address, channel 4", nullptr};
const char *const help_dsr5[] = {"dma source address, channel 5", nullptr};
const char *const help_dstr[] = {"dma status register", nullptr};
const char *const help_ep[] = {"stack extension pointer", nullptr};
const char *const help_iprc[] = {"interrupt priority register, core", nullptr};
const char *const help_iprp[] = {"interrupt priority register, peripherals", nullptr};
const char *const help_la[] = {"loop address register", nullptr};
const char *const help_lc[] = {"loop counter", nullptr};
const char *const help_m0[] = {"address modifier register 0", nullptr};
const char *const help_m1[] = {"address modifier register 1", nullptr};
const char *const help_m2[] = {"address modifier register 2", nullptr};
const char *const help_m3[] = {"address modifier register 3", nullptr};
const char *const help_m4[] = {"address modifier register 4", nullptr};
const char *const help_m5[] = {"address modifier register 5", nullptr};
const char *const help_m6[] = {"address modifier register 6", nullptr};
const char *const help_m7[] = {"address modifier register 7", nullptr};
const char *const help_n0[] = {"address offset register 0", nullptr};
const char *const help_n1[] = {"address offset register 1", nullptr};
const char *const help_n2[] = {"address offset register 2", nullptr};
const char *const help_n3[] = {"address offset register 3", nullptr};
const char *const help_n4[] = {"address offset register 4", nullptr};
const char *const help_n5[] = {"address offset register 5", nullptr};
const char *const help_n6[] = {"address offset register 6", nullptr};
const char *const help_n7[] = {"address offset register 7", nullptr};
const char *const help_omr[] = {"operating mode register", nullptr};
const char *const help_pc[] = {"program counter", nullptr};
const char *const help_r0[] = {"address register 0", nullptr};
const char *const help_r1[] = {"address register 1", nullptr};
const char *const help_r2[] = {"address register 2", nullptr};
const char *const help_r3[] = {"address register 3", nullptr};
const char *const help_r4[] = {"address register 4", nullptr};
const char *const help_r5[] = {"address register 5", nullptr};
const char *const help_r6[] = {"address register 6", nullptr};
const char *const help_r7[] = {"address register 7", nullptr};
const char *const help_sc[] = {"stack counter", nullptr};
const char *const help_sp[] = {"stack pointer", nullptr};
const char *const help_sr[] = {"status register", nullptr};
const char *const help_ssh[] = {"system stack high", nullptr};
const char *const help_ssl[] = {"system stack low", nullptr};
const char *const help_sz[] = {"stack size register", nullptr};
const char *const help_vba[] = {"vector base address register", nullptr};
const char *const help_x[] = {"input register x (x1:x0)", nullptr};
const char *const help_x0[] = {"input register x0", nullptr};
const char *const help_x1[] = {"input register x1", nullptr};
const char *const help_y[] = {"input register y (y1:y0)", nullptr};
const char *const help_y0[] = {"input register y0", nullptr};
const char *const help_y1[] = {"input register y1", nullptr};
const char *const help_qgdb[] = {"debug data register", nullptr};
const char *const help_pctl[] = {"pll control register", nullptr};
const char *const help_idr[] = {"identification register", nullptr};

// Index 0 is an empty-named row with mask and format 0 and number 93, one above idr's 92. Numbers
// do not follow index order (a is 0, bcr 8, ep 48), and names run alphabetically from a to y, then
// qgdb, pctl and idr. Each dma channel takes four addresses: channel 0 has dcr0 at 0xFFFFEC, dco0
// at 0xFFFFED, ddr0 at 0xFFFFEE and dsr0 at 0xFFFFEF, and each further channel sits four lower.
// vba's mask 0xffff00 leaves out its low eight bits.
const register_entry core_regs[CORE_REGISTER_COUNT] = {
    REGH("", 0, 0, 0, 0, 93, nullptr),
    REGH("a", M24, 0, 0, FACC, 0, help_a), DATAH("a0", 1, help_a0), DATAH("a1", 2, help_a1), REGH("a2", 0xff, 0, 0, F8, 3, help_a2),
    CMAPH("aar0", 88, 0xFFFFF9, help_aar0), CMAPH("aar1", 89, 0xFFFFF8, help_aar1), CMAPH("aar2", 90, 0xFFFFF7, help_aar2),
    CMAPH("aar3", 91, 0xFFFFF6, help_aar3),
    REGH("b", M24, 0, 0, FACC, 4, help_b), DATAH("b0", 5, help_b0), DATAH("b1", 6, help_b1), REGH("b2", 0xff, 0, 0, F8, 7, help_b2),
    CMAPH("bcr", 8, 0xFFFFFB, help_bcr),
    CMAPH("dco0", 54, 0xFFFFED, help_dco0), CMAPH("dco1", 55, 0xFFFFE9, help_dco1), CMAPH("dco2", 56, 0xFFFFE5, help_dco2),
    CMAPH("dco3", 57, 0xFFFFE1, help_dco3), CMAPH("dco4", 58, 0xFFFFDD, help_dco4), CMAPH("dco5", 59, 0xFFFFD9, help_dco5),
    CMAPH("dcr", 60, 0xFFFFFA, help_dcr),
    CMAPH("dcr0", 61, 0xFFFFEC, help_dcr0), CMAPH("dcr1", 62, 0xFFFFE8, help_dcr1), CMAPH("dcr2", 63, 0xFFFFE4, help_dcr2),
    CMAPH("dcr3", 64, 0xFFFFE0, help_dcr3), CMAPH("dcr4", 65, 0xFFFFDC, help_dcr4), CMAPH("dcr5", 66, 0xFFFFD8, help_dcr5),
    CMAPH("ddr0", 67, 0xFFFFEE, help_ddr0), CMAPH("ddr1", 68, 0xFFFFEA, help_ddr1), CMAPH("ddr2", 69, 0xFFFFE6, help_ddr2),
    CMAPH("ddr3", 70, 0xFFFFE2, help_ddr3), CMAPH("ddr4", 71, 0xFFFFDE, help_ddr4), CMAPH("ddr5", 72, 0xFFFFDA, help_ddr5),
    CMAPH("dor0", 73, 0xFFFFF3, help_dor0), CMAPH("dor1", 74, 0xFFFFF2, help_dor1), CMAPH("dor2", 75, 0xFFFFF1, help_dor2),
    CMAPH("dor3", 76, 0xFFFFF0, help_dor3),
    CMAPH("dsr0", 79, 0xFFFFEF, help_dsr0), CMAPH("dsr1", 80, 0xFFFFEB, help_dsr1), CMAPH("dsr2", 81, 0xFFFFE7, help_dsr2),
    CMAPH("dsr3", 82, 0xFFFFE3, help_dsr3), CMAPH("dsr4", 83, 0xFFFFDF, help_dsr4), CMAPH("dsr5", 84, 0xFFFFDB, help_dsr5),
    REGH("dstr", 0xf3f, 0xFFFFF4, A_HEX, F24RO, 85, help_dstr),
    COREH("ep", 48, help_ep),
    CMAPH("iprc", 86, 0xFFFFFF, help_iprc), REGH("iprp", 0x3ff, 0xFFFFFE, A_HEX, F24, 87, help_iprp),
    COREH("la", 10, help_la), COREH("lc", 11, help_lc),
    COREH("m0", 12, help_m0), COREH("m1", 13, help_m1), COREH("m2", 14, help_m2), COREH("m3", 15, help_m3),
    COREH("m4", 16, help_m4), COREH("m5", 17, help_m5), COREH("m6", 18, help_m6), COREH("m7", 19, help_m7),
    COREH("n0", 20, help_n0), COREH("n1", 21, help_n1), COREH("n2", 22, help_n2), COREH("n3", 23, help_n3),
    COREH("n4", 24, help_n4), COREH("n5", 25, help_n5), COREH("n6", 26, help_n6), COREH("n7", 27, help_n7),
    REGH("omr", 0x1f0fcf, 0, A_HEX, F24, 28, help_omr), COREH("pc", 29, help_pc),
    COREH("r0", 30, help_r0), COREH("r1", 31, help_r1), COREH("r2", 32, help_r2), COREH("r3", 33, help_r3),
    COREH("r4", 34, help_r4), COREH("r5", 35, help_r5), COREH("r6", 36, help_r6), COREH("r7", 37, help_r7),
    COREH("sc", 50, help_sc), COREH("sp", 38, help_sp), REGH("sr", 0xfbefff, 0, A_HEX, F24, 39, help_sr), COREH("ssh", 40, help_ssh),
    COREH("ssl", 41, help_ssl), COREH("sz", 49, help_sz), REGH("vba", 0xffff00, 0, A_HEX, F24, 51, help_vba),
    REGH("x", M24, 0, 0, FXY, 42, help_x), DATAH("x0", 43, help_x0), DATAH("x1", 44, help_x1),
    REGH("y", M24, 0, 0, FXY, 45, help_y), DATAH("y0", 46, help_y0), DATAH("y1", 47, help_y1),
    CMAPH("qgdb", 53, 0xFFFFFC, help_qgdb), CMAPH("pctl", 52, 0xFFFFFD, help_pctl),
    REGH("idr", M24, 0xFFFFF5, A_HEX, F24RO, 92, help_idr),
};

// qrix entries have no address; QW is read-write and QR is read-only.
#define QW(name, n) REG(name, M24, 0, A_HEX, F24, n)
#define QR(name, n) REG(name, M24, 0, A_HEX, F24RO, n)
// QF gives the twelve qpabf registers (numbers 21 to 32) a 32-bit read-only format and the 25-bit
// mask 0x1ffffff.
#define QF(name, n) REG(name, 0x1ffffff, 0, A_HEX, FMT_W32 | FMT_ONE_WORD | FMT_READ, n)

// Numbers run 0 to 32 in listing order, 33 entries.
const register_entry qrix_regs[QRIX_REGISTER_COUNT] = {
    QW("qscr", 0), QW("qmbc", 1), QW("qbcr", 2), QW("qmlr0", 3), QW("qmlr1", 4),
    QR("qgdbr", 5), QW("qtc", 6), QR("qtagb0", 7), QR("qtagb1", 8), QR("qtagb2", 9),
    QR("qtagb3", 10), QR("qtagb4", 11), QR("qtagb5", 12), QR("qtagb6", 13), QR("qtagb7", 14),
    QR("qtagbsr", 15), QW("qpdbr", 16), QW("qpilr", 17), QR("qpabfr", 18), QR("qpabdr", 19),
    QR("qpabex", 20), QF("qpabf0", 21), QF("qpabf1", 22), QF("qpabf2", 23), QF("qpabf3", 24),
    QF("qpabf4", 25), QF("qpabf5", 26), QF("qpabf6", 27), QF("qpabf7", 28), QF("qpabf8", 29),
    QF("qpabf9", 30), QF("qpabf10", 31), QF("qpabf11", 32),
};

// Peripheral registers: offset from the group base, position as number.
#define PR(name, off, n) REG(name, M24, off, A_HEX, F24, n)
// PRO is PR without write access.
#define PRO(name, off, n) REG(name, M24, off, A_HEX, F24RO, n)

// The jtag group has base 0 and all three entries offset 0, so the entries differ only in name,
// number and access.
const register_entry jtag_regs[] = {PRO("idcode", 0, 0), PR("ir", 0, 1), PR("bsr", 0, 2)};
// The four event counters are 32-bit one-word values with a 24-bit mask, shown as unsigned
// decimal.
const register_entry count_regs[] = {
    REG("cnt1", M24, 0, A_UNSIGNED, FMT_W32 | FMT_ONE_WORD | RW, 0),
    REG("cnt2", M24, 0, A_UNSIGNED, FMT_W32 | FMT_ONE_WORD | RW, 1),
    REG("cnt3", M24, 0, A_UNSIGNED, FMT_W32 | FMT_ONE_WORD | RW, 2),
    REG("cnt4", M24, 0, A_UNSIGNED, FMT_W32 | FMT_ONE_WORD | RW, 3),
};
// The host9 registers take offsets 0 to 8 from 0xFFFFC5, that is 0xFFFFC5 to 0xFFFFCD; only drxr
// is read-only.
const register_entry host9_regs[] = {
    PR("dctr", 0, 0), PR("dpar", 1, 1), PR("dpcr", 2, 2), PR("dpmc", 3, 3), PR("dpsr", 4, 4),
    PRO("drxr", 5, 5), PR("dsr", 6, 6), PR("dtxm", 7, 7), PR("dtxs", 8, 8),
};
// The host5 registers take offsets 0 to 4 from 0xFFFFC2.
const register_entry host5_regs[] = {
    PR("hcr", 0, 0), PR("hsr", 1, 1), PR("hbar", 2, 2), PRO("hrx", 3, 3), PR("htx", 4, 4),
};
// Numbers follow the listing but offsets do not. With ssi0's base 0xFFFFB1, tx0 at offset 11 lands
// on 0xFFFFBC and rsmb at offset 0 on 0xFFFFB1; ssi1 applies the same offsets to 0xFFFFA1.
const register_entry ssi_regs[] = {
    PR("cra", 4, 0), PR("crb", 5, 1), PRO("rx", 7, 2), PR("ssisr", 6, 3), PR("tsr", 8, 4),
    PR("tx0", 11, 5), PR("tx1", 10, 6), PR("tx2", 9, 7), PR("tsma", 3, 8), PR("tsmb", 2, 9),
    PR("rsma", 1, 10), PR("rsmb", 0, 11),
};
// The sci registers fill offsets 0 to 9 from 0xFFFF93, and the three receive registers are
// read-only.
const register_entry sci_regs[] = {
    PR("ssr", 0, 0), PR("stxa", 1, 1), PR("stxl", 2, 2), PR("stxm", 3, 3), PR("stxh", 4, 4),
    PRO("srxl", 5, 5), PRO("srxm", 6, 6), PRO("srxh", 7, 7), PR("sccr", 8, 8), PR("scr", 9, 9),
};
// Port b sits after the host registers it shares a base with.
const register_entry portb9_regs[] = {PR("dirh", 9, 0), PR("dath", 10, 1)};
// Offsets 5 to 7 continue after host5's 0 to 4 on the shared base 0xFFFFC2, so hddr lands on
// 0xFFFFC7.
const register_entry portb5_regs[] = {PR("hddr", 5, 0), PR("hdr", 6, 1), PR("hpcr", 7, 2)};
// The 78464's port b has its own base, 0xFFFFCD, so its offsets start at 0.
const register_entry portb464_regs[] = {PR("pdrb", 0, 0), PR("prrb", 1, 1), PR("pcrb", 2, 2)};
// Ports c, d and e use the same offsets 0 to 2 from bases 0x10 apart (0xFFFFBD, 0xFFFFAD,
// 0xFFFF9D), so pdrc lands on 0xFFFFBF.
const register_entry portc_regs[] = {PR("pcrc", 0, 0), PR("prrc", 1, 1), PR("pdrc", 2, 2)};
const register_entry portd_regs[] = {PR("pcrd", 0, 0), PR("prrd", 1, 1), PR("pdrd", 2, 2)};
const register_entry porte_regs[] = {PR("pcre", 0, 0), PR("prre", 1, 1), PR("pdre", 2, 2)};
// The prescaler at 0xFFFF82 to 0xFFFF83 and the three four-register timers from 0xFFFF84 form one
// run up to 0xFFFF8F.
const register_entry prescaler_regs[] = {PR("tpcr", 0, 0), PR("tplr", 1, 1)};
// One entry list serves timer0 to timer2, and each group adds its own base: tcpr of timer1 is
// 0xFFFF88 + 3 = 0xFFFF8B.
const register_entry timer_regs[] = {PR("tcsr", 0, 0), PR("tcr", 1, 1), PR("tlr", 2, 2),
                                     PR("tcpr", 3, 3)};
// The 21 esai registers take offsets 0 to 20 from 0xFFFFA0, up to 0xFFFFB4; only the four receive
// registers are read-only.
const register_entry esai_regs[] = {
    PR("tx0", 0, 0), PR("tx1", 1, 1), PR("tx2", 2, 2), PR("tx3", 3, 3), PR("tx4", 4, 4),
    PR("tx5", 5, 5), PR("tsr", 6, 6), PRO("rx0", 7, 7), PRO("rx1", 8, 8), PRO("rx2", 9, 9),
    PRO("rx3", 10, 10), PR("saisr", 11, 11), PR("saicr", 12, 12), PR("tcr", 13, 13),
    PR("tccr", 14, 14), PR("rcr", 15, 15), PR("rccr", 16, 16), PR("tsma", 17, 17),
    PR("tsmb", 18, 18), PR("rsma", 19, 19), PR("rsmb", 20, 20),
};
// shi sits at 0xFFFF90 to 0xFFFF94, with khrx read-only.
const register_entry shi_regs[] = {PR("hckr", 0, 0), PR("hcsr", 1, 1), PR("hsar", 2, 2),
                                   PR("khtx", 3, 3), PRO("khrx", 4, 4)};
// The dax registers sit at 0xFFFFD0 to 0xFFFFD4.
const register_entry dax_regs[] = {PR("xctr", 0, 0), PR("xnadr", 1, 1), PR("xadra", 2, 2),
                                   PR("xadrb", 3, 3), PR("xstr", 4, 4)};
// Each co-processor list starts with an entry named dummy at offset 0 and number 0, so the named
// registers begin at offset 1.
const register_entry vcop_regs[] = {
    PR("dummy", 0, 0), PR("vdr", 1, 1), PR("vdor", 2, 2), PR("vcra", 3, 3), PR("vcrb", 4, 4),
    PR("vstr", 5, 5), PR("vmem", 6, 6), PR("vtsr", 7, 7), PR("vcnt", 8, 8), PR("vber", 9, 9),
    PR("vwes", 10, 10), PR("vwed", 11, 11),
};
// ccop has six general registers, then four channels a to d of five registers each. Channel k
// starts at offset 7 + 5k, so cfsrc sits at offset 17, which is 0xFFFF91 from base 0xFFFF80.
const register_entry ccop_regs[] = {
    PR("dummy", 0, 0), PR("cdfr", 1, 1), PR("ccnt", 2, 2), PR("csfs", 3, 3), PR("csfta", 4, 4),
    PR("csftb", 5, 5), PR("ccsr", 6, 6),
    PR("cfsra", 7, 7), PR("cfbta", 8, 8), PR("cffta", 9, 9), PR("cbsra", 10, 10), PR("cmska", 11, 11),
    PR("cfsrb", 12, 12), PR("cfbtb", 13, 13), PR("cfftb", 14, 14), PR("cbsrb", 15, 15), PR("cmskb", 16, 16),
    PR("cfsrc", 17, 17), PR("cfbtc", 18, 18), PR("cfftc", 19, 19), PR("cbsrc", 20, 20), PR("cmskc", 21, 21),
    PR("cfsrd", 22, 22), PR("cfbtd", 23, 23), PR("cfftd", 24, 24), PR("cbsrd", 25, 25), PR("cmskd", 26, 26),
};
// fcop and efcop share base 0xFFFFB0 and the names at offsets 0 to 2, 4 and 5. Offset 3 is fcir
// here and fkir in efcop, which adds four registers after fcsr.
const register_entry fcop_regs[] = {PR("dummy", 0, 0), PR("fdir", 1, 1), PR("fdor", 2, 2),
                                    PR("fcir", 3, 3), PR("fcnt", 4, 4), PR("fcsr", 5, 5)};
// No group list holds both fcop and efcop: groups_78405 uses fcop and groups_efcop uses efcop.
const register_entry efcop_regs[] = {
    PR("dummy", 0, 0), PR("fdir", 1, 1), PR("fdor", 2, 2), PR("fkir", 3, 3), PR("fcnt", 4, 4),
    PR("fcsr", 5, 5), PR("facr", 6, 6), PR("fdba", 7, 7), PR("fcba", 8, 8), PR("fdch", 9, 9),
};

// N counts elements with sizeof, so it needs a true array. For core_regs and qrix_regs it yields
// the declared CORE_REGISTER_COUNT and QRIX_REGISTER_COUNT whatever the number of listed entries,
// and any unlisted tail is zero-filled.
#define N(a) int(sizeof(a) / sizeof((a)[0]))
// Handlers come from the register-access module (see devtype_handlers.h).
#define DESC(regs, handlers) DESC_I(regs, handlers)
// DESC adds a macro level so that a REG_HANDLER_* argument expands into its two names before
// DESC_I splits them into rd and wr. Calling DESC_I directly with REG_HANDLER_CORE would pass one
// argument too few. The entry count goes into two fields, and the rest start at zero.
#define DESC_I(regs, rd, wr) {rd, wr, {0, 0, 0, 0, 0, 0}, 0, N(regs), N(regs), regs}

}  // namespace

// Defined outside the anonymous namespace, these two descriptors have external linkage, while
// every descriptor below stays local to this file.
const register_group_desc core_group_desc = DESC(core_regs, REG_HANDLER_CORE);
const register_group_desc qrix_group_desc = DESC(qrix_regs, REG_HANDLER_QRIX);

namespace {

// Handler pairs by kind: host and port groups use plain, jtag and count their own pairs, shi and
// dax tracked, and the serial peripherals, prescaler, timers, esai and co-processors masked.
const register_group_desc jtag_desc = DESC(jtag_regs, REG_HANDLER_JTAG);
const register_group_desc count_desc = DESC(count_regs, REG_HANDLER_COUNT);
// host9_desc and host5_desc differ only in their entry lists.
const register_group_desc host9_desc = DESC(host9_regs, REG_HANDLER_PLAIN);
const register_group_desc host5_desc = DESC(host5_regs, REG_HANDLER_PLAIN);
// ssi_desc serves both ssi0 and ssi1, and timer_desc serves all three timers.
const register_group_desc ssi_desc = DESC(ssi_regs, REG_HANDLER_MASKED);
const register_group_desc sci_desc = DESC(sci_regs, REG_HANDLER_MASKED);
const register_group_desc portb9_desc = DESC(portb9_regs, REG_HANDLER_PLAIN);
const register_group_desc portb5_desc = DESC(portb5_regs, REG_HANDLER_PLAIN);
const register_group_desc portb464_desc = DESC(portb464_regs, REG_HANDLER_PLAIN);
// portc..porte keep one descriptor each: their register names differ by
// the port letter, and the name lookup finds registers by name alone.
const register_group_desc portc_desc = DESC(portc_regs, REG_HANDLER_PLAIN);
const register_group_desc portd_desc = DESC(portd_regs, REG_HANDLER_PLAIN);
const register_group_desc porte_desc = DESC(porte_regs, REG_HANDLER_PLAIN);
const register_group_desc prescaler_desc = DESC(prescaler_regs, REG_HANDLER_MASKED);
const register_group_desc timer_desc = DESC(timer_regs, REG_HANDLER_MASKED);
const register_group_desc esai_desc = DESC(esai_regs, REG_HANDLER_MASKED);
const register_group_desc shi_desc = DESC(shi_regs, REG_HANDLER_TRACKED);
const register_group_desc dax_desc = DESC(dax_regs, REG_HANDLER_TRACKED);
const register_group_desc vcop_desc = DESC(vcop_regs, REG_HANDLER_MASKED);
const register_group_desc ccop_desc = DESC(ccop_regs, REG_HANDLER_MASKED);
const register_group_desc fcop_desc = DESC(fcop_regs, REG_HANDLER_MASKED);
const register_group_desc efcop_desc = DESC(efcop_regs, REG_HANDLER_MASKED);

// A group holds a name, base address, descriptor address, name suffix and Y-space flag, with every
// other field zero. The descriptor's address is taken, so several groups can point at one
// descriptor.
#define GROUP(name, base, desc, suffix, in_y) \
    {name, 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0}, base, &desc, suffix, {0, 0, 0}, in_y, 0}

// Groups whose entries have offset 0 or absolute addresses (core, qrix, jtag, count) get base 0.
#define G_CORE GROUP("core", 0, core_group_desc, "", 0)
// A host group and its port b share a base: host9 and portb9 at 0xFFFFC5, host5 and portb5 at
// 0xFFFFC2.
#define G_HOST9 GROUP("host", 0xFFFFC5, host9_desc, "", 0)
#define G_HOST5 GROUP("host", 0xFFFFC2, host5_desc, "", 0)
// G_SSI expands to two groups told apart by base and suffix, which is why PERIPHERALS yields three
// groups.
#define G_SSI GROUP("ssi0", 0xFFFFB1, ssi_desc, "0", 0), GROUP("ssi1", 0xFFFFA1, ssi_desc, "1", 0)
#define G_SCI GROUP("sci", 0xFFFF93, sci_desc, "", 0)
#define G_PORTB9 GROUP("portb", 0xFFFFC5, portb9_desc, "", 0)
#define G_PORTB5 GROUP("portb", 0xFFFFC2, portb5_desc, "", 0)
#define G_PORTB464 GROUP("portb", 0xFFFFCD, portb464_desc, "", 0)
#define G_PORTC GROUP("portc", 0xFFFFBD, portc_desc, "", 0)
#define G_PORTD GROUP("portd", 0xFFFFAD, portd_desc, "", 0)
#define G_PORTE GROUP("porte", 0xFFFF9D, porte_desc, "", 0)
#define G_PRESCALER GROUP("prescaler", 0xFFFF82, prescaler_desc, "", 0)
// G_TIMERS yields three groups whose bases lie four apart, descending from timer0 at 0xFFFF8C.
#define G_TIMERS                                                                    \
    GROUP("timer0", 0xFFFF8C, timer_desc, "0", 0), GROUP("timer1", 0xFFFF88, timer_desc, "1", 0), \
        GROUP("timer2", 0xFFFF84, timer_desc, "2", 0)
#define G_QRIX GROUP("qrix", 0, qrix_group_desc, "", 0)
#define G_JTAG GROUP("jtag", 0, jtag_desc, "", 0)
#define G_COUNT GROUP("count", 0, count_desc, "", 0)
#define G_ESAI GROUP("esai", 0xFFFFA0, esai_desc, "", 0)
#define G_SHI GROUP("shi", 0xFFFF90, shi_desc, "", 0)
#define G_DAX GROUP("dax", 0xFFFFD0, dax_desc, "", 0)
// The last argument, 1, sets the Y-space flag on the co-processor groups only. vcop shares base
// 0xFFFFA0 with esai, and fcop and efcop share 0xFFFFB0, but no list holds two of these.
#define G_VCOP GROUP("vcop", 0xFFFFA0, vcop_desc, "", 1)
#define G_CCOP GROUP("ccop", 0xFFFF80, ccop_desc, "", 1)
#define G_FCOP GROUP("fcop", 0xFFFFB0, fcop_desc, "", 1)
#define G_EFCOP GROUP("efcop", 0xFFFFB0, efcop_desc, "", 1)

// These bundles are shared by four of the lists; TAIL alone is six groups: prescaler, three
// timers, qrix and jtag.
#define PERIPHERALS G_SSI, G_SCI
#define PORTS_CDE G_PORTC, G_PORTD, G_PORTE
#define TAIL G_PRESCALER, G_TIMERS, G_QRIX, G_JTAG

}  // namespace

// 9-register host: 78401, 78405, 78401b.  5-register host: the others.
const register_group groups_host9[16] = {
    G_CORE, G_HOST9, PERIPHERALS, G_PORTB9, PORTS_CDE, TAIL, G_COUNT};
// Order matters, because the handlers receive a group's index in the current type's list. Every
// list starts with core at index 0 and ends with count, which is index 15 in groups_host9 and
// groups_host5.
const register_group groups_host5[16] = {
    G_CORE, G_HOST5, PERIPHERALS, G_PORTB5, PORTS_CDE, TAIL, G_COUNT};
// The three co-processor groups go after TAIL and before count, so count moves to index 18 and the
// bound grows to 19.
const register_group groups_78405[19] = {
    G_CORE, G_HOST9, PERIPHERALS, G_PORTB9, PORTS_CDE, TAIL, G_VCOP, G_CCOP, G_FCOP, G_COUNT};
// This is the groups_host5 layout with efcop inserted before count, 17 groups.
const register_group groups_efcop[17] = {
    G_CORE, G_HOST5, PERIPHERALS, G_PORTB5, PORTS_CDE, TAIL, G_EFCOP, G_COUNT};
// There is no ssi, sci or port e; esai and shi follow core, and the timers make up three of the 15
// groups.
const register_group groups_78462[15] = {
    G_CORE, G_ESAI, G_SHI, G_HOST5, G_PORTB5, G_PORTC, G_PORTD, G_PRESCALER, G_TIMERS,
    G_QRIX, G_JTAG, G_DAX, G_COUNT};
// Eight single groups with no host, prescaler or timers: core, esai, shi, port b at 0xFFFFCD, port
// c, qrix, jtag and count.
const register_group groups_78464[8] = {
    G_CORE, G_ESAI, G_SHI, G_PORTB464, G_PORTC, G_QRIX, G_JTAG, G_COUNT};
