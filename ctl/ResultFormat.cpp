#include "ctl/ResultFormat.h"

#include "ctl/Csv.h"
#include "ctl/InputText.h"
#include "ctl/ShownText.h"
#include "ctl/TextWidth.h"
#include "engine/DeviceEngine.h"
#include "net/EscapedText.h"
#include "net/MessageWriter.h"
#include "net/PortModes.h"

#include <algorithm>
#include <charconv>

namespace obrindel::ctl {
namespace {

// Rounded to the nearest millisecond, not cut off: 40.7 ms gives 41, and anything under half a
// millisecond gives 0.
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
  JsonLine& Null(std::string_view key) {
    line.Key(key).Null();
    return *this;
  }
  JsonLine& Number(std::string_view key, const std::optional<long long>& value) {
    line.Key(key);
    value ? line.Number(*value) : line.Null();
    return *this;
  }
  // The device's code as it sent it: a whole number as one, anything else as its JSON text; null
  // where there is none.
  JsonLine& Code(std::string_view key, const std::string& code) {
    line.Key(key);
    long long number = 0;
    const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), number);
    if (code.empty()) {
      line.Null();
    } else if (error == std::errc() && end == code.data() + code.size()) {
      line.Number(number);
    } else {
      line.Text(Utf8(code));
    }
    return *this;
  }
  MessageText& Inner() { return line; }
  std::string Done() { return line.CloseObject().Take() + "\n"; }

 private:
  MessageText line;
};

// A CSV line of `cells`, each as Shown() and NoFormula() have it.
std::string CsvLine(std::initializer_list<std::string> cells) {
  std::string line;
  for (const std::string& cell : cells) {
    if (!line.empty()) line += ',';
    line += CsvField(NoFormula(Shown(cell)));
  }
  return line + "\n";
}

// Empty for an unknown setting, so that a CSV cell tells "not known" from "off".
std::string OnOff(const std::optional<bool>& checksum) {
  if (!checksum) return "";
  return *checksum ? "on" : "off";
}

std::string Number(const std::optional<long long>& number) { return number ? std::to_string(*number) : std::string(); }

// The mode's stable name, as programs read it: the device's own, in Chinese.
std::string ModeName(long long mode) { return IsModeIndex(mode) ? std::string(kModeNames[static_cast<std::size_t>(mode)]) : std::string(); }

// "mode 2 (视频编码器连接接口)", or "mode 2 (video-encoder)" for people who read English.
std::string ModeWords(long long mode, Language language) {
  // A device may list a mode outside the known ones; the number is still shown, as in "mode 7
  // (unknown)".
  std::string name = "unknown";
  if (IsModeIndex(mode)) name = language == Language::kChinese ? ModeName(mode) : std::string(ModeAlias(static_cast<int>(mode)));
  return "mode " + std::to_string(mode) + " (" + name + ")";
}

// "10.80.0.1", or "plc-7 (10.80.0.7)" for a name.
std::string Who(const Result& result) {
  std::string who = Shown(result.device);
  if (!result.address.empty() && result.address != result.device) who += " (" + result.address + ")";
  return who;
}

std::string Counted(int n, const char* one, const char* many) { return std::to_string(n) + (n == 1 ? one : many); }

// " [2 requests, 41 ms]": the requests made for the line (a query, a configuration, a read-back),
// and how often one was sent again for want of an answer.
std::string Effort(const Result& result) {
  std::string effort = " [" + Counted(result.requests, " request", " requests");
  // `tries` counts first sends too, so the difference is the number of repeats: 2 requests in 3
  // tries give " [2 requests, 1 retry, 41 ms]". Nothing is said when there were none.
  if (const int retries = result.tries - result.requests; retries > 0) effort += ", " + Counted(retries, " retry", " retries");
  return effort + ", " + std::to_string(Milliseconds(result.elapsed)) + " ms]";
}

