// Register groups of the 78400 family: the entries of every group kind, the
// group descriptors (shared by groups of one kind) and each type's group list.
#include "target/devtype_data.h"

namespace {

constexpr uint32_t RW = FMT_READ | FMT_WRITE;
constexpr uint32_t F24 = FMT_W24 | FMT_ONE_WORD | RW;
constexpr uint32_t F24RO = FMT_W24 | FMT_ONE_WORD | FMT_READ;
constexpr uint32_t F8 = FMT_W8 | FMT_ONE_WORD | RW;
constexpr uint32_t F16 = FMT_W16 | FMT_ONE_WORD | RW;
constexpr uint32_t FACC = FMT_W24 | FMT_THREE_WORDS | RW;
constexpr uint32_t FXY = FMT_W24 | FMT_TWO_WORDS | RW;
constexpr uint32_t M24 = 0xffffff;
// Static property of memory-mapped core registers (no operation tests it).
constexpr uint32_t A_MAPPED = 0x4000;

#define REG(name, mask, addr, attr, fmt, num) {name, mask, addr, attr, fmt, nullptr, num, 0}
#define CORE(name, num) REG(name, M24, 0, 0, F24, num)
#define CMAP(name, num, addr) REG(name, M24, addr, A_MAPPED, F24, num)

const register_entry core_regs[CORE_REGISTER_COUNT] = {
    REG("", 0, 0, 0, 0, 93),
    REG("a", M24, 0, 0, FACC, 0), CORE("a0", 1), CORE("a1", 2), REG("a2", 0xff, 0, 0, F8, 3),
    CMAP("aar0", 88, 0xFFFFF9), CMAP("aar1", 89, 0xFFFFF8), CMAP("aar2", 90, 0xFFFFF7),
    CMAP("aar3", 91, 0xFFFFF6),
    REG("b", M24, 0, 0, FACC, 4), CORE("b0", 5), CORE("b1", 6), REG("b2", 0xff, 0, 0, F8, 7),
    CMAP("bcr", 8, 0xFFFFFB),
    CMAP("dco0", 54, 0xFFFFED), CMAP("dco1", 55, 0xFFFFE9), CMAP("dco2", 56, 0xFFFFE5),
    CMAP("dco3", 57, 0xFFFFE1), CMAP("dco4", 58, 0xFFFFDD), CMAP("dco5", 59, 0xFFFFD9),
    CMAP("dcr", 60, 0xFFFFFA),
    CMAP("dcr0", 61, 0xFFFFEC), CMAP("dcr1", 62, 0xFFFFE8), CMAP("dcr2", 63, 0xFFFFE4),
    CMAP("dcr3", 64, 0xFFFFE0), CMAP("dcr4", 65, 0xFFFFDC), CMAP("dcr5", 66, 0xFFFFD8),
    CMAP("ddr0", 67, 0xFFFFEE), CMAP("ddr1", 68, 0xFFFFEA), CMAP("ddr2", 69, 0xFFFFE6),
    CMAP("ddr3", 70, 0xFFFFE2), CMAP("ddr4", 71, 0xFFFFDE), CMAP("ddr5", 72, 0xFFFFDA),
    CMAP("dor0", 73, 0xFFFFF3), CMAP("dor1", 74, 0xFFFFF2), CMAP("dor2", 75, 0xFFFFF1),
    CMAP("dor3", 76, 0xFFFFF0),
    CMAP("dsr0", 79, 0xFFFFEF), CMAP("dsr1", 80, 0xFFFFEB), CMAP("dsr2", 81, 0xFFFFE7),
    CMAP("dsr3", 82, 0xFFFFE3), CMAP("dsr4", 83, 0xFFFFDF), CMAP("dsr5", 84, 0xFFFFDB),
    REG("dstr", 0xf3f, 0xFFFFF4, A_MAPPED, F24RO, 85),
    CORE("ep", 48),
    CMAP("iprc", 86, 0xFFFFFF), REG("iprp", 0x3ff, 0xFFFFFE, A_MAPPED, F24, 87),
    CORE("la", 10), CORE("lc", 11),
    CORE("m0", 12), CORE("m1", 13), CORE("m2", 14), CORE("m3", 15),
    CORE("m4", 16), CORE("m5", 17), CORE("m6", 18), CORE("m7", 19),
    CORE("n0", 20), CORE("n1", 21), CORE("n2", 22), CORE("n3", 23),
    CORE("n4", 24), CORE("n5", 25), CORE("n6", 26), CORE("n7", 27),
    REG("omr", 0x1f0fcf, 0, 0, F24, 28), CORE("pc", 29),
    CORE("r0", 30), CORE("r1", 31), CORE("r2", 32), CORE("r3", 33),
    CORE("r4", 34), CORE("r5", 35), CORE("r6", 36), CORE("r7", 37),
    CORE("sc", 50), CORE("sp", 38), REG("sr", 0xfbefff, 0, 0, F24, 39), CORE("ssh", 40),
    CORE("ssl", 41), CORE("sz", 49), REG("vba", 0xffff00, 0, 0, F24, 51),
    REG("x", M24, 0, 0, FXY, 42), CORE("x0", 43), CORE("x1", 44),
    REG("y", M24, 0, 0, FXY, 45), CORE("y0", 46), CORE("y1", 47),
    CMAP("qgdb", 53, 0xFFFFFC), CMAP("pctl", 52, 0xFFFFFD),
    REG("idr", M24, 0xFFFFF5, A_MAPPED, F24RO, 92),
};

#define QW(name, n) REG(name, M24, 0, 0, F24, n)
#define QR(name, n) REG(name, M24, 0, 0, F24RO, n)
#define QF(name, n) REG(name, 0x1ffffff, 0, 0, FMT_W32 | FMT_ONE_WORD | FMT_READ, n)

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
#define PR(name, off, n) REG(name, M24, off, 0, F24, n)
#define PRO(name, off, n) REG(name, M24, off, 0, F24RO, n)

const register_entry jtag_regs[] = {PRO("idcode", 0, 0), PR("ir", 0, 1), PR("bsr", 0, 2)};
const register_entry count_regs[] = {
    REG("cnt1", M24, 0, 0, FMT_W32 | FMT_ONE_WORD | RW, 0),
    REG("cnt2", M24, 0, 0, FMT_W32 | FMT_ONE_WORD | RW, 1),
    REG("cnt3", M24, 0, 0, FMT_W32 | FMT_ONE_WORD | RW, 2),
    REG("cnt4", M24, 0, 0, FMT_W32 | FMT_ONE_WORD | RW, 3),
};
const register_entry host9_regs[] = {
    PR("dctr", 0, 0), PR("dpar", 1, 1), PR("dpcr", 2, 2), PR("dpmc", 3, 3), PR("dpsr", 4, 4),
    PRO("drxr", 5, 5), PR("dsr", 6, 6), PR("dtxm", 7, 7), PR("dtxs", 8, 8),
};
const register_entry host5_regs[] = {
    PR("hcr", 0, 0), PR("hsr", 1, 1), PR("hbar", 2, 2), PRO("hrx", 3, 3), PR("htx", 4, 4),
};
const register_entry ssi_regs[] = {
    PR("cra", 4, 0), PR("crb", 5, 1), PRO("rx", 7, 2), PR("ssisr", 6, 3), PR("tsr", 8, 4),
    PR("tx0", 11, 5), PR("tx1", 10, 6), PR("tx2", 9, 7), PR("tsma", 3, 8), PR("tsmb", 2, 9),
    PR("rsma", 1, 10), PR("rsmb", 0, 11),
};
const register_entry sci_regs[] = {
    PR("ssr", 0, 0), PR("stxa", 1, 1), PR("stxl", 2, 2), PR("stxm", 3, 3), PR("stxh", 4, 4),
    PRO("srxl", 5, 5), PRO("srxm", 6, 6), PRO("srxh", 7, 7), PR("sccr", 8, 8), PR("scr", 9, 9),
};
// Port b sits after the host registers it shares a base with.
const register_entry portb9_regs[] = {PR("dirh", 9, 0), PR("dath", 10, 1)};
const register_entry portb5_regs[] = {PR("hddr", 5, 0), PR("hdr", 6, 1), PR("hpcr", 7, 2)};
const register_entry portb464_regs[] = {PR("pdrb", 0, 0), PR("prrb", 1, 1), PR("pcrb", 2, 2)};
const register_entry portc_regs[] = {PR("pcrc", 0, 0), PR("prrc", 1, 1), PR("pdrc", 2, 2)};
const register_entry portd_regs[] = {PR("pcrd", 0, 0), PR("prrd", 1, 1), PR("pdrd", 2, 2)};
const register_entry porte_regs[] = {PR("pcre", 0, 0), PR("prre", 1, 1), PR("pdre", 2, 2)};
const register_entry prescaler_regs[] = {PR("tpcr", 0, 0), PR("tplr", 1, 1)};
const register_entry timer_regs[] = {PR("tcsr", 0, 0), PR("tcr", 1, 1), PR("tlr", 2, 2),
                                     PR("tcpr", 3, 3)};
const register_entry esai_regs[] = {
    PR("tx0", 0, 0), PR("tx1", 1, 1), PR("tx2", 2, 2), PR("tx3", 3, 3), PR("tx4", 4, 4),
    PR("tx5", 5, 5), PR("tsr", 6, 6), PRO("rx0", 7, 7), PRO("rx1", 8, 8), PRO("rx2", 9, 9),
    PRO("rx3", 10, 10), PR("saisr", 11, 11), PR("saicr", 12, 12), PR("tcr", 13, 13),
    PR("tccr", 14, 14), PR("rcr", 15, 15), PR("rccr", 16, 16), PR("tsma", 17, 17),
    PR("tsmb", 18, 18), PR("rsma", 19, 19), PR("rsmb", 20, 20),
};
const register_entry shi_regs[] = {PR("hckr", 0, 0), PR("hcsr", 1, 1), PR("hsar", 2, 2),
                                   PR("khtx", 3, 3), PRO("khrx", 4, 4)};
const register_entry dax_regs[] = {PR("xctr", 0, 0), PR("xnadr", 1, 1), PR("xadra", 2, 2),
                                   PR("xadrb", 3, 3), PR("xstr", 4, 4)};
const register_entry vcop_regs[] = {
    PR("dummy", 0, 0), PR("vdr", 1, 1), PR("vdor", 2, 2), PR("vcra", 3, 3), PR("vcrb", 4, 4),
    PR("vstr", 5, 5), PR("vmem", 6, 6), PR("vtsr", 7, 7), PR("vcnt", 8, 8), PR("vber", 9, 9),
    PR("vwes", 10, 10), PR("vwed", 11, 11),
};
const register_entry ccop_regs[] = {
    PR("dummy", 0, 0), PR("cdfr", 1, 1), PR("ccnt", 2, 2), PR("csfs", 3, 3), PR("csfta", 4, 4),
    PR("csftb", 5, 5), PR("ccsr", 6, 6),
    PR("cfsra", 7, 7), PR("cfbta", 8, 8), PR("cffta", 9, 9), PR("cbsra", 10, 10), PR("cmska", 11, 11),
    PR("cfsrb", 12, 12), PR("cfbtb", 13, 13), PR("cfftb", 14, 14), PR("cbsrb", 15, 15), PR("cmskb", 16, 16),
    PR("cfsrc", 17, 17), PR("cfbtc", 18, 18), PR("cfftc", 19, 19), PR("cbsrc", 20, 20), PR("cmskc", 21, 21),
    PR("cfsrd", 22, 22), PR("cfbtd", 23, 23), PR("cfftd", 24, 24), PR("cbsrd", 25, 25), PR("cmskd", 26, 26),
};
const register_entry fcop_regs[] = {PR("dummy", 0, 0), PR("fdir", 1, 1), PR("fdor", 2, 2),
                                    PR("fcir", 3, 3), PR("fcnt", 4, 4), PR("fcsr", 5, 5)};
const register_entry efcop_regs[] = {
    PR("dummy", 0, 0), PR("fdir", 1, 1), PR("fdor", 2, 2), PR("fkir", 3, 3), PR("fcnt", 4, 4),
    PR("fcsr", 5, 5), PR("facr", 6, 6), PR("fdba", 7, 7), PR("fcba", 8, 8), PR("fdch", 9, 9),
};

#define N(a) int(sizeof(a) / sizeof((a)[0]))
// Handlers come from the register-access module (see devtype_handlers.h).
#define DESC(regs, handlers) DESC_I(regs, handlers)
#define DESC_I(regs, rd, wr) {rd, wr, {0, 0, 0, 0, 0, 0}, 0, N(regs), N(regs), regs}

}  // namespace

