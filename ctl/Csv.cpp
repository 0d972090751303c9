#include "ctl/Csv.h"

#include "ctl/InputText.h"

namespace obrindel::ctl {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Reads one record from `text` at `at`, which is past the record and its line break afterwards;
// `line` counts the line breaks read, quoted ones included.
class Reader {
 public:
  Reader(std::string_view text, const std::string& name) : text(text), name(name) {}

  std::vector<CsvRecord> All() {
    std::vector<CsvRecord> records;
    while (at < text.size()) {
      if (SkipIfNotARecord()) continue;
      CsvRecord record;
      record.line = line;
      record.fields = Fields();
      records.push_back(std::move(record));
    }
    return records;
  }

 private:
  // Skips a blank or comment line; false when a record starts here.
  bool SkipIfNotARecord() {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view rest = Trimmed(text.substr(at, end - at));
    if (!rest.empty() && rest != "\r" && rest.front() != '#') return false;
    at = end + 1;
    ++line;
    return true;
  }

  std::vector<std::string> Fields() {
    std::vector<std::string> fields;
    for (;;) {
      fields.push_back(Field());
      if (at >= text.size()) return fields;
      const char c = text[at++];
      if (c == ',') continue;
      if (c == '\r' && at < text.size() && text[at] == '\n') ++at;
      ++line;
      return fields;
    }
  }

  std::string Field() {
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at < text.size() && text[at] == '"') return QuotedField();
    const std::size_t start = at;
    while (at < text.size() && text[at] != ',' && text[at] != '\n' && !(text[at] == '\r' && NextIsLineFeed())) {
      if (text[at] == '"') Fail(line, "a quote inside a field that does not start with one");
      ++at;
    }
    return std::string(Trimmed(text.substr(start, at - start)));
  }

  std::string QuotedField() {
    const std::size_t startLine = line;
    std::string field;
    ++at;
    for (;;) {
      if (at >= text.size()) Fail(startLine, "the quote opened here is never closed");
      const char c = text[at++];
      if (c == '"') {
        if (at < text.size() && text[at] == '"') {
          field += '"';
          ++at;
          continue;
        }
        break;
      }
      if (c == '\n') ++line;
      field += c;
    }
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at < text.size() && text[at] != ',' && text[at] != '\n' && !(text[at] == '\r' && NextIsLineFeed())) {
      Fail(line, "text after the closing quote of a field");
    }
    return field;
  }

  bool NextIsLineFeed() const { return at + 1 >= text.size() || text[at + 1] == '\n'; }

  [[noreturn]] void Fail(std::size_t where, const std::string& why) const {
    throw InputError(name + ":" + std::to_string(where) + ": " + why);
  }

  std::string_view text;
  const std::string& name;
  std::size_t at = 0;
  std::size_t line = 1;
};

}  // namespace

std::vector<CsvRecord> ReadCsv(std::string_view text, const std::string& name) { return Reader(text, name).All(); }

std::string CsvField(std::string_view text) {
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (IsBlank(text.front()) || IsBlank(text.back())));
  if (!quote) return std::string(text);
  std::string field = "\"";
  for (const char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

}  // namespace obrindel::ctl
