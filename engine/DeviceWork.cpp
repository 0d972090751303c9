#include "engine/DeviceWork.h"

#include "engine/DeviceEngine.h"
#include "net/DeviceAddress.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace obrindel {
namespace {

using Clock = std::chrono::steady_clock;

// "eth0, eth1, eth2", each once, for a message.
std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  std::unordered_set<std::string> seen;
  for (const std::string& name : names) {
    if (!seen.insert(name).second) continue;
    if (!list.empty()) list += ", ";
    list += name;
  }
  return list;
}

// The names listed more than once, each once, for a message.
std::vector<std::string> Repeated(const std::vector<std::string>& names) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> repeated;
  for (const std::string& name : names) {
    if (!seen.insert(name).second && std::find(repeated.begin(), repeated.end(), name) == repeated.end()) {
      repeated.push_back(name);
    }
  }
  return repeated;
}

// The message of a `set --if-needed` line whose port shows the setting asked, and is sent none.
constexpr const char* kAlreadySet = "already set";

// Why an answer that lists `port` more than once says nothing sure of it.
std::string ListedTwice(const std::string& port) {
  return "the device lists port " + port + " more than once, so its answer cannot say which setting " + port + " has";
}

}  // namespace

struct DeviceWork::State {
  // A line under way: begun, its result not yet out.
  struct Line {
    Result result;
    std::optional<std::uint32_t> address;  // the device, once known
    Clock::time_point start;
    bool sent = false;
  };

  State(DeviceEngine& engine, const WorkList& list, std::map<std::string, LookedUp> lookedUp, WorkSettings settings,
        std::function<void(Result)> result)
      : engine(engine), list(list), settings(settings), deliver(std::move(result)), names(std::move(lookedUp)) {
    counts.total = settings.onePerDevice ? list.DeviceCount() : list.KeptCount();
  }

  // Whether line `i` is work of its own.
  bool IsWork(std::size_t i) const { return list.Kept(i) && (!settings.onePerDevice || list.FirstOfDevice(i)); }

  // Begins every line that cannot be sent, in order: each gets its result before anything goes.
  void BeginUnsendable() {
    for (std::size_t i = 0; i < list.Size(); ++i) {
      if (IsWork(i) && !list.HasAddress(i)) Begin(i);
    }
  }

  // The next line to go: each device's first line in the order listed, then the devices' further
  // lines in the order their earlier lines ended.
  std::optional<std::size_t> Next() {
    for (; cursor < list.Size(); ++cursor) {
      if (IsWork(cursor) && list.FirstOfDevice(cursor) && list.HasAddress(cursor)) return cursor++;
    }
    if (ready.empty()) return std::nullopt;
    const std::size_t i = ready.front();
    ready.pop_front();
    return i;
  }

  void Begin(std::size_t i) {
    Line& line = active.emplace(i, Line{list.ResultOf(i, settings.withChange), std::nullopt, {}, false}).first->second;
    if (const auto number = deviceNumbers.find(i); number != deviceNumbers.end()) {
      line.result.deviceNumber = number->second;
      deviceNumbers.erase(number);
    }
    // A name's further lines, begun in this same pass, are that one device too.
    const std::size_t next = list.NextOfDevice(i);
    if (!settings.onePerDevice && !list.HasAddress(i) && next < list.Size()) deviceNumbers.emplace(next, line.result.deviceNumber);
    line.start = Clock::now();
    line.result.step = FirstStep(line.result, settings.ifNeeded);
    const DeviceText& read = line.result.read;
    switch (read.kind) {
      case DeviceText::Kind::kAddress:
        return Queue(i, read.address);
      case DeviceText::Kind::kName:
        return Resolved(i, read.text);
      case DeviceText::Kind::kRefused:
        return Complete(i, Outcome::kInvalid, read.problem);
    }
  }

  static Step FirstStep(const Result& result, bool ifNeeded) {
    // The checksum setting to keep, or whether the port is so already.
    if (result.change && (!result.change->checksum || ifNeeded)) return Step::kQuery;
    return result.change ? Step::kConfigure : Step::kQuery;
  }

