#include "ctl/Targets.h"

#include "ctl/Arguments.h"
#include "ctl/Csv.h"
#include "ctl/InputText.h"
#include "engine/NameLookUps.h"
#include "ctl/ShownText.h"
#include "net/DeviceAddress.h"
#include "net/PortModes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

namespace obrindel::ctl {
namespace {

constexpr std::array<std::string_view, 4> kColumns = {"device", "port", "mode", "checksum"};
// Positions in kColumns, used also for ColumnsAt::at and for the fields of a line without a
// header; the two lines must keep the same order.
constexpr std::size_t kDevice = 0, kPort = 1, kMode = 2, kChecksum = 3;

// Changes ASCII letters only, whatever the locale, so the bytes of other UTF-8 characters pass
// through untouched.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return lower;
}

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// A line that lists nothing: blank, or a comment.
bool ListsNothing(std::string_view line) {
  const auto first = std::find_if_not(line.begin(), line.end(), IsSpaceOrTab);
  return first == line.end() || *first == '#';
}

bool StartsJson(std::string_view line) {
  const auto first = std::find_if_not(line.begin(), line.end(), IsSpaceOrTab);
  return first != line.end() && *first == '{';
}

// One line's fields as text, however the file holds them; an empty field is none.
struct Row {
  std::string device;
  std::optional<std::string> port;
  std::optional<std::string> mode;
  std::optional<std::string> checksum;
  bool recorded = false;  // a line of obrindelctl's results: a device without a port listed none
  std::string result;     // such a line's result ("no-answer"), where it has one
  std::string which;      // which of the line's ports, for messages when it lists several
};

// Where a header line puts each column that is read.
struct ColumnsAt {
  std::array<std::optional<std::size_t>, kColumns.size()> at;
  std::size_t columns = 0;
  bool results = false;  // the file is a record of results ...
  std::optional<std::size_t> resultAt;  // ... with each line's result here
};

// Turns empty text into none, the one form of "not given" that the options later fill in.
std::optional<std::string> Given(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

class FileReader {
 public:
  FileReader(const ReadBytes& read, const std::string& name, FileUse use, const TakeTarget* take = nullptr)
      : lines(read, name), csv(lines), use(use), take(take) {}

  FileTargets All() {
    while (const std::optional<std::string_view> line = lines.Next()) {
      if (!csv.InQuotes() && ListsNothing(*line)) continue;
      if (form == Form::kUnknown) form = StartsJson(*line) ? Form::kJson : Form::kCsv;
      if (form == Form::kJson) {
        TakeJson(*line);
      } else if (csv.Take(*line)) {
        TakeCsv(csv.Record());
      }
    }
    csv.Finish();
    const std::string nothingTo = use == FileUse::kExpectations ? "nothing to compare" : "nothing to set";
    // A check counts the devices that did not answer apart (FileTargets::unrecorded).
    const std::string why = use == FileUse::kExpectations ? "listed none, or listed one without a name"
                                                          : "listed none, listed one without a name, or did not answer";
    if (portless == 1) {
      listed.leftOut = firstPortless + " has no port in these results (it " + why + ", when they were recorded): " + nothingTo +
                       " for it; left out";
    } else if (portless > 1) {
      listed.leftOut = firstPortless + " and " + Grouped(portless - 1) + (portless == 2 ? " more line" : " more lines") +
                       " have no port in these results (the devices " + why + ", when they were recorded): " + nothingTo +
                       " for them; left out";
    }
    return std::move(listed);
  }

 private:
  enum class Form { kUnknown, kCsv, kJson };

  // Reports the line where the record starts, not the one last read, which differs when a quoted
  // field spans lines.
  [[noreturn]] void Fail(const std::string& why) const { lines.Fail(line, why); }

  void TakeCsv(const CsvRecord& record) {
    line = record.line;
    for (const std::string& field : record.fields) {
      if (!IsUtf8(field)) Fail(Quoted(field) + " is not UTF-8 text: save the file as UTF-8");
    }
    if (first) {
      first = false;
      if (IsHeader(record)) return ReadHeader(record);
    }
    const std::vector<std::string>& fields = record.fields;
    const auto field = [&](std::optional<std::size_t> at) {
      return at && *at < fields.size() ? Given(fields[*at]) : std::nullopt;
    };
    Row row;
    if (header) {
      if (fields.size() > header->columns) {
        Fail(std::to_string(fields.size()) + " fields, but the header names " + std::to_string(header->columns) + " columns");
      }
      row.device = field(header->at[kDevice]).value_or(std::string());
      row.port = field(header->at[kPort]);
      // Our own results write a device's texts as they are shown: read them back as sent.
      if (header->results && row.port) row.port = FromCell(*row.port);
      row.mode = field(header->at[kMode]);
      row.checksum = field(header->at[kChecksum]);
      row.recorded = header->results;
      row.result = field(header->resultAt).value_or(std::string());
    } else {
      if (fields.size() > kColumns.size()) {
        Fail(std::to_string(fields.size()) +
             " fields, but a line without a header holds device[,port[,mode[,checksum]]]; to have further columns "
             "left alone, name every column in a first line (device,port,mode,checksum,...)");
      }
      row.device = fields[kDevice];
      row.port = field(kPort);
      row.mode = field(kMode);
      row.checksum = field(kChecksum);
    }
    TakeRow(std::move(row));
  }

  // A header names one of the columns that are read, in any case; no device line can.
  static bool IsHeader(const CsvRecord& record) {
    // One known name is enough: "Port,Note" counts as a header, and ReadHeader then refuses it for
    // lacking a device column, which tells the user more than a bad device name would.
    return std::any_of(record.fields.begin(), record.fields.end(), [](const std::string& field) {
      return std::find(kColumns.begin(), kColumns.end(), Lower(field)) != kColumns.end();
    });
  }

  void ReadHeader(const CsvRecord& record) {
    header.emplace();
    header->columns = record.fields.size();
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
      const std::string name = Lower(record.fields[i]);
      if (name == "result") {
        header->results = true;
        header->resultAt = i;
      }
      const auto column = std::find(kColumns.begin(), kColumns.end(), name);
      if (column == kColumns.end()) continue;
      std::optional<std::size_t>& at = header->at[static_cast<std::size_t>(column - kColumns.begin())];
      if (at) Fail("the header names the column " + Quoted(name) + " twice");
      at = i;
    }
    if (!header->at[kDevice]) Fail("the header line names no column \"device\"; call the column that lists the devices so");
  }

  void TakeJson(std::string_view text) {
    line = lines.Number();
    nlohmann::json object;
    try {
      object = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
      std::string why = e.what();
      // "[json.exception.parse_error.101] parse error at ...": the bracket names the library's code.
      if (const std::size_t code = why.find("] "); why.starts_with("[json.exception") && code != std::string::npos) {
        why.erase(0, code + 2);
      }
      Fail("not a JSON object (" + why + "); a file whose first line is a JSON object is JSON Lines, one object a line");
    }
    if (!object.is_object()) {
      Fail(std::string("a JSON ") + object.type_name() + ", not an object; a line of JSON Lines is one object");
    }
    Row row;
    row.device = Member(object, "device", "\"device\"").value_or(std::string());
    row.recorded = object.contains("result");
    if (const auto result = object.find("result"); result != object.end() && result->is_string()) row.result = *result;
    const auto ports = object.find("ports");
    if (ports != object.end()) {
      // `ports --json`: the device's ports, each a target of its own.
      if (!ports->is_array()) Fail(std::string("\"ports\" is a ") + ports->type_name() + ", not an array of ports");
      if (use == FileUse::kDevices || ports->empty()) {
        row.recorded = true;
        return TakeRow(std::move(row));
      }
      for (std::size_t i = 0; i < ports->size(); ++i) {
        const nlohmann::json& entry = (*ports)[i];
        const std::string which = "port " + std::to_string(i + 1) + " of \"ports\"";
        if (!entry.is_object()) Fail(which + " is a " + entry.type_name() + ", not an object");
        Row port = row;
        port.port = Member(entry, "name", which + ": \"name\"");
        if (!port.port) {
          // Recorded as the device listed it: a port without a name, which nothing can set.
          if (row.recorded && entry.contains("name") && entry["name"].is_string()) {
            TakeRow(std::move(port));
            continue;
          }
          Fail(which + " has no \"name\"");
        }
        port.which = "port " + Quoted(*port.port) + ": ";
        port.mode = ModeMember(entry, which + ": \"mode\"");
        port.checksum = ChecksumMember(entry, which + ": \"checksum\"");
        TakeRow(std::move(port));
      }
      return;
    }
    if (use != FileUse::kDevices) {
      row.port = Member(object, "port", "\"port\"");
      row.mode = ModeMember(object, "\"mode\"");
      row.checksum = ChecksumMember(object, "\"checksum\"");
    }
    TakeRow(std::move(row));
  }

  // A text member; none when missing, null or empty.
  std::optional<std::string> Member(const nlohmann::json& object, const char* key, const std::string& what) const {
    const auto value = object.find(key);
    if (value == object.end() || value->is_null()) return std::nullopt;
    if (!value->is_string()) Fail(what + " is a " + value->type_name() + ", not text");
    return Given(value->get<std::string>());
  }

  // A mode: a number, or text as in a CSV file.
  std::optional<std::string> ModeMember(const nlohmann::json& object, const std::string& what) const {
    const auto value = object.find("mode");
    if (value == object.end() || value->is_null()) return std::nullopt;
    // Written back as text so that TakeRow has one form to judge: 1 becomes "1", while 1.5 becomes
    // "1.5", which WholeNumber refuses.
    if (value->is_number()) return value->dump();
    if (!value->is_string()) Fail(what + " is a " + value->type_name() + ", not a number");
    return Given(value->get<std::string>());
  }

  // A checksum setting: true or false, or text as in a CSV file.
  std::optional<std::string> ChecksumMember(const nlohmann::json& object, const std::string& what) const {
    const auto value = object.find("checksum");
    if (value == object.end() || value->is_null()) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>() ? "on" : "off";
    if (!value->is_string()) Fail(what + " is a " + value->type_name() + ", not true or false");
    return Given(value->get<std::string>());
  }

  void TakeRow(Row row) {
    Target target;
    target.read = ReadDevice(row.device);
    target.device = std::move(row.device);
    target.origin = lines.Name() + ":" + std::to_string(line);
    target.line = static_cast<std::uint32_t>(line);
    if (use != FileUse::kDevices) {
      if (row.recorded && !row.port) {
        // A device that failed when recorded: its ports were never recorded, which a strict check says.
        if (use == FileUse::kExpectations && !row.result.empty() && row.result != "ok") {
          target.unrecorded = std::move(row.result);
          return Keep(std::move(target), listed.unrecorded);
        }
        if (portless++ == 0) firstPortless = target.origin + ": " + target.device;
        return;
      }
      const std::string& port = row.which;
      if (row.port) {
        // Checking a name builds a request; a file names the same few ports over and over.
        if (*row.port != lastPort) {
          if (auto why = WhyNoPortName(*row.port)) Fail(*why);
          lastPort = *row.port;
        }
        target.port = std::move(row.port);
      }
      if (row.mode) {
        target.mode = ReadMode(*row.mode);
        if (!target.mode && use == FileUse::kExpectations && IsNumber(*row.mode)) target.mode = WholeNumber(*row.mode);
        if (!target.mode && IsNumber(*row.mode)) {
          Fail(port + "mode " + *row.mode + " is none that obrindelctl can set; modes are " + ModeChoices() +
               ": give the line one of them, or take the line out");
        }
        if (!target.mode) Fail(port + "unknown mode " + Quoted(*row.mode) + "; modes are " + ModeChoices());
      }
      if (row.checksum) {
        target.checksum = ReadChecksum(*row.checksum);
        if (!target.checksum) Fail(port + "unknown checksum setting " + Quoted(*row.checksum) + "; it is " + ChecksumChoices());
      }
    }
    Keep(std::move(target), listed.targets);
  }

  void Keep(Target target, std::vector<Target>& into) {
    if (kept++ == kMaxLines) {
      Fail("more than " + Grouped(kMaxLines) + (use == FileUse::kDevices ? " devices" : use == FileUse::kSettings ? " ports to set" : " ports to compare") +
           ", the most obrindelctl takes from a file: split it, and give each part its own --from");
    }
    if (take) return (*take)(std::move(target));
    into.push_back(std::move(target));
  }

  // What the line's device names; fails the file when it names none.
  DeviceText ReadDevice(const std::string& device) {
    if (device.empty()) {
      Fail(header || form == Form::kJson ? "no device: the line leaves \"device\" empty" : "no device: the line's first field is empty");
    }
    // An empty device has already failed above, so it cannot match a lastDevice that nothing has
    // filled yet.
    if (device == lastDevice.text) return lastDevice;  // each port of a `ports --json` line names it again
    DeviceText read = ReadListedDevice(device);
    if (read.kind == DeviceText::Kind::kRefused) {
      // Tried first because it gives the likelier cause; it returns when no separator explains the
      // text, and the device's own problem is reported.
      FailIfSeparatedOtherwise(device);
      Fail(read.problem);
    }
    lastDevice = read;
    return read;
  }

  // A device with more after it: the line separates its fields with something else than commas.
  void FailIfSeparatedOtherwise(const std::string& device) const {
    static constexpr std::pair<char, const char*> kSeparators[] = {{';', "';'"}, {'\t', "tabs"}, {' ', "spaces"}};
    for (const auto& [separator, words] : kSeparators) {
      const std::size_t at = device.find(separator);
      if (at != std::string::npos && at > 0 && ReadListedDevice(device.substr(0, at)).kind != DeviceText::Kind::kRefused) {
        Fail(std::string("the line separates its fields with ") + words +
             "; obrindelctl reads commas: save the file as comma-separated values");
      }
    }
  }

  // A mode written as a number, as a device reports one: "7", "-1".
  static bool IsNumber(std::string_view text) {
    // Only the first character after a minus sign is looked at, so "1.5" is a number here and gets
    // the message for numbers; WholeNumber judges the rest.
    if (text.starts_with('-')) text.remove_prefix(1);
    return !text.empty() && text.front() >= '0' && text.front() <= '9';
  }

  // `text` as a whole number, or nothing when it is more or another.
  static std::optional<int> WholeNumber(std::string_view text) {
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Both tests are needed: the error catches text without digits and values too large for int,
    // the end catches a remainder, as in "7x".
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
  }

  InputLines lines;
  CsvRecords csv;
  const FileUse use;
  const TakeTarget* take;  // where targets go as they are read, or none to keep them
  std::size_t kept = 0;
  Form form = Form::kUnknown;
  bool first = true;  // no record read yet
  std::optional<ColumnsAt> header;
  std::size_t line = 0;  // where the record read now starts
  FileTargets listed;
  std::size_t portless = 0;
  std::string firstPortless;
  DeviceText lastDevice;  // the last device found good
  std::string lastPort;    // the last port name found good
};

// What a `set` target sends, or a `check` target expects, the options filling what its line
// leaves empty.
struct PortSetting {
  std::optional<int> mode;
  std::optional<bool> checksum;  // none: the device's is kept, or not compared

