#pragma once

// Texts that the engine's reports share: who sent a datagram, how long something took. For the
// engine's own files only, which include Asio anyway.

#include "engine/Reporter.h"

#include <asio/ip/udp.hpp>
#include <chrono>
#include <string>
#include <system_error>

namespace obrindel {

using EngineClock = std::chrono::steady_clock;

// " from <address>:<port>", for a report on a datagram.
inline std::string From(const asio::ip::udp::endpoint& sender) {
  return " from " + sender.address().to_string() + ":" + std::to_string(sender.port());
}

inline std::string Milliseconds(EngineClock::duration duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) + " ms";
}

// "60 s", or "1500 ms" where seconds would round it.
inline std::string Duration(EngineClock::duration duration) {
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  return milliseconds % 1000 == 0 ? std::to_string(milliseconds / 1000) + " s" : Milliseconds(duration);
}

inline void ReportReceiveFailure(Reporter& reports, const std::string& receiver, const std::error_code& error) {
  reports.Report(receiver + ": receive failed", [&] { return receiver + ": receive failed: " + error.message() + "; trying again"; });
}

}  // namespace obrindel
