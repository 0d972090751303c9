#include "net/ConfigVerdict.h"

#include "net/MessageReader.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace obrindel {

ConfigVerdict JudgeConfigAnswer(const nlohmann::json& answer) {
  const auto code = answer.find("code");
  if (code == answer.end()) throw std::runtime_error("configuration answer has no \"code\"");
  if (code->is_number() && code->get<double>() == 200.0) return {true, {}};
  const auto msg = answer.find("msg");
  if (msg == answer.end()) throw std::runtime_error("failed configuration answer has no \"msg\"");
  return {false, MemberText(*msg)};
}

}  // namespace obrindel
