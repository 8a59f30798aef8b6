// Memory regions of each device type.  Every type keeps the shared p, pe, x,
// xe, y, ye, l and le rows; the internal and ROM rows are per type, each
// type's rows in one block below.  Rows of one code stand together in
// ascending address order; every row but the last of its code carries
// RF_CONTINUES so that the region lookup searches on.
#include "target/devtype_data.h"

namespace {

constexpr uint32_t V1 = FMT_W24 | FMT_ONE_WORD;   // p, x, y words
constexpr uint32_t V2 = FMT_W24 | FMT_TWO_WORDS;  // l values
constexpr uint32_t MORE = RF_CONTINUES;

#define ROW(name, code, attr, lo, hi, size, flags, fmt) \
    {name, code, attr, lo, hi, size, flags, nullptr, 0xffffff, fmt, 1}

// Shared rows.
#define R_P ROW("p", RC_P, 0x8c300000u, 0, 0xFFFFFF, 0, 0x00201000u, V1)
#define R_PE ROW("pe", RC_PE, 0x0c000000u, 0, 0xFFFFFF, 0, 0x01607000u, V1)
#define R_X ROW("x", RC_X, 0x43300000u, 0, 0xFFFFFF, 0, 0x00200000u, V1)
#define R_XE ROW("xe", RC_XE, 0x03000000u, 0, 0xFFFFFF, 0, 0x01606000u, V1)
#define R_Y ROW("y", RC_Y, 0x20f00000u, 0, 0xFFFFFF, 0, 0x00200000u, V1)
#define R_YE ROW("ye", RC_YE, 0x00c00000u, 0, 0xFFFFFF, 0, 0x01606000u, V1)
#define R_L ROW("l", RC_L, 0x13e00000u, 0, 0xFFFFFF, 0, 0x00200000u, V2)
#define R_LE ROW("le", RC_LE, 0x13c00000u, 0, 0xFFFFFF, 0, 0x01602000u, V2)

// Internal and ROM rows; m is 0 for the last row of its code, MORE otherwise.
#define SZ(lo, hi) ((hi) - (lo) + 1)
#define PI(lo, hi, m) ROW("pi", RC_PI, 0x80200000u, lo, hi, SZ(lo, hi), 0x00607000u | (m), V1)
#define PI_CACHE(lo, hi, m) ROW("pi", RC_PI, 0x80280000u, lo, hi, SZ(lo, hi), 0x00607000u | (m), V1)
#define PB(lo, hi) ROW("pb", RC_PB, 0x80280000u, lo, hi, SZ(lo, hi), 0x00607000u, V1)
#define PA(lo, hi) ROW("pa", RC_PA, 0x80200000u, lo, hi, 0, 0x00607000u, V1)
#define PR(lo, hi, m) ROW("pr", RC_PR, 0x80100000u, lo, hi, SZ(lo, hi), 0x0060F008u | (m), V1)
#define XI(lo, hi, m) ROW("xi", RC_XI, 0x40200000u, lo, hi, SZ(lo, hi), 0x00606000u | (m), V1)
#define XI_PERIPH ROW("xi", RC_XI, 0x40200000u, 0xFFFF80, 0xFFFFFF, 0, 0x00616000u, V1)
#define XR(lo, hi, m) ROW("xr", RC_XR, 0x40100000u, lo, hi, SZ(lo, hi), 0x0060E008u | (m), V1)
#define YI(lo, hi, m) ROW("yi", RC_YI, 0x20200000u, lo, hi, SZ(lo, hi), 0x00606000u | (m), V1)
#define YI_PERIPH ROW("yi", RC_YI, 0x20200000u, 0xFFFF80, 0xFFFFFF, 0, 0x00616000u, V1)
#define YR(lo, hi, m) ROW("yr", RC_YR, 0x20100000u, lo, hi, SZ(lo, hi), 0x0060E008u | (m), V1)
#define LI(lo, hi, m) ROW("li", RC_LI, 0x10200000u, lo, hi, 0, 0x00602000u | (m), V2)

}  // namespace

// The 78401 rows, exactly as the device is described.
const memory_region regions_78401[17] = {
    R_P, R_PE,
    ROW("pi", RC_PI, 0x80200000u, 0, 0x000BFF, 0xC00, 0x00627000u, V1),
    ROW("pi", RC_PI, 0x80280000u, 0x000C00, 0x000FFF, 0x400, 0x00607000u, V1),
    ROW("pr", RC_PR, 0x80100000u, 0xFF0000, 0xFF0003, 4, 0x0060F008u, V1),
    R_X, R_XE,
    ROW("xi", RC_XI, 0x40200000u, 0, 0x0007FF, 0x800, 0x00626000u, V1),
    ROW("xi", RC_XI, 0x40200000u, 0xFFFF80, 0xFFFFFF, 0, 0x00616000u, V1),
    ROW("xr", RC_XR, 0x40100000u, 0xFF0000, 0xFF05FF, 0x600, 0x0060E008u, V1),
    R_Y, R_YE,
    ROW("yi", RC_YI, 0x20200000u, 0, 0x0007FF, 0x800, 0x00606000u, V1),
    ROW("yr", RC_YR, 0x20100000u, 0xFF0000, 0xFF05FF, 0x600, 0x0060E008u, V1),
    R_L, R_LE,
    ROW("li", RC_LI, 0x10200000u, 0, 0x0007FF, 0, 0x00602000u, V2),
};

