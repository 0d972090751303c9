#include "win32/DiagnosticsTee.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace obrindel::win32 {
namespace {

constexpr DWORD kPipeBytes = 64 * 1024;

}  // namespace

DiagnosticsTee::DiagnosticsTee(ConsoleStreams console, LogFile& log) : log(log) {
  void* const targets[] = {console.error, console.output};
  for (std::size_t i = 0; i < channels.size(); ++i) {
    Channel& channel = channels[i];
    channel.target = targets[i];
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (CreatePipe(&read, &write, nullptr, kPipeBytes) == 0) continue;
    channel.writeStream = _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_WRONLY | _O_BINARY);
    if (channel.writeStream < 0) {
      CloseHandle(read);
      CloseHandle(write);
      continue;
    }
    channel.read = read;
    channel.thread = std::thread([this, &channel] { PassOn(channel); });
  }
}

DiagnosticsTee::~DiagnosticsTee() {
  for (Channel& channel : channels) {
    // The last writer gone, the reading thread takes what is left and ends.
    if (channel.writeStream >= 0) _close(channel.writeStream);
    if (channel.thread.joinable()) channel.thread.join();
    if (channel.read != nullptr) CloseHandle(channel.read);
  }
}

void DiagnosticsTee::PassOn(Channel& channel) {
  std::string pending;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(channel.read, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
    pending.append(buffer, got);
    // Whole lines only: a character's UTF-8 bytes may be split between two reads.
    const std::size_t end = pending.rfind('\n');
    if (end == std::string::npos) continue;
    const std::string_view lines(pending.data(), end + 1);
    if (channel.target != nullptr && !WriteToStream(channel.target, lines.data(), static_cast<unsigned long>(lines.size()))) {
      channel.target = nullptr;  // a console closed, or a reader gone: the log still takes them
    }
    log.Write(lines);
    pending.erase(0, end + 1);
  }
  if (!pending.empty()) {
    pending += '\n';
    if (channel.target != nullptr) WriteToStream(channel.target, pending.data(), static_cast<unsigned long>(pending.size()));
    log.Write(pending);
  }
}

}  // namespace obrindel::win32