  bool operator==(const PortSetting&) const = default;

  // "mode 1 (数据通道接口), checksum on"
  std::string Words(Command command) const {
    std::string words = "no mode";
    if (mode) words = "mode " + std::to_string(*mode);
    // An expected mode can be any whole number, so it has to pass IsModeIndex before it serves as
    // an index into kModeNames.
    if (mode && IsModeIndex(*mode)) words += " (" + std::string(kModeNames[static_cast<std::size_t>(*mode)]) + ")";
    const char* const none = command == Command::kCheck ? "not compared" : "kept";
    return words + ", checksum " + (checksum ? (*checksum ? "on" : "off") : none);
  }
};

}  // namespace

FileTargets ReadTargets(const ReadBytes& read, const std::string& name, FileUse use) {
  return FileReader(read, name, use).All();
}

FileTargets ReadTargetFile(const std::string& path, FileUse use) {
  // Lives until ReadTargets has returned, which the lambda's reference to it relies on.
  InputFile file(path);
  return ReadTargets([&file](char* buffer, std::size_t size) { return file.Read(buffer, size); }, InputName(path), use);
}

FileTargets ReadTargetFile(const std::string& path, FileUse use, const TakeTarget& take) {
  InputFile file(path);
  return FileReader([&file](char* buffer, std::size_t size) { return file.Read(buffer, size); }, InputName(path), use, &take).All();
}

