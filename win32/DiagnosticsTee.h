#pragma once

#include "win32/ConsoleStreams.h"
#include "win32/LogFile.h"

#include <array>
#include <string>
#include <thread>

namespace obrindel::win32 {

// The two streams the reporter writes to (reports and diagnostic lines), each a pipe whose lines a
// thread of its own passes on to the console streams, if any, and to the log: the reporter writes
// to one stream each, and neither a slow console nor the disk holds up the window.
class DiagnosticsTee {
 public:
  DiagnosticsTee(ConsoleStreams console, LogFile& log);
  DiagnosticsTee(const DiagnosticsTee&) = delete;
  DiagnosticsTee& operator=(const DiagnosticsTee&) = delete;
  // Passes on what is left, and ends the threads.
  ~DiagnosticsTee();

  // The C library's stream numbers for the reporter: -1 where a pipe could not be made.
  int ReportStream() const { return channels[0].writeStream; }
  int PrintStream() const { return channels[1].writeStream; }

 private:
  struct Channel {
    void* read = nullptr;
    int writeStream = -1;
    void* target = nullptr;
    std::thread thread;
  };
  void PassOn(Channel& channel);

  LogFile& log;
  std::array<Channel, 2> channels;
};

}  // namespace obrindel::win32
