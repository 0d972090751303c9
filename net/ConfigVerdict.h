#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace obrindel {

// A device's verdict on a configuration request.
struct ConfigVerdict {
  bool success = false;
  std::string message;  // the device's "msg" as text; empty on success
};

// Judges a configuration answer: success only for a numeric "code" equal to 200.
// Throws std::runtime_error for a missing "code", or a missing "msg" on failure.
ConfigVerdict JudgeConfigAnswer(const nlohmann::json& answer);

}  // namespace obrindel
