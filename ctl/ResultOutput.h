#pragma once

// The results on standard output, written by a thread of their own: a reader that takes them
// slowly, a full pipe or a terminal paused with Ctrl-S does not hold up the work as it writes (the
// work paces itself by what waits: Session::Unwritten()), and a reader that
// has gone is told to the work at once, so that nothing more is sent for results nobody reads.
// Texts go out whole where they can: a pipe takes each piece of whole texts (a device's lines)
// whole or not at all, so whatever ends the program, no half line and no part of a device's lines
// is left behind. Results that come close together go out together: those that come just after a
// write wait a few milliseconds for the rest of their burst.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace obrindel::ctl {

class ResultOutput {
 public:
  // `changed` is called on the writer's thread once everything queued is written and when writing
  // fails, never once GiveUp() or the destructor has returned; it must not wait and must not call
  // back into this (the caller posts to its own loop and looks at Now() there).
  explicit ResultOutput(std::function<void()> changed);
  ResultOutput(const ResultOutput&) = delete;
  ResultOutput& operator=(const ResultOutput&) = delete;
  // Leaves a write that standard output never completes to end with the program.
  ~ResultOutput();

  // Queues `texts`, each kept whole. Never waits.
  void Write(std::vector<std::string> texts);
  void Write(std::string text);

  struct State {
    bool failed = false;             // standard output cannot be written: `error` says why
    std::error_code error;
    bool drained = false;            // everything queued is written
    std::size_t bytesWritten = 0;    // so far, to tell whether it moves at all
    std::size_t linesNotWritten = 0;  // queued and not yet written (given up, once GiveUp() is called)
  };
  State Now() const;

  // Nothing more is written; what waits is given up. Returns how many lines that was.
  std::size_t GiveUp();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared;
};

}  // namespace obrindel::ctl
