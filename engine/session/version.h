// The product banner: printed at start-up by both programs, by "display v",
// and written as a section name into device-state files, so there is one text.
#pragma once

extern const char *const version_banner;