  // Line `i` names its device by the host name `device`, as it was looked up before the work.
  void Resolved(std::size_t i, const std::string& device) {
    const auto name = names.find(device);
    if (name == names.end()) return Complete(i, Outcome::kUnreachable, device + ": the name was not looked up");
    const LookedUp& lookedUp = name->second;
    if (!lookedUp.address) return Complete(i, Outcome::kUnreachable, device + ": " + lookedUp.problem);
    const asio::ip::address_v4 address(*lookedUp.address);
    if (auto why = WhyNotOneHost(address)) {
      return Complete(i, Outcome::kInvalid, device + " resolves to " + address.to_string() + ": " + *why);
    }
    Queue(i, *lookedUp.address);
  }

  // The line goes to its device, whose earlier lines have ended.
  void Queue(std::size_t i, std::uint32_t address) {
    Line& line = active.at(i);
    line.address = address;
    line.result.address = DeviceName(AddressText(address), line.result.read.card);
  }

  // Begins and sends what waits while there is room.
  void Pump() {
    while (!stopped && !held && waiting.size() < static_cast<std::size_t>(settings.parallel)) {
      const std::optional<std::size_t> i = Next();
      if (!i) return;
      Begin(*i);
      if (active.contains(*i)) Send(*i);
    }
  }

  void Send(std::size_t i) {
    Line& line = active.at(i);
    if (!line.sent) line.start = Clock::now();  // its time counts from its first request
    line.sent = true;
    const Result& result = line.result;
    DeviceRequest request = StepRequest(result, result.step);
    // The device as listed, at the address it was found at: the engine reads it no more.
    request.device = {DeviceText::Kind::kAddress, *line.address, {}, result.device, result.read.card, result.read.cardIndex};
    request.timing = settings.timing;
    waiting.emplace(engine.Send(std::move(request)), i);
  }

  void Finished(RequestOutcome outcome) {
    const auto request = waiting.find(outcome.id);
    if (request == waiting.end()) return;  // forgotten when the work stopped
    const std::size_t i = request->second;
    waiting.erase(request);
    Result& result = active.at(i).result;
    result.tries += outcome.tries;
    if (outcome.tries > 0) ++result.requests;
    if (outcome.result == RequestOutcome::Result::kAnswered || outcome.result == RequestOutcome::Result::kUnreadable) {
      result.answered = true;
    }
    switch (outcome.result) {
      case RequestOutcome::Result::kAnswered:
        Answered(i, outcome);
        break;
      case RequestOutcome::Result::kUnreadable:
        Complete(i, Outcome::kInvalid, outcome.problem);
        break;
      case RequestOutcome::Result::kNoAnswer:
        Complete(i, Outcome::kNoAnswer, NoAnswer(result, outcome.problem));
        break;
      case RequestOutcome::Result::kUnreachable:
      case RequestOutcome::Result::kNoSocket:
        Complete(i, Outcome::kUnreachable, outcome.problem);
        break;
      case RequestOutcome::Result::kInvalid:
        Complete(i, Outcome::kInvalid, outcome.problem);
        break;
    }
    Pump();
  }

  // A configuration's verdict, and what another of its tries got where that differs.
  static std::string WithOtherTries(std::string message, const RequestOutcome& outcome) {
    if (!outcome.otherTries.empty()) message += "; " + outcome.otherTries;
    return message;
  }

  static std::string NoAnswer(const Result& result, const std::string& problem) {
    switch (result.step) {
      case Step::kQuery:
        return problem;
      case Step::kConfigure:
        return problem + "; the device may have taken the setting all the same";
      case Step::kVerify:
        return Before(result) + ", but its query gave " + problem;
    }
    return problem;
  }

  // What is known of the port before its read-back.
  static std::string Before(const Result& result) {
    return result.alreadySet ? "the port showed the setting already, and was sent nothing" : "the device took the setting";
  }

