/*
 * Runs obrindelctl's strict check as a child process and turns how it ended into a verdict. The
 * child writes its summary into a scratch folder and is given a deadline somewhat shorter than the
 * plugin's own. Exit statuses 0 and 1 lead on to that summary, which is judged against the
 * thresholds; other ends give Unknown, with the child's first report line where it helps.
 */
#include "monitoring/CheckRun.h"

#include "monitoring/ChildRun.h"
#include "monitoring/ProgramFolder.h"
#include "monitoring/ScratchFolder.h"
#include "monitoring/Summary.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <system_error>

namespace obrindel::monitoring {
namespace {

using namespace std::chrono_literals;

constexpr const char* kProgramName = "obrindelctl";

// The first line of what obrindelctl reported that says anything.
std::string FirstReport(const std::string& error) {
  std::size_t start = 0;
  while (start < error.size()) {
    // With no newline left, find gives npos, which min cuts to the text's length; `start` then
    // passes the end and the loop stops.
    const std::size_t end = std::min(error.find('\n', start), error.size());
    std::string line = error.substr(start, end - start);
    if (line.ends_with('\r')) line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) return line;
    start = end + 1;
  }
  return {};
}

std::optional<Summary> SummaryIn(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return std::nullopt;
  std::string text(kMaxSummaryBytes + 1, '\0');  // one byte more than a summary may have
  stream.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer puts the stream in a failed state, which is the usual case
  // here, so gcount and not the state tells how much was read.
  text.resize(static_cast<std::size_t>(stream.gcount()));
  return ReadSummary(text);
}

}  // namespace

// Leaves the child a tenth of the timeout, but at least 250 ms and at most 1 s, to finish before
// RunCheck's own deadline: 10 s gives 9000 ms, 1 s gives 750 ms.
std::chrono::milliseconds ObrindelctlDeadline(std::chrono::seconds timeout) {
  const std::chrono::milliseconds tenth = std::chrono::milliseconds(timeout) / 10;
  const std::chrono::milliseconds margin = std::clamp<std::chrono::milliseconds>(tenth, 250ms, 1s);
  return timeout - margin;
}

std::vector<std::string> CheckCommand(const PluginOptions& options, const std::string& program, const std::string& summary) {
  std::vector<std::string> command = {program,     "check", "--strict", "--from", options.record, "--summary", summary,
                                      "--deadline", std::to_string(ObrindelctlDeadline(options.timeout).count()) + "ms"};
  command.insert(command.end(), options.handedOn.begin(), options.handedOn.end());
  return command;
}

Verdict RunCheck(const PluginOptions& options) {
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  // Held in an optional so that it can be made inside the try and still last until the summary has
  // been read.
  std::optional<ScratchFolder> scratch;
  try {
    scratch.emplace();
  } catch (const std::system_error& e) {
    return Unknown(std::string(e.what()));
  }
  const std::filesystem::path summaryFile = scratch->Path() / "summary.json";

  std::string program = kProgramName;  // on PATH
  if (options.obrindelctl) {
    program = *options.obrindelctl;
  } else if (const auto beside = BesideThisProgram(kProgramName)) {
    program = beside->string();
  }
  const ChildEnd end = RunChild(CheckCommand(options, program, summaryFile.string()), deadline);
  const std::string said = FirstReport(end.error);
  const std::string seconds = std::to_string(options.timeout.count()) + " s";
  switch (end.how) {
    case ChildEnd::How::kNotStarted:
      // Only a program that was looked for gets this advice; a path given with the option is named
      // in the message below.
      if (end.notFound && !options.obrindelctl) {
        return Unknown("obrindelctl not found beside check_obrindel or on PATH; give --obrindelctl PATH");
      }
      return Unknown("cannot run " + program + ": " + end.error);
    case ChildEnd::How::kKilledAtDeadline:
      return Unknown("timed out after " + seconds + "; obrindelctl had not ended, and was stopped");
    case ChildEnd::How::kSignalled:
      return Unknown("obrindelctl was ended by signal " + std::to_string(end.status) + (said.empty() ? "" : ": " + said));
    case ChildEnd::How::kExited:
      break;
  }
  if (end.status == 2) return Unknown(said.empty() ? "obrindelctl found its input unusable, and said nothing" : said);
  if (end.status != 0 && end.status != 1) {
    return Unknown("obrindelctl ended with exit status " + std::to_string(end.status) + (said.empty() ? "" : ": " + said));
  }
  const std::optional<Summary> summary = SummaryIn(summaryFile);
  if (!summary || summary->command != "check") {
    return Unknown("obrindelctl wrote no summary that can be read (exit status " + std::to_string(end.status) + ")" +
                   (said.empty() ? "" : ": " + said));
  }
  return Judge(*summary, options.thresholds, options.timeout);
}

}  // namespace obrindel::monitoring
