// C expressions on the command line: the argument classifiers that compile a
// braced C expression to check it, and the scope a breakpoint's C condition
// is compiled in.
#pragma once
#include <cstdint>

struct cdb_node;

// Token n as a C expression (kind 'C').  With call_message, a tree that
// calls a target function is refused with that message.  The tree is freed
// (the executor compiles again).  On a refusal the error offset points at the
// token start plus the columns the scanner consumed.
int arg_c_expr(int n, const char *call_message = nullptr);
int arg_break_c_expr(int n);
int arg_type_c_expr(int n);
int arg_watch_c_expr(int n);

// Checks text (a braced C expression without calls) as a breakpoint
// condition; text_offset is its offset in the command line, for the error
// pointer.  Compiled in the scope of the breakpoint's program address when
// the line gives one before token n.
int arg_break_c_condition(int n, const char *text, int text_offset);

// The program address of the breakpoint being set, from the address tokens
// before token n -> 1, or 0 when the line gives none (a data address, or
// none yet): the condition is then compiled where the device stands.
int break_scope_address(int n, uint32_t *address);
// The breakpoint condition tree of text, compiled in the scope of address
// when has_address -> tree or null (message in the current error message).
cdb_node *break_compile_c(const char *text, int has_address, uint32_t address);
