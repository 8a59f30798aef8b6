// Reading and writing the C objects of the running program: variables in
// memory, locals of the selected frame, register variables (or the slot an
// inner frame saved them in), bit-fields, and the device's own registers
// written as $name.
#pragma once
#include <cstdint>

#include "cdb/cdb_value.h"

// Reads the object into lo/hi/ext (nothing to do when in_target is not 1)
// -> 1, or 0 after "unable to read memory/register" through cdb_error.
int cdb_fetch_object(cdb_value *value);
// Writes lo/hi/ext back (a structure is copied from hi:lo) -> 1/0.
int cdb_store_object(cdb_value *value);
// Reads the object from accumulator reg (0 a, 1 b) as a register variable
// of its type: an argument the call left there and the prologue has not
// stored yet -> 1/0.
int cdb_fetch_entry_register(cdb_value *value, int reg);
// (selected frame's frame pointer + offset) masked, in the default data space
// -> 1, or 0 when there is no frame pointer.
int cdb_frame_object_address(int32_t offset, uint32_t *space, uint32_t *address);
// Register name of a register variable of type with register number n
// (0-21), or null (internal error) beyond.
const char *cdb_register_name(uint32_t type, int number);
// Leaf for $name, or null after its message.
cdb_node *cdb_register_variable(const char *name);