  void Answered(std::size_t i, const RequestOutcome& outcome) {
    Result& result = active.at(i).result;
    if (!result.change) return ListPorts(i, outcome.ports);
    const PortChange& change = *result.change;
    switch (result.step) {
      case Step::kQuery: {
        if (ListsTwice(outcome.ports, change.port)) return Complete(i, Outcome::kInvalid, ListedTwice(change.port));
        const NetInfo* entry = PortOf(outcome.ports, change.port);
        if (!entry) return Complete(i, Outcome::kNoPort, NoPort(outcome.ports, change.port));
        if (!change.checksum && !entry->hardwareChecksum) {
          // Nothing to keep, but nothing to change either when the port is in the mode asked: a
          // record restored leaves such a port as it was, rather than give it a checksum setting.
          if (entry->mode == change.mode) {
            if (settings.ifNeeded) return LeaveAlone(i);
            return Complete(i, Outcome::kOk, "the port is in that mode already and shows no checksum setting: nothing was sent");
          }
          return Complete(i, Outcome::kNoChecksum,
                          "the device shows no checksum setting for " + change.port + " to keep, and the port is in mode " +
                              (entry->mode ? std::to_string(*entry->mode) : std::string("none")) +
                              "; give --checksum on or off to set its mode");
        }
        if (!change.checksum) {
          result.checksumSent = *entry->hardwareChecksum;
          result.checksumFromDevice = true;
        }
        if (settings.ifNeeded && entry->mode == change.mode && entry->hardwareChecksum == result.checksumSent) return LeaveAlone(i);
        result.step = Step::kConfigure;
        if (stopped) return;  // Stop() says what came of it
        return Send(i);  // in the room its query leaves
      }
      case Step::kConfigure:
        if (!outcome.verdict.success) {
          result.refusalCode = outcome.verdict.code;
          return Complete(i, Outcome::kRefused, WithOtherTries(outcome.verdict.message.value_or("the device gave no reason"), outcome));
        }
        result.changed = true;
        if (!settings.verify) return Complete(i, Outcome::kOk, outcome.otherTries);
        result.message = outcome.otherTries;  // said with the read-back's result
        result.step = Step::kVerify;
        if (stopped) return;  // Stop() says what came of it
        return Send(i);
      case Step::kVerify: {
        if (ListsTwice(outcome.ports, change.port)) {
          return Complete(i, Outcome::kInvalid, Before(result) + ", but " + ListedTwice(change.port));
        }
        const NetInfo* entry = PortOf(outcome.ports, change.port);
        if (!entry) return Complete(i, Outcome::kMismatch, "afterwards " + NoPort(outcome.ports, change.port));
        result.readMode = entry->mode;
        result.readChecksum = entry->hardwareChecksum;
        if (result.readMode == change.mode && result.readChecksum == result.checksumSent) {
          return Complete(i, Outcome::kOk, std::move(result.message));
        }
        return Complete(i, Outcome::kMismatch,
                        std::string(result.alreadySet ? "the port showed mode " : "sent mode ") + std::to_string(change.mode) + ", " +
                            ChecksumWords(result.checksumSent) + (result.alreadySet ? " and was sent nothing" : "") +
                            "; the device shows mode " + std::to_string(*result.readMode) + ", " +
                            ChecksumWords(result.readChecksum));
      }
    }
  }

  // `--if-needed`: the port shows the setting asked already, and is sent none; with --verify it is
  // read back all the same, as a port that was sent it would be.
  void LeaveAlone(std::size_t i) {
    Result& result = active.at(i).result;
    result.alreadySet = true;
    if (!settings.verify) return Complete(i, Outcome::kOk, kAlreadySet);
    result.message = kAlreadySet;  // said with the read-back's result
    result.step = Step::kVerify;
    if (stopped) return;  // Stop() says what came of it
    Send(i);
  }

  static bool ListsTwice(const PortTable& table, const std::string& port) {
    return std::count(table.names.begin(), table.names.end(), port) > 1;
  }

  static const NetInfo* PortOf(const PortTable& table, const std::string& port) {
    const auto entry = table.ports.find(port);
    return entry == table.ports.end() ? nullptr : &entry->second;
  }

  static std::string NoPort(const PortTable& table, const std::string& port) {
    if (!table.listed || table.names.empty()) return "the device lists no ports";
    return "the device lists no port " + port + "; it lists " + NameList(table.names);
  }

