#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>

namespace obrindel {

// Writing to a standard stream from a thread of its own without that thread ever stopping for
// good: the one place that knows how the system waits for a stream to take bytes and writes to it.
// Streams are named by their numbers (kStandardOutput, a pipe's).
//
// Linux waits with poll() and writes what a stream takes without waiting. Windows has no such wait
// for pipes and consoles: there every stream counts as ready and a write to a full pipe waits until
// its reader takes bytes, which holds up the other stream's lines meanwhile but never the work.

// Keeps a write to a pipe whose reader has gone from ending the program: the write fails instead.
// For the calling thread only, which is then the one to write.
void KeepBrokenPipesFromEndingProgram();

enum class StreamState {
  kNotYet,    // took nothing within the wait
  kWritable,  // takes bytes now
  kFailed,    // closed, or no stream at all
};

// Waits up to `timeout` until at least one of `streams` can take bytes or has failed, and says how
// each stands in `states` (as many as `streams`). Returns whether any stands other than kNotYet.
bool AwaitWritable(std::span<const int> streams, std::span<StreamState> states, std::chrono::milliseconds timeout);

enum class WriteOutcome {
  kDone,    // all of it written
  kFull,    // the stream took part of it, or nothing, without waiting: the rest later
  kBroken,  // nobody reads any more, or the stream is no stream: the rest is lost
};

// Writes `bytes` to `stream`, as much as it takes; adds what it took to `written`.
WriteOutcome WriteSome(int stream, std::string_view bytes, std::size_t& written);

}  // namespace obrindel