std::string Failure(const Result& result) {
  // Names the step as well, since the same outcome means different things at different steps: "no
  // answer (query)" leaves the device unchanged, while after "no answer (configure)" that is not
  // known.
  std::string line = std::string(OutcomeWords(result.outcome)) + " (" + StepName(result.step);
  if (!result.refusalCode.empty()) line += ", code " + Shown(result.refusalCode);
  line += ")";
  if (!result.message.empty()) line += ": " + Shown(result.message);
  return line;
}

}  // namespace

std::string ResultFormat::Header() const {
  if (format != Format::kCsv) return {};
  if (command == Command::kPorts) {
    return "device,address,result,message,tries,elapsedMs,port,mode,modeName,checksum\n";
  }
  if (command == Command::kCheck) return "device,address,port,mode,checksum,result,message,foundMode,foundChecksum\n";
  // `changed` came last, so that a reader that takes the columns by their place reads the others where they were.
  return "device,address,port,mode,checksum,checksumFrom,result,step,message,tries,elapsedMs,readMode,readChecksum,code,changed\n";
}

std::string ResultFormat::Lines(const Result& result) const {
  // Anything but kPorts is laid out as a `set` line, which needs `result.change`. The rows for
  // kCheck come from Line() instead.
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
      // A failed device goes through here too: with no ports it has an empty array, and its
      // "result" says why.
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
      // The device's own cells are repeated on each of its rows, so a row can be read alone. Tries
      // and time are therefore the device's, not the port's, and must not be summed over rows.
      const auto line = [&](const std::string& port, const std::string& mode, const std::string& modeName,
                            const std::string& checksum) {
        return CsvLine({result.device, result.address, OutcomeName(result.outcome), result.message, tries, elapsed, port,
                        mode, modeName, checksum});
      };
      // A device without ports, failed or not, still gets one row with empty port cells; otherwise
      // it would vanish from the output along with its result.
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
  // A message can come with success as well, and is then added after the port count.
  std::string lines = Who(result) + ": " + std::to_string(result.ports.size()) +
                      (result.ports.size() == 1 ? " port" : " ports") +
                      (result.message.empty() ? std::string() : "; " + Shown(result.message)) + Effort(result) + "\n";
  // Names line up by the columns they take, a Chinese character two.
  std::vector<std::string> names;
  std::size_t width = 0;
  // Names are measured as they will be shown, after Shown() may have changed their length, and the
  // shown form is kept for the loop below.
  for (const PortEntry& port : result.ports) width = std::max(width, ColumnsOf(names.emplace_back(Shown(port.name))));
  for (std::size_t i = 0; i < result.ports.size(); ++i) {
    const PortEntry& port = result.ports[i];
    // `width` is the largest of these same measures, so the subtraction cannot go below zero. With
    // names of 2 and 4 columns, the shorter gets two spaces.
    names[i].append(width - ColumnsOf(names[i]), ' ');
    lines += "  " + names[i] + "  " + ModeWords(port.mode, language);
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
          .Code("code", result.refusalCode)
          .Boolean("changed", result.changed)
          .Done();
    case Format::kCsv:
      return CsvLine({result.device, result.address, change.port, std::to_string(change.mode), OnOff(result.checksumSent),
                      checksumFrom, OutcomeName(result.outcome), StepName(result.step), result.message,
                      std::to_string(result.tries), std::to_string(Milliseconds(result.elapsed)), Number(result.readMode),
                      OnOff(result.readChecksum), result.refusalCode, result.changed ? "true" : "false"});
    case Format::kText:
      break;
  }
  std::string line = Who(result) + " " + Shown(change.port) + ": ";
  if (result.Failed()) return line + Failure(result) + Effort(result) + "\n";
  if (!result.checksumSent) return line + "ok, already " + ModeWords(change.mode, language) + ", no checksum setting; nothing sent" + Effort(result) + "\n";
  line += std::string("ok, ") + (result.alreadySet ? "already set, " : "") + (result.readMode ? "verified " : "") +
          ModeWords(change.mode, language) + ", checksum " + OnOff(result.checksumSent) + (result.checksumFromDevice ? " (kept)" : "") +
          (result.alreadySet ? "; nothing sent" : "");
  // What another try got, where it differs ("try 1 was refused ..."); "already set" is said above.
  if (!result.message.empty() && !result.alreadySet) line += "; " + Shown(result.message);
  return line + Effort(result) + "\n";
}