const register_group_desc core_group_desc = DESC(core_regs, REG_HANDLER_CORE);
const register_group_desc qrix_group_desc = DESC(qrix_regs, REG_HANDLER_QRIX);

namespace {

const register_group_desc jtag_desc = DESC(jtag_regs, REG_HANDLER_JTAG);
const register_group_desc count_desc = DESC(count_regs, REG_HANDLER_COUNT);
const register_group_desc host9_desc = DESC(host9_regs, REG_HANDLER_PLAIN);
const register_group_desc host5_desc = DESC(host5_regs, REG_HANDLER_PLAIN);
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

#define GROUP(name, base, desc, suffix, in_y) \
    {name, 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0}, base, &desc, suffix, {0, 0, 0}, in_y, 0}

#define G_CORE GROUP("core", 0, core_group_desc, "", 0)
#define G_HOST9 GROUP("host", 0xFFFFC5, host9_desc, "", 0)
#define G_HOST5 GROUP("host", 0xFFFFC2, host5_desc, "", 0)
#define G_SSI GROUP("ssi0", 0xFFFFB1, ssi_desc, "0", 0), GROUP("ssi1", 0xFFFFA1, ssi_desc, "1", 0)
#define G_SCI GROUP("sci", 0xFFFF93, sci_desc, "", 0)
#define G_PORTB9 GROUP("portb", 0xFFFFC5, portb9_desc, "", 0)
#define G_PORTB5 GROUP("portb", 0xFFFFC2, portb5_desc, "", 0)
#define G_PORTB464 GROUP("portb", 0xFFFFCD, portb464_desc, "", 0)
#define G_PORTC GROUP("portc", 0xFFFFBD, portc_desc, "", 0)
#define G_PORTD GROUP("portd", 0xFFFFAD, portd_desc, "", 0)
#define G_PORTE GROUP("porte", 0xFFFF9D, porte_desc, "", 0)
#define G_PRESCALER GROUP("prescaler", 0xFFFF82, prescaler_desc, "", 0)
#define G_TIMERS                                                                    \
    GROUP("timer0", 0xFFFF8C, timer_desc, "0", 0), GROUP("timer1", 0xFFFF88, timer_desc, "1", 0), \
        GROUP("timer2", 0xFFFF84, timer_desc, "2", 0)
