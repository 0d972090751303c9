#pragma once

#include <cstddef>
#include <optional>

namespace obrindel::ctl {

// Each request waiting for an answer has a socket, and one whose request went unanswered stays
// open for a minute (engine/ReplySockets.h): thousands of silent devices keep thousands open.
// Raises the limit of open files that the system starts a program with (often 1,024) to as many as
// it allows, where it has one; returns the limit then, or nothing where there is none to speak of.
std::optional<std::size_t> RaiseOpenFileLimit();

}  // namespace obrindel::ctl
