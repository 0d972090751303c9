#pragma once

#include <string>
#include <string_view>

namespace obrindel {

// Text from outside made safe to show, on a terminal or in the window: control characters (C0,
// DEL and C1, line breaks included), Unicode format characters (the bidirectional controls and
// the invisible ones among them) and the line and paragraph separators are written as \u{...},
// and bytes that are not UTF-8 as \x..; everything else, Chinese included, stays as it is. So no
// such text can move the cursor, start a line of its own, or reorder what is shown around it.
std::string EscapeControls(std::string_view text);

// Whether EscapeControls writes the character `c` as an escape.
bool IsUnsafeToShow(char32_t c);

}  // namespace obrindel
