// check_obrindel: a monitoring plugin that says whether the devices of a record still show what
// it records. One line on standard output, and the state as the exit status.

#include "monitoring/CheckRun.h"
#include "monitoring/PluginArguments.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int Print(const std::string& text, obrindel::monitoring::State state) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return static_cast<int>(state);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace obrindel::monitoring;
  PluginOptions options;
  try {
    options = ParsePluginArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  } catch (const PluginUsageError& e) {
    return Print(Unknown(std::string(e.what()) + "; see check_obrindel --help").line + "\n", State::kUnknown);
  }
  // Neither is a check's result: a plugin set up to run either must not read as OK.
  switch (options.action) {
    case PluginOptions::Action::kHelp:
      return Print(PluginHelp(), State::kUnknown);
    case PluginOptions::Action::kVersion:
      return Print("check_obrindel " OBRINDEL_VERSION "\n", State::kUnknown);
    case PluginOptions::Action::kCheck:
      break;
  }
  const Verdict verdict = RunCheck(options);
  return Print(verdict.line + "\n", verdict.state);
}
