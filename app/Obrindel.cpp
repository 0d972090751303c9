#include "app/Obrindel.h"

#include "app/ModeNames.h"
#include "engine/EngineThread.h"
#include "engine/PortView.h"
#include "engine/UnitOfWork.h"
#include "net/DeviceAddress.h"
#include "net/EscapedText.h"
#include "net/HostAddresses.h"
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

// What the window calls the action that sent a request of `kind`, for reports.
const char* ActionName(RequestKind kind) { return kind == RequestKind::kQuery ? "query" : "configure"; }

}  // namespace

Obrindel::Obrindel(Reporter& reports) : reports(reports), dictNetMode(ModeNames()) {
  try {
    Init();
  } catch (const std::exception& e) {
    reports.Report("start-up: failed", std::string("start-up: ") + e.what());
    throw StartupFailed(e.what());
  }
}

Obrindel::~Obrindel() { engine->Stop(); }

void Obrindel::Init() {
  GetIPAddrs();
  EngineHandlers handlers;
  handlers.found = [this](std::span<const FoundDevice> found) { TakeFoundDevices(found); };
  handlers.finished = [this](RequestOutcome outcome) { TakeOutcome(std::move(outcome)); };
  handlers.configurationAnswer = [this](const std::string& answer) { reports.Print("----post res: " + answer); };
  EngineOptions options;
  options.hostAddresses = ipList;
  engine = std::make_unique<EngineThread>(reports, std::move(handlers), std::move(options));
  Mkframe();
}

int Obrindel::Run() {
  root->show();
  return QApplication::exec();
}

std::optional<std::uint16_t> Obrindel::DiscoveryPort() const { return engine->Engine().DiscoveryPort(); }

// ---- start-up and the engine

void Obrindel::GetIPAddrs() {
  ipList.clear();
  ipList = ResolveHostAddresses(asio::ip::host_name());
}

// Once the window is shown, so that the window appears as soon as a plain one would; no control
// can be used before the event loop runs, and by then both ports are bound.
void Obrindel::StartEngine() { engine->Start(); }

// On the engine's thread: the addresses of a batch go on to the window together, so that
// thousands of devices answering at once cost the window few steps.
void Obrindel::TakeFoundDevices(std::span<const FoundDevice> found) {
  std::vector<std::string> addresses;
  addresses.reserve(found.size());
  for (const FoundDevice& device : found) addresses.push_back(device.name);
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

void Obrindel::TakeOutcome(RequestOutcome outcome) {
  const std::string from = " from " + (outcome.address.empty() ? outcome.device : outcome.address);
  const bool queued = replyHandOff.Post([this, outcome = std::move(outcome), from] {
    RunDatagramUnit(reports, "answer", [&] { ApplyOutcome(outcome); }, [&] { return from; });
  });
  if (!queued) {
    reports.Report("answer: the window is behind", [&] { return "answer" + from + ": dropped: the window is behind"; });
  }
}

bool Obrindel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == root.get()) {
    if (event->type() == QEvent::Show && !engineStarted) {
      engineStarted = true;
      RunUnitOfWork(reports, "start-up", [this] { StartEngine(); });
    } else if (event->type() == QEvent::Close) {
      // Nothing queued or timed may run against the closed window.
      searchTimer.stop();
      discoveryHandOff.Close();
      replyHandOff.Close();
    }
  }
  return QObject::eventFilter(watched, event);
}

// ---- the window

