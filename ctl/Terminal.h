#pragma once

// What obrindelctl needs to know of the terminal it may be writing to, and what it prepares there.

#include <optional>

namespace obrindel::ctl {

enum class StandardStream { kOutput, kError };

bool IsTerminal(StandardStream stream);

// Whether `stream` is a terminal that can redraw a line in place, going back to its start and
// clearing it: not a pipe or a file, nor a terminal that TERM calls dumb (an editor's shell
// buffer, say), which shows such control sequences as they are.
bool RedrawsLines(StandardStream stream);

// How many columns the terminal that standard error shows on is wide; nothing when unknown.
std::optional<unsigned> ErrorTerminalWidth();

// Readies the standard streams: output in UTF-8 where a console must be told, and a reader of
// standard output that has gone making writes fail rather than ending the program.
void PrepareStandardStreams();

}  // namespace obrindel::ctl