// 78402: the program bank's top 1K doubles as instruction cache (pb).
const memory_region regions_78402[20] = {
    R_P, R_PE, PI(0, 0x4BFF, MORE), PI(0x4C00, 0x4FFF, 0), PB(0x4C00, 0x4FFF),
    PR(0xFF0000, 0xFF0003, 0),
    R_X, R_XE, XI(0, 0x13FF, MORE), XI(0x1400, 0x1BFF, MORE), XI_PERIPH,
    XR(0xFF0000, 0xFF05FF, 0),
    R_Y, R_YE, YI(0, 0x13FF, MORE), YI(0x1400, 0x1BFF, 0), YR(0xFF0000, 0xFF05FF, 0),
    R_L, R_LE, LI(0, 0x1BFF, 0),
};

// 78403: no pb; the cache area is the last pi bank; two ROM rows.
const memory_region regions_78403[20] = {
    R_P, R_PE, PI(0, 0x2BFF, MORE), PI_CACHE(0x2C00, 0x2FFF, 0),
    PR(0xFF0000, 0xFF0003, MORE), PR(0xFF1000, 0xFF1FFF, 0),
    R_X, R_XE, XI(0, 0x0FFF, MORE), XI(0x1000, 0x17FF, MORE), XI_PERIPH,
    XR(0xFF0000, 0xFF05FF, 0),
    R_Y, R_YE, YI(0, 0x0FFF, MORE), YI(0x1000, 0x17FF, 0), YR(0xFF0000, 0xFF05FF, 0),
    R_L, R_LE, LI(0, 0x17FF, 0),
};

// 78404: three program banks, pa and pb over the cache bank, split ROMs.
const memory_region regions_78404[26] = {
    R_P, R_PE, PI(0, 0x3FFF, MORE), PI(0x4000, 0x7BFF, MORE), PI(0x7C00, 0x7FFF, 0),
    PA(0x7C00, 0x7FFF), PB(0x7C00, 0x7FFF),
    PR(0xFF0000, 0xFF0003, MORE), PR(0xFF1000, 0xFF2FFF, 0),
    R_X, R_XE, XI(0, 0x1FFF, MORE), XI(0x2000, 0x3FFF, MORE), XI_PERIPH,
    XR(0xFF0000, 0xFF05FF, MORE), XR(0xFF1000, 0xFF17FF, 0),
    R_Y, R_YE, YI(0, 0x1FFF, MORE), YI(0x2000, 0x3FFF, MORE), YI_PERIPH,
    YR(0xFF0000, 0xFF05FF, 0),
    R_L, R_LE, LI(0, 0x1FFF, MORE), LI(0x2000, 0x3FFF, 0),
};

// 78405: as the 78404, with the co-processor registers in Y peripheral space
// and a second Y ROM.
const memory_region regions_78405[27] = {
    R_P, R_PE, PI(0, 0x3FFF, MORE), PI(0x4000, 0x7BFF, MORE), PI(0x7C00, 0x7FFF, 0),
    PA(0x7C00, 0x7FFF), PB(0x7C00, 0x7FFF),
    PR(0xFF0000, 0xFF0003, MORE), PR(0xFF1000, 0xFF2FFF, 0),
    R_X, R_XE, XI(0, 0x1FFF, MORE), XI(0x2000, 0x3FFF, MORE), XI_PERIPH,
    XR(0xFF0000, 0xFF05FF, MORE), XR(0xFF1000, 0xFF17FF, 0),
    R_Y, R_YE, YI(0, 0x1FFF, MORE), YI(0x2000, 0x3FFF, MORE), YI_PERIPH,
    YR(0xFF0000, 0xFF05FF, MORE), YR(0xFF1000, 0xFF17FF, 0),
    R_L, R_LE, LI(0, 0x1FFF, MORE), LI(0x2000, 0x3FFF, 0),
};

// 78407: internal X and Y RAM also in the upper range at $FF0000 (so the map
// never yields xr or yr there); the ROMs sit above it.
const memory_region regions_78407[30] = {
    R_P, R_PE, PI(0, 0x5FFF, MORE), PI(0x6000, 0x6BFF, MORE), PI(0x6C00, 0x6FFF, 0),
    PA(0x6C00, 0x6FFF), PB(0x6C00, 0x6FFF),
    PR(0xFF0000, 0xFF0003, MORE), PR(0xFF1000, 0xFF1FFF, MORE), PR(0xFF2000, 0xFF2FFF, 0),
    R_X, R_XE, XI(0, 0x3FFF, MORE), XI(0x4000, 0x5FFF, MORE), XI(0xFF0000, 0xFF0FFF, MORE),
    XI_PERIPH, XR(0xFF1000, 0xFF17FF, MORE), XR(0xFF2000, 0xFF27FF, 0),
    R_Y, R_YE, YI(0, 0x3FFF, MORE), YI(0x4000, 0x5FFF, MORE), YI(0xFF0000, 0xFF0FFF, MORE),
    YI_PERIPH, YR(0xFF1000, 0xFF17FF, 0),
    R_L, R_LE, LI(0, 0x3FFF, MORE), LI(0x4000, 0x5FFF, MORE), LI(0xFF0000, 0xFF0FFF, 0),
};

