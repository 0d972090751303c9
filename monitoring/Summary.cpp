/*
 * Checks the JSON text of a summary and copies it into a Summary, giving none as soon as something
 * does not fit. The plain counts are read before the results, because the sum of the results is
 * held against `lines`. Members it does not look for are ignored.
 */
#include "monitoring/Summary.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace obrindel::monitoring {
namespace {

constexpr std::size_t kMaxResultNames = 64;

std::optional<std::int64_t> Count(const nlohmann::json& value) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // An unsigned number also passes is_number_integer, so it is handled first; one above the int64
  // maximum would otherwise turn negative in the conversion. Fractions and booleans are refused
  // below.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > kMax) return std::nullopt;
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0) return std::nullopt;
  return value.get<std::int64_t>();
}

}  // namespace

// A result that the summary does not name counts as 0.
std::int64_t Summary::Count(const std::string& result) const {
  const auto found = results.find(result);
  return found == results.end() ? 0 : found->second;
}

std::optional<Summary> ReadSummary(std::string_view text) {
  if (text.size() > kMaxSummaryBytes) return std::nullopt;
  // With exceptions off, bad JSON gives a discarded value, which is no object and so fails the
  // next test.
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  Summary summary;
  const auto command = json.find("command");
  if (command == json.end() || !command->is_string()) return std::nullopt;
  summary.command = command->get<std::string>();
  const std::pair<const char*, std::int64_t*> counts[] = {
      {"devices", &summary.devices},       {"lines", &summary.lines}, {"changed", &summary.changed},
      {"unanswered", &summary.unanswered}, {"elapsedMs", &summary.elapsedMs}, {"exit", &summary.exit},
  };
  for (const auto& [name, field] : counts) {
    const auto member = json.find(name);
    if (member == json.end()) return std::nullopt;
    const std::optional<std::int64_t> count = Count(*member);
    if (!count) return std::nullopt;
    *field = *count;
  }
  const auto results = json.find("results");
  if (results == json.end() || !results->is_object() || results->size() > kMaxResultNames) return std::nullopt;
  // With 240 lines and 2 already counted, the next result may be 238 at most. A sum below `lines`
  // is accepted here; Judge takes the difference as ports not compared.
  std::int64_t resulted = 0;
  for (const auto& [name, value] : results->items()) {
    const std::optional<std::int64_t> count = Count(value);
    // The results add up to the lines at most: counted so, their sum never overflows.
    if (!count || *count > summary.lines - resulted) return std::nullopt;
    summary.results[name] = *count;
    resulted += *count;
  }
  if (summary.unanswered > summary.devices) return std::nullopt;
  return summary;
}

}  // namespace obrindel::monitoring
