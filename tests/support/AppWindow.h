#pragma once

#include "app/ModeNames.h"
#include "app/Obrindel.h"
#include "tests/support/FakeDevice.h"
#include "tests/support/Gui.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

namespace obrindel::testing {

// The application started as a user starts it, its window shown, with its controls at hand.
struct AppWindow {
  AppWindow() : window(app.Window()) {
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) throw std::runtime_error("the window was not shown");
  }

  // Presses "查询" and has `device` answer the query it gets with `answer`, sent from `source`
  // (default: the device's own address).
  void QueryAnsweredBy(FakeDevice& device, const std::string& answer, const std::string& source = {}) {
    Click(queryBtn);
    const auto query = device.Receive();
    if (!query) throw std::runtime_error("no query reached the device");
    device.Answer(*query, *app.ReplyPort(), answer, source);
  }

  QStringList ListOf(QComboBox* field) const {
    QStringList entries;
    for (int i = 0; i < field->count(); ++i) entries << field->itemText(i);
    return entries;
  }

  Obrindel app;
  QWidget* window;
  QComboBox* deviceIps = Find<QComboBox>(window, "deviceIps");
  QPushButton* dfBt = Find<QPushButton>(window, "dfBt");
  QComboBox* netName = Find<QComboBox>(window, "netName");
  QComboBox* netMode = Find<QComboBox>(window, "netMode");
  QRadioButton* checksumOn = Find<QRadioButton>(window, "hardwareCheckSumOpen");
  QRadioButton* checksumOff = Find<QRadioButton>(window, "hardwareCheckSumClose");
  QPushButton* queryBtn = Find<QPushButton>(window, "queryBtn");
  QPushButton* setBtn = Find<QPushButton>(window, "setBtn");
  QLabel* msgLabel = Find<QLabel>(window, "msgLabel");
};

}  // namespace obrindel::testing
