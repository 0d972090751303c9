// A datagram at the reply receiver, judged as a configuration answer, against the rule as a device
// maker reads it: success for a number equal to 200 in "code"; otherwise the "msg" is shown, as
// text when it is text and as JSON when not, and the code as the device sent it; a missing "code"
// is refused.
#include "net/ConfigVerdict.h"
#include "net/MessageReader.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto answer = obrindel::DecodeMessage({reinterpret_cast<const char*>(data), size});
  if (!answer) return 0;
  const bool hasCode = answer->contains("code");
  const bool success = hasCode && answer->at("code") == nlohmann::json(200);
  const bool refused = !hasCode;
  try {
    const obrindel::ConfigVerdict verdict = obrindel::JudgeConfigAnswer(*answer);
    if (refused || verdict.success != success || verdict.code != answer->at("code").dump()) std::abort();
    if (!success && answer->contains("msg")) {
      const nlohmann::json& msg = answer->at("msg");
      if (verdict.message != (msg.is_string() ? msg.get<std::string>() : msg.dump())) std::abort();
    } else if (verdict.message) {
      std::abort();
    }
  } catch (const std::runtime_error&) {
    if (!refused) std::abort();
  }
  return 0;
}
