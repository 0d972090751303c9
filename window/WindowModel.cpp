#include "window/WindowModel.h"

#include "engine/PortView.h"
#include "engine/Reporter.h"
#include "engine/RequestOutcome.h"
#include "engine/UnitOfWork.h"
#include "net/DeviceAddress.h"
#include "net/EscapedText.h"
#include "window/ModeTexts.h"
#include "window/WindowEngine.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace obrindel {
namespace {

// What the window calls the action that sent a request of `kind`, for reports.
const char* ActionName(RequestKind kind) { return kind == RequestKind::kQuery ? "query" : "configure"; }

std::size_t Slot(Field field) { return static_cast<std::size_t>(field); }

}  // namespace

WindowModel::WindowModel(WindowView& view, WindowEngine& engine, Reporter& reports, Language language,
                         std::chrono::milliseconds searchPeriod)
    : view(view),
      engine(engine),
      reports(reports),
      language(language),
      searchPeriod(searchPeriod),
      deviceEntries{std::string()},
      portEntries{std::string()},
      modeEntries(ModeNamesIn(language)) {}

void WindowModel::Open() {
  view.ReplaceList(Field::kDevice, deviceEntries);
  view.ReplaceList(Field::kPort, portEntries);
  view.ReplaceList(Field::kMode, modeEntries);
  view.SetChecksum(hardwareVar);
}

const std::string& WindowModel::TextOf(Field field) const { return texts[Slot(field)]; }

// ---- what the user did

void WindowModel::FindPressed() {
  if (closed) return;
  RunUnitOfWork(reports, "find", [this] { DeviceFindPro(); });
}

void WindowModel::QueryPressed() {
  if (closed) return;
  RunUnitOfWork(reports, "query", [this] { GetDeviceNetIfconfig(); });
}

void WindowModel::ConfigurePressed() {
  if (closed) return;
  RunUnitOfWork(reports, "configure", [this] { SetDeviceNetIfconfig(); });
}

void WindowModel::EntryPicked(Field field, int index) {
  if (closed) return;
  const auto pick = [this, field, index] { TextChanged(field, EntryOf(field, index)); };
  switch (field) {
    case Field::kDevice:
      RunUnitOfWork(reports, "select device", [&] { pick(), SelectDevice(); });
      break;
    case Field::kPort:
      RunUnitOfWork(reports, "select port", [&] { pick(), SelectNet(); });
      break;
    case Field::kMode:
      RunUnitOfWork(reports, "select mode", pick);
      break;
  }
}

void WindowModel::TextTyped(Field field, const std::string& text) {
  if (closed) return;
  TextChanged(field, text);
}

void WindowModel::ChecksumChosen(bool on) {
  if (closed) return;
  hardwareVar = on;
}

void WindowModel::SearchPeriodEnded() {
  if (closed || !searching) return;
  RunUnitOfWork(reports, "end of search", [this] { WinChildEnable(); });
}

void WindowModel::Closed() {
  closed = true;
  outstanding.reset();
}

// ---- what the engine heard

void WindowModel::DevicesFound(std::span<const std::string> addresses) {
  if (closed) return;
  RunDatagramUnit(reports, "discovery answer", [&] { ApplyDiscoveryAnswers(addresses); }, [] { return std::string(); });
}

void WindowModel::RequestFinished(const RequestOutcome& outcome) {
  if (closed) return;
  RunDatagramUnit(reports, "answer", [&] { ApplyOutcome(outcome); },
                  [&] { return " from " + (outcome.address.empty() ? outcome.device : outcome.address); });
}

// ---- the handlers

void WindowModel::SelectDevice() {
  reports.Print("select device");
  ReplaceList(Field::kPort, {std::string()});
  SelectEntry(Field::kPort, 0);
  OfferChecksumForShownPort();
}

void WindowModel::SelectNet() {
  const std::string& name = TextOf(Field::kPort);
  const std::optional<PortShown> shown = PortPicked(netInfos, name);
  if (!shown) throw std::runtime_error("no port \"" + name + "\" in the latest answer");
  ShowPort(*shown);
  if (shown->fault) throw std::runtime_error(*shown->fault);
}

// A port's mode, checksum setting and whether that setting can be changed, all from its own
// record: a mode that is none of the three empties the mode field rather than leave another
// port's there.
void WindowModel::ShowPort(const PortShown& shown) {
  if (shown.mode) {
    SelectEntry(Field::kMode, *shown.mode);
  } else {
    SetText(Field::kMode, std::string());
  }
  if (!searching) view.SetControlsEnabled(true, shown.checksumOffered);
  if (shown.checksum) SetChecksum(*shown.checksum);
}

