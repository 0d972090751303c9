#include "app/Obrindel.h"

#include "app/EscapedText.h"
#include "app/ModeNames.h"
#include "app/UnitOfWork.h"
#include "net/ConfigVerdict.h"
#include "net/Constants.h"
#include "net/DeviceResolver.h"
#include "net/HostAddresses.h"
#include "net/InterfaceTable.h"
#include "net/MessageReader.h"
#include "net/Requests.h"
#include "ui/BoolChoice.h"
#include "ui/DropDown.h"
#include "ui/FractionLayout.h"
#include "ui/StatusLine.h"
#include "ui/StatusTexts.h"
#include "ui/WindowKeys.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <asio/ip/host_name.hpp>

namespace obrindel {
namespace {

QStringList ToQStringList(const std::vector<std::string>& texts) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(texts.size()));
  for (const auto& text : texts) list.append(QString::fromStdString(text));
  return list;
}

// " from <address>:<port>", for a report on a datagram.
std::string From(const Datagram& datagram) {
  return " from " + datagram.sender.address().to_string() + ":" + std::to_string(datagram.sender.port());
}

}  // namespace

Obrindel::Obrindel() : dictNetMode(ModeNames()) {
  try {
    Init();
  } catch (const std::exception& e) {
    reports.Report("start-up: failed", std::string("start-up: ") + e.what());
    throw StartupFailed(e.what());
  }
}

Obrindel::~Obrindel() { transport.Stop(); }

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
}

// Both sockets are bound here, before the window shows, so that both ports are known to the first
// action; the threads then only receive.
void Obrindel::StartDiscoveryListener() {
  RunUnitOfWork(reports, "discovery listener", [this] {
    dfLocalPort = transport.OpenListener();
    transport.StartListener([this] { DeviceFindUdpServer(); });
  });
}

void Obrindel::StartReplyReceiver() {
  RunUnitOfWork(reports, "reply receiver", [this] {
    localPort = transport.OpenReplyReceiver();
    transport.StartReplyReceiver([this] { SocketServerThread(); });
  });
}

void Obrindel::DeviceFindUdpServer() {
  RunUnitOfWork(reports, "discovery listener", [this] {
    transport.Listener().Run([this](std::span<const Datagram> batch) { TakeDiscoveryAnswers(batch); });
  });
}

void Obrindel::SocketServerThread() {
  RunUnitOfWork(reports, "reply receiver", [this] {
    transport.ReplyReceiver().Run([this](std::span<const Datagram> batch) {
      for (const Datagram& datagram : batch) {
        RunDatagramUnit(reports, "answer", [&] { TakeReply(datagram); }, [&] { return From(datagram); });
      }
    });
  });
}

// On the listener's thread: the checked addresses of a batch go on to the window together, so
// that thousands of devices answering at once cost the window few steps.
void Obrindel::TakeDiscoveryAnswers(std::span<const Datagram> batch) {
  std::vector<std::string> addresses;
  for (const Datagram& datagram : batch) {
    RunDatagramUnit(
        reports, "discovery answer",
        [&] {
          if (std::optional<std::string> address = CheckedAnnouncement(datagram)) addresses.push_back(std::move(*address));
        },
        [&] { return From(datagram); });
  }
  const auto reportDropped = [&](std::size_t count) {
    reports.ReportMany("discovery answer: the window is behind", count,
                       [&] { return "discovery answers: " + std::to_string(count) + " dropped: the window is behind"; });
  };
  // Only the answers beyond the bound are dropped, not the whole batch that crosses it. This
  // thread alone posts here, so the room it is told stays free.
  const std::size_t room = discoveryHandOff.Room();
  if (addresses.size() > room) {
    reportDropped(addresses.size() - room);
    addresses.resize(room);
  }
  if (addresses.empty()) return;
  const std::size_t count = addresses.size();
  const bool queued = discoveryHandOff.Post(
      [this, addresses = std::move(addresses)] {
        RunDatagramUnit(reports, "discovery answer", [&] { ApplyDiscoveryAnswers(addresses); }, [] { return std::string(); });
      },
      count);
  if (!queued) reportDropped(count);
}

// The address a discovery answer announces, once checked; anything else it holds is reported.
std::optional<std::string> Obrindel::CheckedAnnouncement(const Datagram& datagram) {
  if (datagram.oversized) {
    reports.Report("discovery answer: too long", [&] { return "discovery answer" + From(datagram) + ": longer than 1024 bytes"; });
    return std::nullopt;
  }
  Announcement announced = ReadAnnouncement(datagram.payload);
  switch (announced.outcome) {
    case Announcement::Outcome::kAddress:
      return std::move(announced.address);
    case Announcement::Outcome::kNoAddress:
      break;
    case Announcement::Outcome::kNotAMessage:
      reports.Report("discovery answer: not a message",
                     [&] { return "discovery answer" + From(datagram) + ": " + DecodeFailure(datagram.payload); });
      break;
    case Announcement::Outcome::kNotText:
      reports.Report("discovery answer: \"ipAddr\" not text", [&] {
        return "discovery answer" + From(datagram) + ": \"ipAddr\" is not text: " + std::string(datagram.payload);
      });
      break;
    case Announcement::Outcome::kNotAnAddress:
      reports.Report("discovery answer: not an address", [&] {
        return "discovery answer" + From(datagram) + ": \"ipAddr\" is neither an IPv4 address in dotted decimal nor a host name: \"" +
               announced.address + "\"";
      });
      break;
  }
  return std::nullopt;
}

