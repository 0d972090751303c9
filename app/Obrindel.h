#pragma once

// The application object. It owns the window, the interface table, the device list and the two
// receivers. Each receiver thread blocks on its own socket, decodes what arrives and hands the
// decoded message to the GUI thread, where every change to the window and the lists happens.
// The protocol itself lives in plain functions under net/; the methods here glue them to the
// widgets and sockets.

#include "app/GuiHandOff.h"
#include "net/DatagramReceiver.h"
#include "net/DeviceAnnouncement.h"
#include "net/NetInfo.h"
#include "net/RemoteAddress.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QPushButton;
class QRadioButton;

namespace obrindel {

class BoolChoice;
class DropDown;
class StatusLine;

class Obrindel : public QObject {
 public:
  // Starts up (Init); throws when the host's own name does not resolve.
  Obrindel();
  ~Obrindel() override;

  // Shows the window and runs the event loop until the window is closed.
  int Run();

  QWidget* Window() const { return root.get(); }
  std::optional<std::uint16_t> DiscoveryPort() const { return dfLocalPort; }
  std::optional<std::uint16_t> ReplyPort() const { return localPort; }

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
  void StopReceivers();
  // Runs `work` on the GUI thread as the unit of work `unit` followed by the sender.
  void HandOff(const char* unit, const asio::ip::udp::endpoint& sender, std::function<void()> work);

  void SelectDevice();
  void SelectNet();
  void WinChildEnable();
  void SetControlsEnabled(bool enabled);

  void ApplyDiscoveryAnswer(const nlohmann::json& answer);
  void ApplyReply(const nlohmann::json& answer);
  void GetDeviceInfo(const nlohmann::json& dictp);
  void SetDeviceNetIfconfigRes(const nlohmann::json& data);
  void SendRequest(const std::string& message);
  std::uint16_t RequireReplyPort() const;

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
  bool windowClosed = false;
  GuiHandOff guiHandOff;

  std::unique_ptr<DatagramReceiver> discoveryListener;
  std::unique_ptr<DatagramReceiver> replyReceiver;
  std::thread discoveryThread;
  std::thread replyThread;
};

}  // namespace obrindel
