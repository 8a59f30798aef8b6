// Lines typed ahead: keys that come while the program cannot take a line
// (a notice is up inside a command: the More pause, an error, a wait) go
// to the command line, never to the notice, and each line they end waits
// there, whole, to run in order once the program is free again.
#pragma once
#include <cstddef>
#include <string>

namespace kit {
struct TypedKey;
}

// The keys of a notice that takes none itself (kit::NoticeSpec::keysTo):
// Escape and Ctrl+C answer "Cancel"; Return answers "Ok" on an empty
// command line and otherwise ends the line typed there, which waits to
// run; a key of the palette (F5, F10 ...) waits as well, except Stop,
// which answers "Cancel" to a pause inside a command and otherwise stops at
// once; every other key edits the command line.  Returns the button to answer with, or "".
std::string gui_typeahead_notice_key(const kit::TypedKey &key);
// The line such a notice shows under its text (with_cancel: it has a
// Cancel button of its own, which Escape presses).
std::string gui_typeahead_hint(bool with_cancel);
// Return or Escape on an empty command line while a notice that routes its
// keys stays up without holding the program (the wait command's) and the
// keys are back on the line: it answers that notice ("Ok", "Cancel") as
// the notice says; true when there was one.
bool gui_typeahead_answer_notice(bool escape);
// Enter on the command line while lines typed before still wait: the line
// goes after them (true); false when none waits (run it now).
bool gui_typeahead_queue(const std::string &line);
// Lines and keys still waiting (tests).
size_t gui_typeahead_waiting();
// Drops what waits (tests).
void gui_typeahead_reset();
