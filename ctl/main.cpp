#include "ctl/Arguments.h"
#include "ctl/Commands.h"
#include "ctl/InputText.h"
#include "ctl/StandardOutput.h"
#include "ctl/Terminal.h"
#include "engine/Reporter.h"
#include "engine/StandardStreams.h"
#include "net/OpenFiles.h"
#include "net/SystemText.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

// Descriptors the table of open files holds from the start, while the program runs one thread: the
// sockets of some thousands of requests in flight never make it grow later, which holds every
// thread up; the table takes 8 bytes a descriptor.
constexpr std::size_t kOpenFilesAtStart = 4096;

// Help and version texts: small, and written before any work begins, as the results are (lines end
// in a line feed alone on every system, and a console shows the text as it is meant).
int Print(std::string_view text) {
  while (!text.empty()) {
    const obrindel::ctl::Written written = obrindel::ctl::WriteStandardOutput(text);
    if (written.error) return obrindel::ctl::kExitFailed;
    text.remove_prefix(written.bytes);
  }
  return obrindel::ctl::kExitDone;
}

int Main(const std::vector<std::string>& args, obrindel::Reporter& reports) {
  using namespace obrindel::ctl;
  try {
    const Options options = ParseArguments(args);
    switch (options.command) {
      case Command::kOverview:
        return Print(HelpText(Command::kOverview));
      case Command::kHelp:
        return Print(HelpText(options.helpFor));
      case Command::kVersion:
        return Print("obrindelctl " OBRINDEL_VERSION "\n");
      default:
        return RunCommand(options, reports);
    }
  } catch (const UsageError& e) {
    const std::string command = CommandName(e.command);
    const std::string word = command.substr(command.find_last_of(' ') + 1);  // "set"; the reporter names the program
    reports.Report("usage", (word == "obrindelctl" ? std::string() : word + ": ") + e.what() + "; see " + command + " --help");
    return kExitUsage;
  } catch (const InputError& e) {
    reports.Report("input", std::string(e.what()) + "; nothing sent");
    return kExitUsage;
  } catch (const std::exception& e) {
    reports.Report("failed", e.what());
    return kExitFailed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const obrindel::ClosedStreams closed = obrindel::OpenClosedStandardStreams();
  obrindel::ctl::PrepareStandardStreams();
  obrindel::RaiseOpenFileLimit();
  obrindel::ReserveOpenFiles(kOpenFilesAtStart);
  int status = obrindel::ctl::kExitFailed;
  {
    obrindel::Reporter reports("obrindelctl");
    if (closed.output) {
      // Results nobody can read are no results: nothing is sent for them.
      reports.Report("output", "standard output is closed: the results could not be written; nothing sent");
    } else {
      status = Main(obrindel::ProgramArguments(argc, argv), reports);
    }
    // After a stop signal the program ends within a second, whatever standard error is doing:
    // the reporter's own end gives its last lines that second.
    if (status < 128) reports.Flush();
  }
  return status;
}
