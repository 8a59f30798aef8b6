// The evaluator's view of the current device: regions and memory of its
// type, its registers, its input radix and current address.  The device
// layer installs it as the evaluator's default view at start-up
// (dev_init_types).
//
// Symbols and source lines belong to the device's loaded program, which the
// object-file layer keeps: it fills dev_symbols when it is linked in.
#pragma once
#include <string_view>

#include "instr/eval.h"

struct dev_symbol_ops {
    // True when dev has a symbol table loaded.
    bool (*loaded)(int dev);
    // A symbol or source position of dev -> true with its region code and address.
    bool (*resolve)(int dev, std::string_view name, expr_symbol *out);
};
// Null until the object-file layer fills it: no device has symbols.
extern const dev_symbol_ops *dev_symbols;

expr_env *dev_expr_env();
