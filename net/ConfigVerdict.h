#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace obrindel {

// A device's verdict on a configuration request.
struct ConfigVerdict {
  bool success = false;
  std::string code;                    // "code" as the device sent it, as compact JSON: 200, 503, "200"
  std::optional<std::string> message;  // "msg" as text, when the device gave one
};

// Judges a configuration answer: success only for a numeric "code" equal to 200. A refusal may
// come without "msg". Throws std::runtime_error for a missing "code".
ConfigVerdict JudgeConfigAnswer(const nlohmann::json& answer);

}  // namespace obrindel