void Obrindel::Mkframe() {
  root = std::make_unique<QWidget>();
  root->setObjectName(QStringLiteral("root"));
  //: The window's title: what the tool is for, setting the hardware checksum of devices' ports.
  root->setWindowTitle(tr("设备硬件校验配置"));
  root->resize(460, 240);
  root->setWindowIcon(QIcon(QStringLiteral(":/obrindel.png")));
  root->installEventFilter(this);
  auto* layout = new FractionLayout(root.get(), QSize(460, 240));

  const auto place = [&](auto* control, const char* name, const QRectF& fraction) {
    control->setObjectName(QString::fromLatin1(name));
    layout->AddWidget(control, fraction);
    return control;
  };
  const auto caption = [&](const QString& text, const char* name, const QRectF& fraction) {
    auto* label = place(new QLabel(text, root.get()), name, fraction);
    label->setTextFormat(Qt::PlainText);
    return label;
  };
  const auto button = [&](const QString& text, const char* name, const QRectF& fraction, const char* unit,
                          void (Obrindel::*action)()) {
    auto* pushButton = place(new QPushButton(text, root.get()), name, fraction);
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

  // The captions sit left of what they name, in a narrow column: short words read best.
  //: Caption of the field that holds the address (or host name) of the device to work on, and
  //: lists the devices a search found; screen readers name the field by it.
  QLabel* dILabel = caption(tr("设备ip列表"), "dILabel", {0.1, 0.1, 0.3, 0.1});
  deviceIps = dropDown(dILabel, "deviceIps", {0.25, 0.1, 0.3, 0.1}, {QString()});
  //: Button: searches the attached networks for devices.
  dfBt = button(tr("查找"), "dfBt", {0.6, 0.1, 0.2, 0.1}, "find", &Obrindel::DeviceFindPro);
  //: Caption of the field that holds the name of one of the device's network ports (eth0, ...).
  QLabel* netNameLabel = caption(tr("网口名称"), "netNameLabel", {0.1, 0.25, 0.2, 0.1});
  netName = dropDown(netNameLabel, "netName", {0.25, 0.25, 0.3, 0.1}, {QString()});
  //: Caption of the field that holds the port's mode, one of three (see the PortMode texts).
  QLabel* netModeLabel = caption(tr("网口模式"), "netModeLabel", {0.1, 0.4, 0.2, 0.1});
  netMode = dropDown(netModeLabel, "netMode", {0.25, 0.4, 0.3, 0.1}, dictNetMode);
  //: Caption of the pair of choices that turn the port's hardware checksum on or off; screen
  //: readers describe both choices by it.
  QLabel* hardwareLabel = caption(tr("硬件校验"), "hardwareLabel", {0.1, 0.55, 0.2, 0.1});
  //: The choice that turns the port's hardware checksum on.
  hardwareCheckSumOpen = place(new QRadioButton(tr("开启"), root.get()), "hardwareCheckSumOpen", {0.25, 0.55, 0.2, 0.1});
  //: The choice that turns the port's hardware checksum off.
  hardwareCheckSumClose = place(new QRadioButton(tr("关闭"), root.get()), "hardwareCheckSumClose", {0.4, 0.55, 0.2, 0.1});
  for (QRadioButton* choice : {hardwareCheckSumOpen, hardwareCheckSumClose}) choice->setAccessibleDescription(hardwareLabel->text());
  hardwareVar = new BoolChoice(hardwareCheckSumOpen, hardwareCheckSumClose, false);
  //: Button: asks the device in the device field for its ports, with each port's mode and checksum.
  QPushButton* queryBtn = button(tr("查询"), "queryBtn", {0.6, 0.25, 0.2, 0.1}, "query", &Obrindel::GetDeviceNetIfconfig);
  //: Button: sends the port's mode and checksum setting, as the window shows them, to the device.
  QPushButton* setBtn = button(tr("配置"), "setBtn", {0.6, 0.4, 0.2, 0.1}, "configure", &Obrindel::SetDeviceNetIfconfig);
  msgLabel = place(new StatusLine(root.get()), "msgLabel", {0.1, 0.75, 0.7, 0.2});

  // Tab walks the fields as they are read, top to bottom, and then the buttons.
  QWidget* const tabOrder[] = {deviceIps, netName, netMode, hardwareCheckSumOpen, hardwareCheckSumClose,
                               dfBt,      queryBtn, setBtn};
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
  AddWindowKeys(root.get());

  connect(deviceIps, &DropDown::Picked, this, [this] { RunUnitOfWork(reports, "select device", [this] { SelectDevice(); }); });
  connect(netName, &DropDown::Picked, this, [this] { RunUnitOfWork(reports, "select port", [this] { SelectNet(); }); });
  connect(deviceIps, &QComboBox::editTextChanged, this, [this] { DeviceTextChanged(); });
  connect(netName, &QComboBox::editTextChanged, this, [this] { OfferChecksumForShownPort(); });

  searchTimer.setSingleShot(true);
  searchTimer.setTimerType(Qt::PreciseTimer);
  searchTimer.setInterval(kSearchPeriod);
  connect(&searchTimer, &QTimer::timeout, this, [this] { RunUnitOfWork(reports, "end of search", [this] { WinChildEnable(); }); });
}

void Obrindel::SelectDevice() {
  reports.Print("select device");
  netName->ReplaceList({QString()});
  netName->SelectEntry(0);
  OfferChecksumForShownPort();
}

void Obrindel::SelectNet() {
  const std::string name = netName->Text().toStdString();
  const std::optional<PortShown> shown = PortPicked(netInfos, name);
  if (!shown) throw std::runtime_error("no port \"" + name + "\" in the latest answer");
  ShowPort(*shown);
  if (shown->fault) throw std::runtime_error(*shown->fault);
}

// A port's mode, checksum setting and whether that setting can be changed, all from its own
// record: a mode that is none of the three empties the mode field rather than leave another
// port's there.
void Obrindel::ShowPort(const PortShown& shown) {
  if (shown.mode) {
    netMode->SelectEntry(*shown.mode);
  } else {
    netMode->setEditText(QString());
  }
  if (!searching) {
    hardwareCheckSumOpen->setEnabled(shown.checksumOffered);
    hardwareCheckSumClose->setEnabled(shown.checksumOffered);
  }
  if (shown.checksum) hardwareVar->Set(*shown.checksum);
}

void Obrindel::OfferChecksumForShownPort() {
  if (searching) return;  // the search lock holds every control
  const bool offered = OffersChecksum(netName->Text().toStdString());
  hardwareCheckSumOpen->setEnabled(offered);
  hardwareCheckSumClose->setEnabled(offered);
}

// Once the device field no longer shows the device a request went to, its answer is not waited
// for, and what the status line says about that device goes.
void Obrindel::DeviceTextChanged() {
  if (outstanding && deviceIps->Text() != outstanding->device) EndOutstanding();
  msgLabel->ClearUnlessAbout(deviceIps->Text());
}

void Obrindel::SetControlsEnabled(bool enabled) {
  for (QWidget* control : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) control->setEnabled(enabled);
}

// ---- discovery

void Obrindel::DeviceFindPro() {
  Show(*msgLabel, kSearching);
  // Disabling the focused control takes the focus away; it goes back there when the search ends.
  focusBeforeSearch = root->focusWidget();
  searching = true;
  SetControlsEnabled(false);
  deviceIpList.StartSearch();
  engine->Engine().Search();
  searchTimer.start();
}

void Obrindel::WinChildEnable() {
  Show(*msgLabel, kSearchDone);
  searching = false;
  SetControlsEnabled(true);
  OfferChecksumForShownPort();
  // The list shows what answered this search; answers that come later are still added.
  if (deviceIpList.EndSearch()) deviceIps->ReplaceList({});
  if (focusBeforeSearch && focusBeforeSearch->isEnabled() && root->isActiveWindow()) {
    focusBeforeSearch->setFocus(Qt::OtherFocusReason);
  }
}

void Obrindel::ApplyDiscoveryAnswers(const std::vector<std::string>& addresses) {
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
    deviceIps->ReplaceList(ToQStringList(change.added));
  } else {
    deviceIps->AppendToList(ToQStringList(change.added));
  }
}