std::string DeviceKey(const DeviceText& read, const std::string& device) {
  if (read.kind == DeviceText::Kind::kAddress) return '\n' + std::to_string(read.address) + '%' + read.card;
  return device;
}

void AddTarget(WorkList& list, std::uint16_t source, const Target& target, const Options& options) {
  const std::optional<std::string>& port = target.port ? target.port : options.port;
  const WorkList::Setting setting{port ? std::optional<std::string_view>(*port) : std::nullopt, target.mode ? target.mode : options.mode,
                                  target.checksum ? target.checksum : options.checksum};
  list.Add(target.read, source, target.line, setting, target.unrecorded);
}

void Distinct(WorkList& list, const Options& options) {
  const WorkList::Sameness sameness = options.command == Command::kPorts   ? WorkList::Sameness::kDevice
                                      : options.command == Command::kCheck ? WorkList::Sameness::kExpectPort
                                                                           : WorkList::Sameness::kSetPort;
  const std::optional<WorkList::Conflict> conflict = list.Distinct(sameness);
  if (!conflict) return;
  const auto settingOf = [&](std::size_t i) { return PortSetting{list.ModeOf(i), list.ChecksumOf(i)}; };
  const char* const verb = options.command == Command::kCheck ? " expect port " : " set port ";
  throw InputError(list.OriginOf(conflict->first) + " and " + list.OriginOf(conflict->later) + verb +
                   Quoted(list.PortOf(conflict->later).value_or(std::string())) + " of " + list.DeviceOf(conflict->later) + " differently: " +
                   settingOf(conflict->first).Words(options.command) + ", and " + settingOf(conflict->later).Words(options.command) +
                   "; keep one of them");
}

std::vector<Target> DistinctTargets(std::vector<Target> targets, const Options& options) {
  WorkList list;
  std::map<std::string, std::uint16_t> sources;
  for (Target& target : targets) {
    // Each place a source of its own, so that messages name it as it was given.
    const auto [at, fresh] = sources.try_emplace(target.origin, 0);
    if (fresh) at->second = list.AddSource(target.origin);
    Target listed = target;
    listed.line = 0;
    AddTarget(list, at->second, listed, options);
  }
  Distinct(list, options);
  std::vector<Target> distinct;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!list.Kept(i)) continue;
    // A check's line that expects no checksum setting may have taken another's.
    if (options.command == Command::kCheck && !targets[i].checksum && !options.checksum) targets[i].checksum = list.ChecksumOf(i);
    distinct.push_back(std::move(targets[i]));
  }
  return distinct;
}

}  // namespace obrindel::ctl
