#pragma once

// What `check` compares: the setting a record or a plan expects of each port of a device, and
// where the device's answer to a query differs from it, or says nothing of the port.

#include "ctl/Result.h"

#include <optional>
#include <string>
#include <vector>

namespace obrindel::ctl {

// The setting expected of one port.
struct Expected {
  std::string port;
  long long mode = 0;
  std::optional<bool> checksum;  // none: not compared
};

// A port that is not as expected, or of which the device's answer says nothing.
struct Difference {
  std::string device;   // as listed
  std::string address;  // where the query went, or "" when none went
  Expected expected;
  // kMismatch: the device shows another mode or checksum setting; kNoPort: it lists no such port;
  // kInvalid: its answer cannot be read, or lists the port twice; else why it gave no answer.
  Outcome outcome = Outcome::kMismatch;
  std::string message;  // why, in words
  std::optional<long long> foundMode;
  std::optional<bool> foundChecksum;
};

// Where `answer`, the result of querying the device, differs from `expected`, port by port in
// the order expected. Empty when everything is as expected.
std::vector<Difference> Differences(const Result& answer, const std::vector<Expected>& expected);

}  // namespace obrindel::ctl