void WindowModel::OfferChecksumForShownPort() {
  if (searching) return;  // the search lock holds every control
  view.SetControlsEnabled(true, OffersChecksum(TextOf(Field::kPort)));
}

void WindowModel::TextChanged(Field field, std::string text) {
  if (text == texts[Slot(field)]) return;
  texts[Slot(field)] = std::move(text);
  if (field == Field::kPort) OfferChecksumForShownPort();
  if (field != Field::kDevice) return;
  // Once the device field no longer shows the device a request went to, its answer is not waited
  // for, and what the status line says about that device goes.
  const std::string& device = TextOf(Field::kDevice);
  if (outstanding && device != outstanding->device) EndOutstanding();
  if (statusAbout && *statusAbout != device) ClearStatusText();
}

void WindowModel::DeviceFindPro() {
  Show(kSearching);
  searching = true;
  view.SetControlsEnabled(false, false);
  // The list shows the last search's devices until this one's first answer.
  if (deviceListShows == DeviceListShows::kThisSearch) {
    lastSearch = std::exchange(deviceIpList, FoundDevices());
    deviceListShows = DeviceListShows::kLastSearch;
  }
  deviceIpList.StartSearch();
  engine.Search();
  view.StartSearchTimer(searchPeriod);
}

void WindowModel::WinChildEnable() {
  Show(kSearchDone);
  searching = false;
  view.SetControlsEnabled(true, OffersChecksum(TextOf(Field::kPort)));
  // The list shows what answered this search; answers that come later are still added.
  if (deviceIpList.EndSearch()) {
    deviceListShows = DeviceListShows::kOwnEntries;
    deviceEntries.clear();
    lastSearch = FoundDevices();
    view.ReplaceList(Field::kDevice, deviceEntries);
  }
}

void WindowModel::ApplyDiscoveryAnswers(std::span<const std::string> addresses) {
  const FoundDevices::Change change = deviceIpList.Add(addresses);
  for (const std::string& address : change.refused) {
    reports.Report("discovery answer: device list full", [&] {
      return "discovery answer: " + address + ": not listed: the list holds " + std::to_string(DeviceList::kCapacity) +
             " devices already";
    });
  }
  if (change.added.empty()) return;
  // Appended rather than the whole list rebuilt, as that stalls the window when thousands of
  // devices answer at once.
  if (change.replace) {
    deviceListShows = DeviceListShows::kThisSearch;
    deviceEntries.clear();
    lastSearch = FoundDevices();
    view.ReplaceList(Field::kDevice, change.added);
  } else {
    view.AppendToList(Field::kDevice, change.added);
  }
}

void WindowModel::GetDeviceNetIfconfig() {
  ReplaceList(Field::kPort, {std::string()});
  ClearStatusText();
  if (TextOf(Field::kDevice).empty()) {
    Show(kChooseDevice);
    return;
  }
  DeviceRequest request;
  request.kind = RequestKind::kQuery;
  SendRequest(std::move(request));
}

void WindowModel::SetDeviceNetIfconfig() {
  ClearStatusText();
  const std::string& name = TextOf(Field::kPort);
  if (name.empty()) {
    Show(kChoosePort);
    return;
  }
  if (TextOf(Field::kDevice).empty()) {
    Show(kChooseDevice);
    return;
  }
  // The mode's position in the list, or -1 for a text that is none of the mode names.
  const auto mode = std::find(modeEntries.begin(), modeEntries.end(), TextOf(Field::kMode));
  DeviceRequest request;
  request.kind = RequestKind::kConfiguration;
  request.setting = {name, mode == modeEntries.end() ? -1 : static_cast<int>(mode - modeEntries.begin()), hardwareVar};
  SendRequest(std::move(request));
}

// Checks what the user gave, then sends to the device the field shows; the answer to this request
// alone is waited for now. The device's text is read here once and goes to the engine read; the
// request goes out, and a host name resolves, on the engine's threads: the window never waits.
void WindowModel::SendRequest(DeviceRequest request) {
  const std::string& device = TextOf(Field::kDevice);
  request.device = ReadDeviceText(device);
  if (request.device.kind == DeviceText::Kind::kRefused) {
    // An empty field is only reported; any other text the rules refuse is an input check.
    if (!request.device.text.empty()) Show(kDeviceRefused, {}, device);
    throw std::invalid_argument(request.device.problem);
  }
  // The port its answer is to come to is chosen as it goes out: its length is checked for the
  // longest a port can be.
  if (const auto why = WhyUnsendable(RequestBytes(request, kLongestReplyPort))) {
    Show(kRequestTooLong);
    throw std::invalid_argument(*why);
  }
  EndOutstanding();
  // An answer the window cannot read is reported, and the window waits on for one it can: there is
  // no time-out to end the wait otherwise.
  request.onUnreadable = UnreadableAnswer::kWaitsOn;
  const RequestId id = engine.Send(std::move(request));
  outstanding = Outstanding{id, device};
}

