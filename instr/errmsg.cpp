/*
 * Keeps one owned error text, cut to ERROR_MESSAGE_MAX characters, and ties failure to the global
 * asm_output: the ordinary setters also set its word_count to -1, while set_error_message_raw
 * changes only the text. error_message_reset empties the text and restores asm_output to its
 * default value.
 */
#include "instr/errmsg.h"

#include <cstdio>

#include "base/reset.h"
#include "instr/asm_result.h"

asm_result asm_output;

namespace {
std::string current_text;

void store(const char *text) {
    current_text = text ? text : "";
    if (current_text.size() > ERROR_MESSAGE_MAX) current_text.resize(ERROR_MESSAGE_MAX);
}

}  // namespace

void set_error_message(const char *text) {
    store(text);
    asm_output.word_count = -1;
}

void set_error_message(const std::string &text) { set_error_message(text.c_str()); }

void set_error_message_pair(const char *first, const char *second) {
    char buffer[ERROR_MESSAGE_MAX + 1];
    std::snprintf(buffer, sizeof buffer, "%s: %s", first ? first : "", second ? second : "");
    set_error_message(buffer);
}

void set_error_message_raw(const char *text) { store(text); }

const char *error_message() { return current_text.c_str(); }

void error_message_reset() {
    current_text.clear();
    asm_output = asm_result{};
}
