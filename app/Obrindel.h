#pragma once

// The application object. It owns the window, its rules (window/WindowModel.h) and the device
// engine, which does all the work on the network on a thread of its own (engine/). What the engine
// hears is handed to the GUI thread, where the rules apply it; this class draws what they say over
// Qt's controls and passes on what the user does. Every failure is reported through the reporter,
// which never makes the window or the engine wait.

#include "app/GuiHandOff.h"
#include "engine/DeviceRequest.h"
#include "engine/FoundDevices.h"
#include "engine/Reporter.h"
#include "net/NetInfo.h"
#include "window/WindowEngine.h"
#include "window/WindowModel.h"
#include "window/WindowView.h"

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
struct RequestOutcome;

class Obrindel : public QObject, private WindowView, private WindowEngine {
  Q_DECLARE_TR_FUNCTIONS(Obrindel)

 public:
  // How many answers may wait for the window: a whole burst of devices answering one search,
  // and a few outcomes of requests.
  static constexpr std::size_t kDiscoveryBacklog = DeviceList::kCapacity;
  static constexpr std::size_t kReplyBacklog = 64;

  // Thrown by the constructor when the host's own name does not resolve; already reported.
  struct StartupFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // Starts up (Init); reports go to `reports`, which must outlive this object. The engine starts
  // once the window is shown. A search holds the window for `searchPeriod`.
  explicit Obrindel(Reporter& reports, std::chrono::milliseconds searchPeriod = WindowModel::kSearchPeriod);
  ~Obrindel() override;

  // Shows the window and runs the event loop until the window is closed.
  int Run();

  QWidget* Window() const { return root.get(); }
  std::optional<std::uint16_t> DiscoveryPort() const;
  const NetInfos& InterfaceTable() const { return model->InterfaceTable(); }
  Reporter& Reports() { return reports; }

  // The actions behind the three buttons, as the user would start them.
  void DeviceFindPro();
  void GetDeviceNetIfconfig();
  void SetDeviceNetIfconfig();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Init();
  void GetIPAddrs();
  void Mkframe();
  void StartEngine();

  // On the engine's thread: what it hears goes on to the GUI thread.
  void TakeFoundDevices(std::span<const FoundDevice> found);
  void TakeOutcome(RequestOutcome outcome);

  // Passes on what the user did to a control, unless the window's own drawing did it.
  void ConnectFields();
  DropDown* FieldOf(Field field) const;

  // The window's rules draw through these.
  void ReplaceList(Field field, std::span<const std::string> entries) override;
  void AppendToList(Field field, std::span<const std::string> entries) override;
  void SelectEntry(Field field, int index) override;
  void SetText(Field field, const std::string& text) override;
  void SetChecksum(bool on) override;
  void SetControlsEnabled(bool others, bool checksum) override;
  void ShowStatus(const StatusShown& status) override;
  void StartSearchTimer(std::chrono::milliseconds period) override;
  // ... and send through these.
  void Search() override;
  RequestId Send(DeviceRequest request) override;
  void Cancel(RequestId id) override;

  Reporter& reports;
  const std::chrono::milliseconds searchPeriod;

  std::vector<std::string> ipList;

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
  bool drawing = false;  // while the rules draw, what the controls signal is the window's own doing
  bool locked = false;   // every control disabled, for a search
  bool engineStarted = false;
  QPointer<QWidget> focusBeforeSearch;
  GuiHandOff discoveryHandOff{kDiscoveryBacklog};
  GuiHandOff replyHandOff{kReplyBacklog};
  std::optional<WindowModel> model;

  // Last, so that its thread stops before anything it hands work to goes.
  std::unique_ptr<EngineThread> engine;
};

}  // namespace obrindel
