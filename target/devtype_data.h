// Pieces of the type tables shared between the files that define them.
#pragma once
#include "target/devtype.h"
#include "target/devtype_handlers.h"

// Handler pairs of each register-group family.
#define REG_HANDLER_CORE reg_read_core, reg_write_core
// Each handler macro expands to a read function and a write function separated by a comma, so once
// expanded it fills two macro arguments. The register tables pass it through an extra macro level
// for that reason.
#define REG_HANDLER_QRIX reg_read_qrix, reg_write_qrix
#define REG_HANDLER_JTAG reg_read_jtag, reg_write_jtag
#define REG_HANDLER_COUNT reg_read_count, reg_write_count
#define REG_HANDLER_MASKED reg_read_masked, reg_write_masked
#define REG_HANDLER_PLAIN reg_read_plain, reg_write_plain
#define REG_HANDLER_TRACKED reg_read_tracked, reg_write_tracked

// Each bound must equal its definition's element count. For groups_host9 that is 1 core, 1 host, 3
// peripheral, 1 port b, 3 port, 6 tail and 1 count group, which makes 16.
extern const register_group groups_host9[16];
extern const register_group groups_host5[16];
extern const register_group groups_78405[19];
extern const register_group groups_efcop[17];
extern const register_group groups_78462[15];
extern const register_group groups_78464[8];

// Each bound counts every row of its type, the eight shared p, pe, x, xe, y, ye, l and le rows
// included.
extern const memory_region regions_78401[17];
extern const memory_region regions_78402[20];
extern const memory_region regions_78403[20];
extern const memory_region regions_78404[26];
extern const memory_region regions_78405[27];
extern const memory_region regions_78407[30];
extern const memory_region regions_78401b[24];
extern const memory_region regions_78462[21];
extern const memory_region regions_78409[20];
extern const memory_region regions_78464[19];
extern const memory_region regions_78411[30];

// The bounds here must match the definitions as well.
extern const pin_row pins_78401[146];
extern const pin_row pins_a[105];
extern const pin_row pins_b[149];
extern const pin_row pins_c[113];
extern const port_row ports_9[9];
extern const port_row ports_8[8];
