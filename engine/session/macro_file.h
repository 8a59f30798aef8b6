// Command files: text files of command lines (".cmd") that the front ends
// read instead of the user's input.  A one-word line that names no command
// starts the command file of that name; an inner file suspends the outer one
// until it ends.
#pragma once
#include <cstdio>
#include <string>

enum {
    MACRO_PATH = 256,
    MACRO_MAX_DEPTH = 32,  // files running inside each other at most
};

struct macro_frame {
    char path[MACRO_PATH];
    long offset;        // read position where an inner file suspended this one
    macro_frame *next;  // the outer file
    int line;           // number of the last line read (1 the first), 0 none
};

// macro_active (non-zero while a command file is open) lives with the
// session flags in engine/session/sess_print.h.
extern FILE *macro_file;         // the innermost running file, or null
extern macro_frame *macro_stack; // innermost first

// The executor of a command-file line: searches the word with ".cmd" and
// starts that file.
void macro_start(char *line);
// Starts the command file at path, suspending the running one; 1 started.
int macro_open(const char *path);
// Reads and checks the next line of the running command file into buf (256
// characters).  When macro_active is still set afterwards, buf holds a line
// that passed cmd_parse_line(buf, 1); otherwise the files have ended,
// failed or been aborted.
void macro_next_line(int device, char *buf);
// A question asked while a command file runs (an output file that exists,
// a state file's writers) takes the file's next line as its answer: 1 with
// that line in answer, 0 (answer empty) when the innermost file has no line
// left.
int macro_take_answer(std::string &answer);
// Ends the innermost file and continues the outer one.
void macro_resume_outer();
// Ends every running command file.
void macro_close_all();
// How deep command files are running (0 none).
int macro_depth();

// One raw line of a command file: skips white space and empty lines, keeps
// printable ASCII and tabs, keeps at most max characters (the rest of the
// line is dropped).  Returns 1 for a line (a last line without a newline
// included), MACRO_LINE_CUT for a line that lost characters beyond max, 0 at
// the end of the file.  line_no (when given) holds the number of the line
// last read from f and becomes the number of the line read now (the empty
// lines skipped on the way counted).
enum { MACRO_LINE_CUT = 2 };
int macro_read_line(FILE *f, char *buf, int max, int *line_no = nullptr);
// Where the innermost file stands, "PATH, line N", and the files that
// started it: " (run from PATH, line N, from PATH, line N)".
std::string macro_where();
