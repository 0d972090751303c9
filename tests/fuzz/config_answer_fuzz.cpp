// A datagram at the reply receiver, judged as a configuration answer.
#include "net/ConfigVerdict.h"
#include "net/MessageReader.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto answer = obrindel::ReadMessage({reinterpret_cast<const char*>(data), size});
    const auto verdict = obrindel::JudgeConfigAnswer(answer);
    const auto& code = answer["code"];
    if (verdict.success != (code.is_number() && code.get<double>() == 200.0)) std::abort();
    if (!verdict.success && verdict.message.empty() && answer["msg"] != "") std::abort();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
