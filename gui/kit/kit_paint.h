// Paint pacing: a window's repaint (Qt's update request to its top-level
// widget) is held back while the previous one of that window is younger than
// the pacing interval (longer for a window whose frames take long: painting
// keeps to a small share of the time), then made once with everything marked
// since.  Nothing
// is dropped: widgets keep their contents and their marked regions, only the
// frames in between are not drawn.  A command file stepping a target
// changes the windows hundreds of times a second; nobody sees more than a
// few dozen frames of that, and drawing each one would cost more than the
// steps themselves.
#pragma once

class QWidget;

namespace kit {

// Installs the pacing on the application (once; later calls change the
// interval).  0 turns it off: every request is painted at once again.
void pacePaints(double seconds);
double paintInterval();
// Repaints of top-level widgets made so far, and those held back (tests).
long paintsMade();
long paintsHeld();

}  // namespace kit
