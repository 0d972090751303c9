#pragma once

// What the manual page and the bash completion take from the command table: the page's option
// lists, and the completion's lists of commands and options and how each value is completed.
// The generator puts each where its template has a line of its marker alone.

#include <optional>
#include <string>
#include <string_view>

namespace obrindel::ctl {

// The lines that stand for `marker` in the page's template (OPTIONS), or in the completion's
// (COMMANDS, VALUED, VALUES, TAKEN); nothing for a marker of neither.
std::optional<std::string> PagePart(std::string_view marker);
std::optional<std::string> CompletionPart(std::string_view marker);

}  // namespace obrindel::ctl
