#include "engine/Language.h"
#include "engine/Reporter.h"
#include "net/HostAddresses.h"
#include "win32/Application.h"
#include "win32/ConsoleStreams.h"
#include "win32/DiagnosticsTee.h"
#include "win32/LogFile.h"

#include <asio/ip/host_name.hpp>
#include <commctrl.h>
#include <cstdlib>
#include <exception>
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  using namespace obrindel;
  // The log and the console first, then the reporter that writes to both, so that every report
  // of the run reaches them; the reporter goes first at the end, writing what waits.
  win32::LogFile log(win32::LogFile::DefaultPath());
  win32::DiagnosticsTee diagnostics(win32::FindConsoleStreams(), log);
  Reporter reports("obrindel", diagnostics.ReportStream(), diagnostics.PrintStream());

  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);

  std::vector<std::string> hostAddresses;
  try {
    hostAddresses = ResolveHostAddresses(asio::ip::host_name());
  } catch (const std::exception& e) {
    reports.Report("start-up: failed", std::string("start-up: ") + e.what());
    reports.Flush();
    return EXIT_FAILURE;
  }
  int status = EXIT_FAILURE;
  {
    win32::Application application(instance, reports, PeopleLanguage(), std::move(hostAddresses));
    status = application.Run(show);
  }
  reports.Flush();
  return status;
}