// ---- query and configuration

void Obrindel::GetDeviceNetIfconfig() {
  netName->ReplaceList({QString()});
  msgLabel->Update(QString());
  if (deviceIps->Text().isEmpty()) {
    Show(*msgLabel, kChooseDevice);
    return;
  }
  DeviceRequest request;
  request.kind = RequestKind::kQuery;
  SendRequest(std::move(request));
}

void Obrindel::SetDeviceNetIfconfig() {
  msgLabel->Update(QString());
  const QString name = netName->Text();
  if (name.isEmpty()) {
    Show(*msgLabel, kChoosePort);
    return;
  }
  if (deviceIps->Text().isEmpty()) {
    Show(*msgLabel, kChooseDevice);
    return;
  }
  DeviceRequest request;
  request.kind = RequestKind::kConfiguration;
  request.setting = {name.toStdString(), netMode->CurrentIndex(), hardwareVar->Get()};
  SendRequest(std::move(request));
}

// Checks what the user gave, then sends to the device the field shows; the answer to this request
// alone is waited for now. The device's text is read here once and goes to the engine read; the
// request goes out, and a host name resolves, on the engine's threads: the window never waits.
void Obrindel::SendRequest(DeviceRequest request) {
  request.device = ReadDeviceText(deviceIps->Text().toStdString());
  if (request.device.kind == DeviceText::Kind::kRefused) {
    // An empty field is only reported; any other text the rules refuse is an input check.
    if (!request.device.text.empty()) ShowAbout(*msgLabel, deviceIps->Text(), kDeviceRefused);
    throw std::invalid_argument(request.device.problem);
  }
  // The port its answer is to come to is chosen as it goes out: its length is checked for the
  // longest a port can be.
  if (const auto why = WhyUnsendable(RequestBytes(request, kLongestReplyPort))) {
    Show(*msgLabel, kRequestTooLong);
    throw std::invalid_argument(*why);
  }
  EndOutstanding();
  // An answer the window cannot read is reported, and the window waits on for one it can: there is
  // no time-out to end the wait otherwise.
  request.onUnreadable = UnreadableAnswer::kWaitsOn;
  outstanding = Outstanding{engine->Engine().Send(std::move(request)), deviceIps->Text()};
}

