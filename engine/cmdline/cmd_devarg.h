// The two device-argument classifiers the dispatcher needs.  Both look at
// token n of command_line and fail quietly (no message, no error offset).
#pragma once

// "dv" + decimal digits, 0 <= n < 32: kind 'n', lo = n, device list = {n}.
int arg_device(int n);
// One device, "dvA,B,C" or "dvA..B" (ascending, ends swapped when B < A):
// kind 'k', device list = the devices in order.
int arg_device_list(int n);