// On the reply receiver's thread: only what the device last asked sends reaches the window.
void Obrindel::TakeReply(const Datagram& datagram) {
  if (!remoteIp.IsSet()) {
    reports.Report("answer: no request sent yet", [&] { return "answer" + From(datagram) + ": dropped: no request has been sent yet"; });
    return;
  }
  if (!remoteIp.Matches(datagram.sender.address().to_v4())) {
    reports.Report("answer: not from the device last asked",
                   [&] { return "answer" + From(datagram) + ": dropped: not from the device last asked"; });
    return;
  }
  // Dropped, not fatal: one oversized datagram must not end every later answer.
  if (datagram.oversized) {
    reports.Report("answer: too long", [&] { return "answer" + From(datagram) + ": dropped: longer than 1024 bytes"; });
    return;
  }
  std::optional<nlohmann::json> answer = DecodeMessage(datagram.payload);
  if (!answer) {
    reports.Report("answer: not a message", [&] { return "answer" + From(datagram) + ": " + DecodeFailure(datagram.payload); });
    return;
  }
  const bool queued = replyHandOff.Post([this, sender = From(datagram), answer = std::move(*answer)] {
    RunDatagramUnit(reports, "answer", [&] { ApplyReply(answer); }, [&] { return sender; });
  });
  if (!queued) {
    reports.Report("answer: the window is behind", [&] { return "answer" + From(datagram) + ": dropped: the window is behind"; });
  }
}

bool Obrindel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == root.get() && event->type() == QEvent::Close) {
    // Nothing queued or timed may run against the closed window.
    searchTimer.stop();
    discoveryHandOff.Close();
    replyHandOff.Close();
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
    auto* label = place(new QLabel(QString::fromUtf8(text), root.get()), name, fraction);
    label->setTextFormat(Qt::PlainText);
    return label;
  };
  const auto button = [&](const char* text, const char* name, const QRectF& fraction, const char* unit,
                          void (Obrindel::*action)()) {
    auto* pushButton = place(new QPushButton(QString::fromUtf8(text), root.get()), name, fraction);
    connect(pushButton, &QPushButton::clicked, this, [this, unit, action] { RunUnitOfWork(reports, unit, [&] { (this->*action)(); }); });
    return pushButton;
  };
  // A field is known to assistive technology by its caption.
  const auto dropDown = [&](QLabel* label, const char* name, const QRectF& fraction, const QStringList& entries) {
    auto* field = place(new DropDown(root.get()), name, fraction);
    field->ReplaceList(entries);
    label->setBuddy(field);
    return field;
  };

  QLabel* dILabel = caption("设备ip列表", "dILabel", {0.1, 0.1, 0.3, 0.1});
  deviceIps = dropDown(dILabel, "deviceIps", {0.25, 0.1, 0.3, 0.1}, {QString()});
  dfBt = button("查找", "dfBt", {0.6, 0.1, 0.2, 0.1}, "find", &Obrindel::DeviceFindPro);
  QLabel* netNameLabel = caption("网口名称", "netNameLabel", {0.1, 0.25, 0.2, 0.1});
  netName = dropDown(netNameLabel, "netName", {0.25, 0.25, 0.3, 0.1}, {QString()});
  QLabel* netModeLabel = caption("网口模式", "netModeLabel", {0.1, 0.4, 0.2, 0.1});
  netMode = dropDown(netModeLabel, "netMode", {0.25, 0.4, 0.3, 0.1}, dictNetMode);
  QLabel* hardwareLabel = caption("硬件校验", "hardwareLabel", {0.1, 0.55, 0.2, 0.1});
  hardwareCheckSumOpen = place(new QRadioButton(QStringLiteral("开启"), root.get()), "hardwareCheckSumOpen",
                               {0.25, 0.55, 0.2, 0.1});
  hardwareCheckSumClose = place(new QRadioButton(QStringLiteral("关闭"), root.get()), "hardwareCheckSumClose",
                                {0.4, 0.55, 0.2, 0.1});
  for (QRadioButton* choice : {hardwareCheckSumOpen, hardwareCheckSumClose}) choice->setAccessibleDescription(hardwareLabel->text());
  hardwareVar = new BoolChoice(hardwareCheckSumOpen, hardwareCheckSumClose, false);
  QPushButton* queryBtn = button("查询", "queryBtn", {0.6, 0.25, 0.2, 0.1}, "query", &Obrindel::GetDeviceNetIfconfig);
  QPushButton* setBtn = button("配置", "setBtn", {0.6, 0.4, 0.2, 0.1}, "configure", &Obrindel::SetDeviceNetIfconfig);
  msgLabel = place(new StatusLine(root.get()), "msgLabel", {0.1, 0.75, 0.7, 0.2});

  // Tab walks the fields as they are read, top to bottom, and then the buttons.
  QWidget* const tabOrder[] = {deviceIps, netName, netMode, hardwareCheckSumOpen, hardwareCheckSumClose,
                               dfBt,      queryBtn, setBtn};
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
  AddWindowKeys(root.get());

  connect(deviceIps, &DropDown::Picked, this, [this] { RunUnitOfWork(reports, "select device", [this] { SelectDevice(); }); });
  connect(netName, &DropDown::Picked, this, [this] { RunUnitOfWork(reports, "select port", [this] { SelectNet(); }); });

  searchTimer.setSingleShot(true);
  searchTimer.setTimerType(Qt::PreciseTimer);
  searchTimer.setInterval(kSearchPeriod);
  connect(&searchTimer, &QTimer::timeout, this, [this] { RunUnitOfWork(reports, "end of search", [this] { WinChildEnable(); }); });
}

