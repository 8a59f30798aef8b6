// Peripheral input and output streams: files bound to the program address of
// a debug instruction through which the target asks for words ("input") or
// hands words over ("output").  At such a stop the request is in the core
// registers: x0 = stream number (bits 16-23) and word count (bits 0-15),
// r0 = buffer address, r1 = memory space (0 p, 1 x, 2 y, 3 l).  End of an
// input file shows to the target as bit 0 of sr.
//
// Input files are text: values in the stream radix or with a "$", "%" or "`"
// prefix, "value # n" repeats, "( ... ) # n" repeat groups (nestable; "))" or
// no count repeats without end), ";" comments, and "t..." values asked from
// the user when they are needed.
#pragma once
#include <cstdint>
#include <cstdio>

#include "instr/val_value.h"

enum { STREAM_PATH_SIZE = 256, STREAM_NAME_SIZE = 80, STREAM_TOKEN_MAX = 89 };
enum { STREAM_RADIX_BINARY, STREAM_RADIX_DECIMAL, STREAM_RADIX_FLOAT, STREAM_RADIX_HEX,
       STREAM_RADIX_UNSIGNED };

// An open repeat group: where its body starts, whether its count was read,
// how many passes remain (-1: without end), and the stream's value count when
// the current pass began (a pass that reads no value is an empty group).
struct io_group {
    long position;
    int counted;
    long remaining;
    io_group *next;
    long values_at_pass;
};

struct io_stream {
    char path[STREAM_PATH_SIZE];   // file path, or "term"
    char name[STREAM_NAME_SIZE];   // shown by the value prompt
    FILE *file;                    // null: output goes to the session
    int region;                    // region row of the current request
    long file_position;
    uint32_t reserved[8];
    expr_value value;              // last input value
    int radix;                     // STREAM_RADIX_*
    int repeat;                    // further deliveries of value; -1 at end of file
    io_group *groups;              // newest first
    io_stream *next;
    int number;                    // 0: the head record of a list
    uint32_t address;              // program address of the debug instruction
    long values_read;              // values taken from the file so far
    // Why the last read stopped short of its count (null: it did not), and
    // the file position where it did.
    const char *failure;
    long failure_at;
};

// Removes records from a stream list: mode 1 every record, the head
// included; mode n >= 2 the stream numbered n - 1.  Files are closed and
// groups freed.
void io_stream_remove(io_stream **list, int mode);

// Stop services, called by stop servicing: 1 done (claimed set when a
// stream of the stop address took the request), 0 failure.
int io_input_service(int dev, int *claimed);
int io_output_service(int dev, int *claimed);

// The number of the input stream that reached its end at the request the
// input service took last on device dev (0: none ended there), so that an
// end-of-file breakpoint naming a stream acts only on that stream's end.
int io_input_ended_stream(int dev);

// Delivers up to count values of the stream's file into words, two words
// each (low word, then the bits above the word); returns how many: fewer at
// end of file, which also sets *eof, or when the file is malformed (an empty
// repeat group, a value too wide for the destination's word) or the user
// breaks, which set s->failure and s->failure_at.  region_format: the format
// bits of the destination region.
int io_stream_take(io_stream *s, uint32_t region_format, int count, uint32_t *words, int *eof);

// One value text in the stream's radix into s->value (see the header): 1, or
// 0 when the number does not fit the destination's word (s->value unset).
int io_parse_value(const char *text, io_stream *s, uint32_t region_format);

// Interactive value prompt for "t" values (tests replace it); returns 13
// with the text, or 27 for escape.
extern int (*io_ask_value)(io_stream *s, char *text, int size);
