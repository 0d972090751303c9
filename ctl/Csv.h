#pragma once

// Comma-separated values as RFC 4180 has them: fields in double quotes may hold commas, line
// breaks and doubled quotes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace obrindel::ctl {

class InputLines;

struct CsvRecord {
  std::size_t line = 0;  // where the record starts, from 1
  std::vector<std::string> fields;
};

// Makes records of an input's lines, taken one at a time: a quoted field goes on over line ends.
// Spaces and tabs around a field outside quotes are dropped. A record holds at most as many
// bytes as a line may.
class CsvRecords {
 public:
  // Messages name the input and line as `lines` does.
  explicit CsvRecords(const InputLines& lines) : lines(lines) {}

  // Takes the line `lines` gave last; true when it ends a record, which Record() then holds.
  // Throws InputError naming the line for a quote inside a field that does not start with one,
  // text after a closing quote, or a quoted field longer than a line may be.
  bool Take(std::string_view line);
  const CsvRecord& Record() const { return record; }

  // Whether a quoted field is open, going on in the next line.
  bool InQuotes() const { return inQuotes; }
  // Throws InputError when the input ended inside a quoted field.
  void Finish() const;

 private:
  void EndField();
  [[noreturn]] void Fail(std::size_t line, const std::string& why) const;

  const InputLines& lines;
  CsvRecord record;
  std::string field;
  std::size_t bytes = 0;     // of the record so far
  bool inQuotes = false;
  bool quoted = false;       // the field so far was in quotes
  std::size_t quoteLine = 0; // where the last quoted field opened
  std::size_t blanks = 0;    // spaces and tabs at the end of an unquoted field so far
};

// One field as a CSV line holds it: in quotes, with quotes doubled, when it holds a comma, a
// quote, a line break or a space at either end.
std::string CsvField(std::string_view text);

}  // namespace obrindel::ctl