void WindowModel::EndOutstanding() {
  if (!outstanding) return;
  engine.Cancel(outstanding->id);
  outstanding.reset();
}

void WindowModel::ApplyOutcome(const RequestOutcome& outcome) {
  if (!outstanding || outstanding->id != outcome.id) {
    // Matched by the engine, but the window stopped waiting for it on the way here.
    if (outcome.result == RequestOutcome::Result::kAnswered) throw std::runtime_error("dropped: its request has ended");
    return;
  }
  const std::string device = outstanding->device;
  outstanding.reset();
  if (outcome.result != RequestOutcome::Result::kAnswered) {
    // Refused by the engine: a typed name that resolves to an address of no one host.
    if (outcome.result == RequestOutcome::Result::kInvalid) Show(kDeviceRefused, {}, device);
    if (outcome.result == RequestOutcome::Result::kNoSocket) Show(kTooManyFiles);
    const std::string what = std::string(ActionName(outcome.kind)) + ": " + outcome.problem;
    reports.Report(what, what);
    return;
  }
  if (outcome.kind == RequestKind::kQuery) {
    GetDeviceInfo(outcome.ports, device);
  } else {
    SetDeviceNetIfconfigRes(outcome, device);
  }
}

void WindowModel::GetDeviceInfo(const PortTable& answer, const std::string& device) {
  netInfos.clear();
  if (!answer.listed || answer.names.empty()) {
    // A device that lists no ports: no port of the device shown before may stay beside it, where
    // "配置" would send it another device's port.
    ReplaceList(Field::kPort, {std::string()});
    SelectEntry(Field::kPort, 0);
    SetText(Field::kMode, std::string());
    if (answer.listed) throw std::runtime_error("the answer lists no ports");
    return;
  }
  netInfos = answer.ports;
  ReplaceList(Field::kPort, answer.names);
  SelectEntry(Field::kPort, 0);
  const PortShown shown = *PortAnswered(netInfos, answer.names.front());
  ShowPort(shown);
  Show(kQueryDone, {}, device);
  if (shown.fault) throw std::runtime_error(*shown.fault);
}

void WindowModel::SetDeviceNetIfconfigRes(const RequestOutcome& outcome, const std::string& device) {
  const ConfigVerdict& verdict = outcome.verdict;
  if (verdict.success) {
    reports.Print("ok");
    Show(kConfigDone, {}, device);
  } else if (!verdict.message) {
    throw std::runtime_error("the device refused the setting with code " + verdict.code + " and gave no \"msg\" to show");
  } else {
    // The device's words, but none of its control characters: line breaks could push "配置失败"
    // out of the line's box, and bidirectional controls reorder what is shown.
    Show(kConfigFailed, EscapeControls(*verdict.message), device);
  }
}

// ---- drawing

const std::string& WindowModel::EntryOf(Field field, int index) const {
  const auto entry = [index](const auto& entries) -> const std::string& {
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) {
      throw std::out_of_range("no entry " + std::to_string(index) + " in a list of " + std::to_string(entries.size()));
    }
    return entries[static_cast<std::size_t>(index)];
  };
  switch (field) {
    case Field::kDevice:
      switch (deviceListShows) {
        case DeviceListShows::kOwnEntries:
          return entry(deviceEntries);
        case DeviceListShows::kLastSearch:
          return entry(lastSearch.Addresses());
        case DeviceListShows::kThisSearch:
          break;
      }
      return entry(deviceIpList.Addresses());
    case Field::kPort:
      return entry(portEntries);
    case Field::kMode:
      break;
  }
  return entry(modeEntries);
}

void WindowModel::ReplaceList(Field field, std::vector<std::string> entries) {
  std::vector<std::string>& list = field == Field::kMode ? modeEntries : portEntries;
  list = std::move(entries);
  view.ReplaceList(field, list);
}

void WindowModel::SelectEntry(Field field, int index) {
  const std::string& shown = EntryOf(field, index);
  view.SelectEntry(field, index);
  TextChanged(field, shown);
}

void WindowModel::SetText(Field field, std::string text) {
  view.SetText(field, text);
  TextChanged(field, std::move(text));
}

void WindowModel::SetChecksum(bool on) {
  hardwareVar = on;
  view.SetChecksum(on);
}

void WindowModel::Show(const StatusText& status, const std::string& detail, std::optional<std::string> about) {
  statusAbout = std::move(about);
  view.ShowStatus({std::string(TextIn(language, status)) + detail, status.look, statusAbout});
}

void WindowModel::ClearStatusText() {
  statusAbout.reset();
  view.ShowStatus({});
}

}  // namespace obrindel
