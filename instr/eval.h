// The assembler-level expression evaluator.
//
// Every command argument, assembler operand, watch, stream and breakpoint
// condition is read with it.  An entry reads one expression from a text
// cursor and returns a newly allocated value (freed with expr_value_free), or
// null after setting the current error message.  The cursor is left just
// behind the consumed text (on failure: where the fault was found).
//
// What the evaluator needs of the device -- memory regions, memory and
// register reads, symbols, the input radix and the current address -- is
// asked through one small interface, expr_env, so that tests can drive it
// with a fake device.  Evaluation only reads the target; it never writes.
#pragma once
#include <cstdint>
#include <string_view>

#include "instr/val_value.h"

// One memory-region row of the current device type.
struct expr_region {
    std::string_view name;
    uint32_t code;
    uint32_t address_mask;
    uint32_t format;   // value format flags (word class and width bits)
};

// A resolved symbol or source line.
struct expr_symbol {
    uint32_t code;     // region code; EXPR_SYMBOL_ABSOLUTE for a plain value
    uint32_t value;    // address, or the value of an absolute symbol
};
enum { EXPR_SYMBOL_ABSOLUTE = 4 };

// Input radix codes of the device state.
enum { RADIX_BINARY = 0, RADIX_DECIMAL = 1, RADIX_FRACTION = 2, RADIX_HEX = 3, RADIX_UNSIGNED = 4 };

struct expr_env {
    virtual ~expr_env() = default;
    // Row `index` of the type's region table; false past the last row.
    virtual bool region(int index, expr_region *out) = 0;
    // The row holding (code, address), or -1.
    virtual int region_find(uint32_t code, uint32_t address) = 0;
    // The display tag of an address in a row (2 = shown as a fraction).
    virtual int display_tag(int index, uint32_t address) = 0;
    // One value at (code, address): one word, two (Y then X) in l regions.
    virtual bool read_memory(uint32_t code, uint32_t address, uint32_t words[2]) = 0;
    // Register lookup by name (any case) and read of its words.
    virtual bool find_register(std::string_view name, int *group, int *position) = 0;
    virtual bool read_register(int group, int position, uint32_t words[3]) = 0;
    virtual uint32_t register_format(int group, int position) = 0;
    virtual uint32_t register_attribute(int group, int position) = 0;
    // Symbols and source lines of the current device.
    virtual bool symbols_loaded() = 0;
    virtual bool resolve_symbol(std::string_view name, expr_symbol *out) = 0;
    virtual int input_radix() = 0;
    virtual uint32_t current_address() = 0;
};

// Register attribute bits that change how a register reads in expressions.
enum : uint32_t {
    REG_ATTR_FRACTION = 0x2000,
    REG_ATTR_LOGICAL = 0x2000000,
};

// The environment expressions are evaluated against; by default the current
// device.  expr_set_env(nullptr) restores the default.
expr_env *expr_current_env();
void expr_set_env(expr_env *env);
// The default view: the device layer installs its view of the current device
// (target/dev_eval.h).  Null, or none installed: no device.
void expr_set_default_env(expr_env *env);

// The shared text cursor, for callers that keep the position between calls.
extern const char *sv_optr;

// A whole expression.  Only the end of the text, ")", "," or ";" may follow;
// the cursor stays on that character.
expr_value *expr_eval(uint32_t flags, const char *&cursor);
// An address operand, with an optional "<<", "<" or ">" forcing mark; must be
// an integer within the format's address range.
expr_value *expr_eval_address(uint32_t flags, const char *&cursor);
// An immediate operand, with an optional "<" or ">"; an integer must fit a word.
expr_value *expr_eval_immediate(uint32_t flags, const char *&cursor);
// An integer whose bits outside `mask` are a pure sign extension or zero.
expr_value *expr_eval_masked(uint32_t flags, uint32_t mask, const char *&cursor);

// The same entries on the shared cursor sv_optr.
expr_value *expr_eval(uint32_t flags);
expr_value *expr_eval_address(uint32_t flags);
expr_value *expr_eval_immediate(uint32_t flags);
expr_value *expr_eval_masked(uint32_t flags, uint32_t mask);
