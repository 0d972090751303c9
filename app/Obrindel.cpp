#include "app/Obrindel.h"

#include "app/ModeNames.h"
#include "net/ConfigVerdict.h"
#include "net/Constants.h"
#include "net/DeviceAnnouncement.h"
#include "net/Failure.h"
#include "net/HostAddresses.h"
#include "net/InterfaceTable.h"
#include "net/MessageReader.h"
#include "net/RequestSender.h"
#include "net/Requests.h"
#include "ui/BoolChoice.h"
#include "ui/DropDown.h"
#include "ui/FractionLayout.h"
#include "ui/StatusTexts.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <asio/ip/host_name.hpp>
#include <iostream>
#include <stdexcept>

namespace obrindel {
namespace {

QStringList ToQStringList(const std::vector<std::string>& texts) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(texts.size()));
  for (const auto& text : texts) list.append(QString::fromStdString(text));
  return list;
}

std::string Describe(const asio::ip::udp::endpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

}  // namespace

Obrindel::Obrindel()
    : dictNetMode(ModeNames()) {
  Init();
}

Obrindel::~Obrindel() { StopReceivers(); }

void Obrindel::Init() {
  GetIPAddrs();
  StartDiscoveryListener();
  StartReplyReceiver();
  Mkframe();
}

int Obrindel::Run() {
  root->show();
  return QApplication::exec();
}

// ---- start-up and threads

void Obrindel::GetIPAddrs() {
  ipList.clear();
  ipList = ResolveHostAddresses(asio::ip::host_name());
  // The host's name often resolves to a loopback address alone, from which no request reaches
  // a device; the addresses of the broadcast-capable interfaces are where devices are.
  RunUnitOfWork("reading interface addresses",
                [this] { ipList = AppendNewAddresses(std::move(ipList), BroadcastInterfaceAddresses()); });
}

void Obrindel::StartDiscoveryListener() {
  RunUnitOfWork("discovery listener", [this] {
    discoveryListener = std::make_unique<DatagramReceiver>();
    dfLocalPort = discoveryListener->Port();
    discoveryThread = std::thread([this] { DeviceFindUdpServer(); });
  });
}

void Obrindel::StartReplyReceiver() {
  RunUnitOfWork("reply receiver", [this] {
    replyReceiver = std::make_unique<DatagramReceiver>();
    localPort = replyReceiver->Port();
    replyThread = std::thread([this] { SocketServerThread(); });
  });
}

void Obrindel::DeviceFindUdpServer() {
  RunUnitOfWork("discovery listener", [this] {
    discoveryListener->Run([this](Datagram datagram) {
      static constexpr const char* kUnit = "discovery answer from ";
      RunUnitOfWork([&] { return kUnit + Describe(datagram.sender); }, [&] {
        if (datagram.oversized) throw std::runtime_error("datagram is longer than 1024 bytes");
        HandOff(kUnit, datagram.sender, [this, answer = ReadMessage(datagram.payload)] { ApplyDiscoveryAnswer(answer); });
      });
    });
  });
}

void Obrindel::SocketServerThread() {
  RunUnitOfWork("reply receiver", [this] {
    replyReceiver->Run([this](Datagram datagram) {
      static constexpr const char* kUnit = "answer from ";
      RunUnitOfWork([&] { return kUnit + Describe(datagram.sender); }, [&] {
        if (!remoteIp.IsSet()) throw std::runtime_error("dropped: no request has been sent yet");
        if (!remoteIp.Matches(datagram.sender.address().to_v4())) {
          throw std::runtime_error("dropped: not from the device last asked");
        }
        // Dropped, not fatal: one oversized datagram must not end every later answer.
        if (datagram.oversized) throw std::runtime_error("dropped: longer than 1024 bytes");
        HandOff(kUnit, datagram.sender, [this, answer = ReadMessage(datagram.payload)] { ApplyReply(answer); });
      });
    });
  });
}

void Obrindel::StopReceivers() {
  if (discoveryListener) discoveryListener->Stop();
  if (replyReceiver) replyReceiver->Stop();
  if (discoveryThread.joinable()) discoveryThread.join();
  if (replyThread.joinable()) replyThread.join();
}

void Obrindel::HandOff(const char* unit, const asio::ip::udp::endpoint& sender, std::function<void()> work) {
  guiHandOff.Post([this, unit, sender, work = std::move(work)] {
    if (!windowClosed) RunUnitOfWork([&] { return unit + Describe(sender); }, work);
  });
}

bool Obrindel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == root.get() && event->type() == QEvent::Close) {
    windowClosed = true;
    searchTimer.stop();
  }
  return QObject::eventFilter(watched, event);
}

// ---- the window

