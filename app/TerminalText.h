#pragma once

#include <string>
#include <string_view>

namespace obrindel {

// `text` made safe to write to a terminal: control characters (C0, DEL and C1), Unicode format
// characters (the bidirectional controls and the invisible ones among them) and the line and
// paragraph separators are written as \u{...}, and bytes that are not UTF-8 as \x..; everything
// else, Chinese included, stays as it is.
std::string EscapeForTerminal(std::string_view text);

}  // namespace obrindel
