#pragma once

// Comma-separated values as RFC 4180 has them: fields in double quotes may hold commas, line
// breaks and doubled quotes. Lines may end in CRLF or LF.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace obrindel::ctl {

struct CsvRecord {
  std::size_t line = 0;  // where the record starts, from 1
  std::vector<std::string> fields;
};

// The records of `text`, blank lines and lines whose first character other than a space or tab
// is '#' skipped. Spaces and tabs around a field outside quotes are dropped. Throws InputError
// naming `name` and the line for a quote left open or text after a closing quote.
std::vector<CsvRecord> ReadCsv(std::string_view text, const std::string& name);

// One field as a CSV line holds it: in quotes, with quotes doubled, when it holds a comma, a
// quote, a line break or a space at either end.
std::string CsvField(std::string_view text);

}  // namespace obrindel::ctl