void Obrindel::Mkframe() {
  root = std::make_unique<QWidget>();
  root->setObjectName(QStringLiteral("root"));
  root->setWindowTitle(QStringLiteral("设备硬件校验配置"));
  root->resize(460, 240);
  root->setWindowIcon(QIcon(QStringLiteral(":/obrindel.png")));
  root->installEventFilter(this);
  auto* layout = new FractionLayout(root.get(), QSize(460, 240));

  const auto place = [&](auto* control, const char* name, const QRectF& fraction) {
    control->setObjectName(QString::fromLatin1(name));
    layout->AddWidget(control, fraction);
    return control;
  };
  const auto caption = [&](const char* text, const char* name, const QRectF& fraction) {
    auto* label = new QLabel(QString::fromUtf8(text), root.get());
    label->setTextFormat(Qt::PlainText);
    place(label, name, fraction);
  };
  const auto button = [&](const char* text, const char* name, const QRectF& fraction, const char* unit,
                          void (Obrindel::*action)()) {
    auto* pushButton = place(new QPushButton(QString::fromUtf8(text), root.get()), name, fraction);
    connect(pushButton, &QPushButton::clicked, this, [this, unit, action] { RunUnitOfWork(unit, [&] { (this->*action)(); }); });
    return pushButton;
  };
  const auto dropDown = [&](const char* name, const QRectF& fraction, const QStringList& entries) {
    auto* field = place(new DropDown(root.get()), name, fraction);
    field->ReplaceList(entries);
    return field;
  };

  caption("设备ip列表", "dILabel", {0.1, 0.1, 0.3, 0.1});
  deviceIps = dropDown("deviceIps", {0.25, 0.1, 0.3, 0.1}, {QString()});
  dfBt = button("查找", "dfBt", {0.6, 0.1, 0.2, 0.1}, "find", &Obrindel::DeviceFindPro);
  caption("网口名称", "netNameLabel", {0.1, 0.25, 0.2, 0.1});
  netName = dropDown("netName", {0.25, 0.25, 0.3, 0.1}, {QString()});
  caption("网口模式", "netModeLabel", {0.1, 0.4, 0.2, 0.1});
  netMode = dropDown("netMode", {0.25, 0.4, 0.3, 0.1}, dictNetMode);
  caption("硬件校验", "hardwareLabel", {0.1, 0.55, 0.2, 0.1});
  hardwareCheckSumOpen = place(new QRadioButton(QStringLiteral("开启"), root.get()), "hardwareCheckSumOpen",
                               {0.25, 0.55, 0.2, 0.1});
  hardwareCheckSumClose = place(new QRadioButton(QStringLiteral("关闭"), root.get()), "hardwareCheckSumClose",
                                {0.4, 0.55, 0.2, 0.1});
  hardwareVar = new BoolChoice(hardwareCheckSumOpen, hardwareCheckSumClose, false);
  QPushButton* queryBtn = button("查询", "queryBtn", {0.6, 0.25, 0.2, 0.1}, "query", &Obrindel::GetDeviceNetIfconfig);
  QPushButton* setBtn = button("配置", "setBtn", {0.6, 0.4, 0.2, 0.1}, "configure", &Obrindel::SetDeviceNetIfconfig);
  msgLabel = place(new StatusLine(root.get()), "msgLabel", {0.1, 0.75, 0.7, 0.2});

  // Tab walks the fields as they are read, top to bottom, and then the buttons.
  QWidget* const tabOrder[] = {deviceIps, netName, netMode, hardwareCheckSumOpen, hardwareCheckSumClose,
                               dfBt,      queryBtn, setBtn};
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

  connect(deviceIps, &QComboBox::activated, this, [this] { RunUnitOfWork("select device", [this] { SelectDevice(); }); });
  connect(netName, &QComboBox::activated, this, [this] { RunUnitOfWork("select port", [this] { SelectNet(); }); });

  searchTimer.setSingleShot(true);
  searchTimer.setTimerType(Qt::PreciseTimer);
  searchTimer.setInterval(kSearchPeriod);
  connect(&searchTimer, &QTimer::timeout, this, [this] { RunUnitOfWork("end of search", [this] { WinChildEnable(); }); });
}

void Obrindel::SelectDevice() {
  std::cout << "select device" << std::endl;
  netName->ReplaceList({QString()});
  netName->SelectEntry(0);
}

void Obrindel::SelectNet() {
  const std::string name = netName->Text().toStdString();
  const auto record = netInfos.find(name);
  if (record == netInfos.end()) throw std::runtime_error("no port \"" + name + "\" in the latest answer");
  netMode->SelectEntry(CheckedModeIndex(record->second));
  const bool hasChecksumSetting = name == "eth0" || name == "eth1";
  hardwareCheckSumOpen->setEnabled(hasChecksumSetting);
  hardwareCheckSumClose->setEnabled(hasChecksumSetting);
  if (hasChecksumSetting) hardwareVar->Set(record->second.hardwareChecksum.value_or(true));
}

