#include "ctl/RunSummary.h"

#include "ctl/InputText.h"
#include "net/MessageWriter.h"
#include "net/SystemText.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace obrindel::ctl {
namespace {

unsigned long long Counted(std::size_t n) { return n; }

// The system's words for `error`, or for a failure it gave no reason for.
std::string WriteFailure(int error) { return error != 0 ? std::generic_category().message(error) : std::string("the write failed"); }

}  // namespace

std::string RunSummary::Text(std::chrono::milliseconds elapsed, int exit) const {
  MessageText text;
  text.OpenObject()
      .Key("command").Text(CommandWord(command))
      .Key("devices").Number(Counted(Devices()))
      .Key("lines").Number(Counted(LineCount()))
      .Key("results").OpenObject();
  for (const auto& [outcome, count] : Results()) text.Key(OutcomeName(outcome)).Number(Counted(count));
  text.CloseObject()
      .Key("changed").Number(Counted(Changed()))
      .Key("unanswered").Number(Counted(Unanswered()))
      .Key("elapsedMs").Number(static_cast<long long>(elapsed.count()))
      .Key("exit").Number(static_cast<long long>(exit))
      .CloseObject();
  return text.Take() + "\n";
}

SummaryFile::SummaryFile(std::string path) : path(std::move(path)), partial(this->path + ".tmp") {
  std::error_code ignored;
  if (std::filesystem::is_directory(PathOf(this->path), ignored)) {
    throw InputError("--summary: " + Quoted(this->path) + " is a folder, not a file");
  }
  errno = 0;
  file = OpenFile(partial, "wb");
  if (file == nullptr) throw InputError("--summary: " + Quoted(partial) + " cannot be written: " + WriteFailure(errno));
}

SummaryFile::~SummaryFile() {
  if (file == nullptr) return;
  std::fclose(file);
  std::error_code ignored;
  std::filesystem::remove(PathOf(partial), ignored);
}

std::string SummaryFile::Write(const std::string& text) {
  if (file == nullptr) return "it was written already";
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
  const int error = errno;
  const bool closed = std::fclose(file) == 0;
  file = nullptr;
  std::error_code renamed;
  if (written && closed) std::filesystem::rename(PathOf(partial), PathOf(path), renamed);
  if (written && closed && !renamed) return {};
  std::error_code ignored;
  std::filesystem::remove(PathOf(partial), ignored);
  if (!written || !closed) return Quoted(partial) + " cannot be written: " + WriteFailure(error);
  return Quoted(partial) + " cannot take the name " + Quoted(path) + ": " + renamed.message();
}

}  // namespace obrindel::ctl