  // The ports a query answer lists; a port listed twice is left out, and makes the answer invalid.
  void ListPorts(std::size_t i, const PortTable& table) {
    Result& result = active.at(i).result;
    result.listed = table.listed;
    const std::vector<std::string>& repeated = result.repeated = Repeated(table.names);
    for (const std::string& name : table.names) {
      if (std::find(repeated.begin(), repeated.end(), name) != repeated.end()) continue;
      const NetInfo& port = table.ports.at(name);
      result.ports.push_back({name, port.mode.value_or(-1), port.hardwareChecksum});
    }
    if (!repeated.empty()) {
      const std::string list = NameList(repeated);
      return Complete(i, Outcome::kInvalid,
                      "the device lists " + std::string(repeated.size() == 1 ? "port " : "ports ") + list +
                          " more than once, so its answer cannot say which setting " + (repeated.size() == 1 ? "that port has" : "those have") +
                          "; the other ports are listed");
    }
    Complete(i, Outcome::kOk, table.listed ? std::string() : "the answer lists no ports");
  }

  // What is known of a line whose work stopped while its request waited, or before the request
  // of its step went out (`unsent`).
  static std::string WhenStopped(const Result& result, bool unsent) {
    if (!result.change) return unsent ? "stopped before the query was sent" : "stopped before the device answered";
    switch (result.step) {
      case Step::kQuery:
        return unsent ? "stopped before the configuration was sent; nothing was changed"
                      : "stopped before the device's current setting was read; nothing was changed";
      case Step::kConfigure:
        return unsent ? "stopped before the configuration was sent; nothing was changed"
                      : "stopped while the configuration waited for the device's verdict: the device may have taken it";
      case Step::kVerify:
        return "stopped before the verification: " + Before(result);
    }
    return "stopped";
  }

  // Gives line `i` its result when the work stops: it counts as failed, not done.
  void CompleteStopped(std::size_t i, bool unsent) {
    const auto at = active.find(i);
    Line& line = at->second;
    line.result.outcome = Outcome::kStopped;
    line.result.message = WhenStopped(line.result, unsent);
    line.result.elapsed = Clock::now() - line.start;
    ++counts.failed;
    Result result = std::move(line.result);
    active.erase(at);
    deliver(std::move(result));
  }

  void Complete(std::size_t i, Outcome outcome, std::string message) {
    const auto at = active.find(i);
    Line& line = at->second;
    line.result.outcome = outcome;
    // A device that cannot be reached or used is found again by the line of the file that named it.
    if ((outcome == Outcome::kUnreachable || outcome == Outcome::kInvalid) && !line.result.origin.empty()) {
      message = line.result.origin + ": " + message;
    }
    line.result.message = std::move(message);
    line.result.elapsed = Clock::now() - line.start;
    ++counts.done;
    if (line.result.Failed()) ++counts.failed;
    const bool queued = line.address && !settings.onePerDevice;
    Result result = std::move(line.result);
    active.erase(at);
    // The device's next line may go.
    if (queued && list.NextOfDevice(i) < list.Size()) {
      ready.push_back(list.NextOfDevice(i));
      deviceNumbers.emplace(list.NextOfDevice(i), result.deviceNumber);
    }
    deliver(std::move(result));
  }

  // The lines of devices under way that had not begun when the work stopped: the first of
  // each such device's, with its device number, to go on from.
  void NoteRestOfDevices() {
    for (const std::size_t i : ready) rest.emplace_back(i, deviceNumbers.at(i));
    if (settings.onePerDevice) return;
    for (const auto& [i, line] : active) {
      if (line.address && list.NextOfDevice(i) < list.Size()) rest.emplace_back(list.NextOfDevice(i), line.result.deviceNumber);
    }
  }

