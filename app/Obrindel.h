#pragma once

// The application object. It owns the window, the interface table, the device list, the
// transport with its two receivers, and the reporter. Each receiver thread blocks on its own
// socket, decodes and checks what arrives, and hands what passes to the GUI thread, where every
// change to the window and the lists happens. The protocol itself lives in plain functions under
// net/; the methods here glue them to the widgets and sockets. Every failure is reported through
// the reporter, which never makes the window or a receiver wait.

#include "app/GuiHandOff.h"
#include "app/QtMessageRoute.h"
#include "app/Reporter.h"
#include "net/DatagramReceiver.h"
#include "net/DeviceAnnouncement.h"
#include "net/DeviceTransport.h"
#include "net/NetInfo.h"
#include "net/RemoteAddress.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

class QPushButton;
class QRadioButton;

namespace obrindel {

class BoolChoice;
class DropDown;
class StatusLine;

class Obrindel : public QObject {
 public:
  static constexpr std::chrono::milliseconds kSearchPeriod{1000};
  // How many answers may wait for the window: a whole burst of devices answering one search,
  // and a few answers from the device last asked.
  static constexpr std::size_t kDiscoveryBacklog = DeviceList::kCapacity;
  static constexpr std::size_t kReplyBacklog = 64;

  // Thrown by the constructor when the host's own name does not resolve; already reported.
  struct StartupFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // Starts up (Init).
  Obrindel();
  ~Obrindel() override;

  // Shows the window and runs the event loop until the window is closed.
  int Run();

  QWidget* Window() const { return root.get(); }
  std::optional<std::uint16_t> DiscoveryPort() const { return dfLocalPort; }
  std::optional<std::uint16_t> ReplyPort() const { return localPort; }
  const NetInfos& InterfaceTable() const { return netInfos; }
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

  void StartDiscoveryListener();
  void StartReplyReceiver();
  void DeviceFindUdpServer();
  void SocketServerThread();
  void TakeDiscoveryAnswers(std::span<const Datagram> batch);
  std::optional<std::string> CheckedAnnouncement(const Datagram& datagram);
  void TakeReply(const Datagram& datagram);

  void SelectDevice();
  void SelectNet();
  void WinChildEnable();
  void SetControlsEnabled(bool enabled);
  std::vector<std::string> SearchAddresses();

  void ApplyDiscoveryAnswers(const std::vector<std::string>& addresses);
  void ApplyReply(const nlohmann::json& answer);
  void GetDeviceInfo(const nlohmann::json& dictp);
  void SetDeviceNetIfconfigRes(const nlohmann::json& data);
  void SendRequest(const std::string& message);
  std::uint16_t RequireReplyPort() const;

  // First, so that it outlives every part that reports.
  Reporter reports;
  QtMessageRoute qtMessages{reports};

  NetInfos netInfos;
  const QStringList dictNetMode;
  std::vector<std::string> ipList;
  DeviceList deviceIpList;
  std::optional<std::uint16_t> dfLocalPort;
  std::optional<std::uint16_t> localPort;
  RemoteAddress remoteIp;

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
  QPointer<QWidget> focusBeforeSearch;
  GuiHandOff discoveryHandOff{kDiscoveryBacklog};
  GuiHandOff replyHandOff{kReplyBacklog};

  // Last, so that its threads stop before anything they use goes.
  DeviceTransport transport;
};

}  // namespace obrindel
