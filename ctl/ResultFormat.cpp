#include "ctl/ResultFormat.h"

#include "ctl/Csv.h"
#include "ctl/InputText.h"
#include "engine/DeviceEngine.h"
#include "engine/EscapedText.h"
#include "net/MessageWriter.h"
#include "net/PortModes.h"

#include <algorithm>

namespace obrindel::ctl {
namespace {


long long Milliseconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::round<std::chrono::milliseconds>(elapsed).count();
}

// Text for the message writer, which takes UTF-8 only.
std::string Utf8(const std::string& text) { return IsUtf8(text) ? text : EscapeControls(text); }

// One member of a JSON line, written as it goes.
class JsonLine {
 public:
  JsonLine() { line.OpenObject(); }
  JsonLine& Text(std::string_view key, const std::string& value) {
    line.Key(key).Text(Utf8(value));
    return *this;
  }
  JsonLine& Number(std::string_view key, long long value) {
    line.Key(key).Number(value);
    return *this;
  }
  JsonLine& Boolean(std::string_view key, const std::optional<bool>& value) {
    line.Key(key);
    value ? line.Boolean(*value) : line.Null();
    return *this;
  }
  JsonLine& Number(std::string_view key, const std::optional<long long>& value) {
    line.Key(key);
    value ? line.Number(*value) : line.Null();
    return *this;
  }
  MessageText& Inner() { return line; }
  std::string Done() { return line.CloseObject().Take() + "\n"; }

 private:
  MessageText line;
};

// A CSV line of `cells`, each escaped for a terminal.
std::string CsvLine(std::initializer_list<std::string> cells) {
  std::string line;
  for (const std::string& cell : cells) {
    if (!line.empty()) line += ',';
    line += CsvField(EscapeControls(cell));
  }
  return line + "\n";
}

std::string OnOff(const std::optional<bool>& checksum) {
  if (!checksum) return "";
  return *checksum ? "on" : "off";
}

std::string Number(const std::optional<long long>& number) { return number ? std::to_string(*number) : std::string(); }

std::string ModeName(long long mode) { return IsModeIndex(mode) ? std::string(kModeNames[static_cast<std::size_t>(mode)]) : std::string(); }

// "mode 2 (视频编码器连接接口)"
std::string ModeWords(long long mode) {
  return "mode " + std::to_string(mode) + " (" + (IsModeIndex(mode) ? ModeName(mode) : std::string("unknown")) + ")";
}

// "10.80.0.1", or "plc-7 (10.80.0.7)" for a name.
std::string Who(const Result& result) {
  std::string who = EscapeControls(result.device);
  if (!result.address.empty() && result.address != result.device) who += " (" + result.address + ")";
  return who;
}

// " [3 tries, 41 ms]"
std::string Effort(const Result& result) {
  return " [" + std::to_string(result.tries) + (result.tries == 1 ? " try, " : " tries, ") +
         std::to_string(Milliseconds(result.elapsed)) + " ms]";
}

std::string Failure(const Result& result) {
  std::string line = std::string(OutcomeWords(result.outcome)) + " (" + StepName(result.step) + ")";
  if (!result.message.empty()) line += ": " + EscapeControls(result.message);
  return line;
}

}  // namespace

std::string ResultFormat::Header() const {
  if (format != Format::kCsv) return {};
  if (command == Command::kPorts) {
    return "device,address,result,message,tries,elapsedMs,port,mode,modeName,checksum\n";
  }
  return "device,address,port,mode,checksum,checksumFrom,result,step,message,tries,elapsedMs,readMode,readChecksum\n";
}

std::string ResultFormat::Lines(const Result& result) const {
  return command == Command::kPorts ? PortsLines(result) : SetLine(result);
}

