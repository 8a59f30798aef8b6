// The parsed command line: one engine-wide record that the tokenizer fills
// and the command lookup, argument classifiers, matchers, executors and the
// windowed program's dialogs read.  It always holds the line checked last.
//
// Token n (1 = the command keyword) has its kind letter in kinds[n], its
// start in offsets[n] (into lower/text, which are copies of the line with
// every separator replaced by NUL) and its value block in values[n].
#pragma once
#include <cstdint>
#include <string>

enum {
    LINE_MAX_CHARS = 255,   // longer lines are cut, not split
    LINE_BUFFER = 256,
    TOKEN_SLOTS = 128,      // entry 0 unused; the entry after the last token is 'e'
    TOKEN_MAX = TOKEN_SLOTS - 2,
    DEVICE_LIST_MAX = 128,  // "dv1,1,1,..." can name this many in 255 characters
};

// Kind letters: the only record of what a classifier recognised.
enum tok_kind : char {
    TK_UNKNOWN = 'u', TK_END = 'e', TK_COMMENT = ';', TK_COMMAND = 'c', TK_PRESENT = 'K',
    TK_WORD = 'N', TK_DEVICE = 'n', TK_DEVICE_LIST = 'k', TK_VL_NUMBER = 'J', TK_TMS = 'L',
    TK_CHAIN_POS = 'Q', TK_TYPE = 't', TK_PORT = 'U', TK_SPACE = '|', TK_ADDRESS = 'p',
    TK_RANGE = 'P', TK_ADDR_COUNT = 'X', TK_REGISTER = 'g', TK_REG_RANGE = 'G',
    TK_REG_GROUP = 'v', TK_PIN = 's', TK_PIN_RANGE = 'S', TK_INTEGER = 'I', TK_FLOAT = 'F',
    TK_POSITIVE = 'i', TK_BREAK_NUMBER = '#', TK_FRAME = 'f', TK_EOF = 'q', TK_WATCH_NUMBER = 'w',
    TK_WINDOW = 'W', TK_COUNT = ':', TK_C_EXPR = 'C', TK_CONDITION = 'a', TK_C_CONDITION = 'D',
    TK_REG_COMPARE = 'Y', TK_FULL_ADDRESS = 'E', TK_ACTION = 'A', TK_ACCESS = 'M',
    TK_OPERATOR = 'H', TK_CONNECTIVE = 'O', TK_COND_CODE = 'b', TK_HW_TYPE = 'B', TK_ON_OFF = 'd',
    TK_RADIX = 'r', TK_RADIX_LETTER = 'R', TK_MODE = 'm', TK_FILE_MODE = 'o', TK_KEYWORD = 'j',
    TK_STREAM_NAME = 'h', TK_VL_POINTER = 'Z',
};

// The value block of one token: an expression value's layout, whose last two
// words serve as four 16-bit fields.  Copying an expression value in sets
// group_index to the value's space_index and clears the other three.
struct token_value {
    double value = 0;
    uint32_t lo = 0;        // the token's integer result (command index for token 1)
    uint32_t hi = 0;        // a second number: range end, count end
    uint32_t ext = 0;
    int32_t address = 0;
    uint32_t space = 0;
    uint32_t flags = 0;
    uint16_t reg_index = 0;
    uint16_t op_code = 0;
    uint16_t group_index = 0;  // register group or memory region index
    uint16_t device = 0;
};

struct expr_value;
// An evaluated value into a token's block: group_index takes the value's
// region index, reg_index, op_code and device are cleared.
void token_value_set(token_value &block, const expr_value &value);
// The block read back as an expression value (reserved word 0).
void token_value_get(const token_value &block, expr_value &value);

struct parsed_line {
    char lower[LINE_BUFFER];
    char text[LINE_BUFFER];
    char kinds[TOKEN_SLOTS];
    int32_t count;
    int32_t offsets[TOKEN_SLOTS];
    token_value values[TOKEN_SLOTS];
    char *line;             // the caller's line being checked; null for comments and command files
    int32_t error_offset;
    char saved_line[LINE_BUFFER];
    int32_t device_count;
    int32_t devices[DEVICE_LIST_MAX];
    // Start of the first token beyond TOKEN_MAX, or -1: the parse step
    // refuses such a line rather than let it overflow the slots.
    int32_t overflow_offset;
    // The last line checked with its device list, as it stood after the
    // check took the device argument out.  A run of that text (from the
    // checked buffer or a copy of it) echoes saved_line, the line as typed;
    // any other line echoes itself.  Empty: no check stands.
    char checked_line[LINE_BUFFER];
};

extern parsed_line command_line;

// Fills command_line's tokens from the line; leaves line, error_offset,
// saved_line and the device list alone.
void cmd_tokenize(const char *line);

// Text of token n in the lower-case copy / in the case as typed.
const char *cmd_token_lower(int n);
const char *cmd_token_text(int n);
// The command matchers' small words: token n lies past the line's end;
// token n, in lower case, is word; the line is refused at token n with text
// as the error message.
bool cmd_at_end(int n);
bool cmd_token_is(int n, const char *word);
void cmd_refuse(const char *text, int n);
// What a command that takes "the rest of the line" leaves off its end.
enum rest_form {
    REST_AS_TYPED,  // nothing: every character to the end of the line
    REST_TRIMMED,   // trailing blanks, tabs and line breaks
    REST_UNQUOTED,  // those, then the quotes around a quoted name: a
                    // closing one at the end, an opening one at the start
};

// The line from token n to its end as typed: from the caller's line when
// there is one (from token n's opening quote when it was quoted), else
// rebuilt from the token copy (a blank for every separator); at most
// LINE_MAX_CHARS characters, with its end trimmed as form says.  Empty when
// token n is past the last token.  Text after a ";" stays in: a shell
// command or a breakpoint's command may hold one.
std::string cmd_rest_of_line(int n, rest_form form);