#define G_QRIX GROUP("qrix", 0, qrix_group_desc, "", 0)
#define G_JTAG GROUP("jtag", 0, jtag_desc, "", 0)
#define G_COUNT GROUP("count", 0, count_desc, "", 0)
#define G_ESAI GROUP("esai", 0xFFFFA0, esai_desc, "", 0)
#define G_SHI GROUP("shi", 0xFFFF90, shi_desc, "", 0)
#define G_DAX GROUP("dax", 0xFFFFD0, dax_desc, "", 0)
#define G_VCOP GROUP("vcop", 0xFFFFA0, vcop_desc, "", 1)
#define G_CCOP GROUP("ccop", 0xFFFF80, ccop_desc, "", 1)
#define G_FCOP GROUP("fcop", 0xFFFFB0, fcop_desc, "", 1)
#define G_EFCOP GROUP("efcop", 0xFFFFB0, efcop_desc, "", 1)

#define PERIPHERALS G_SSI, G_SCI
#define PORTS_CDE G_PORTC, G_PORTD, G_PORTE
#define TAIL G_PRESCALER, G_TIMERS, G_QRIX, G_JTAG

}  // namespace

// 9-register host: 78401, 78405, 78401b.  5-register host: the others.
const register_group groups_host9[16] = {
    G_CORE, G_HOST9, PERIPHERALS, G_PORTB9, PORTS_CDE, TAIL, G_COUNT};
const register_group groups_host5[16] = {
    G_CORE, G_HOST5, PERIPHERALS, G_PORTB5, PORTS_CDE, TAIL, G_COUNT};
const register_group groups_78405[19] = {
    G_CORE, G_HOST9, PERIPHERALS, G_PORTB9, PORTS_CDE, TAIL, G_VCOP, G_CCOP, G_FCOP, G_COUNT};
const register_group groups_efcop[17] = {
    G_CORE, G_HOST5, PERIPHERALS, G_PORTB5, PORTS_CDE, TAIL, G_EFCOP, G_COUNT};
const register_group groups_78462[15] = {
    G_CORE, G_ESAI, G_SHI, G_HOST5, G_PORTB5, G_PORTC, G_PORTD, G_PRESCALER, G_TIMERS,
    G_QRIX, G_JTAG, G_DAX, G_COUNT};
const register_group groups_78464[8] = {
    G_CORE, G_ESAI, G_SHI, G_PORTB464, G_PORTC, G_QRIX, G_JTAG, G_COUNT};
