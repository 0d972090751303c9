#pragma once

// The application object. It owns the window, the interface table, the device list and the device
// engine, which does all the work on the network on a thread of its own (engine/). What the engine
// hears is handed to the GUI thread, where every change to the window and the lists happens; the
// methods here turn clicks into engine calls and what the engine hears into widget updates. The
// window waits for one answer at a time: that of the request it sent last, to the device its
// field still shows; and what the status line says of a device stands beside that device alone.
// Every failure is reported through the reporter, which never makes the window
// or the engine wait.

#include "app/GuiHandOff.h"
#include "engine/DeviceRequest.h"
#include "engine/FoundDevices.h"
#include "engine/Reporter.h"
#include "net/NetInfo.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

class QPushButton;
class QRadioButton;

namespace obrindel {

class BoolChoice;
class EngineThread;
class DropDown;
class StatusLine;
struct FoundDevice;
struct PortShown;
struct PortTable;
struct RequestOutcome;

class Obrindel : public QObject {
  Q_DECLARE_TR_FUNCTIONS(Obrindel)

 public:
  static constexpr std::chrono::milliseconds kSearchPeriod{1000};
  // How many answers may wait for the window: a whole burst of devices answering one search,
  // and a few outcomes of requests.
  static constexpr std::size_t kDiscoveryBacklog = DeviceList::kCapacity;
  static constexpr std::size_t kReplyBacklog = 64;

  // Thrown by the constructor when the host's own name does not resolve; already reported.
  struct StartupFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // Starts up (Init); reports go to `reports`, which must outlive this object. The engine starts
  // once the window is shown.
  explicit Obrindel(Reporter& reports);
  ~Obrindel() override;

  // Shows the window and runs the event loop until the window is closed.
  int Run();

  QWidget* Window() const { return root.get(); }
  std::optional<std::uint16_t> DiscoveryPort() const;
  const NetInfos& InterfaceTable() const { return netInfos; }
  Reporter& Reports() { return reports; }

  // The actions behind the three buttons, as the user would start them.
  void DeviceFindPro();
  void GetDeviceNetIfconfig();
  void SetDeviceNetIfconfig();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The request the window waits for an answer to.
  struct Outstanding {
    RequestId id;
    QString device;  // the device field's text it went to
  };

  void Init();
  void GetIPAddrs();
  void Mkframe();
  void StartEngine();

  // On the engine's thread: what it hears goes on to the GUI thread.
  void TakeFoundDevices(std::span<const FoundDevice> found);
  void TakeOutcome(RequestOutcome outcome);

  void SelectDevice();
  void SelectNet();
  void WinChildEnable();
  void SetControlsEnabled(bool enabled);
  void DeviceTextChanged();
  void OfferChecksumForShownPort();

  void ApplyDiscoveryAnswers(const std::vector<std::string>& addresses);
  void ApplyOutcome(const RequestOutcome& outcome);
  // `device`: the device field's text that the request went to.
  void GetDeviceInfo(const PortTable& answer, const QString& device);
  void SetDeviceNetIfconfigRes(const RequestOutcome& outcome, const QString& device);
  void ShowPort(const PortShown& shown);
  void SendRequest(DeviceRequest request);
  // Stops waiting for the outstanding request's answer.
  void EndOutstanding();

  Reporter& reports;

  NetInfos netInfos;
  const QStringList dictNetMode;
  std::vector<std::string> ipList;
  FoundDevices deviceIpList;
  std::optional<Outstanding> outstanding;

  std::unique_ptr<QWidget> root;
  BoolChoice* hardwareVar = nullptr;
  DropDown* deviceIps = nullptr;
  QPushButton* dfBt = nullptr;
  DropDown* netName = nullptr;
  DropDown* netMode = nullptr;
  QRadioButton* hardwareCheckSumOpen = nullptr;
  QRadioButton* hardwareCheckSumClose = nullptr;
  StatusLine* msgLabel = nullptr;

  QTimer searchTimer;
  bool searching = false;
  bool engineStarted = false;
  QPointer<QWidget> focusBeforeSearch;
  GuiHandOff discoveryHandOff{kDiscoveryBacklog};
  GuiHandOff replyHandOff{kReplyBacklog};

  // Last, so that its thread stops before anything it hands work to goes.
  std::unique_ptr<EngineThread> engine;
};

}  // namespace obrindel
