/*
 * Registers the front-end table's reset to run late in engine_reset.
 */
#include "base/base_install.h"

#include "base/reset.h"

void base_install() {
    reset_add(fe_services_reset, RESET_ORDER_LATE);
}
