#pragma once

// Text from outside as obrindelctl writes it for people and into CSV cells, and back: a record
// that `ports --csv` or `check --csv` wrote is read again by `set --from` and `check --from`, and
// must name the very ports it names.

#include <string>
#include <string_view>

namespace obrindel::ctl {

// Escaped for a terminal, its own backslashes doubled, so that what came as "\x01" reads
// otherwise than a byte escaped as \x01.
std::string Shown(std::string_view text);

// A cell that a spreadsheet would take for a formula (=, +, -, @ first) gets a ' before it, which
// spreadsheets show as text; numbers stay numbers. So does one that is such a cell already ('=x),
// so that FromCell() gives it back as it was.
std::string NoFormula(std::string cell);

// The text that NoFormula(Shown(text)) wrote: the ' before a formula's first character dropped,
// escapes read back. What no such cell holds (a lone backslash, say) stays as it is.
std::string FromCell(std::string_view cell);

}  // namespace obrindel::ctl
