/*
 * Turns a device's JSON answer into a verdict, looking at "msg" only after a refusal.
 */
#include "net/ConfigVerdict.h"

#include "net/MessageReader.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace obrindel {

ConfigVerdict JudgeConfigAnswer(const nlohmann::json& answer) {
  const auto code = answer.find("code");
  if (code == answer.end()) throw std::runtime_error("configuration answer has no \"code\"");
  ConfigVerdict verdict;
  // The type is checked first because get<double>() throws on text; 200.0 succeeds, "200" in
  // quotes does not.
  verdict.success = code->is_number() && code->get<double>() == 200.0;
  verdict.code = code->dump();
  if (verdict.success) return verdict;
  if (const auto msg = answer.find("msg"); msg != answer.end()) verdict.message = MemberText(*msg);
  return verdict;
}

}  // namespace obrindel
