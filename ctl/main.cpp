#include "ctl/Arguments.h"
#include "ctl/Commands.h"
#include "ctl/Console.h"
#include "ctl/InputText.h"
#include "engine/Reporter.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A standard stream closed at start would hand its number to the next file the program opens,
// and results or reports would be written into that: each closed one is opened onto /dev/null.
void OpenClosedStandardStreams() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != stream) {
      dup2(opened, stream);
      close(opened);
    }
  }
}

int Main(const std::vector<std::string>& args, obrindel::ctl::Console& console, obrindel::Reporter& reports) {
  using namespace obrindel::ctl;
  try {
    const Options options = ParseArguments(args);
    switch (options.command) {
      case Command::kOverview:
        return console.Print(HelpText(Command::kOverview)) ? kExitDone : kExitFailed;
      case Command::kHelp:
        return console.Print(HelpText(options.helpFor)) ? kExitDone : kExitFailed;
      case Command::kVersion:
        return console.Print("obrindelctl " OBRINDEL_VERSION "\n") ? kExitDone : kExitFailed;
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
  OpenClosedStandardStreams();
  // A reader of standard output that has gone makes writes fail, and the work stop.
  std::signal(SIGPIPE, SIG_IGN);
  obrindel::ctl::Console console;
  int status = obrindel::ctl::kExitFailed;
  {
    obrindel::Reporter reports("obrindelctl", console.ReportFd());
    status = Main(std::vector<std::string>(argv + 1, argv + argc), console, reports);
    reports.Flush();
  }
  console.Finish();
  return status;
}
