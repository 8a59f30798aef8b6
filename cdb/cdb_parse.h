// The C expression parser: a braced text into a type-checked tree.
#pragma once

struct cdb_node;

// The checked tree of text ("{...}"), or null with the reason in the current
// error message (nothing is left allocated then).  Lookups are scoped by the
// scope pc (cdb/cdb_lookup.h); the scope marks say where the names were found.
cdb_node *cdb_parse_expression(const char *text);
// A deep copy of a tree: nodes, values, argument lists and operands.  Null
// when memory runs out.
cdb_node *cdb_tree_copy(const cdb_node *tree);
