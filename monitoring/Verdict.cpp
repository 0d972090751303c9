#include "monitoring/Verdict.h"

#include "net/EscapedText.h"

namespace obrindel::monitoring {
namespace {

// Room enough for any message of obrindelctl's; monitoring systems keep a few kilobytes of a line.
constexpr std::size_t kMaxTextBytes = 512;

std::string Counted(std::int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string OneLine(std::string_view text) {
  std::string line;
  for (const char c : EscapeControls(text)) {
    if (c == '|') {
      line += "\u00a6";  // a broken bar, which reads the same and starts no performance data
    } else {
      line += c;
    }
  }
  if (line.size() > kMaxTextBytes) {
    std::size_t cut = kMaxTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;  // not within a character
    line.resize(cut);
    line += "...";
  }
  return line;
}

const char* StateName(State state) {
  switch (state) {
    case State::kOk:
      return "OK";
    case State::kWarning:
      return "WARNING";
    case State::kCritical:
      return "CRITICAL";
    case State::kUnknown:
      break;
  }
  return "UNKNOWN";
}

// label=value;warn;crit;min;max
std::string Performance(std::string_view label, std::int64_t value, const Thresholds* thresholds, std::int64_t max) {
  std::string warning, critical;
  if (thresholds != nullptr) {
    if (thresholds->warning) warning = thresholds->warning->text;
    critical = thresholds->critical.text;
  }
  return std::string(label) + "=" + std::to_string(value) + ";" + warning + ";" + critical + ";0;" + std::to_string(max);
}

}  // namespace

Verdict StatusLine(State state, std::string_view text, std::string_view performance) {
  Verdict verdict{state, std::string("OBRINDEL ") + StateName(state) + " - " + OneLine(text)};
  if (!performance.empty()) verdict.line += " | " + std::string(performance);
  return verdict;
}

Verdict Unknown(std::string_view why) { return StatusLine(State::kUnknown, why); }

Verdict Judge(const Summary& summary, const Thresholds& thresholds, std::chrono::seconds timeout) {
  std::int64_t resulted = 0;
  for (const auto& [name, count] : summary.results) resulted += count;
  // Lines not done by the deadline are stopped; a line without a result is not compared either.
  const std::int64_t notCompared = summary.Count("stopped") + (summary.lines - resulted);
  if (notCompared > 0) {
    return Unknown("timed out after " + std::to_string(timeout.count()) + " s: " + std::to_string(notCompared) + " of " +
                   Counted(summary.lines, "port", "ports") + " not compared");
  }
  if (summary.lines == 0) return Unknown("the record names no port to compare");
  const std::int64_t unreachable = summary.Count("unreachable");
  if (unreachable == summary.lines) {
    return Unknown("no device could be sent a query: " + Counted(summary.devices, "device", "devices") +
                   " unreachable (is there a network, a route to them, a name server?)");
  }
  // A device that was silent when recorded and answers now has a line of its own, no port.
  const std::int64_t unrecorded = summary.Count("unrecorded");
  const std::int64_t ports = summary.lines - unrecorded;
  // A port whose device could not be asked (its name not found, say) is as unanswered as one
  // whose device kept silent.
  const std::int64_t unanswered = summary.Count("no-answer") + unreachable;
  const std::int64_t notAsRecorded = summary.lines - summary.Count("ok");
  const std::int64_t drifted = notAsRecorded - unanswered - unrecorded;

  State state = State::kOk;
  if (thresholds.critical.Alerts(static_cast<double>(notAsRecorded))) {
    state = State::kCritical;
  } else if (thresholds.warning && thresholds.warning->Alerts(static_cast<double>(notAsRecorded))) {
    state = State::kWarning;
  }

  std::string text;
  if (notAsRecorded == 0) {
    text = Counted(ports, "port", "ports") + " as recorded on " + Counted(summary.devices, "device", "devices");
  } else {
    if (drifted > 0 || unanswered > 0) text = std::to_string(drifted) + " of " + Counted(ports, "port", "ports") + " drifted";
    if (unanswered > 0) text += ", " + Counted(unanswered, "port", "ports") + " unanswered";
    if (unrecorded > 0) {
      if (!text.empty()) text += ", ";
      text += Counted(unrecorded, "device", "devices") + " unrecorded";
      if (drifted == 0 && unanswered == 0) text += ", " + Counted(ports, "port", "ports") + " as recorded";
    }
  }
  const std::string performance = Performance("drifted", drifted, nullptr, ports) + " " +
                                  Performance("unanswered", unanswered, nullptr, ports) + " " +
                                  Performance("unrecorded", unrecorded, nullptr, summary.devices) + " " +
                                  Performance("not_as_recorded", notAsRecorded, &thresholds, summary.lines);
  return StatusLine(state, text, performance);
}

}  // namespace obrindel::monitoring
