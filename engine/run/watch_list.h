// Watched items: registers, addresses or assembler expressions, floating
// constants and C expressions that a device shows after every stop and on
// the watch command.  The device's list hangs off device_state.watches
// (first entry, or null) in ascending number order; the windowed program's
// watch windows keep lists of the same records of their own, and the
// device-state file writes and reads them.
//
// An entry is a numbered-list entry (engine/format/list_num.h: next, number and
// the owned C tree), so the numlist_ operations work on a list that has a
// head entry; the watch_list_ operations below work on a first-entry
// pointer such as device_state.watches.  Entries come from fe_alloc.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/format/list_num.h"

struct cdb_node;
struct device_state;

enum { WATCH_TEXT = 256, WATCH_NUMBER_MAX = 255, WATCH_VALUE_COLUMN = 40 };

// What the entry's text is.
enum { WATCH_C = 0, WATCH_REGISTER = 1, WATCH_EXPRESSION = 2, WATCH_FLOAT = 3 };

// Radix indices: 0 b, 1 d, 2 f, 3 h, 4 u; -1 the kind's default.
enum { WATCH_RADIX_DEFAULT = -1 };
extern const char watch_radix_letters[5];   // "bdfhu"

struct watch_entry : numlist_entry {
    // numlist_entry: next (the following entry), number (1-255; 0 only for
    // a watch window's head entry) and tree (kind 0: the compiled C
    // expression, a cdb_node owned by the entry; else null).
    char text[WATCH_TEXT];   // the argument as typed; a C expression with its braces
    int kind;                // WATCH_C .. WATCH_FLOAT
    int radix;               // 0-4, or WATCH_RADIX_DEFAULT
    uint32_t display[2];     // the watch windows' own words; zero elsewhere
    int scope[2];            // function and block scope marks when compiled (-1: none)
};

inline watch_entry *watch_next(const watch_entry *entry) {
    return static_cast<watch_entry *>(entry->next);
}
inline cdb_node *watch_tree(const watch_entry *entry) {
    return static_cast<cdb_node *>(entry->tree);
}

// ---------------------------------------------------------------- records and lists
// A zeroed entry (radix default, scope -1), or null when memory runs out.
watch_entry *watch_entry_new();
// Frees an entry that is on no list, with its tree.
void watch_entry_free(watch_entry *entry);
// Sets text (cut to 255 characters), kind and radix, freeing an old tree.
// Kind 0 compiles the text in the current C scope and keeps the scope
// marks -> 1; 0 when it does not compile (the entry then has no tree and
// the current error message says why).
int watch_entry_set(watch_entry *entry, const char *text, int kind, int radix);
// A C entry's tree names symbols of the table it was compiled with, by
// their indexes: a symbol load makes them name other symbols.  Before the
// load, watch_list_scopes notes where each entry was compiled (its block's
// or function's start; WATCH_SCOPE_GLOBAL for one that names only globals);
// after it, watch_list_recompile compiles each C entry's text again there
// against the new symbols.  An entry whose names the new symbols lack is
// left without a tree and shows the evaluation error; one made among a
// function's locals whose place the new symbols do not keep is out of
// scope from then on (its function mark WATCH_SCOPE_LOST, which no pc has).
enum : uint32_t { WATCH_SCOPE_GLOBAL = 0xffffffffu };   // inside no function
enum { WATCH_SCOPE_LOST = -2 };
void watch_list_scopes(const watch_entry *list, std::vector<uint32_t> &out);
void watch_list_recompile(watch_entry *list, const std::vector<uint32_t> &scopes);
// Watch lists a front end keeps besides the device's (the windowed
// program's watch windows): the hook puts the heads of dev's lists (each
// numbered 0, its entries after it) into out; a symbol load compiles their
// C entries again as it does the device's.  Null: there are none.
extern void (*watch_lists_elsewhere)(int dev, std::vector<watch_entry *> &out);
// Kind of an argument by its token kind letter: brace group 0, floating
// constant 3, register 1, anything else 2.
int watch_kind_of_token(char token_kind);
// Checks command-line token n as a watch item (a register, an address or
// expression, or a braced C expression without calls); 0 with the error set.
int watch_check_item(int n);

// Operations on a list given by its first-entry pointer.
watch_entry *watch_list_find(watch_entry *list, uint32_t number);
uint32_t watch_list_lowest_free(const watch_entry *list);   // >= 1
// Links entry in by number (after entries of equal number).
void watch_list_insert(watch_entry **list, watch_entry *entry);
// Unlinks and frees the entry of that number; nothing when absent.
void watch_list_remove(watch_entry **list, uint32_t number);
// Frees every entry; the list becomes empty.
void watch_list_clear(watch_entry **list);
int watch_list_count(const watch_entry *list);

// ---------------------------------------------------------------- showing
// The current device's list (null without a device).
watch_entry *watch_current_list();
// Prints every entry of the current device, in number order.
void watch_show_all();
// Prints one entry: "#n r text" padded to column 40 (or followed by a line
// break when longer), then its value; wrapped lines indent by 40.
void watch_show_entry(watch_entry *entry);
// The value text of an entry as the watch command shows it, by its kind;
// evaluation problems are texts ("Expression out of scope", "Error
// evaluating C expression", "Invalid Expression").
std::string watch_value_text(watch_entry *entry);
// The value of an address, assembler expression or floating constant
// entry in its radix -> 1; 0 with out "Invalid Expression" when the text
// does not evaluate on the current device.
int watch_format_value(const watch_entry *entry, std::string &out);