void Obrindel::SetControlsEnabled(bool enabled) {
  for (QWidget* control : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) control->setEnabled(enabled);
}

// ---- discovery

void Obrindel::DeviceFindPro() {
  Show(*msgLabel, kSearching);
  SetControlsEnabled(false);
  deviceIpList.Clear();
  if (!discoveryListener) {
    ReportFailure("find", "the discovery listener is not running; no request sent");
  } else {
    const std::string request = DiscoveryRequest();
    const asio::ip::udp::endpoint broadcast(asio::ip::make_address_v4(kBroadcastAddress), kDiscoveryPort);
    for (const std::string& address : ipList) {
      // Sent from the listener's own socket, so that no answer can reach a short-lived sending
      // socket that shares the listener's port; on the wire it is the same datagram.
      RunUnitOfWork("find from " + address, [&] {
        discoveryListener->SendFrom(asio::ip::make_address_v4(address), broadcast, request);
      });
    }
  }
  searchTimer.start();
}

void Obrindel::WinChildEnable() {
  Show(*msgLabel, kSearchDone);
  SetControlsEnabled(true);
}

void Obrindel::ApplyDiscoveryAnswer(const nlohmann::json& answer) {
  if (!AddAnnouncedDevice(answer, deviceIpList)) return;
  // The drop-down must list deviceIpList, which grows one address per answer. The first answer of
  // a search replaces the list the search before left; later ones are appended, as rebuilding the
  // whole list on every answer stalls the window when thousands of devices answer at once.
  const std::vector<std::string>& devices = deviceIpList.Addresses();
  const QStringList added{QString::fromStdString(devices.back())};
  if (devices.size() == 1) {
    deviceIps->ReplaceList(added);
  } else {
    deviceIps->AppendToList(added);
  }
}

// ---- query and configuration

void Obrindel::ApplyReply(const nlohmann::json& answer) {
  const auto method = answer.find("method");
  if (method == answer.end()) throw std::runtime_error("answer has no \"method\"");
  if (*method == "GET") {
    GetDeviceInfo(answer);
  } else if (*method == "POST") {
    std::cout << "----post res: " << answer.dump() << std::endl;
    SetDeviceNetIfconfigRes(answer);
  }
}

void Obrindel::GetDeviceNetIfconfig() {
  netName->ReplaceList({QString()});
  msgLabel->Update(QString());
  if (deviceIps->Text().isEmpty()) {
    Show(*msgLabel, kChooseDevice);
    return;
  }
  SendRequest(QueryRequest(RequireReplyPort()));
}

void Obrindel::GetDeviceInfo(const nlohmann::json& dictp) {
  netInfos.clear();
  std::vector<std::string> names;
  if (!ReadNetIfConfig(dictp, netInfos, names)) return;
  netName->ReplaceList(ToQStringList(names));
  netName->SelectEntry(0);
  const NetInfo& first = netInfos.at(names.front());
  netMode->SelectEntry(CheckedModeIndex(first));
  if (first.hardwareChecksum) hardwareVar->Set(*first.hardwareChecksum);
  Show(*msgLabel, kQueryDone);
}

void Obrindel::SetDeviceNetIfconfig() {
  msgLabel->Update(QString());
  const QString name = netName->Text();
  if (name.isEmpty()) {
    Show(*msgLabel, kChoosePort);
    return;
  }
  SendRequest(ConfigRequest(name.toStdString(), netMode->CurrentIndex(), hardwareVar->Get(), RequireReplyPort()));
}

void Obrindel::SetDeviceNetIfconfigRes(const nlohmann::json& data) {
  const ConfigVerdict verdict = JudgeConfigAnswer(data);
  if (verdict.success) {
    std::cout << "ok" << std::endl;
    Show(*msgLabel, kConfigDone);
  } else {
    Show(*msgLabel, kConfigFailed, QString::fromStdString(verdict.message));
  }
}

void Obrindel::SendRequest(const std::string& message) {
  const asio::ip::udp::endpoint device = ResolveDevice(deviceIps->Text().toStdString());
  // Taken before the send: a device on a fast link answers before the send call returns, and its
  // answer must pass the sender test. A failed send puts the earlier address back.
  const RemoteAddress::Saved previous = remoteIp.Set(device.address().to_v4());
  try {
    SendDeviceRequest(device, message);
  } catch (...) {
    remoteIp.Restore(previous);
    throw;
  }
}

std::uint16_t Obrindel::RequireReplyPort() const {
  if (!localPort) throw std::runtime_error("the reply receiver is not running; no request sent");
  return *localPort;
}

}  // namespace obrindel
