/*
 * Turns outcomes, steps and checksum settings into the texts shown for them, and a line's step
 * into the request to send. The switches have no default, so a compiler that warns of unhandled
 * enumerators can point out one added later; "?" is left for a value outside those listed.
 */
#include "engine/WorkResult.h"

namespace obrindel {

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kOk: return "ok";
    case Outcome::kRefused: return "refused";
    case Outcome::kNoAnswer: return "no-answer";
    case Outcome::kUnreachable: return "unreachable";
    case Outcome::kInvalid: return "invalid";
    case Outcome::kNoPort: return "no-port";
    case Outcome::kNoChecksum: return "no-checksum";
    case Outcome::kMismatch: return "mismatch";
    case Outcome::kStopped: return "stopped";
    case Outcome::kUnrecorded: return "unrecorded";
  }
  return "?";
}

const char* OutcomeWords(Outcome outcome) {
  switch (outcome) {
    case Outcome::kOk: return "ok";
    case Outcome::kRefused: return "refused";
    case Outcome::kNoAnswer: return "no answer";
    case Outcome::kUnreachable: return "unreachable";
    case Outcome::kInvalid: return "invalid";
    case Outcome::kNoPort: return "no such port";
    case Outcome::kNoChecksum: return "no checksum setting";
    case Outcome::kMismatch: return "mismatch";
    case Outcome::kStopped: return "stopped";
    case Outcome::kUnrecorded: return "not recorded";
  }
  return "?";
}

const char* StepName(Step step) {
  switch (step) {
    case Step::kQuery: return "query";
    case Step::kConfigure: return "configure";
    case Step::kVerify: return "verify";
  }
  return "?";
}

// For kConfigure, `line.change` must be set, as it is dereferenced without a check, and
// `checksumSent` must be filled in beforehand: an empty one goes out as false, the same as
// checksum off. Query and verify share the request as constructed.
DeviceRequest StepRequest(const Result& line, Step step) {
  DeviceRequest request;
  if (step == Step::kConfigure) {
    request.kind = RequestKind::kConfiguration;
    request.setting = {line.change->port, line.change->mode, line.checksumSent.value_or(false)};
  }
  return request;
}

std::string ChecksumWords(std::optional<bool> checksum) {
  if (!checksum) return "no checksum setting";
  return *checksum ? "checksum on" : "checksum off";
}

}  // namespace obrindel
