#include "engine/ReplyPortRests.h"

#include "engine/RuntimeFolder.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <optional>
#include <system_error>

namespace obrindel {
namespace {

using WallClock = std::chrono::system_clock;

constexpr std::string_view kFirstLine = "obrindelctl reply port rests 1";
// A line is a port and the wall-clock millisecond its rest ends; never longer than this.
constexpr std::size_t kLongestLine = 40;

std::optional<std::filesystem::path> FileOf(PortRange range) {
  const std::optional<std::filesystem::path> folder = RuntimeFolder();
  if (!folder) return std::nullopt;
  return *folder / ("reply-ports-" + std::to_string(range.first) + "-" + std::to_string(range.last));
}

long long NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(WallClock::now().time_since_epoch()).count();
}

}  // namespace

std::vector<PortRest> ReadReplyPortRests(PortRange range) {
  std::vector<PortRest> rests;
  const std::optional<std::filesystem::path> file = FileOf(range);
  if (!file) return rests;
  std::ifstream in(*file, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != kFirstLine) return rests;
  const long long now = NowMilliseconds();
  // At most a line for each port of the range: the file is this user's, but it is read with care.
  while (rests.size() < range.Size() && std::getline(in, line) && line.size() <= kLongestLine) {
    const std::size_t space = line.find(' ');
    unsigned port = 0;
    long long until = 0;
    if (space == std::string::npos) break;
    const char* begin = line.data();
    if (std::from_chars(begin, begin + space, port).ec != std::errc() ||
        std::from_chars(begin + space + 1, begin + line.size(), until).ec != std::errc()) {
      break;
    }
    if (port < range.first || port > range.last || until <= now) continue;
    rests.push_back({static_cast<std::uint16_t>(port), std::chrono::milliseconds(until - now)});
  }
  return rests;
}

std::string WriteReplyPortRests(PortRange range, const std::vector<PortRest>& rests) {
  const std::optional<std::filesystem::path> file = FileOf(range);
  if (!file) return "no folder of this user's own can be had for it";
  std::filesystem::path written = *file;
  written += ".new";
  {
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    const long long now = NowMilliseconds();
    out << kFirstLine << "\n";
    for (const PortRest& rest : rests) out << rest.port << " " << now + rest.left.count() << "\n";
    out.flush();
    if (!out) return written.string() + " cannot be written";
  }
  // Whole or not at all: the next run never reads half a file.
  std::error_code failed;
  std::filesystem::rename(written, *file, failed);
  if (failed) return file->string() + " cannot be written: " + failed.message();
  return {};
}

EngineOptions WithRestsOfTheLastRun(EngineOptions options) {
  if (options.replyPorts) options.replyPortsResting = ReadReplyPortRests(*options.replyPorts);
  return options;
}

std::string KeepRestsForTheNextRun(const DeviceEngine& engine, const std::optional<PortRange>& range) {
  if (!range || !engine.ReplyPortsReady()) return {};  // a range another run holds is that run's to keep
  return WriteReplyPortRests(*range, engine.ReplyPortRests());
}

}  // namespace obrindel
