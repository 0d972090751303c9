#pragma once

#include <cstddef>
#include <optional>

namespace obrindel {

// The most files this program may have open at once, and how many it has open now; nothing where
// the system sets no such limit to speak of (a Windows program's sockets are handles, of which it
// may have far more than it will open).
struct OpenFiles {
  std::size_t limit = 0;
  std::size_t open = 0;
};
std::optional<OpenFiles> ReadOpenFiles();

// Each try waiting for an answer has a socket, and one whose try went unanswered stays open for a
// minute (engine/ReplySockets.h): thousands of silent devices keep thousands open. Raises the
// limit of open files that the system starts a program with (often 1,024) to as many as it
// allows, where it has one; returns the limit then, or nothing where there is none to speak of.
std::optional<std::size_t> RaiseOpenFileLimit();

// Makes room in this program's table of open files for `files` at once (within the limit), where
// the system keeps such a table. Called before a second thread starts: the system grows the table
// of a program that runs several only once every processor has passed a quiescent point, which
// holds the program up for tens of milliseconds each time its sockets pass 256, 512, 1,024, ...
void ReserveOpenFiles(std::size_t files);

}  // namespace obrindel
