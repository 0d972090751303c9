// obrindelctl-docs: fills a template from obrindelctl's command table, for the build.
//   obrindelctl-docs page|completion TEMPLATE OUTPUT
// Each line of the template that holds a marker alone (@OPTIONS@, with any indentation) becomes
// what the table says there. A marker that is not known, or one the template lacks, is an error,
// so that a page or completion never goes out with a list left out or a marker left in.
#include "ctl/docs/CommandDocs.h"

#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

namespace {

// The marker a line holds alone, or "".
std::string MarkerIn(const std::string& line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos || line[start] != '@' || line.size() < start + 3 || line.back() != '@') return {};
  const std::string marker = line.substr(start + 1, line.size() - start - 2);
  for (const char c : marker) {
    if (c < 'A' || c > 'Z') return {};
  }
  return marker;
}

int Fill(const std::string& kind, const std::string& templatePath, const std::string& outputPath) {
  const auto part = [&](const std::string& marker) {
    return kind == "page" ? obrindel::ctl::PagePart(marker) : obrindel::ctl::CompletionPart(marker);
  };
  const std::set<std::string> expected = kind == "page" ? std::set<std::string>{"OPTIONS"}
                                                        : std::set<std::string>{"TABLES", "VALUES", "TAKEN"};
  std::ifstream in(templatePath);
  if (!in) {
    std::cerr << "obrindelctl-docs: cannot read " << templatePath << "\n";
    return 1;
  }
  std::ostringstream out;
  std::set<std::string> filled;
  std::string line;
  while (std::getline(in, line)) {
    const std::string marker = MarkerIn(line);
    if (marker.empty()) {
      out << line << "\n";
      continue;
    }
    const std::optional<std::string> text = part(marker);
    if (!text || !expected.contains(marker) || !filled.insert(marker).second) {
      std::cerr << "obrindelctl-docs: " << templatePath << ": the marker @" << marker << "@ is unknown here, or comes twice\n";
      return 1;
    }
    out << *text;
  }
  for (const std::string& marker : expected) {
    if (!filled.contains(marker)) {
      std::cerr << "obrindelctl-docs: " << templatePath << " has no line @" << marker << "@\n";
      return 1;
    }
  }
  std::ofstream file(outputPath, std::ios::binary | std::ios::trunc);
  file << out.str();
  file.close();
  if (!file) {
    std::cerr << "obrindelctl-docs: cannot write " << outputPath << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc == 4 ? argv[1] : "";
  if (kind != "page" && kind != "completion") {
    std::cerr << "usage: obrindelctl-docs page|completion TEMPLATE OUTPUT\n";
    return 2;
  }
  return Fill(kind, argv[2], argv[3]);
}
