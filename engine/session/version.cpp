/*
 * Defines the one banner string that version.h declares, shared by every user.
 */
#include "engine/session/version.h"

const char *const version_banner = "Halvern 78400 DSP Debugger: Version 1.00";
