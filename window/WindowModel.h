#pragma once

// The window's rules, without a toolkit: what each thing the user does and each thing the device
// engine hears changes in the window, and what goes to the engine. A window (app/ for Qt) draws
// what this tells its WindowView and passes on its events; every handler runs on the window's
// thread, as one unit of work whose failure is reported and abandons the rest of it.
//
// The window waits for one answer at a time: that of the request it sent last, to the device its
// field still shows; and what the status line says of a device stands beside that device alone.

#include "engine/DeviceRequest.h"
#include "engine/FoundDevices.h"
#include "engine/Language.h"
#include "net/NetInfo.h"
#include "window/StatusTexts.h"
#include "window/WindowView.h"

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace obrindel {

class Reporter;
class WindowEngine;
struct PortShown;
struct PortTable;
struct RequestOutcome;

class WindowModel {
 public:
  static constexpr std::chrono::milliseconds kSearchPeriod{1000};

  // Draws through `view`, sends through `engine` and reports to `reports`, which must all outlive
  // this; shows its texts in `language`. A search holds the window for `searchPeriod`.
  WindowModel(WindowView& view, WindowEngine& engine, Reporter& reports, Language language,
              std::chrono::milliseconds searchPeriod = kSearchPeriod);

  // Draws the window's first state: lists with one empty entry, the mode names, checksum off.
  void Open();

  // What the user did.
  void FindPressed();
  void QueryPressed();
  void ConfigurePressed();
  // Entry `index` of the field's list chosen by the user, its text already shown in the field.
  void EntryPicked(Field field, int index);
  // The user changed the field's text (typing, pasting, undoing).
  void TextTyped(Field field, const std::string& text);
  void ChecksumChosen(bool on);
  // The search's period, started by the view's timer, is over.
  void SearchPeriodEnded();
  // The window is gone: nothing more is drawn or sent.
  void Closed();

  // What the engine heard: addresses of devices that answered a search, and the end of a request.
  void DevicesFound(std::span<const std::string> addresses);
  void RequestFinished(const RequestOutcome& outcome);

  const NetInfos& InterfaceTable() const { return netInfos; }
  const std::string& TextOf(Field field) const;
  bool Searching() const { return searching; }

 private:
  // The request the window waits for an answer to.
  struct Outstanding {
    RequestId id;
    std::string device;  // the device field's text it went to
  };

  void SelectDevice();
  void SelectNet();
  void WinChildEnable();
  void DeviceFindPro();
  void GetDeviceNetIfconfig();
  void SetDeviceNetIfconfig();
  void ApplyDiscoveryAnswers(std::span<const std::string> addresses);
  void ApplyOutcome(const RequestOutcome& outcome);
  void GetDeviceInfo(const PortTable& answer, const std::string& device);
  void SetDeviceNetIfconfigRes(const RequestOutcome& outcome, const std::string& device);
  void SendRequest(DeviceRequest request);
  void EndOutstanding();

  // The field's text is now `text`: the rules that follow a change of it run.
  void TextChanged(Field field, std::string text);
  void OfferChecksumForShownPort();
  void ShowPort(const PortShown& shown);
  // The port or mode field's list.
  void ReplaceList(Field field, std::vector<std::string> entries);
  // Entry `index` of the field's list; throws std::out_of_range when there is none.
  const std::string& EntryOf(Field field, int index) const;
  void SelectEntry(Field field, int index);
  void SetText(Field field, std::string text);
  void SetChecksum(bool on);
  void Show(const StatusText& status, const std::string& detail = {}, std::optional<std::string> about = {});
  void ClearStatusText();

  WindowView& view;
  WindowEngine& engine;
  Reporter& reports;
  const Language language;
  const std::chrono::milliseconds searchPeriod;

  // What the device list shows: entries of its own (the one empty entry it opens with, or none
  // after a search that nobody answered), or the devices of a search, which that search's
  // FoundDevices holds, so that each of 65,536 devices is held once.
  enum class DeviceListShows { kOwnEntries, kLastSearch, kThisSearch };

  // What the window shows: each field's list and text, the checksum choice, and the device the
  // status line's text is about.
  DeviceListShows deviceListShows = DeviceListShows::kOwnEntries;
  std::vector<std::string> deviceEntries;
  std::vector<std::string> portEntries;
  std::vector<std::string> modeEntries;
  std::string texts[3];
  bool hardwareVar = false;
  std::optional<std::string> statusAbout;

  NetInfos netInfos;
  FoundDevices deviceIpList;  // this search's devices
  FoundDevices lastSearch;    // the search before, shown until this one's first answer
  std::optional<Outstanding> outstanding;
  bool searching = false;
  bool closed = false;
};

}  // namespace obrindel
