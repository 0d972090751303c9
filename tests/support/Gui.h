#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace obrindel::testing {

// The control that the window holds under `name`.
template <typename Control>
Control* Find(QWidget* window, const char* name) {
  auto* control = window->findChild<Control*>(QString::fromLatin1(name));
  if (control == nullptr) throw std::runtime_error(std::string("no control named ") + name);
  return control;
}

// Lets the event loop run until `condition` holds; false when it still fails after `timeout`.
// Polls far more often than QTest::qWaitFor, which sleeps 10 ms between looks.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
  const QDeadlineTimer deadline(timeout);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::usleep(200);
  }
  return true;
}

inline void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

// What `action` writes on standard error, from any thread, while it runs.
inline std::string StderrOf(const std::function<void()>& action) {
  ::testing::internal::CaptureStderr();
  action();
  return ::testing::internal::GetCapturedStderr();
}

// What a user does to pick entry `row`: open the list and click the entry.
void PickFromList(QComboBox* field, int row);

// Types `text` into an editable drop-down, replacing what it shows.
void TypeInto(QComboBox* field, const QString& text);

}  // namespace obrindel::testing
