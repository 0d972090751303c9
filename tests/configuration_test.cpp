// Configuring one port: the whole use end to end, the request's exact bytes, the verdicts.
#include "app/WindowLanguage.h"
#include "net/MessageWriter.h"
#include "tests/support/AppWindow.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/FakeDevice.h"
#include "ui/StatusTexts.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>

namespace obrindel::testing {
namespace {

// Returns the outcome instead of asserting it, so a caller has to wrap the call in ASSERT_TRUE or
// EXPECT_TRUE for a wrong status to fail the test. The literal is decoded as UTF-8, which lets the
// tests write the Chinese texts as they appear.
bool StatusIs(AppWindow& ui, const char* text) { return ui.StatusBecomes(QString::fromUtf8(text)); }

// Proves the round trip by asking the device twice: eth1 is first seen with mode 1 and checksum
// off, is set to mode 2 and on, and has to come back that way from a second query. The widgets
// alone would not prove that the device took the change.
TEST(Configuration, AUserChangesAPortAndSeesTheChangeOnTheNextQuery) {
  EmulatorProcess device({"--announce", "127.0.0.1"});
  AppWindow ui;
  ui.FindAndQuery(QStringLiteral("127.0.0.1"));

  PickFromList(ui.netName, ui.netName->findText("eth1"));
  EXPECT_EQ(ui.netMode->currentText(), ModeName(1));
  EXPECT_TRUE(ui.checksumOff->isChecked());
  PickFromList(ui.netMode, 2);
  Click(ui.checksumOn);
  // The wait for the status sits inside the capture, so what is printed up to the verdict is
  // caught. An ASSERT within a lambda leaves just the lambda; the test goes on to the comparisons
  // below.
  const std::string printed = ui.StdoutOf([&] {
    Click(ui.setBtn);
    ASSERT_TRUE(StatusIs(ui, "配置成功"));
  });
  // Two lines are expected: the answer as compact JSON behind its prefix, then the answer's msg on
  // its own.
  EXPECT_EQ(printed, "----post res: {\"code\":200,\"method\":\"POST\",\"msg\":\"ok\"}\nok\n");
  EXPECT_TRUE(ui.StatusShows(QStringLiteral("配置成功"), 24, "#008080", Qt::AlignCenter));

  Click(ui.queryBtn);
  ASSERT_TRUE(StatusIs(ui, "查询完成"));
  // The new query puts the port field back on its first entry, so eth1 has to be picked again
  // before the mode and checksum fields speak of it.
  EXPECT_EQ(ui.netName->currentText(), QStringLiteral("eth0"));
  PickFromList(ui.netName, ui.netName->findText("eth1"));
  EXPECT_EQ(ui.netMode->currentText(), ModeName(2));
  EXPECT_TRUE(ui.checksumOn->isChecked());
}

TEST(Configuration, ARefusedSettingShowsTheDevicesMessage) {
  EmulatorProcess device({"--post-code", "503", "--post-msg", "端口忙, busy"});
  AppWindow ui;
  TypeInto(ui.deviceIps, QStringLiteral("127.0.0.1"));
  Click(ui.queryBtn);
  ASSERT_TRUE(StatusIs(ui, "查询完成"));
  // No port is picked here: the query has left one in the field, and that is enough for a request
  // to go out.
  Click(ui.setBtn);
  ASSERT_TRUE(StatusIs(ui, "配置失败 : 端口忙, busy"));
  // A refusal sets size and colour but leaves the alignment alone, so the centring still seen here
  // was left by the query's success text.
  EXPECT_TRUE(ui.StatusShows(QStringLiteral("配置失败 : 端口忙, busy"), 14, "red", Qt::AlignCenter))
      << "centred by the query's status before";
}

// A window that queried a device the test plays, so that every byte it sends can be seen.
struct ConfigurationWithFakeDevice : ::testing::Test {
  // Runs before each test of the fixture and leaves three ports to choose from: eth0 with mode 0
  // and checksum off, eth1 with mode 1, port9 with mode 2. The last two have their checksum on,
  // which the expected request for port9 relies on.
  void SetUp() override {
    ui.QueryFilledBy(device, QueryAnswer({PortEntry("eth0", 0, false), PortEntry("eth1", 1), PortEntry("port9", 2)}));
  }

