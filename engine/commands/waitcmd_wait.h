// What the wait command shares with the front ends' start-up.
#pragma once

// One session line for a device left running where the user may take it
// for stopped (a wait ended by a break, a start that finds the device
// running): it says so and how to stop it.
void wait_say_still_running(int dev);