std::string ResultFormat::PortsLines(const Result& result) const {
  const std::string tries = std::to_string(result.tries);
  const std::string elapsed = std::to_string(Milliseconds(result.elapsed));
  switch (format) {
    case Format::kJson: {
      JsonLine line;
      line.Text("device", result.device)
          .Text("address", result.address)
          .Text("result", OutcomeName(result.outcome))
          .Text("message", result.message)
          .Number("tries", result.tries)
          .Number("elapsedMs", Milliseconds(result.elapsed));
      MessageText& ports = line.Inner().Key("ports").OpenArray();
      for (const PortEntry& port : result.ports) {
        ports.OpenObject().Key("name").Text(Utf8(port.name)).Key("mode").Number(port.mode).Key("modeName");
        IsModeIndex(port.mode) ? ports.Text(ModeName(port.mode)) : ports.Null();
        ports.Key("checksum");
        port.checksum ? ports.Boolean(*port.checksum) : ports.Null();
        ports.CloseObject();
      }
      ports.CloseArray();
      return line.Done();
    }
    case Format::kCsv: {
      const auto line = [&](const std::string& port, const std::string& mode, const std::string& modeName,
                            const std::string& checksum) {
        return CsvLine({result.device, result.address, OutcomeName(result.outcome), result.message, tries, elapsed, port,
                        mode, modeName, checksum});
      };
      if (result.ports.empty()) return line("", "", "", "");
      std::string lines;
      for (const PortEntry& port : result.ports) {
        lines += line(port.name, std::to_string(port.mode), ModeName(port.mode), OnOff(port.checksum));
      }
      return lines;
    }
    case Format::kText:
      break;
  }
  if (result.Failed()) return Who(result) + ": " + Failure(result) + Effort(result) + "\n";
  std::string lines = Who(result) + ": " + std::to_string(result.ports.size()) +
                      (result.ports.size() == 1 ? " port" : " ports") +
                      (result.message.empty() ? std::string() : "; " + EscapeControls(result.message)) + Effort(result) + "\n";
  std::vector<std::string> names;
  std::size_t width = 0;
  for (const PortEntry& port : result.ports) width = std::max(width, names.emplace_back(EscapeControls(port.name)).size());
  for (std::size_t i = 0; i < result.ports.size(); ++i) {
    const PortEntry& port = result.ports[i];
    names[i].resize(width, ' ');
    lines += "  " + names[i] + "  " + ModeWords(port.mode);
    if (port.checksum) lines += ", checksum " + OnOff(port.checksum);
    lines += "\n";
  }
  return lines;
}

std::string ResultFormat::SetLine(const Result& result) const {
  const PortChange& change = *result.change;
  const char* checksumFrom = result.checksumFromDevice || !change.checksum ? "device" : "given";
  switch (format) {
    case Format::kJson:
      return JsonLine()
          .Text("device", result.device)
          .Text("address", result.address)
          .Text("port", change.port)
          .Number("mode", change.mode)
          .Boolean("checksum", result.checksumSent)
          .Text("checksumFrom", checksumFrom)
          .Text("result", OutcomeName(result.outcome))
          .Text("step", StepName(result.step))
          .Text("message", result.message)
          .Number("tries", result.tries)
          .Number("elapsedMs", Milliseconds(result.elapsed))
          .Number("readMode", result.readMode)
          .Boolean("readChecksum", result.readChecksum)
          .Done();
    case Format::kCsv:
      return CsvLine({result.device, result.address, change.port, std::to_string(change.mode), OnOff(result.checksumSent),
                      checksumFrom, OutcomeName(result.outcome), StepName(result.step), result.message,
                      std::to_string(result.tries), std::to_string(Milliseconds(result.elapsed)), Number(result.readMode),
                      OnOff(result.readChecksum)});
    case Format::kText:
      break;
  }
  std::string line = Who(result) + " " + EscapeControls(change.port) + ": ";
  if (result.Failed()) return line + Failure(result) + Effort(result) + "\n";
  line += std::string("ok, ") + (result.readMode ? "verified " : "") + ModeWords(change.mode) + ", checksum " +
          OnOff(result.checksumSent) + (result.checksumFromDevice ? " (kept)" : "");
  return line + Effort(result) + "\n";
}

std::string FoundHeader(Format format) { return format == Format::kCsv ? "device,card,localAddress,source\n" : std::string(); }

std::string FoundLine(Format format, const FoundDevice& device) {
  switch (format) {
    case Format::kJson:
      return JsonLine()
          .Text("device", device.address)
          .Text("card", device.card)
          .Text("localAddress", device.localAddress)
          .Text("source", device.source)
          .Done();
    case Format::kCsv:
      return CsvLine({device.address, device.card, device.localAddress, device.source});
    case Format::kText:
      break;
  }
  std::string line = EscapeControls(device.address) + " on " + EscapeControls(device.card) + " (" + device.localAddress + ")";
  // A device that announces another address than its answer came from is never asked at it.
  if (device.source != device.address) line += ", answered from " + device.source;
  return line + "\n";
}

std::string DryRunHeader(Format format) { return format == Format::kCsv ? "device,step,bytes\n" : std::string(); }

std::string DryRunLine(Format format, const std::string& device, Step step, const std::string& bytes) {
  switch (format) {
    case Format::kJson:
      return JsonLine().Text("device", device).Text("step", StepName(step)).Text("bytes", bytes).Done();
    case Format::kCsv:
      return CsvLine({device, StepName(step), bytes});
    case Format::kText:
      break;
  }
  return EscapeControls(device) + " " + StepName(step) + ": " + bytes + "\n";
}

}  // namespace obrindel::ctl
