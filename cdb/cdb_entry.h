// The objects of a frame whose pc lies before its function's body: from the
// function's first word up to its ".bf" address the prologue is still
// making the frame, so the slots of the arguments that came in registers
// and of the locals hold words of earlier frames.  The calling convention
// says where such an object is meanwhile: the first two parameters (other
// than structures) are in the accumulators a and b, the rest where the
// caller pushed them, below the frame; locals do not exist yet.
#pragma once
#include <cstdint>

enum {
    CDB_ENTRY_FRAME = 0,      // where its symbol says (the pc is in the body, or the caller put it there)
    CDB_ENTRY_REGISTER = 1,   // in an accumulator: *reg 0 a, 1 b (cdb_register_name numbers)
    CDB_ENTRY_UNSET = 2,      // not yet anywhere
};

// The ".bf" entry that opens the body of the function symbol `function`
// (its body's address is that entry's value) -> its index; -1 when none.
int32_t cdb_function_body_entry(int32_t function);

// Where the object of storage class sclass (CDB_SC_*), frame offset or
// register number `address` and type `type` is in the frame whose pc is pc.
int cdb_entry_place(uint32_t pc, int32_t sclass, uint32_t address, uint32_t type, int *reg);

// The function at pc and its body's address when pc lies before its body
// -> 1; 0 when pc is in a body or in no function.
int cdb_entry_window(uint32_t pc, int32_t *function, uint32_t *body);

// Reports that the frame at pc has no such object yet (cdb_error).
void cdb_entry_report_unset(uint32_t pc);
