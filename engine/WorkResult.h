#pragma once

// What came of the work for one device line: plain data that the device work (engine/DeviceWork.h)
// fills on the engine's loop, and its caller writes out.

#include "engine/DeviceRequest.h"
#include "net/DeviceText.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace obrindel {

enum class Outcome {
  kOk,          // done (and, with --verify, read back as sent)
  kRefused,     // the device refused the configuration: `message` is its reason
  kNoAnswer,    // no answer to any try of a request
  kUnreachable, // the name did not resolve, or the datagram could not be sent
  kInvalid,     // the device or the request was refused before sending
  kNoPort,      // the device lists no such port
  kNoChecksum,  // its entry for the port has no checksum setting to keep, and --checksum was not given
  kMismatch,    // --verify read back another mode or checksum setting than was sent
  kStopped,     // the work was stopped while a request waited: `message` says what is known
  kUnrecorded,  // `check --strict`: a record holds no ports of the device, which answers now
};

// The outcome's name in JSON and CSV ("no-answer"), and in people's lines ("no answer").
const char* OutcomeName(Outcome outcome);
const char* OutcomeWords(Outcome outcome);

// "checksum on", "checksum off" or "no checksum setting", for messages.
std::string ChecksumWords(std::optional<bool> checksum);

// A request of the work for one line, in the order they go out.
enum class Step { kQuery, kConfigure, kVerify };
const char* StepName(Step step);

// What a `set` line asks for.
struct PortChange {
  std::string port;
  int mode = 0;
  std::optional<bool> checksum;  // none: keep the device's current one
};

// One port as a query answer lists it.
struct PortEntry {
  std::string name;
  long long mode = 0;
  std::optional<bool> checksum;
};

// One device line's work and, once done, its result.
struct Result {
  std::string device;    // as listed
  DeviceText read;       // what `device` names, read where it was listed
  std::string origin;    // the file and line that listed it, for a device from a file
  std::string address;   // the IPv4 address the requests went to, or "" when none went
  std::optional<PortChange> change;  // for `set`
  std::size_t line = 0;          // its line in the work's list (engine/WorkList.h)
  std::size_t deviceNumber = 0;  // the same for every line of one device

  Outcome outcome = Outcome::kOk;
  Step step = Step::kQuery;  // the last request made, or the one that failed
  std::string message;       // why, for anything but kOk; the device's own words for kRefused
  std::string refusalCode;   // kRefused: the device's "code", as it sent it
  int requests = 0;          // requests sent for this line: a query, a configuration, a read-back
  int tries = 0;             // datagrams sent for this line: each request's first try, and its retries
  std::chrono::steady_clock::duration elapsed{};

  std::optional<bool> checksumSent;  // `set`: what the configuration carried
  bool checksumFromDevice = false;   // `set`: the checksum setting was read from the device
  bool alreadySet = false;           // `set --if-needed`: the port showed the setting, and was sent none
  bool changed = false;              // `set`: a configuration was sent, and the device took it
  bool answered = false;             // the device answered some request of the line
  std::optional<long long> readMode;     // --verify: what the device showed afterwards
  std::optional<bool> readChecksum;
  bool listed = false;            // `ports`: the answer had a port list ...
  std::vector<PortEntry> ports;   // ... and these ports, in the device's order ...
  std::vector<std::string> repeated;  // ... but for these, which it lists more than once

  bool Failed() const { return outcome != Outcome::kOk; }
};

// The request that `step` of `line`'s work sends: its kind and setting; the device is the caller's.
DeviceRequest StepRequest(const Result& line, Step step);

}  // namespace obrindel
