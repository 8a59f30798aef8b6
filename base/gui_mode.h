// 1 in the windowed program, 0 in the console program; set once at start-up.
// Selects the engine's front-end-specific paths (allocator, prompts, quit...).
#pragma once

extern int gui_mode;
