#pragma once

// How results are written: lines for people, or JSON Lines and CSV for programs. Every string
// from outside is escaped for a terminal in the people's and CSV forms; the JSON form is pure
// ASCII, written by the devices' message writer.

#include "ctl/Arguments.h"
#include "engine/Differences.h"
#include "engine/Language.h"
#include "engine/WorkResult.h"

#include <string>

namespace obrindel {
struct FoundDevice;
}

namespace obrindel::ctl {

// The results of `ports` or `set`, and the differences `check` finds.
class ResultFormat {
 public:
  // Lines for people name modes in `language`.
  ResultFormat(Format format, Command command, Language language) : format(format), command(command), language(language) {}

  // The CSV header line, or "".
  std::string Header() const;
  // The result's lines, each ending in a line break.
  std::string Lines(const Result& result) const;
  // `check`: the difference's line, ending in a line break.
  std::string Line(const Difference& difference) const;

 private:
  std::string PortsLines(const Result& result) const;
  std::string SetLine(const Result& result) const;

  Format format;
  Command command;
  Language language;
};

// A device that answered a search, as `find` lists it.
std::string FoundHeader(Format format);
std::string FoundLine(Format format, const FoundDevice& device);

// The bytes one request of a --dry-run would send.
std::string DryRunHeader(Format format);
std::string DryRunLine(Format format, const std::string& device, Step step, const std::string& bytes);

}  // namespace obrindel::ctl
