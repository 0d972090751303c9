#pragma once

// What `check` compares: the setting a record or a plan expects of each port of a device, and
// where the device's answer to a query differs from it, or says nothing of the port.

#include "engine/WorkResult.h"

#include <optional>
#include <string>
#include <vector>

namespace obrindel {

// The setting expected of one port; or, for `check --strict`, a record's line that holds no port
// of its device, which no answer can match.
struct Expected {
  std::string port;
  long long mode = 0;
  std::optional<bool> checksum;  // none: not compared
  std::string unrecorded = {};   // such a line: the result it recorded ("no-answer"); else empty
  std::string recordedAt = {};   // such a line: where it stands ("cell.csv:7")

  bool Recorded() const { return unrecorded.empty(); }
};

// A port that is not as expected, or of which the device's answer says nothing.
struct Difference {
  std::string device;   // as listed
  std::string address;  // where the query went, or "" when none went
  Expected expected;
  // kMismatch: the device shows another mode or checksum setting; kNoPort: it lists no such port;
  // kInvalid: its answer cannot be read, or lists the port twice; kUnrecorded: the record holds no
  // port of the device, which answered; else why it gave no answer.
  Outcome outcome = Outcome::kMismatch;
  std::string message;  // why, in words
  std::optional<long long> foundMode;
  std::optional<bool> foundChecksum;
};

// Where `answer`, the result of querying the device, differs from `expected`, port by port in
// the order expected. Empty when everything is as expected.
std::vector<Difference> Differences(const Result& answer, const std::vector<Expected>& expected);

}  // namespace obrindel
