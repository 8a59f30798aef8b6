// What the memory windows expose besides their hooks.
#pragma once

// Block reads the memory windows made so far (the speed figures count them
// per page).
extern long win_memory_block_reads;