void Obrindel::SelectDevice() {
  reports.Print("select device");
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
  // Disabling the focused control takes the focus away; it goes back there when the search ends.
  focusBeforeSearch = root->focusWidget();
  SetControlsEnabled(false);
  deviceIpList.Clear();
  if (!transport.HasListener()) {
    reports.Report("find: failed", "find: the discovery listener is not running; no request sent");
  } else {
    const std::string request = DiscoveryRequest();
    const asio::ip::udp::endpoint broadcast(asio::ip::make_address_v4(kBroadcastAddress), kDiscoveryPort);
    for (const std::string& address : SearchAddresses()) {
      RunUnitOfWork(reports, "find from " + address,
                    [&] { transport.SendFromListener(asio::ip::make_address_v4(address), broadcast, request); });
    }
  }
  searchTimer.start();
}

// The addresses the resolver gave at start-up, and then those of every network the computer is on
// now, so that a network attached after start-up is searched too.
std::vector<std::string> Obrindel::SearchAddresses() {
  std::vector<std::string> addresses = ipList;
  RunUnitOfWork(reports, "find", [&] {
    const std::vector<std::string> attached = BroadcastInterfaceAddresses();
    addresses = AppendNewAddresses(addresses, attached);
  });
  return addresses;
}

void Obrindel::WinChildEnable() {
  Show(*msgLabel, kSearchDone);
  SetControlsEnabled(true);
  if (focusBeforeSearch && root->isActiveWindow()) focusBeforeSearch->setFocus(Qt::OtherFocusReason);
}

void Obrindel::ApplyDiscoveryAnswers(const std::vector<std::string>& addresses) {
  const bool firstOfSearch = deviceIpList.Addresses().empty();
  QStringList added;
  for (const std::string& address : addresses) {
    switch (deviceIpList.Add(address)) {
      case DeviceList::AddResult::kAdded:
        added.append(QString::fromStdString(address));
        break;
      case DeviceList::AddResult::kListed:
        break;
      case DeviceList::AddResult::kFull:
        reports.Report("discovery answer: device list full", [&] {
          return "discovery answer: " + address + ": not listed: the list holds " + std::to_string(DeviceList::kCapacity) +
                 " devices already";
        });
        break;
    }
  }
  if (added.isEmpty()) return;
  // The drop-down must list deviceIpList. The first answers of a search replace the list the
  // search before left; later ones are appended, as rebuilding the whole list for every answer
  // stalls the window when thousands of devices answer at once.
  if (firstOfSearch) {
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
    reports.Print("----post res: " + answer.dump());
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
    reports.Print("ok");
    Show(*msgLabel, kConfigDone);
  } else {
    // The device's words, but none of its control characters: line breaks could push "配置失败"
    // out of the line's box, and bidirectional controls reorder what is shown.
    Show(*msgLabel, kConfigFailed, QString::fromStdString(EscapeControls(verdict.message)));
  }
}

void Obrindel::SendRequest(const std::string& message) {
  const asio::ip::udp::endpoint device = ResolveDevice(deviceIps->Text().toStdString());
  // Taken before the send: a device on a fast link answers before the send call returns, and its
  // answer must pass the sender test. A failed send puts the earlier address back.
  const RemoteAddress::Saved previous = remoteIp.Set(device.address().to_v4());
  try {
    DeviceTransport::SendToDevice(device, message);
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
