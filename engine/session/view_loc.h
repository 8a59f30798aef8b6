// The current-location views: an assembly page (disassembly around the pc)
// or a source page (the source file around the pc's line), each under a
// status line, drawn into view_buffer and handed to the front end as a
// screen image.  Also the view and list commands.
#pragma once
#include <cstdint>
#include <string>

enum { VIEW_SESSION = 0, VIEW_ASSEMBLY = 1, VIEW_SOURCE = 2, VIEW_CENTRE = 0x7fff };

// Per-device view state.
struct view_state {
    int file = -1;              // source file shown, -1 none
    uint32_t top = 0, bottom = 0, line_count = 0;
    uint32_t first = 0, last = 0;
    int space = 0;              // region code of the assembly page
    int page_valid = 0;
    // New with every fresh state of the device (a reset, a device made
    // again by a state load): a window that keeps a page of this view
    // starts over at the pc when it changes.
    unsigned long serial = 0;
};

// Redraws the current device's location in its view mode.  VIEW_CENTRE
// centres on the pc (keeping the page when the pc is on it); other values
// move the page by that many lines or addresses.
void view_show_location(int scroll);
// Makes device current and draws its location view centred on the pc (the
// session's fe_sess_select_device, for a device shown in a view).
void view_show_device(int device);
// Shows the page at an address of a region.
void view_show_at(uint32_t address, int space);

// The current device's view state.
view_state &view_state_of();
// The status line of a source page: "src:<file>@<first> pc=..." for a
// shown file (file >= 0), else "no_source_file pc=..."; pc in region space.
std::string view_source_status(uint32_t pc, int space, int file, uint32_t first);
// Row r of the last page drawn (0 is the status line), without trailing blanks.
std::string view_row(int r);

// "[@][file@]line" -> kind 'S'; lo line, ext file number.
int arg_source_position(int n);
