// Symbols and source lines of a device's loaded object-file tables, as the
// evaluator's device view asks for them.
#pragma once
#include <string_view>

#include "instr/eval.h"

// True when dev has a symbol table loaded.
bool eval_symbols_loaded(int dev);
// A symbol (plain, module@name, global@name, _local) or, failing that, a
// source position ("120" for "@120", or "file@line") of dev -> 1 with its
// region code and address.
bool eval_resolve_symbol(int dev, std::string_view name, expr_symbol *out);
// A source position only ("@line" or "file@line", the at sign included).
bool eval_source_position(int dev, const char *text, expr_symbol *out);
