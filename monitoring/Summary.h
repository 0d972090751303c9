#pragma once

// What `obrindelctl --summary FILE` writes at the end of a run: one JSON object on one line,
// such as {"command": "check", "devices": 12, "lines": 240, "results": {"ok": 237, "mismatch": 2,
// "no-answer": 1}, "changed": 0, "unanswered": 1, "elapsedMs": 1234, "exit": 1}.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace obrindel::monitoring {

// A summary larger than this is no summary: one line of a few counts.
inline constexpr std::size_t kMaxSummaryBytes = 64 * 1024;

struct Summary {
  std::string command;
  std::int64_t devices = 0;
  std::int64_t lines = 0;  // check: the ports compared
  std::map<std::string, std::int64_t> results;  // how many lines had each result, by its name
  std::int64_t changed = 0;
  std::int64_t unanswered = 0;  // devices that did not answer
  std::int64_t elapsedMs = 0;
  std::int64_t exit = 0;

  std::int64_t Count(const std::string& result) const;
};

// The summary `text` holds, or none when it is not one: not JSON, a member missing or of another
// kind, a count below zero, or more results than lines.
std::optional<Summary> ReadSummary(std::string_view text);

}  // namespace obrindel::monitoring
