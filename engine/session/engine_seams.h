// The seams of the layers up to the engine, added to the seam list
// (base/seam.h) at the end of kmr_install.
#pragma once

void engine_seams_add();