void Obrindel::EndOutstanding() {
  if (!outstanding) return;
  engine->Engine().Cancel(outstanding->id);
  outstanding.reset();
}

void Obrindel::ApplyOutcome(const RequestOutcome& outcome) {
  if (!outstanding || outstanding->id != outcome.id) {
    // Matched by the engine, but the window stopped waiting for it on the way here.
    if (outcome.result == RequestOutcome::Result::kAnswered) throw std::runtime_error("dropped: its request has ended");
    return;
  }
  const QString device = outstanding->device;
  outstanding.reset();
  if (outcome.result != RequestOutcome::Result::kAnswered) {
    // Refused by the engine: a typed name that resolves to an address of no one host.
    if (outcome.result == RequestOutcome::Result::kInvalid) ShowAbout(*msgLabel, device, kDeviceRefused);
    if (outcome.result == RequestOutcome::Result::kNoSocket) Show(*msgLabel, kTooManyFiles);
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

void Obrindel::GetDeviceInfo(const PortTable& answer, const QString& device) {
  netInfos.clear();
  if (!answer.listed || answer.names.empty()) {
    // A device that lists no ports: no port of the device shown before may stay beside it, where
    // "配置" would send it another device's port.
    netName->ReplaceList({QString()});
    netName->SelectEntry(0);
    netMode->setEditText(QString());
    if (answer.listed) throw std::runtime_error("the answer lists no ports");
    return;
  }
  netInfos = answer.ports;
  netName->ReplaceList(ToQStringList(answer.names));
  netName->SelectEntry(0);
  const PortShown shown = *PortAnswered(netInfos, answer.names.front());
  ShowPort(shown);
  ShowAbout(*msgLabel, device, kQueryDone);
  if (shown.fault) throw std::runtime_error(*shown.fault);
}

void Obrindel::SetDeviceNetIfconfigRes(const RequestOutcome& outcome, const QString& device) {
  const ConfigVerdict& verdict = outcome.verdict;
  if (verdict.success) {
    reports.Print("ok");
    ShowAbout(*msgLabel, device, kConfigDone);
  } else if (!verdict.message) {
    throw std::runtime_error("the device refused the setting with code " + verdict.code + " and gave no \"msg\" to show");
  } else {
    // The device's words, but none of its control characters: line breaks could push "配置失败"
    // out of the line's box, and bidirectional controls reorder what is shown.
    ShowAbout(*msgLabel, device, kConfigFailed, QString::fromStdString(EscapeControls(*verdict.message)));
  }
}

}  // namespace obrindel
