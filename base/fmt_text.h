// printf-style formatting into a std::string, for the engine's report and
// listing lines.
#pragma once
#include <string>

std::string fmt_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
