// Argument classifiers: the vocabulary of the command matchers.
//
// Each looks at token n of command_line, decides whether it is an argument
// of its kind for the current device and on success sets the token's kind
// letter and value block and returns 1.  On failure it returns 0 and marks
// the token 'u'; some also set the current error message and the line's
// error_offset, the "quiet" ones leave both alone so that a matcher can try
// another classifier.  arg_device and arg_device_list live with the
// dispatcher (engine/cmdline/cmd_devarg.h).
#pragma once
#include <cstdint>

#include "engine/cmdline/cmd_devarg.h"
#include "instr/val_value.h"

// ---- presence and keywords ----------------------------------------------------
int arg_present(int n);   // 'K'; else "Need more parameters" at the end of the line
int arg_end(int n);       // 'e'; else "Too many parameters" at the token
int arg_word(int n);      // 'N'
// Index of the lower-case token in table (count entries) with the given kind,
// or -1 ("Invalid parameter" at the token).
int arg_keyword_index(int n, const char *const *table, char kind, int count);
int arg_keyword(int n, const char *word);   // 'j'
int arg_break_action(int n);        // h i1 i2 i3 i4 n s x          'A'
int arg_access_type(int n);         // r rw w                       'M'
int arg_data_access_type(int n);    // dr drw dw                    'N'
int arg_compare_operator(int n);    // != == < >                    'H'
int arg_connective(int n);          // and or then                  'O'
int arg_radix(int n);               // b d f h u                    'r'
int arg_radix_letter(int n);        // b d f h u                    'R'
int arg_on_off(int n);              // off on                       'd'
int arg_stream_radix(int n);        // -rb -rd -rf -rh -ru          'r'
int arg_save_radix(int n);          // ... and -rs                  'r'
int arg_file_mode(int n);           // -a -c -o                     'o'
int arg_stream_name(int n);         // stdin stdout stderr          'h'
int arg_vl_pointer(int n);          // flag xptr yptr               'Z'
int arg_condition_code(int n);      // the device's condition codes 'b'
int arg_hw_break_type(int n);       // dma pa xa ya                 'B'

// ---- devices and target objects (quiet unless stated) ----------------------------
int arg_vl_number(int n);           // "vl" + n, n < 32              'J'
int arg_tms_line(int n);            // "tms0" / "tms1"               'L'
int arg_chain_position(int n);      // "pos" + n, n <= 23            'Q'
int arg_device_type(int n);         // a device-type name            't'
int arg_port(int n);                // ["port:"] port name           'U'
int arg_memory_space(int n);        // region name, any case         '|' ("Invalid parameter")
int arg_register(int n);            // ["reg:"] register             'g'
int arg_register_block(int n);      // register or reg..reg          'g' / 'G'
int arg_peripheral(int n);          // ["per:"] group name           't'
int arg_displayable_peripheral(int n);
int arg_register_group(int n);      // group, "all", "io", "dsp"     'v'
int arg_register_with_attribute(int n, uint32_t bits);
int arg_display_register(int n);
int arg_radix_register(int n);
int arg_pin_on(int n, int dev);     // ["pin:"] pin name             's'
int arg_pin_range(int n);           // pin or pin..pin               's' / 'S'

// ---- addresses ---------------------------------------------------------------
int arg_address_on(int n, int dev); // space:expr or memory reference 'p'
int arg_address(int n);
int arg_address_block(int n);       // addr, addr..end, addr#count    'p' / 'P' / 'X'
int arg_address_value(int n);       // integer within the first region 'I'
// A source position ("file@line") of the current device's program: on
// success the token's value block holds the address, space and region row,
// and it is marked as a program address.
int arg_line_address(int n);
int arg_register_or_block(int n);
int arg_display_item(int n);
int arg_radix_item(int n);
int arg_display_list(int first);
int arg_radix_list(int first);

// ---- numbers -------------------------------------------------------------------
int arg_number(int n);              // 'F' float, else 'I'
int arg_integer_expr(int n);        // 'I'
int arg_integer(int n);             // 'I' after a presence check
int arg_condition_expr(int n);      // logical result                 'I'
int arg_masked_integer(int n, uint32_t mask);
int arg_positive_integer(int n);    // 'i'
int arg_occurrence_count(int n);    // ":" + n, n != 0                ':'
int arg_break_number(int n);        // "#" + n, n > 0                 '#'
int arg_watch_number(int n);        // "#" + n, 0 < n < 256           'w'
// The refusal of a watch number outside the list's numbers.
inline constexpr const char *WATCH_RANGE_TEXT = "Range of Watch Number is 1-255";
int arg_frame_number(int n);        // "#" + n, 0 <= n < 65536        'f'
// "#1,3..5,7": one '#' slot per item from token n on, then 'e'.
int arg_break_number_list(int n);
int arg_window_number(int n);       // "win" + n, n > 0               'W'

// ---- groups, conditions, assembler lines -----------------------------------------
int arg_brace_group(int n);         // "{..."                         'C'
int arg_break_condition(int n);     // "t(...)"                       'a' / 'D'
int arg_register_compare(int n);    // reg op number / address / condition 'Y' / 'E' / 'I'
int arg_asm_line(int n);            // assembled at token 2's address  'm'

// ---- Vexlink addresses ---------------------------------------------------------
int arg_vl_address(int n);          // "y:", "x:", "p:" + 16-bit integer 'p'
int arg_vl_address_block(int n);
int arg_vl_display_list(int first);

// ---- text utilities -----------------------------------------------------------
int text_index_of(const char *text, char c);
int text_find(const char *text, const char *pattern);

// Shared by the classifier files.
// Whether token n is on the line.
bool arg_token_present(int n);
// Marks token n 'u' (when it is a slot) and returns 0.
int arg_refuse(int n);
// The same after setting the message, with error_offset `offset` characters
// into token n.
int arg_refuse_at(int n, const char *message, int offset);
// The current device's format flags.
uint32_t arg_format_flags();
// Token n's value block := v (group_index := space_index, the other 16-bit
// fields cleared).
void arg_store_value(int n, const expr_value &v);
// Evaluates text, a part of token n starting `offset` characters into it, as
// a whole expression (masked when mask is given).  On failure the message is
// set and error_offset is where the evaluation stopped.
expr_ptr arg_eval_text(int n, const char *text, int offset, const uint32_t *mask);
// The same for an integer (not a float, not a logical value).
bool arg_integer_text(int n, const char *text, int offset, expr_value *out);
