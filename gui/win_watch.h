// The watch window: a numbered window per device with its own list of
// watched items (registers, addresses and expressions, floating constants,
// C expressions), one row each with its current value.
#pragma once

// The watched item of a "wwatch" line from token n on: an optional radix
// keyword, then a brace group that compiles as a watch C expression, a
// register, an address or a number, alone.  1 accepted; 0 refused with the
// current error message and offset set.
int wwatch_match_item(int n);
