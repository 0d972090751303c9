// The device field is the user's while devices announce themselves: answers that extend the
// list, replace it or empty it never move the cursor, drop the selection or forget what Ctrl+Z
// undoes, so that the keys typed next land where the user put them, and the query goes to the
// device the field then shows.
#include "tests/support/AppWindow.h"
#include "tests/support/FakeDevice.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace obrindel::testing {
namespace {

// Devices at `addresses` announce themselves, unasked, and the window lists them.
void Announced(AppWindow& ui, const QStringList& addresses) {
  for (const QString& address : addresses) ui.Announce(address.toStdString());
  ASSERT_TRUE(WaitFor([&] {
    const QStringList listed = ui.ListOf(ui.deviceIps);
    return std::all_of(addresses.begin(), addresses.end(), [&](const QString& a) { return listed.contains(a); });
  })) << "not listed: " << addresses.join(' ').toStdString();
}

// The device the test plays, 127.0.0.1, from the list, and "0" typed after it: what Ctrl+Z undoes.
void PickedAndOneKeyTyped(AppWindow& ui) {
  Announced(ui, {QStringLiteral("127.0.0.1")});
  PickFromList(ui.deviceIps, 0);
  ClickInto(ui.deviceIps);
  Press(Qt::Key_End);
  Type(QStringLiteral("0"));
  ASSERT_EQ(ui.deviceIps->currentText(), QStringLiteral("127.0.0.10"));
}

struct Interruption {
  const char* name;
  std::function<void(AppWindow&)> userBegins;  // leaves the focus and the cursor in the device field
  std::function<void(AppWindow&)> listChanges;
  std::function<void(AppWindow&)> userGoesOn;
};

// Each row ends with the field showing 127.0.0.1, the device the test plays, which a press on
// 查询 then asks for its ports.
TEST(TypingWhileDevicesAnswer, TheFieldsTextCursorSelectionAndUndoStayTheUsers) {
  const auto appended = [](AppWindow& ui) { Announced(ui, {QStringLiteral("127.0.0.6")}); };
  const auto listedFirst = [](AppWindow& ui) { Announced(ui, {QStringLiteral("127.0.0.5")}); };
  const Interruption rows[] = {
      {"the cursor at the start, an answer appended to the list",
       [&](AppWindow& ui) {
         listedFirst(ui);
         TypeInto(ui.deviceIps, QStringLiteral("27.0.0.1")), Press(Qt::Key_Home);
       },
       appended, [](AppWindow&) { Type(QStringLiteral("1")); }},
      {"the cursor in the middle, an answer appended to the list",
       [&](AppWindow& ui) {
         listedFirst(ui);
         TypeInto(ui.deviceIps, QStringLiteral("127.0.1")), Press(Qt::Key_Left), Press(Qt::Key_Left);
       },
       appended, [](AppWindow&) { Type(QStringLiteral(".0")); }},
      {"the whole text selected, an answer appended to the list",
       [&](AppWindow& ui) {
         listedFirst(ui);
         TypeInto(ui.deviceIps, QStringLiteral("10.66.0.2")), Press(Qt::Key_A, Qt::ControlModifier);
       },
       appended, [](AppWindow&) { Type(QStringLiteral("127.0.0.1")); }},
      {"the cursor at the start, the first answer replacing the list the window started with",
       [](AppWindow& ui) { TypeInto(ui.deviceIps, QStringLiteral("27.0.0.1")), Press(Qt::Key_Home); }, listedFirst,
       [](AppWindow&) { Type(QStringLiteral("1")); }},
      {"part of the text selected, the first answer filling the list a search found nobody for",
       [](AppWindow& ui) {
         ui.SearchAnsweredBy({});
         ASSERT_EQ(ui.deviceIps->count(), 0);
         TypeInto(ui.deviceIps, QStringLiteral("127.0.0.99")), Press(Qt::Key_Left, Qt::ShiftModifier);
         Press(Qt::Key_Left, Qt::ShiftModifier);
       },
       listedFirst, [](AppWindow&) { Type(QStringLiteral("1")); }},
      {"Ctrl+Z after an answer appended to the list", PickedAndOneKeyTyped, appended,
       [](AppWindow&) { Press(Qt::Key_Z, Qt::ControlModifier); }},
      {"Ctrl+Z after a search whose first answer replaced the list", PickedAndOneKeyTyped,
       [](AppWindow& ui) { ui.SearchAnsweredBy({QStringLiteral("127.0.0.5")}); },
       [](AppWindow& ui) { ClickInto(ui.deviceIps), Press(Qt::Key_Z, Qt::ControlModifier); }},
      {"Ctrl+Z after a search that nobody answered emptied the list", PickedAndOneKeyTyped,
       [](AppWindow& ui) { ui.SearchAnsweredBy({}); },
       [](AppWindow& ui) { ClickInto(ui.deviceIps), Press(Qt::Key_Z, Qt::ControlModifier); }},
  };
  for (const Interruption& row : rows) {
    SCOPED_TRACE(row.name);
    FakeDevice device("127.0.0.1");
    AppWindow ui;
    ASSERT_NO_FATAL_FAILURE(row.userBegins(ui));
    ASSERT_NO_FATAL_FAILURE(row.listChanges(ui));
    row.userGoesOn(ui);
    EXPECT_EQ(ui.deviceIps->currentText().toStdString(), "127.0.0.1");
    Click(ui.queryBtn);
    const auto query = device.Receive();
    ASSERT_TRUE(query.has_value()) << "the query went elsewhere";
    EXPECT_EQ(query->payload, AppWindow::QueryRequest(query->sender.port()));
  }
}

}  // namespace
}  // namespace obrindel::testing