std::string ResultFormat::Line(const Difference& difference) const {
  const Expected& expected = difference.expected;
  // A line of a record that holds no port of the device expects no mode: set --from leaves it out.
  const std::string mode = expected.Recorded() ? std::to_string(expected.mode) : std::string();
  switch (format) {
    case Format::kJson: {
      JsonLine line;
      line.Text("device", difference.device).Text("address", difference.address).Text("port", expected.port);
      expected.Recorded() ? line.Number("mode", expected.mode) : line.Null("mode");
      return line.Boolean("checksum", expected.checksum)
          .Text("result", OutcomeName(difference.outcome))
          .Text("message", difference.message)
          .Number("foundMode", difference.foundMode)
          .Boolean("foundChecksum", difference.foundChecksum)
          .Done();
    }
    case Format::kCsv:
      return CsvLine({difference.device, difference.address, expected.port, mode, OnOff(expected.checksum),
                      OutcomeName(difference.outcome), difference.message, Number(difference.foundMode),
                      OnOff(difference.foundChecksum)});
    case Format::kText:
      break;
  }
  std::string who = Shown(difference.device);
  if (!difference.address.empty() && difference.address != difference.device) who += " (" + difference.address + ")";
  if (!expected.Recorded()) {
    const char* const before = difference.outcome == Outcome::kUnrecorded ? ": " : ": no ports recorded; ";
    return who + before + OutcomeWords(difference.outcome) + ": " + Shown(difference.message) + "\n";
  }
  std::string line = who + " " + Shown(expected.port) + ": expected " + ModeWords(expected.mode, language);
  if (expected.checksum) line += ", checksum " + OnOff(expected.checksum);
  if (difference.outcome != Outcome::kMismatch) {
    return line + "; " + OutcomeWords(difference.outcome) + ": " + Shown(difference.message) + "\n";
  }
  line += "; found " + ModeWords(*difference.foundMode, language);
  line += difference.foundChecksum ? ", checksum " + OnOff(difference.foundChecksum) : std::string(", no checksum setting");
  return line + "\n";
}

std::string FoundHeader(Format format) { return format == Format::kCsv ? "device,card,localAddress,source\n" : std::string(); }

std::string FoundLine(Format format, const FoundDevice& device) {
  switch (format) {
    case Format::kJson:
      return JsonLine()
          .Text("device", device.name)
          .Text("card", device.card)
          .Text("localAddress", device.localAddress)
          .Text("source", device.source)
          .Done();
    case Format::kCsv:
      return CsvLine({device.name, device.card, device.localAddress, device.source});
    case Format::kText:
      break;
  }
  std::string line = Shown(device.name) + " on " + Shown(device.card) + " (" + device.localAddress + ")";
  // A device that announces another address than its answer came from is never asked at it.
  if (device.source != device.address) line += ", answered from " + device.source;
  return line + "\n";
}

std::string DryRunHeader(Format format) { return format == Format::kCsv ? "device,step,bytes\n" : std::string(); }

// `bytes` arrives ready to be shown; this only sets it beside the device and the step it belongs
// to.
std::string DryRunLine(Format format, const std::string& device, Step step, const std::string& bytes) {
  switch (format) {
    case Format::kJson:
      return JsonLine().Text("device", device).Text("step", StepName(step)).Text("bytes", bytes).Done();
    case Format::kCsv:
      return CsvLine({device, StepName(step), bytes});
    case Format::kText:
      break;
  }
  return Shown(device) + " " + StepName(step) + ": " + bytes + "\n";
}

}  // namespace obrindel::ctl
