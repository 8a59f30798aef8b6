// The engine's one current error message.
//
// The innermost operation that fails sets it once and returns failure; the
// caller that gives up reads it and shows it.  Nothing clears it, so it is
// only meaningful right after a reported failure.  The text is kept as an
// owned copy, so callers may pass temporaries; it is never null.
#pragma once
#include <string>

// Sets the message and marks the assembler's result as failed.
void set_error_message(const char *text);
void set_error_message(const std::string &text);
// "first: second", cut at 255 characters; marks the assembler's result failed.
void set_error_message_pair(const char *first, const char *second);
// Sets the message without touching the assembler's result (the argument
// classifiers and the line-number conversion store their texts this way).
void set_error_message_raw(const char *text);

// The current text ("" before the first failure).
const char *error_message();

// Back to the start state (empty text); used by engine_reset().
void error_message_reset();

enum { ERROR_MESSAGE_MAX = 255 };
