/*
 * Turns an input's lines into records and texts back into fields. Take() walks one line character
 * by character, with inQuotes, quoted and blanks carrying the state, and EndField() moves each
 * finished field into the record. A record left open inside quotes keeps its state for the next
 * Take(), so lines must come in order, with Finish() after the last.
 */
#include "ctl/Csv.h"

#include "ctl/InputLines.h"
#include "ctl/InputText.h"

namespace obrindel::ctl {
namespace {

constexpr std::string_view kHowToQuote = "put the whole field in quotes, each quote in it doubled";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool CsvRecords::Take(std::string_view line) {
  if (!inQuotes) {
    record.line = lines.Number();
    record.fields.clear();
    field.clear();
    quoted = false;
    blanks = 0;
    bytes = 0;
  } else if (line.size() > kMaxLineBytes - bytes) {
    Fail(quoteLine, "the quote opened here is not closed within " + Grouped(kMaxLineBytes) + " bytes");
  }
  bytes += line.size();
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (inQuotes) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        // A doubled quote stands for one: the four characters """" open the field, add one quote
        // and close it.
        field += '"';
        ++i;
      } else {
        // Here quoted stays true, so only blanks may follow before the comma and EndField() trims
        // nothing.
        inQuotes = false;
      }
    } else if (c == ',') {
      EndField();
    } else if (quoted) {
      if (!IsBlank(c)) Fail(lines.Number(), "text after the closing quote of a field; " + std::string(kHowToQuote));
    } else if (c == '"') {
      if (!field.empty()) Fail(lines.Number(), "a quote inside a field that does not start with one; " + std::string(kHowToQuote));
      inQuotes = quoted = true;
      quoteLine = lines.Number();
    } else if (!IsBlank(c)) {
      field += c;
      blanks = 0;
    } else if (!field.empty()) {
      field += c;  // inside the field, or at its end: dropped there
      ++blanks;
    }
  }
  if (inQuotes) {
    field += lines.End();
    return false;
  }
  // The last field has no comma after it, so "a," gives two fields and an empty line gives one
  // empty field.
  EndField();
  return true;
}

void CsvRecords::Finish() const {
  if (inQuotes) Fail(quoteLine, "the quote opened here is never closed; close it, or double each quote inside the field");
}

void CsvRecords::EndField() {
  // Blanks are counted only once the field has text, so this cannot go below zero: "a b" with two
  // spaces after it has size 5 and blanks 2, leaving "a b".
  if (!quoted) field.resize(field.size() - blanks);
  record.fields.push_back(std::move(field));
  field.clear();
  quoted = false;
  blanks = 0;
}

void CsvRecords::Fail(std::size_t line, const std::string& why) const { lines.Fail(line, why); }

// Blanks at either end force quotes because CsvRecords would drop them on reading.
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
