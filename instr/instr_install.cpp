/*
 * Registers the error-message, evaluator and value-engine reset handlers, all at late reset order.
 */
#include "instr/instr_install.h"

#include "base/reset.h"
#include "instr/errmsg.h"

void instr_install() {
    reset_add(error_message_reset, RESET_ORDER_LATE);
    reset_add(eval_engine_reset, RESET_ORDER_LATE);
    reset_add(val_engine_reset, RESET_ORDER_LATE);
}
