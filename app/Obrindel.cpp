#include "app/Obrindel.h"

#include "app/WindowLanguage.h"
#include "engine/EngineThread.h"
#include "engine/UnitOfWork.h"
#include "net/HostAddresses.h"
#include "ui/BoolChoice.h"
#include "ui/DropDown.h"
#include "ui/FractionLayout.h"
#include "ui/StatusLine.h"
#include "ui/WindowKeys.h"
#include "window/WindowTexts.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <asio/ip/host_name.hpp>

namespace obrindel {
namespace {

QStringList ToQStringList(std::span<const std::string> texts) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(texts.size()));
  for (const auto& text : texts) list.append(QString::fromStdString(text));
  return list;
}

}  // namespace

Obrindel::Obrindel(Reporter& reports, std::chrono::milliseconds searchPeriod)
    : reports(reports), searchPeriod(searchPeriod) {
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
  model.emplace(static_cast<WindowView&>(*this), static_cast<WindowEngine&>(*this), reports, WindowTranslation::Spoken(),
                searchPeriod);
  const QScopedValueRollback drawn(drawing, true);
  model->Open();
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
  const bool queued = discoveryHandOff.Post([this, addresses = std::move(addresses)] { model->DevicesFound(addresses); }, count);
  if (!queued) reportDropped(count);
}

void Obrindel::TakeOutcome(RequestOutcome outcome) {
  const std::string from = " from " + (outcome.address.empty() ? outcome.device : outcome.address);
  const bool queued = replyHandOff.Post([this, outcome = std::move(outcome)] { model->RequestFinished(outcome); });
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
      model->Closed();
    }
  }
  return QObject::eventFilter(watched, event);
}

// ---- the window

