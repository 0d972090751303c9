#pragma once

namespace obrindel {

// A standard stream closed at start would hand its number to the next file the program opens (a
// socket, the window system's connection), and results or reports would be written into that:
// each closed one is opened onto /dev/null, first thing in main().
struct ClosedStreams {
  bool input = false;
  bool output = false;
  bool error = false;
};
// Returns which were closed.
ClosedStreams OpenClosedStandardStreams();

}  // namespace obrindel