  // The entry has to be one the query listed, as findText gives -1 for a text it doesn't find.
  void Pick(QComboBox* field, const char* entry) { PickFromList(field, field->findText(QString::fromUtf8(entry))); }

  // Declared before the window, so it is destroyed after it: the window never outlives the device
  // it talks to.
  FakeDevice device;
  AppWindow ui;
};

// The rows share one window and none of the requests is answered, so this also shows that a press
// sends while earlier ones are still open. Each row begins by picking a port, which refills mode
// and checksum from the query's answer and so undoes the row before. Row one switches eth0's
// checksum on, yet row four picks eth0 again and expects false.
TEST_F(ConfigurationWithFakeDevice, SendsExactlyWhatTheWindowShows) {
  struct Case {
    const char* name;
    std::function<void()> userDoes;
    std::string settings;
  };
  const Case cases[] = {
      {"eth0 switched on",
       [&] { Pick(ui.netName, "eth0"), PickFromList(ui.netMode, 1), Click(ui.checksumOn); },
       R"({"hardwareChecksum": true, "ipMode": 0, "name": "eth0", "mode": 1})"},
      {"eth1 as the device has it but off",
       [&] { Pick(ui.netName, "eth1"), Click(ui.checksumOff); },
       R"({"hardwareChecksum": false, "ipMode": 0, "name": "eth1", "mode": 1})"},
      {"other port with the buttons disabled sends what they show",
       [&] { Pick(ui.netName, "eth1"), Pick(ui.netName, "port9"); },
       R"({"hardwareChecksum": true, "ipMode": 0, "name": "port9", "mode": 2})"},
      {"typed mode that names no mode",
       [&] { Pick(ui.netName, "eth0"), TypeInto(ui.netMode, QStringLiteral("业务")); },
       R"({"hardwareChecksum": false, "ipMode": 0, "name": "eth0", "mode": -1})"},
      {"typed port name the device never listed",
       [&] { Pick(ui.netName, "eth0"), TypeInto(ui.netName, QStringLiteral("eth5")); },
       R"({"hardwareChecksum": false, "ipMode": 0, "name": "eth5", "mode": 0})"},
      {"typed name with quote, backslash and Chinese",
       [&] { Pick(ui.netName, "eth0"), TypeInto(ui.netName, QStringLiteral("a\"b\\c 网口")); },
       R"({"hardwareChecksum": false, "ipMode": 0, "name": "a\"b\\c \u7f51\u53e3", "mode": 0})"},
      {"name with control characters",
       [&] { Pick(ui.netName, "eth0"), ui.netName->setEditText(QStringLiteral("x\n\ty\u0001")); },
       R"({"hardwareChecksum": false, "ipMode": 0, "name": "x\n\ty\u0001", "mode": 0})"},
  };
  for (const Case& row : cases) {
    row.userDoes();
    // Read before the press, so the request is compared with what the user saw when pressing.
    const QString shownName = ui.netName->currentText();
    Click(ui.setBtn);
    const auto request = device.Receive();
    ASSERT_TRUE(request.has_value()) << row.name;
    // The expected bytes depend on the port the window sent from, which is known only once the
    // request has arrived.
    EXPECT_EQ(request->payload, AppWindow::ConfigurationRequest(row.settings, request->sender.port())) << row.name;
    EXPECT_EQ(nlohmann::json::parse(request->payload)["netIfConfig"][0]["name"].get<std::string>(),
              shownName.toStdString())
        << row.name;
  }
}

TEST_F(ConfigurationWithFakeDevice, ShowsTheDevicesVerdict) {
  struct Verdict {
    const char* name;
    std::string answer;
    QString status;
    // Also decides the expected alignment below, where 24 stands for a success. That is why the
    // reported rows carry 14 although their font is not compared.
    int pointSize;
    QColor colour;
    std::string printed;  // after the answer's own line
    // True where the answer lacks a member the verdict needs: the status stays empty and stderr
    // has to name the problem.
    bool reported;
  };
  const QString failed = QStringLiteral("配置失败 : ");
  const QColor red("red");
  const QColor teal("#008080");
  const Verdict cases[] = {
      {"success", R"({"method": "POST", "code": 200, "msg": "ok"})", QStringLiteral("配置成功"), 24, teal, "ok\n", false},
      {"failure", R"({"method": "POST", "code": 500, "msg": "端口忙"})", failed + QStringLiteral("端口忙"), 14, red, "", false},
      {"200 as text", R"({"method": "POST", "code": "200", "msg": "text"})", failed + "text", 14, red, "", false},
      {"message in markup stays text", R"({"method": "POST", "code": 1, "msg": "<b>x</b><img src=y>"})",
       failed + "<b>x</b><img src=y>", 14, red, "", false},
      {"message not text", R"({"method": "POST", "code": 1, "msg": {"why": [1, 2]}})", failed + R"({"why":[1,2]})", 14,
       red, "", false},
      {"message with a line break and a right-to-left override",
       R"({"method": "POST", "code": 1, "msg": "\n\n\u202e功成置配"})",
       failed + QStringLiteral("\\u{000a}\\u{000a}\\u{202e}功成置配"), 14, red, "", false},
      {"no code", R"({"method": "POST", "msg": "x"})", QString(), 14, red, "", true},
      {"failure without msg", R"({"method": "POST", "code": 404})", QString(), 14, red, "", true},
  };
  Pick(ui.netName, "eth0");
  // Not centred, as no status text leaves it: only a success centres the line, a failure keeps
  // the alignment it finds.
  const Qt::Alignment before = Qt::AlignRight | Qt::AlignBottom;
  for (const Verdict& row : cases) {
    // Set anew for each row, because the success in the first row centres the line and the
    // failures after it would then find it centred.
    ui.msgLabel->setAlignment(before);
    Click(ui.setBtn);
    const auto request = device.Receive();
    ASSERT_TRUE(request.has_value()) << row.name;
    std::string printed;
    // The captures are nested so that one answer yields both streams; it has to be sent inside the
    // two of them.
    const std::string errors = ui.StderrOf([&] {
      printed = ui.StdoutOf([&] {
        device.Answer(*request, row.answer);
        // A fixed wait rather than a wait for a status, since the reported rows bring no status to
        // wait for.
        QTest::qWait(150);
      });
    });
    EXPECT_EQ(ui.msgLabel->text(), row.status) << row.name;
    EXPECT_EQ(ui.msgLabel->textFormat(), Qt::PlainText) << row.name;
    // With no verdict shown, size and colour are whatever the earlier rows left behind, so they
    // are not compared.
    if (!row.reported) {
      EXPECT_EQ(ui.msgLabel->font().pointSize(), row.pointSize) << row.name;
      EXPECT_EQ(ui.msgLabel->palette().color(QPalette::WindowText), row.colour) << row.name;
    }
    EXPECT_EQ(ui.msgLabel->alignment(), row.pointSize == 24 ? Qt::AlignCenter : before) << row.name;
    // Holds for the reported rows too: the answer is printed before it is judged.
    EXPECT_TRUE(printed.starts_with("----post res: {")) << row.name << ": " << printed;
    // For a failure row.printed is empty, so the output has to end with the answer's own line. For
    // the success it has to end with "}\nok\n".
    EXPECT_TRUE(printed.ends_with("}\n" + row.printed)) << row.name << ": " << printed;
    // Checks both ways: a row that is not reported must leave no such line on stderr.
    EXPECT_EQ(errors.find("obrindel: ") != std::string::npos, row.reported) << row.name << ": " << errors;
  }
}

// An answer that gives a member twice says no sure verdict, whichever copy comes last: the window
// takes it as an answer that is no JSON at all. Nothing of it is shown or printed, it is reported,
// and the window waits on for an answer it can read.
TEST(Configuration, AnAnswerGivingAMemberTwiceIsNoVerdict) {
  const struct {
    const char* name;
    std::string answer;
    std::string reported;
  } cases[] = {
      {"not JSON, as a yardstick", "POST 200 ok", "not a message: the JSON goes wrong at byte 1"},
      {"code 500, then 200", R"({"method": "POST", "code": 500, "code": 200, "msg": "x"})", R"(not a message: "code" is given twice)"},
      {"code 200, then 500", R"({"method": "POST", "code": 200, "code": 500, "msg": "x"})", R"(not a message: "code" is given twice)"},
      {"code 500, then 200 spelt with an escape", R"({"method": "POST", "code": 500, "co\u0064e": 200})",
       R"(not a message: "code" is given twice)"},
  };
  for (const auto& row : cases) {
    // A window of its own for each row: a second report of the same kind would only be counted.
    FakeDevice device;
    AppWindow ui;
    ui.QueryFilledBy(device, QueryAnswer({PortEntry("eth0", 0, false), PortEntry("eth1", 1)}));
    PickFromList(ui.netName, ui.netName->findText(QStringLiteral("eth1")));
    Click(ui.setBtn);
    const auto request = device.Receive();
    ASSERT_TRUE(request.has_value()) << row.name;
    std::string printed;
    const std::string errors = ui.StderrOf([&] {
      printed = ui.StdoutOf([&] {
        device.Answer(*request, row.answer);
        EXPECT_TRUE(ui.ReportAppears("obrindel: answer from 127.0.0.1: not taken: " + row.reported)) << row.name << ": " << ui.errorsSeen;
        // Leaves time for a status or a printed line that should not come; without it the two
        // checks for emptiness could pass too early.
        QTest::qWait(100);
      });
    });
    EXPECT_EQ(ui.msgLabel->text(), QString()) << row.name;
    EXPECT_EQ(printed, "") << row.name;
    EXPECT_NE(errors.find("; the configuration waits on for one that can be read"), std::string::npos) << row.name << ": " << errors;

    // Answers the same request a second time, without another press. The success can appear only
    // if the window was still waiting for that request.
    device.Answer(*request, WriteMessage(ConfigAnswer(200, "ok")));
    EXPECT_TRUE(StatusIs(ui, "配置成功")) << row.name << ": the window stopped waiting";
  }
}

TEST_F(ConfigurationWithFakeDevice, QueryAndConfigureClearOnlyTheStatusText) {
  Pick(ui.netName, "eth0");
  Click(ui.setBtn);
  auto request = device.Receive();
  ASSERT_TRUE(request.has_value());
  device.Answer(*request, WriteMessage(ConfigAnswer(500, "busy")));
  ASSERT_TRUE(StatusIs(ui, "配置失败 : busy"));
  // An alignment the refusal did not set, so a press that reset the style as well as the text
  // would show.
  ui.msgLabel->setAlignment(Qt::AlignRight);

  for (QPushButton* button : {ui.queryBtn, ui.setBtn}) {
    // The port field needs a name, or the configure button would show the reminder to choose a
    // port instead of sending.
    TypeInto(ui.netName, QStringLiteral("eth0"));
    Click(button);
    EXPECT_TRUE(ui.StatusShows(QString(), 14, "red", Qt::AlignRight)) << button->text().toStdString();
    // Shows that the press really sent something, and takes the request so that the next round
    // receives its own.
    EXPECT_TRUE(device.Receive().has_value());
  }
}

TEST_F(ConfigurationWithFakeDevice, ALongReasonCanBeReadWholeAndCopied) {
  const QString reason =
      QStringLiteral("port eth1 is busy: video encoder stream 3 is active on it; stop the stream or retry in 30 s");
  // Guards the premise: a shortened reason might fit the line and leave the wrapping and the
  // tooltip untested.
  ASSERT_GE(reason.size(), 80);
  Pick(ui.netName, "eth0");
  Click(ui.setBtn);
  const auto request = device.Receive();
  ASSERT_TRUE(request.has_value());
  device.Answer(*request, WriteMessage(ConfigAnswer(503, reason.toStdString())));
  const QString shown = QStringLiteral("配置失败 : ") + reason;
  ASSERT_TRUE(ui.StatusBecomes(shown));
  EXPECT_EQ(ui.msgLabel->font().pointSize(), 14);

  // The tooltip shows all of it, as text.
  const QRect box = ui.msgLabel->contentsRect();
  // Sent straight to the label, so the test depends neither on the real mouse pointer nor on the
  // hover delay.
  QHelpEvent hover(QEvent::ToolTip, box.center(), ui.msgLabel->mapToGlobal(box.center()));
  QApplication::sendEvent(ui.msgLabel, &hover);
  ASSERT_TRUE(WaitFor([] { return QToolTip::isVisible(); }));
  EXPECT_TRUE(QToolTip::text().contains(reason.toHtmlEscaped())) << QToolTip::text().toStdString();
  QToolTip::hideText();

  // The line wraps, so a larger window shows all of it; and a drag across it selects all of it,
  // for copying.
  ui.window->resize(920, 480);
  // The layout follows the resize only when events are handled, so the measurements below have to
  // wait for the new width.
  ASSERT_TRUE(WaitFor([&] { return ui.msgLabel->width() == 644; }));
  EXPECT_LE(ui.msgLabel->minimumSizeHint().width(), ui.msgLabel->width()) << "the text runs out of the line";
  // The height the wrapped text needs at this width must not exceed the height the label has, or
  // the last lines would be cut off.
  EXPECT_LE(ui.msgLabel->heightForWidth(ui.msgLabel->width()), ui.msgLabel->height());
  // Measured again, since the rectangle taken for the tooltip belongs to the window before the
  // resize.
  const QRect larger = ui.msgLabel->contentsRect();
  // The drag runs from one pixel inside the top left corner to one pixel inside the bottom right,
  // so it spans the text from its first character to its last.
  QTest::mousePress(ui.msgLabel, Qt::LeftButton, Qt::NoModifier, larger.topLeft() + QPoint(1, 1));
  QTest::mouseMove(ui.msgLabel, larger.bottomRight() - QPoint(1, 1));
  QTest::mouseRelease(ui.msgLabel, Qt::LeftButton, Qt::NoModifier, larger.bottomRight() - QPoint(1, 1));
  EXPECT_EQ(ui.msgLabel->selectedText().toStdString(), shown.toStdString());
}

// A verdict, a query's "查询完成" and "设备地址无效！" are about the device the field showed when the
// button was pressed: the first pick or edit that makes the field show another text clears the
// status line's text (only its text), and it stays cleared. The search's texts and the reminders
// stay. Each row starts from a window of its own, in English where the row says so, that lists
// 127.0.0.1, the device the test plays, and 127.0.0.2; the row's status is shown, then the user
// makes the row's gesture in the device field.
TEST(Configuration, AStatusAboutADeviceGoesOnceTheDeviceFieldShowsAnother) {
  using Step = std::function<void(AppWindow&, FakeDevice&)>;
  const Step queried = [](AppWindow& ui, FakeDevice& device) {
    PickFromList(ui.deviceIps, 0);
    ui.QueryAnsweredBy(device, WriteMessage(QueryAnswer({PortEntry("eth0", 1, true)})));
    ASSERT_TRUE(ui.StatusBecomes(TextOf(kQueryDone)));
  };
  // The status is about the device as the field showed it: a name, even one of a listed address.
  const Step queriedByName = [](AppWindow& ui, FakeDevice& device) {
    TypeInto(ui.deviceIps, QStringLiteral("localhost"));
    ui.QueryAnsweredBy(device, WriteMessage(QueryAnswer({PortEntry("eth0", 1, true)})));
    ASSERT_TRUE(ui.StatusBecomes(TextOf(kQueryDone)));
  };
  // Builds a step for a given answer. Both lambdas capture by value, because the returned step
  // runs long after this call has ended and references to its arguments would dangle; message may
  // stay a pointer, as the callers pass string literals.
  const auto configured = [=](int code, const char* message) -> Step {
    return [=](AppWindow& ui, FakeDevice& device) {
      queried(ui, device);
      Click(ui.setBtn);
      const auto request = device.Receive();
      ASSERT_TRUE(request.has_value());
      device.Answer(*request, WriteMessage(ConfigAnswer(code, message)));
      ASSERT_TRUE(ui.StatusBecomes(code == 200 ? TextOf(kConfigDone) : TextOf(kConfigFailed) + QString::fromUtf8(message)));
    };
  };
  const Step accepted = configured(200, "ok");
  const Step refused = configured(503, "busy");
  // The address is refused for its form, so the status comes without any answer from the device.
  const Step invalid = [](AppWindow& ui, FakeDevice&) {
    TypeInto(ui.deviceIps, QStringLiteral("0300.0250.1.20")), Click(ui.queryBtn);
    ASSERT_TRUE(ui.StatusBecomes(TextOf(kDeviceRefused)));
  };
  const Step searchDone = [](AppWindow& ui, FakeDevice&) {
    // Names the two devices already announced, so the entries the gestures pick by index stay the
    // same.
    ui.SearchAnsweredBy({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")});
    ASSERT_TRUE(ui.StatusBecomes(TextOf(kSearchDone)));
  };
  // Relies on the device field still being empty: announcements fill the list but not the field.
  const Step chooseDevice = [](AppWindow& ui, FakeDevice&) {
    Click(ui.queryBtn);
    ASSERT_TRUE(ui.StatusBecomes(TextOf(kChooseDevice)));
  };
  // The device is typed but never queried, so there is no port to configure and the reminder
  // appears.
  const Step choosePort = [](AppWindow& ui, FakeDevice&) {
    TypeInto(ui.deviceIps, QStringLiteral("127.0.0.1")), Click(ui.setBtn);
    ASSERT_TRUE(ui.StatusBecomes(TextOf(kChoosePort)));
  };

  using Gesture = std::function<void(AppWindow&)>;
  const Gesture otherPicked = [](AppWindow& ui) { PickFromList(ui.deviceIps, 1); };
  const Gesture samePicked = [](AppWindow& ui) { PickFromList(ui.deviceIps, 0); };
  const Gesture downOnTheClosedField = [](AppWindow& ui) { ClickInto(ui.deviceIps), Press(Qt::Key_Down); };
  const Gesture otherTyped = [](AppWindow& ui) { TypeInto(ui.deviceIps, QStringLiteral("10.66.0.2")); };
  const Gesture typedAndTakenBack = [](AppWindow& ui) {
    ClickInto(ui.deviceIps), Press(Qt::Key_End), Type(QStringLiteral("0")), Press(Qt::Key_Backspace);
  };
  const Gesture fieldLeftAlone = [](AppWindow& ui) { ClickInto(ui.deviceIps), Press(Qt::Key_Return), Press(Qt::Key_Tab); };
  // Waits for the third entry, so the check that the status stayed is made after the list has
  // really changed.
  const Gesture announced = [](AppWindow& ui) {
    ui.Announce("127.0.0.3");
    ASSERT_TRUE(WaitFor([&] { return ui.deviceIps->count() == 3; }));
  };

  const struct {
    const char* name;
    bool english;
    Step shows;
    Gesture userDoes;
    bool cleared;
  } rows[] = {
      {"查询完成, another device picked from the list", false, queried, otherPicked, true},
      {"查询完成, Down on the closed field", false, queried, downOnTheClosedField, true},
      {"查询完成, another device typed", false, queried, otherTyped, true},
      {"查询完成, a character typed and taken back", false, queried, typedAndTakenBack, true},
      {"查询完成, the same device picked again", false, queried, samePicked, false},
      {"查询完成, Return in the field and Tab", false, queried, fieldLeftAlone, false},
      {"查询完成, another device announcing itself", false, queried, announced, false},
      {"查询完成 for localhost typed, then its address 127.0.0.1 picked", false, queriedByName, samePicked, true},
      {"配置成功, another device picked from the list", false, accepted, otherPicked, true},
      {"配置成功, another device typed", false, accepted, otherTyped, true},
      {"配置成功, the same device picked again", false, accepted, samePicked, false},
      {"配置失败, another device picked from the list", false, refused, otherPicked, true},
      {"配置失败, a character typed and taken back", false, refused, typedAndTakenBack, true},
      {"配置失败, another device announcing itself", false, refused, announced, false},
      {"设备地址无效！, Down on the closed field", false, invalid, downOnTheClosedField, true},
      {"设备地址无效！, a character typed and taken back", false, invalid, typedAndTakenBack, true},
      {"设备地址无效！, Return in the field and Tab", false, invalid, fieldLeftAlone, false},
      {"查找完成！, a device picked from the list", false, searchDone, otherPicked, false},
      {"查找完成！, a device typed", false, searchDone, otherTyped, false},
      {"请选择设备ip！, a device picked from the list", false, chooseDevice, otherPicked, false},
      {"请选择设备ip！, a device typed", false, chooseDevice, otherTyped, false},
      {"请选择网口！, another device picked from the list", false, choosePort, otherPicked, false},
      {"请选择网口！, another device typed", false, choosePort, otherTyped, false},
      {"in English: Query finished, another device picked from the list", true, queried, otherPicked, true},
      {"in English: Query finished, another device typed", true, queried, otherTyped, true},
      {"in English: Configured, another device picked from the list", true, accepted, otherPicked, true},
      {"in English: Refused, another device typed", true, refused, otherTyped, true},
      {"in English: Search finished, a device picked from the list", true, searchDone, otherPicked, false},
      {"in English: Choose a device, a device typed", true, chooseDevice, otherTyped, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeDevice device("127.0.0.1");
    // Declared before the window, so the translation is in force while the window is built and
    // goes only after it. The optional confines it to the rows that ask for English.
    std::optional<WindowTranslation> english;
    if (row.english) english.emplace(WindowLanguage::kEnglish);
    AppWindow ui;
    ui.Announce("127.0.0.1");
    ui.Announce("127.0.0.2");
    ASSERT_TRUE(WaitFor([&] { return ui.deviceIps->count() == 2; }));
    // An ASSERT inside a step ends only that step; this wrapper carries the failure on and ends
    // the test, so no gesture is judged against a status that never appeared.
    ASSERT_NO_FATAL_FAILURE(row.shows(ui, device));
    // Text and style are noted before the gesture. A row that clears must lose the text alone, and
    // the others must lose nothing.
    const QString shown = ui.msgLabel->text();
    const int pointSize = ui.msgLabel->font().pointSize();
    const QString colour = ui.msgLabel->palette().color(QPalette::WindowText).name();
    const Qt::Alignment alignment = ui.msgLabel->alignment();

    ASSERT_NO_FATAL_FAILURE(row.userDoes(ui));
    QTest::qWait(20);
    EXPECT_TRUE(ui.StatusShows(row.cleared ? QString() : shown, pointSize, colour.toLatin1().constData(), alignment));
    if (row.cleared) {
      // Once cleared, it stays so, whichever device the field shows next.
      samePicked(ui);
      EXPECT_EQ(ui.msgLabel->text(), QString());
    }
  }
}

}  // namespace
}  // namespace obrindel::testing
