#pragma once

// The main thread's view of its streams and signals. Results go to standard output from the main
// thread alone. When standard error is a terminal, reports (written by the reporter's thread)
// come through a pipe and the main thread passes them on, so that they never land in the middle
// of the progress line; the progress line is redrawn in place and cleared at the end. Ctrl-C and
// SIGTERM wake the main thread; a second one ends the program at once.

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace obrindel::ctl {

class Console {
 public:
  Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console();

  // Where the reporter is to write its reports.
  int ReportFd() const;
  bool ErrorIsTerminal() const { return errorTerminal; }

  // From now on Ctrl-C and SIGTERM wake Wait() and Print() rather than end the program.
  void CatchStopSignals();
  // The signal that asked the program to stop, or 0; safe from any thread.
  int StopSignal() const;

  // Wakes Wait(); safe from any thread.
  void Wake();
  // Waits until woken, a stop signal, or `until`, passing on reports meanwhile.
  void Wait(std::chrono::steady_clock::time_point until);

  enum class Output {
    kWritten,  // all of it, and all that waited before it
    kStopped,  // a stop signal came first: the rest waits for the next Print(), or is given up
    kFailed,   // standard output cannot be written (its reader is gone)
  };
  // Writes `text` to standard output after what waits from before. Reports are passed on
  // meanwhile. A stop signal ends the wait for room, so that the work can be stopped at once;
  // once stopped, standard output gets a second to take more, and what it does not take by then
  // is given up, so that a reader that reads nothing cannot hold the program. Each text is kept
  // whole where it can be: what is given up starts where a text starts.
  Output Print(const std::string& text);
  // The same for several texts, each kept whole (a device's lines, for instance).
  Output Print(const std::vector<std::string>& texts);
  // How many lines were given up, and why.
  std::size_t LinesNotWritten() const;
  const char* WhyNotWritten() const;

  // Shows `text` as the progress line on a terminal; nothing elsewhere.
  void ShowProgress(const std::string& text);
  // Passes on every report waiting, and clears the progress line.
  void Finish();

 private:
  Output WriteWaiting();
  std::size_t NextPiece() const;
  Output GiveUp(Output output);
  void PassOnReports();
  void ClearProgress();
  void WriteError(const std::string& text);

  bool errorTerminal = false;
  bool outputTerminal = false;
  int wakeFd = -1;
  int stopFd = -1;  // readable once a stop signal came
  std::string unwritten;
  std::size_t unwrittenFrom = 0;         // where `unwritten` starts, counted from the first byte
  std::deque<std::size_t> unwrittenEnds;  // where each text in it ends, counted alike
  Output givenUp = Output::kWritten;  // or why the rest of the results was given up
  int relay[2] = {-1, -1};  // reports on their way to a terminal
  bool progressShown = false;
  std::string progress;
  std::atomic<bool> catching = false;
  std::atomic<bool> closing = false;
  std::atomic<int> stopSignal = 0;
  std::thread signalThread;  // last: it uses the members above
};

}  // namespace obrindel::ctl
