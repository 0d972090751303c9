#include "ctl/Arguments.h"
#include "ctl/Commands.h"
#include "ctl/Console.h"
#include "ctl/InputText.h"
#include "engine/Reporter.h"
#include "engine/StandardStreams.h"

#include <csignal>
#include <string>
#include <vector>

namespace {

int Main(const std::vector<std::string>& args, obrindel::ctl::Console& console, obrindel::Reporter& reports) {
  using namespace obrindel::ctl;
  try {
    const Options options = ParseArguments(args);
    switch (options.command) {
      case Command::kOverview:
        return console.Print(HelpText(Command::kOverview)) == Console::Output::kWritten ? kExitDone : kExitFailed;
      case Command::kHelp:
        return console.Print(HelpText(options.helpFor)) == Console::Output::kWritten ? kExitDone : kExitFailed;
      case Command::kVersion:
        return console.Print("obrindelctl " OBRINDEL_VERSION "\n") == Console::Output::kWritten ? kExitDone : kExitFailed;
      default:
        return RunCommand(options, console, reports);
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
  // A reader of standard output that has gone makes writes fail, and the work stop.
  std::signal(SIGPIPE, SIG_IGN);
  obrindel::ctl::Console console;
  int status = obrindel::ctl::kExitFailed;
  {
    obrindel::Reporter reports("obrindelctl", console.ReportFd());
    if (closed.output) {
      // Results nobody can read are no results: nothing is sent for them.
      reports.Report("output", "standard output is closed: the results could not be written; nothing sent");
      status = obrindel::ctl::kExitFailed;
    } else {
      status = Main(std::vector<std::string>(argv + 1, argv + argc), console, reports);
    }
    reports.Flush();
  }
  console.Finish();
  return status;
}