// 78401b: larger banks, pa and pb over the cache bank, Y peripheral space.
const memory_region regions_78401b[24] = {
    R_P, R_PE, PI(0, 0x17FF, MORE), PI(0x1800, 0x1BFF, 0), PA(0x1800, 0x1BFF),
    PB(0x1800, 0x1BFF), PR(0xFF0000, 0xFF0003, MORE), PR(0xFF1000, 0xFF1FFF, 0),
    R_X, R_XE, XI(0, 0x07FF, MORE), XI(0x0800, 0x0FFF, MORE), XI_PERIPH,
    XR(0xFF0000, 0xFF05FF, 0),
    R_Y, R_YE, YI(0, 0x07FF, MORE), YI(0x0800, 0x0FFF, MORE), YI_PERIPH,
    YR(0xFF0000, 0xFF05FF, 0),
    R_L, R_LE, LI(0, 0x07FF, MORE), LI(0x0800, 0x0FFF, 0),
};

// 78462: small banks, pb over the cache bank.
const memory_region regions_78462[21] = {
    R_P, R_PE, PI(0, 0x0BFF, MORE), PI(0x0C00, 0x0FFF, 0), PB(0x0C00, 0x0FFF),
    PR(0xFF0000, 0xFF0003, MORE), PR(0xFF1000, 0xFF2FFF, 0),
    R_X, R_XE, XI(0, 0x0BFF, MORE), XI(0x0C00, 0x17FF, MORE), XI_PERIPH,
    XR(0xFF0000, 0xFF05FF, 0),
    R_Y, R_YE, YI(0, 0x17FF, MORE), YI_PERIPH, YR(0xFF0000, 0xFF05FF, 0),
    R_L, R_LE, LI(0, 0x17FF, 0),
};

// 78409: no pb; the cache area is the last pi bank.
const memory_region regions_78409[20] = {
    R_P, R_PE, PI(0, 0x0BFF, MORE), PI_CACHE(0x0C00, 0x0FFF, 0),
    PR(0xFF0000, 0xFF0003, MORE), PR(0xFF1000, 0xFF2FFF, 0),
    R_X, R_XE, XI(0, 0x0FFF, MORE), XI(0x1000, 0x1FFF, MORE), XI_PERIPH,
    XR(0xFF0000, 0xFF05FF, 0),
    R_Y, R_YE, YI(0, 0x0FFF, MORE), YI(0x1000, 0x1FFF, 0), YR(0xFF0000, 0xFF05FF, 0),
    R_L, R_LE, LI(0, 0x1FFF, 0),
};

// 78464: no pb; one data bank each.
const memory_region regions_78464[19] = {
    R_P, R_PE, PI(0, 0x0BFF, MORE), PI_CACHE(0x0C00, 0x0FFF, 0),
    PR(0xFF0000, 0xFF0003, MORE), PR(0xFF1000, 0xFF1FFF, 0),
    R_X, R_XE, XI(0, 0x0FFF, MORE), XI_PERIPH, XR(0xFF0000, 0xFF05FF, 0),
    R_Y, R_YE, YI(0, 0x0FFF, MORE), YI_PERIPH, YR(0xFF0000, 0xFF05FF, 0),
    R_L, R_LE, LI(0, 0x0FFF, 0),
};

// 78411: the 78407's layout with larger banks.
const memory_region regions_78411[30] = {
    R_P, R_PE, PI(0, 0x7FFF, MORE), PI(0x8000, 0x8BFF, MORE), PI(0x8C00, 0x8FFF, 0),
    PA(0x8C00, 0x8FFF), PB(0x8C00, 0x8FFF),
    PR(0xFF0000, 0xFF0003, MORE), PR(0xFF1000, 0xFF1FFF, MORE), PR(0xFF2000, 0xFF2FFF, 0),
    R_X, R_XE, XI(0, 0x5FFF, MORE), XI(0x6000, 0x7FFF, MORE), XI(0xFF0000, 0xFF0FFF, MORE),
    XI_PERIPH, XR(0xFF1000, 0xFF17FF, MORE), XR(0xFF2000, 0xFF27FF, 0),
    R_Y, R_YE, YI(0, 0x5FFF, MORE), YI(0x6000, 0x7FFF, MORE), YI(0xFF0000, 0xFF0FFF, MORE),
    YI_PERIPH, YR(0xFF1000, 0xFF17FF, 0),
    R_L, R_LE, LI(0, 0x5FFF, MORE), LI(0x6000, 0x7FFF, MORE), LI(0xFF0000, 0xFF0FFF, 0),
};
