// The console's seams, added to the seam list (base/seam.h) by
// console_install.
#pragma once

void console_seams_add();