void Obrindel::Mkframe() {
  root = std::make_unique<QWidget>();
  root->setObjectName(QStringLiteral("root"));
  root->setWindowTitle(tr(kWindowTitle));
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
  const auto button = [&](const QString& text, const char* name, const QRectF& fraction, void (Obrindel::*action)()) {
    auto* pushButton = place(new QPushButton(text, root.get()), name, fraction);
    connect(pushButton, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    return pushButton;
  };
  // A field is known to assistive technology by its caption.
  const auto dropDown = [&](QLabel* label, const char* name, const QRectF& fraction) {
    auto* field = place(new DropDown(root.get()), name, fraction);
    label->setBuddy(field);
    return field;
  };

  // The captions sit left of what they name, in a narrow column: short words read best.
  QLabel* dILabel = caption(tr(kDeviceCaption), "dILabel", {0.1, 0.1, 0.3, 0.1});
  deviceIps = dropDown(dILabel, "deviceIps", {0.25, 0.1, 0.3, 0.1});
  dfBt = button(tr(kFindButton), "dfBt", {0.6, 0.1, 0.2, 0.1}, &Obrindel::DeviceFindPro);
  QLabel* netNameLabel = caption(tr(kPortCaption), "netNameLabel", {0.1, 0.25, 0.2, 0.1});
  netName = dropDown(netNameLabel, "netName", {0.25, 0.25, 0.3, 0.1});
  QLabel* netModeLabel = caption(tr(kModeCaption), "netModeLabel", {0.1, 0.4, 0.2, 0.1});
  netMode = dropDown(netModeLabel, "netMode", {0.25, 0.4, 0.3, 0.1});
  QLabel* hardwareLabel = caption(tr(kChecksumCaption), "hardwareLabel", {0.1, 0.55, 0.2, 0.1});
  hardwareCheckSumOpen = place(new QRadioButton(tr(kChecksumOn), root.get()), "hardwareCheckSumOpen", {0.25, 0.55, 0.2, 0.1});
  hardwareCheckSumClose = place(new QRadioButton(tr(kChecksumOff), root.get()), "hardwareCheckSumClose", {0.4, 0.55, 0.2, 0.1});
  for (QRadioButton* choice : {hardwareCheckSumOpen, hardwareCheckSumClose}) choice->setAccessibleDescription(hardwareLabel->text());
  hardwareVar = new BoolChoice(hardwareCheckSumOpen, hardwareCheckSumClose, false);
  QPushButton* queryBtn = button(tr(kQueryButton), "queryBtn", {0.6, 0.25, 0.2, 0.1}, &Obrindel::GetDeviceNetIfconfig);
  QPushButton* setBtn = button(tr(kConfigureButton), "setBtn", {0.6, 0.4, 0.2, 0.1}, &Obrindel::SetDeviceNetIfconfig);
  msgLabel = place(new StatusLine(root.get()), "msgLabel", {0.1, 0.75, 0.7, 0.2});

  // Tab walks the fields as they are read, top to bottom, and then the buttons.
  QWidget* const tabOrder[] = {deviceIps, netName, netMode, hardwareCheckSumOpen, hardwareCheckSumClose,
                               dfBt,      queryBtn, setBtn};
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
  AddWindowKeys(root.get());

  ConnectFields();

  searchTimer.setSingleShot(true);
  searchTimer.setTimerType(Qt::PreciseTimer);
  connect(&searchTimer, &QTimer::timeout, this, [this] { model->SearchPeriodEnded(); });
}

void Obrindel::ConnectFields() {
  for (const Field field : {Field::kDevice, Field::kPort, Field::kMode}) {
    DropDown* control = FieldOf(field);
    connect(control, &DropDown::Picked, this, [this, field](int index) { model->EntryPicked(field, index); });
    connect(control, &QComboBox::editTextChanged, this, [this, field](const QString& text) {
      if (!drawing) model->TextTyped(field, text.toStdString());
    });
  }
  for (const auto& [choice, on] : {std::pair{hardwareCheckSumOpen, true}, std::pair{hardwareCheckSumClose, false}}) {
    connect(choice, &QRadioButton::toggled, this, [this, on](bool checked) {
      if (checked && !drawing) model->ChecksumChosen(on);
    });
  }
}

DropDown* Obrindel::FieldOf(Field field) const {
  switch (field) {
    case Field::kDevice:
      return deviceIps;
    case Field::kPort:
      return netName;
    case Field::kMode:
      break;
  }
  return netMode;
}

// ---- drawing what the rules say

void Obrindel::ReplaceList(Field field, std::span<const std::string> entries) {
  const QScopedValueRollback drawn(drawing, true);
  FieldOf(field)->ReplaceList(ToQStringList(entries));
}

void Obrindel::AppendToList(Field field, std::span<const std::string> entries) {
  const QScopedValueRollback drawn(drawing, true);
  FieldOf(field)->AppendToList(ToQStringList(entries));
}

void Obrindel::SelectEntry(Field field, int index) {
  const QScopedValueRollback drawn(drawing, true);
  FieldOf(field)->SelectEntry(index);
}

void Obrindel::SetText(Field field, const std::string& text) {
  const QScopedValueRollback drawn(drawing, true);
  FieldOf(field)->setEditText(QString::fromStdString(text));
}

void Obrindel::SetChecksum(bool on) {
  const QScopedValueRollback drawn(drawing, true);
  hardwareVar->Set(on);
}

void Obrindel::SetControlsEnabled(bool others, bool checksum) {
  // Disabling the focused control takes the focus away; it goes back there when the search ends.
  if (!others && !locked) focusBeforeSearch = root->focusWidget();
  const bool unlocking = others && locked;
  locked = !others;
  for (QWidget* control : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const bool isChecksum = control == hardwareCheckSumOpen || control == hardwareCheckSumClose;
    control->setEnabled(isChecksum ? checksum : others);
  }
  if (unlocking && focusBeforeSearch && focusBeforeSearch->isEnabled() && root->isActiveWindow()) {
    focusBeforeSearch->setFocus(Qt::OtherFocusReason);
  }
}

void Obrindel::ShowStatus(const StatusShown& status) { msgLabel->Update(status); }

void Obrindel::StartSearchTimer(std::chrono::milliseconds period) { searchTimer.start(period); }

// ---- sending what the rules say

void Obrindel::Search() { engine->Engine().Search(); }

RequestId Obrindel::Send(DeviceRequest request) { return engine->Engine().Send(std::move(request)); }

void Obrindel::Cancel(RequestId id) { engine->Engine().Cancel(id); }

// ---- the buttons

void Obrindel::DeviceFindPro() { model->FindPressed(); }

void Obrindel::GetDeviceNetIfconfig() { model->QueryPressed(); }

void Obrindel::SetDeviceNetIfconfig() { model->ConfigurePressed(); }

}  // namespace obrindel
