#pragma once

namespace obrindel {

// The standard streams' numbers, the same on every system this builds for.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// A standard stream closed at start would hand its number to the next file the program opens (a
// socket, the window system's connection), and results or reports would be written into that:
// each closed one is opened onto the null device, first thing in main().
struct ClosedStreams {
  bool input = false;
  bool output = false;
  bool error = false;
};
// Returns which were closed.
ClosedStreams OpenClosedStandardStreams();

}  // namespace obrindel