  // The next line without a result once the work stopped, and its device number: the devices
  // under way first, then those not begun in the order listed, each device's lines in order.
  std::optional<std::pair<std::size_t, std::size_t>> NextUnbegun() {
    if (restOfDevice) return std::exchange(restOfDevice, std::nullopt);
    if (!rest.empty()) {
      const auto next = rest.front();
      rest.pop_front();
      return next;
    }
    for (; cursor < list.Size(); ++cursor) {
      if (IsWork(cursor) && list.FirstOfDevice(cursor) && list.HasAddress(cursor)) {
        const std::size_t first = cursor++;
        return std::pair{first, first};
      }
    }
    return std::nullopt;
  }

  // Gives line `i`, which never began, its result when the work stops.
  void StopUnbegun(std::size_t i, std::size_t deviceNumber) {
    if (!settings.onePerDevice && list.NextOfDevice(i) < list.Size()) restOfDevice = {list.NextOfDevice(i), deviceNumber};
    Result result = list.ResultOf(i, settings.withChange);
    result.deviceNumber = deviceNumber;
    result.step = FirstStep(result, settings.ifNeeded);
    result.address = DeviceName(AddressText(result.read.address), result.read.card);
    result.outcome = Outcome::kStopped;
    result.message = WhenStopped(result, true);
    ++counts.failed;
    deliver(std::move(result));
  }

  DeviceEngine& engine;
  const WorkList& list;
  const WorkSettings settings;
  const std::function<void(Result)> deliver;  // each line's result, once known
  std::size_t cursor = 0;                              // where the first lines of devices are read on
  std::map<std::size_t, Line> active;                  // lines under way, in the order listed
  std::deque<std::size_t> ready;                       // further lines whose device is free
  std::unordered_map<std::size_t, std::size_t> deviceNumbers;  // of lines not yet begun, by line
  // Once stopped: the next lines of devices under way, and of the device whose lines are being
  // stopped, with their device numbers.
  std::deque<std::pair<std::size_t, std::size_t>> rest;
  std::optional<std::pair<std::size_t, std::size_t>> restOfDevice;
  std::unordered_map<RequestId, std::size_t> waiting;                    // requests waiting for answers
  const std::map<std::string, LookedUp> names;                           // what each name came to
  Counts counts;
  bool stopped = false;
  bool held = false;
};

DeviceWork::DeviceWork(DeviceEngine& engine, const WorkList& lines, std::map<std::string, LookedUp> names, WorkSettings settings,
                       std::function<void(Result)> result)
    : state(std::make_unique<State>(engine, lines, std::move(names), settings, std::move(result))) {}

DeviceWork::~DeviceWork() = default;

void DeviceWork::Start() {
  state->BeginUnsendable();
  state->Pump();
}

void DeviceWork::Hold(bool held) {
  if (held == state->held) return;
  state->held = held;
  if (!held) state->Pump();
}

void DeviceWork::Finished(RequestOutcome outcome) { state->Finished(std::move(outcome)); }

DeviceWork::Left DeviceWork::Stop() {
  std::vector<RequestId> forgotten;
  Left left;
  state->stopped = true;
  state->NoteRestOfDevices();
  state->ready.clear();
  for (const auto& [id, i] : state->waiting) {
    forgotten.push_back(id);
    const int tries = state->engine.TriesOf(id);
    state->active.at(i).result.tries += tries;
    if (tries > 0) ++state->active.at(i).result.requests;
    // A request the engine had not sent yet waited for nothing: said as a step not begun.
    if (tries > 0) {
      ++left.waiting;
      if (state->active.at(i).result.step == Step::kConfigure) ++left.configurations;
    }
    state->CompleteStopped(i, tries == 0);
  }
  state->waiting.clear();
  // Lines whose answer came after the stop, their next request unsent.
  while (!state->active.empty()) state->CompleteStopped(state->active.begin()->first, true);
  left.notDone = state->counts.total - state->counts.done;
  for (const RequestId id : forgotten) state->engine.Cancel(id);
  return left;
}

bool DeviceWork::StopNext() {
  const auto next = state->NextUnbegun();
  if (!next) return false;
  state->StopUnbegun(next->first, next->second);
  return true;
}

DeviceWork::Counts DeviceWork::Count() const { return state->counts; }

bool DeviceWork::Done() const { return state->counts.done == state->counts.total; }

}  // namespace obrindel
