// What the assembly window exposes besides its hooks.
#pragma once

// Block reads of program memory the assembly windows made so far (the speed
// figures count them per page).
extern long win_asm_block_reads;
