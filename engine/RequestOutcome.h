#pragma once

#include "engine/DeviceRequest.h"
#include "net/ConfigVerdict.h"
#include "net/InterfaceTable.h"
#include "net/NetInfo.h"

#include <chrono>
#include <string>
#include <vector>

namespace obrindel {

// What became of one request: given once for each request that is not cancelled.
struct RequestOutcome {
  enum class Result {
    kAnswered,     // the device answered; `ports` or `verdict` says what
    kUnreadable,   // the device answered with what cannot be read: `problem` says why
    kNoAnswer,     // no answer came to any try in time: `problem`
    kUnreachable,  // the name did not resolve or the datagram could not be sent: `problem`
    kInvalid,      // the device text or the request was refused before sending: `problem`
    kNoSocket,     // no socket could be opened for the answer (out of open files): `problem`
  };

  RequestId id = 0;
  RequestKind kind = RequestKind::kQuery;
  std::string device;   // as the request named it
  std::string address;  // the IPv4 address it went to, or "" when it never went
  Result result = Result::kNoAnswer;
  std::string problem;
  int tries = 0;
  std::chrono::steady_clock::duration elapsed{};
  // An answered configuration: what another try got, where it differs from the answer taken (an
  // earlier try refused, say, when the last was accepted), or that the answer is an earlier try's.
  std::string otherTries;

  PortTable ports;        // an answered query
  ConfigVerdict verdict;  // an answered configuration
};

}  // namespace obrindel
